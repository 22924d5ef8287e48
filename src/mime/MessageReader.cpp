// The reader of TKaMsgClient. The header block is read line by line into the message's
// header list; the body is handed to GMime, which parses the MIME structure (boundaries
// from the parsed "boundary" parameter, nested multiparts, RFC 2231 and RFC 2047 in
// parameters) and decodes quoted-printable and base64. On top of GMime's tree the part
// list is built flat, in the order the parts stand in the message:
// - part 0 is a text part that holds the body of a message without MIME structure, or
//   the preamble of a multipart message;
// - every leaf part becomes a text or attachment part by its Content-Type line (see
//   isAttachmentTypeLine); a part with a file name is always an attachment;
// - multipart containers add no part of their own.
// Text parts get their decoded lines; attachments get their decoded bytes streamed into a
// file of the run's private temporary directory, never named after the message's name.

#include "mime/GMimeSupport.h"
#include "mime/HeaderScan.h"
#include "mime/LineStream.h"
#include "mime/MsgClient.h"
#include "mime/TextCoding.h"
#include "platform/SafePath.h"
#include "platform/TempDir.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>
#include <functional>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::Mime", text);
}

constexpr qsizetype kStatusEvery = 5000;
constexpr size_t kChunk = 64 * 1024;

// Splits bytes into lines at LF (a CR before it dropped) as they arrive.
class LineCollector
{
public:
    explicit LineCollector(QList<QByteArray> &out) : m_out(out) {}
    void feed(const char *data, qsizetype len)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < len; ++i) {
            if (data[i] != '\n')
                continue;
            qsizetype end = i;
            if (m_pending.isEmpty()) {
                if (end > start && data[end - 1] == '\r')
                    --end;
                m_out.append(QByteArray(data + start, end - start));
            } else {
                m_pending.append(data + start, end - start);
                if (m_pending.endsWith('\r'))
                    m_pending.chop(1);
                m_pending.squeeze();
                m_out.append(m_pending);
                m_pending.clear();
            }
            start = i + 1;
        }
        m_pending.append(data + start, len - start);
    }
    void finish()
    {
        if (!m_pending.isEmpty())
            m_out.append(m_pending);
        m_pending.clear();
    }

private:
    QList<QByteArray> &m_out;
    QByteArray m_pending;
};

// Where the message in stored lines ends: at a last line "." (the end mark of a message
// as fetched; only empty lines may follow it), else at the end of the lines. A line "."
// anywhere else is a body line that was written without its doubled dot.
qsizetype storedMessageEnd(const QList<QByteArray> &lines, qsizetype first)
{
    qsizetype last = lines.size() - 1;
    while (last >= first && lines[last].isEmpty())
        --last;
    return last >= first && lines[last] == "." ? last : lines.size();
}

// The header lines of a GMime part, one entry per physical line.
TIdHeaderList headerLinesOf(GMimeObject *object)
{
    TIdHeaderList list;
    GMimeHeaderList *headers = g_mime_object_get_header_list(object);
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader *header = g_mime_header_list_get_header_at(headers, i);
        const char *name = g_mime_header_get_name(header);
        const char *raw = g_mime_header_get_raw_value(header);
        QByteArray text = QByteArray(name ? name : "") + ':' + QByteArray(raw ? raw : "");
        text.replace('\0', QByteArray());
        const QList<QByteArray> physical = SplitLines(text);
        for (const QByteArray &line : physical)
            list.Add(line);
        if (physical.isEmpty())
            list.Add(QByteArray(name ? name : "") + ':');
    }
    return list;
}

// The file name of a part as GMime decodes it ("filename" of the disposition, else
// "name" of the type; RFC 2231 and RFC 2047 decoded); empty when there is none.
QString rawFileNameOf(GMimeObject *object)
{
    const char *name = nullptr;
    if (g_mime_object_get_content_disposition(object))
        name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!name || !*name)
        name = g_mime_object_get_content_type_parameter(object, "name");
    return name ? QString::fromUtf8(name).trimmed() : QString();
}

// Counts the base64 characters of a body as it is decoded, so that a last group without
// its "=" padding can be completed: GMime's decoder drops such a group, and senders that
// never pad are common enough that the last one or two bytes of a text or file would be
// lost. Decoding ends at the first "=", as GMime's does.
class Base64Tail
{
public:
    void feed(const char *data, size_t len)
    {
        for (size_t i = 0; i < len && !m_padded; ++i) {
            const char c = data[i];
            if (c == '=')
                m_padded = true;
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
                m_count = (m_count + 1) % 4;
        }
    }
    // The characters the last group lacks when they would complete a byte: 1 or 2, else 0
    // (a single character left over carries no whole byte).
    int missing() const { return !m_padded && m_count >= 2 ? 4 - m_count : 0; }

private:
    int m_count = 0;
    bool m_padded = false;
};

} // namespace

QString cleanFileNameFromMessage(const QString &name)
{
    QString last = name;
    const qsizetype cut = std::max(last.lastIndexOf(u'/'), last.lastIndexOf(u'\\'));
    last = last.mid(cut + 1).trimmed();
    if (last.isEmpty())
        return {};
    return safePathComponent(last);
}

QString contentTypeParameter(const QByteArray &contentType, const char *name)
{
    if (contentType.trimmed().isEmpty())
        return {};
    const QByteArray value = QByteArray(contentType).replace('\0', ' ');
    GMimeContentType *type = g_mime_content_type_parse(parserOptions(), value.constData());
    if (!type)
        return {};
    const char *parameter = g_mime_content_type_get_parameter(type, name);
    const QString result = parameter ? QString::fromUtf8(parameter) : QString();
    g_object_unref(type);
    return result;
}

bool isAttachmentTypeLine(QByteArrayView firstLine)
{
    const QByteArray line = firstLine.toByteArray().toLower();
    if (line == "content-type:")
        return false;
    const bool attachmentLike = line.contains("name") || !line.contains("text");
    return attachmentLike && !line.contains("multipart") && !line.contains("message") && !line.contains("attachment");
}

class MessageReader
{
public:
    MessageReader(TKaMsgClient &client, TIdMessage &msg) : m_client(client), m_msg(msg) {}
    void read();

private:
    void walk(GMimeObject *object, bool top);
    void fillLeaf(GMimeObject *object, TIdMessagePart *&part);
    bool decodeInto(GMimeObject *object, const std::function<bool(const char *, qsizetype)> &sink);
    bool aborted() const { return m_source && m_source->cancelled(); }

    TKaMsgClient &m_client;
    TIdMessage &m_msg;
    LineSource *m_source = nullptr;
};

void MessageReader::read()
{
    QList<QByteArray> &lines = m_client.m_lines;
    const bool stored = m_client.m_form == LineForm::Stored;
    const qsizetype first = std::min(m_client.m_pos, lines.size());
    const qsizetype end = stored ? storedMessageEnd(lines, first) : lines.size();
    const qsizetype bodyLines = end - first;
    m_client.status(tr(" dekodiere %1 von %2").arg(0).arg(bodyLines));

    // The body is read as the content of a part with the message's own type and encoding.
    QByteArray prefix = "Content-Type: " + cleanHeaderBytes(m_msg.ContentType) + "\r\nContent-Transfer-Encoding: "
                        + cleanHeaderBytes(m_msg.ContentTransferEncoding) + "\r\n";
    const QByteArray disposition = m_msg.Headers.Values("Content-Disposition");
    if (!disposition.isEmpty())
        prefix += "Content-Disposition: " + cleanHeaderBytes(disposition) + "\r\n";
    prefix += "\r\n";

    LineSource source(lines, first, end, prefix, stored);
    source.abortFlag = &DecodeAbortFlag();
    source.onLineReached = [this, bodyLines](qsizetype k) {
        if (k > 0 && k % kStatusEvery == 0)
            m_client.status(tr(" dekodiere %1 von %2").arg(k).arg(bodyLines));
    };
    m_source = &source;

    m_msg.MessageParts.AddText();
    GMimeStream *stream = newLineStream(&source);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_persist_stream(parser, TRUE);
    GMimeObject *object = g_mime_parser_construct_part(parser, parserOptions());
    if (object) {
        walk(object, true);
        g_object_unref(object);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    m_source = nullptr;

    m_client.m_cancelled = source.cancelled();
    if (m_client.m_cancelled)
        m_client.m_pos = first + source.linesReached();
    else
        m_client.m_pos = end < lines.size() ? end + 1 : end;
    m_client.status(QString());
}

void MessageReader::walk(GMimeObject *object, bool top)
{
    if (aborted())
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        if (top) {
            auto *text = m_msg.MessageParts[0].AsText();
            text->HoldsPreamble = true;
            if (const char *prologue = g_mime_multipart_get_prologue(multipart)) {
                LineCollector collector(text->Body);
                collector.feed(prologue, qsizetype(std::strlen(prologue)));
                collector.finish();
            }
        }
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count && !aborted(); ++i)
            walk(g_mime_multipart_get_part(multipart, i), false);
        return;
    }

    TIdMessagePart *part = nullptr;
    if (top) {
        part = &m_msg.MessageParts[0];
    } else {
        TIdHeaderList headers = headerLinesOf(object);
        QByteArray typeLine = "content-type:";
        QByteArray type = headers.Values("Content-Type");
        if (type.isEmpty() && !headers.Has("Content-Type")) {
            // No Content-Type line: the type the part has by default (text/plain, or
            // message/rfc822 inside a digest).
            char *mimeType = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
            type = mimeType ? QByteArray(mimeType) : QByteArray("text/plain");
            g_free(mimeType);
        }
        if (!type.isEmpty())
            typeLine += ' ' + type;
        std::unique_ptr<TIdMessagePart> created;
        if (isAttachmentTypeLine(typeLine))
            created = std::make_unique<TIdAttachment>();
        else
            created = std::make_unique<TIdText>();
        created->Headers = std::move(headers);
        part = &m_msg.MessageParts.Add(std::move(created));
    }
    fillLeaf(object, part);
}

void MessageReader::fillLeaf(GMimeObject *object, TIdMessagePart *&part)
{
    const QString rawName = rawFileNameOf(object);
    if (!rawName.isEmpty() && !part->IsAttachment()) {
        // A part with a file name is an attachment; it keeps the headers read.
        auto attachment = std::make_unique<TIdAttachment>();
        attachment->Headers = part->Headers;
        attachment->ExtraHeaders = part->ExtraHeaders;
        for (int i = 0; i < m_msg.MessageParts.Count(); ++i) {
            if (&m_msg.MessageParts[i] == part) {
                part = &m_msg.MessageParts.Replace(i, std::move(attachment));
                break;
            }
        }
    }

    if (TIdAttachment *attachment = part->AsAttachment()) {
        attachment->FileName = cleanFileNameFromMessage(rawName);
        if (GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(object)) {
            if (const char *kind = g_mime_content_disposition_get_disposition(disposition))
                attachment->ContentDisposition = QByteArray(kind).trimmed();
        }
        // The reference of an embedded picture goes with the part when it is written again.
        const QByteArray contentId = attachment->Headers.Values("Content-ID").trimmed();
        if (!contentId.isEmpty() && attachment->ExtraHeaders.Values("Content-ID").isEmpty())
            attachment->ExtraHeaders.AddValue("Content-ID", contentId);
        if (attachment->Headers.IsEmpty()) {
            // The message itself is the attachment: its type goes with the part.
            attachment->SetContentType(m_msg.ContentType);
            attachment->SetContentTransferEncoding(m_msg.ContentTransferEncoding);
        }

        attachment->StoredPathName = privateTempFilePath();
        QFile file(attachment->StoredPathName);
        if (attachment->StoredPathName.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            attachment->StoredPathName.clear();
            return;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        decodeInto(object, [&file](const char *data, qsizetype len) { return file.write(data, len) == len; });
        file.close();
        return;
    }

    LineCollector collector(part->AsText()->Body);
    decodeInto(object, [&collector](const char *data, qsizetype len) {
        collector.feed(data, len);
        return true;
    });
    collector.finish();
}

bool MessageReader::decodeInto(GMimeObject *object, const std::function<bool(const char *, qsizetype)> &sink)
{
    if (GMIME_IS_MESSAGE_PART(object)) {
        // An enclosed message is handed on as it stands.
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner)
            return true;
        GMimeStream *memory = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, memory);
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
        const bool ok = sink(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
        g_object_unref(memory);
        return ok;
    }
    if (!GMIME_IS_PART(object))
        return true;
    GMimeDataWrapper *wrapper = g_mime_part_get_content(GMIME_PART(object));
    if (!wrapper)
        return true;
    GMimeStream *raw = g_mime_data_wrapper_get_stream(wrapper);
    if (!raw)
        return true;
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
    const bool decode = encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
                        || encoding == GMIME_CONTENT_ENCODING_UUENCODE;
    GMimeEncoding state;
    if (decode)
        g_mime_encoding_init_decode(&state, encoding);
    Base64Tail tail;
    std::vector<char> in(kChunk);
    std::vector<char> out;
    g_mime_stream_reset(raw);
    while (true) {
        const ssize_t n = g_mime_stream_read(raw, in.data(), in.size());
        if (n <= 0)
            break;
        if (aborted())
            return false;
        if (!decode) {
            if (!sink(in.data(), n))
                return false;
            continue;
        }
        if (encoding == GMIME_CONTENT_ENCODING_BASE64)
            tail.feed(in.data(), size_t(n));
        out.resize(g_mime_encoding_outlen(&state, size_t(n)));
        const size_t m = g_mime_encoding_step(&state, in.data(), size_t(n), out.data());
        if (!sink(out.data(), qsizetype(m)))
            return false;
    }
    if (const int missing = tail.missing()) {
        // "A" stands for six zero bits: the group gives three bytes, of which the last
        // `missing` are not part of the data.
        const char filler[] = "AA";
        char group[8];
        const size_t m = g_mime_encoding_step(&state, filler, size_t(missing), group);
        if (m == 3 && !sink(group, qsizetype(3 - missing)))
            return false;
    }
    if (decode) {
        out.resize(g_mime_encoding_outlen(&state, 0) + 16);
        const size_t m = g_mime_encoding_flush(&state, in.data(), 0, out.data());
        if (!sink(out.data(), qsizetype(m)))
            return false;
    }
    return !aborted();
}

// ---------------------------------------------------------------------------------------

std::atomic<bool> &DecodeAbortFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

TKaMsgClient::TKaMsgClient(QList<QByteArray> &lines, LineForm form) : m_lines(lines), m_form(form) {}

void TKaMsgClient::status(const QString &text)
{
    if (OnStatus)
        OnStatus(this, hsStatusText, text);
}

bool TKaMsgClient::ReadHeader(TIdMessage &msg, QByteArrayView delimiter)
{
    msg.Headers.Clear();
    bool ended = false;
    while (m_pos < m_lines.size()) {
        QByteArray line = m_lines[m_pos++];
        if (line.isEmpty() || line == delimiter) {
            ended = true;
            break;
        }
        if (m_form == LineForm::Stored && line.startsWith(".."))
            line.remove(0, 1);
        msg.Headers.Add(line);
    }
    FillFieldsFromHeaders(msg);
    return ended;
}

void TKaMsgClient::ReadBody(TIdMessage &msg)
{
    DecodeAbortFlag().store(false);
    m_cancelled = false;
    msg.MessageParts.Clear();
    msg.Body.clear();
    if (msg.NoDecode) {
        const bool stored = m_form == LineForm::Stored;
        const qsizetype end = stored ? storedMessageEnd(m_lines, m_pos) : m_lines.size();
        for (; m_pos < end; ++m_pos) {
            const QByteArray &line = m_lines[m_pos];
            msg.Body.append(stored && line.startsWith("..") ? line.mid(1) : line);
        }
        m_pos = std::min(end + 1, m_lines.size());
        return;
    }
    MessageReader(*this, msg).read();
}

void FillFieldsFromHeaders(TIdMessage &msg)
{
    const TIdHeaderList &h = msg.Headers;
    msg.ContentType = h.Values("Content-Type");
    msg.ContentTransferEncoding = h.Values("Content-Transfer-Encoding");
    msg.Subject = decodeHeaderText(h.Values("Subject"));
    msg.From = TIdEmailAddressItem::FromHeader(h.Values("From"));
    msg.MsgId = h.Values("Message-Id").trimmed();
    msg.Recipients = TIdEmailAddressList::FromHeader(h.Values("To"));
    msg.CCList = TIdEmailAddressList::FromHeader(h.Values("Cc"));
    msg.BccList = TIdEmailAddressList::FromHeader(h.Values("Bcc"));
    msg.Organization = decodeHeaderText(h.Values("Organization"));
    QByteArray receipt = h.Values("Disposition-Notification-To");
    if (receipt.trimmed().isEmpty())
        receipt = h.Values("Return-Receipt-To");
    msg.ReceiptRecipient = TIdEmailAddressItem::FromHeader(receipt);
    msg.References = h.Values("References");
    msg.ReplyTo = TIdEmailAddressList::FromHeader(h.Values("Reply-To"));
    msg.Date = parseMessageDate(h.Values("Date"));
    msg.Sender = TIdEmailAddressItem::FromHeader(h.Values("Sender"));
    QByteArray priority = h.Values("Priority");
    if (priority.trimmed().isEmpty())
        priority = h.Values("X-Priority");
    msg.Priority = priority.trimmed().isEmpty() ? int(mpNormal) : PriorityFromHeader(priority);
}

bool ShowReportAsPlainText(TIdMessage &msg)
{
    if (!msg.ContentType.toLower().contains("multipart/report"))
        return false;
    msg.ContentType = "text/plain; charset=\"ISO-8859-1\"";
    return true;
}

bool ReadMessageLines(QList<QByteArray> &lines, TIdMessage &msg, LineForm form, const TKaMsgClient::StatusEvent &onStatus)
{
    TKaMsgClient client(lines, form);
    client.OnStatus = onStatus;
    client.ReadHeader(msg, ".");
    ShowReportAsPlainText(msg);
    client.ReadBody(msg);
    if (client.Cancelled() || DecodeAbortFlag().load()) {
        msg.MessageParts.Clear();
        return false;
    }
    return true;
}

} // namespace tarvio
