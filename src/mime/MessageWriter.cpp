// The writer of TKaMsgClient: a message object as the lines of a message. The bytes are
// fixed - the mail files of every earlier version look like this - so every line below is
// written on purpose: header order, the fixed boundaries and texts, base64 in blocks of 57
// bytes (one 76-character line each). Every line that begins with "." gets a second "."
// in front, in every branch: the stored and the transmitted form are dot-stuffed.

#include "mime/MsgClient.h"
#include "mime/TextCoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <algorithm>

namespace tarvio {

namespace {

// The preamble, boundaries and multipart types are fixed texts. The boundary inside each type
// string must match the constant the body uses: kBoundaryRelated for kTypeRelated, kBoundary for
// the other two.
const QByteArray kPreamble = "This is a multi-part message in MIME format";
const QByteArray kBoundary = "=_NextPart_3";
const QByteArray kBoundaryRelated = "=_NextPart_3rel";
const QByteArray kBoundaryAlternative = "=_NextPart_3alt";
const QByteArray kTypeRelated = "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_3rel\"";
const QByteArray kTypeMixed = "multipart/mixed; boundary=\"=_NextPart_3\"";
const QByteArray kTypeAlternative = "multipart/alternative; boundary=\"=_NextPart_3\"";
// Bytes per base64 line: 57 bytes encode to exactly 76 characters (57 / 3 * 4).
constexpr qint64 kBase64Block = 57;

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::Mime", text);
}

// Matches by substring after trimming and lower-casing, so " Base64 " counts as base64. The name
// must be given in lower case.
bool isEncoding(const QByteArray &encoding, const char *name)
{
    return encoding.trimmed().toLower().contains(name);
}

// The content type without its "name" parameters: the writer adds its own.
QByteArray withoutNameParameters(const QByteArray &type)
{
    // Splits at each ';' outside double quotes. Inside quotes, a backslash takes the next byte
    // with it, so an escaped quote does not end the quoted text. Example: image/png;
    // name="a;b.png"; x=1 gives the segments image/png, name="a;b.png" and x=1, and the result
    // image/png; x=1.
    QList<QByteArray> segments;
    QByteArray current;
    bool inQuote = false;
    for (qsizetype i = 0; i < type.size(); ++i) {
        const char c = type[i];
        if (inQuote && c == '\\' && i + 1 < type.size()) {
            current += c;
            current += type[++i];
            continue;
        }
        if (c == '"')
            inQuote = !inQuote;
        if (c == ';' && !inQuote) {
            segments.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    segments.append(current.trimmed());
    // The first segment, the type itself, is always kept. Of the rest, empty segments and name or
    // name* parameters (in any case) are dropped.
    QByteArray out = segments.takeFirst();
    for (const QByteArray &segment : std::as_const(segments)) {
        const QByteArray name = segment.left(segment.indexOf('=')).trimmed().toLower();
        if (segment.isEmpty() || name == "name" || name.startsWith("name*"))
            continue;
        out += "; " + segment;
    }
    return out;
}

QString lastPathComponent(const QString &path)
{
    // Whichever separator comes last wins. With neither, the index is -1 and the whole path is
    // returned; for example, C:\in/a.txt gives a.txt.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

} // namespace

class MessageWriter
{
public:
    // The writer fills the client's own line list directly, as a friend, and keeps no state of its
    // own between calls.
    explicit MessageWriter(TKaMsgClient &client) : m_client(client), m_lines(client.m_lines) {}

    bool write(TIdMessage &msg, bool withBcc);

private:
    // Appends a line, dot-stuffed. A line break inside a line (a body set from text)
    // makes lines of their own, so that no line escapes the stuffing.
    void put(QByteArray line)
    {
        // Splitting at LF leaves an empty last piece, so a value ending in a line break adds one
        // empty line after it. The CR of each CR LF pair is dropped from its piece.
        if (line.contains('\n')) {
            for (const QByteArray &piece : line.split('\n'))
                put(piece.endsWith('\r') ? piece.chopped(1) : piece);
            return;
        }
        // Dot-stuffing: a line "." becomes "..", so no written line can equal the end mark that
        // TransmittedData appends.
        if (line.startsWith('.'))
            line.prepend('.');
        m_lines.append(std::move(line));
    }
    void putHeader(const QByteArray &line)
    {
        // Each physical line of a header value is folded on its own. Every folded line then goes
        // through put, so it is dot-stuffed too.
        for (QByteArray piece : line.split('\n')) {
            if (piece.endsWith('\r'))
                piece.chop(1);
            for (QByteArray &folded : TIdHeaderList::FoldLine(piece))
                put(std::move(folded));
        }
    }
    // closingLine: the empty line after the text (left out where the next line written
    // is an empty line anyway, so that reading gives the same lines back).
    void writeText(TIdText &part, bool closingLine = true);
    bool writeAttachment(TIdAttachment &part);
    bool encodeFile(const QString &path, const QByteArray &encoding, QList<QByteArray> &out);

    // Both references must outlive the writer; m_lines is the client's list, which the caller
    // owns.
    TKaMsgClient &m_client;
    QList<QByteArray> &m_lines;
};

bool MessageWriter::write(TIdMessage &msg, bool withBcc)
{
    // Resetting the list, the read position and the last error lets one client be written more
    // than once.
    m_lines.clear();
    m_client.m_pos = 0;
    m_client.m_error.clear();

    QList<TIdText *> texts;
    QList<TIdAttachment *> attachments;
    int related = 0;
    // Attachments keep their order and parts holding a preamble are skipped. Every other part is
    // taken as text.
    for (auto &part : msg.MessageParts) {
        if (TIdAttachment *attachment = part->AsAttachment()) {
            attachments.append(attachment);
            // An attachment with a non-blank Content-ID makes the whole message multipart/related,
            // written with the related boundary.
            if (!attachment->ExtraHeaders.Values("Content-ID").trimmed().isEmpty())
                ++related;
        } else if (!part->AsText()->HoldsPreamble) {
            texts.append(part->AsText());
        }
    }
    const qsizetype T = texts.size();
    const qsizetype A = attachments.size();
    const QByteArray outer = related > 0 ? kBoundaryRelated : kBoundary;

    // The message's own ContentType is overwritten only when there are parts; a message with
    // neither texts nor attachments keeps it.
    if (related > 0)
        msg.ContentType = kTypeRelated;
    else if (A > 0)
        msg.ContentType = kTypeMixed;
    else if (T > 0)
        msg.ContentType = kTypeAlternative;
    QByteArray contentType = msg.ContentType;
    // The character set is appended after a ';', or stands alone when there is no type.
    if (!msg.CharSet.isEmpty())
        contentType = contentType.isEmpty() ? msg.CharSet : contentType + ';' + msg.CharSet;

    TIdHeaderList header;
    // Empty values produce no header line, so absent fields leave no trace in the header order.
    auto add = [&header](const char *name, const QByteArray &value) {
        if (!value.isEmpty())
            header.AddValue(name, value);
    };
    add("From", msg.From.EncodedText());
    add("Subject", EncodeHeaderText(cleanHeaderText(msg.Subject)));
    add("To", msg.Recipients.EncodedText());
    add("Cc", msg.CCList.EncodedText());
    add("Newsgroups", cleanHeaderText(msg.NewsGroups.join(u',')).toUtf8());
    add("Content-Type", cleanHeaderBytes(contentType));
    if (T + A > 0)
        add("MIME-Version", "1.0");
    add("Content-Transfer-Encoding", cleanHeaderBytes(msg.ContentTransferEncoding));
    add("Sender", msg.Sender.EncodedText());
    add("Reply-To", msg.ReplyTo.EncodedText());
    add("Organization", EncodeHeaderText(cleanHeaderText(msg.Organization)));
    add("Disposition-Notification-To", msg.ReceiptRecipient.EncodedText());
    add("References", cleanHeaderBytes(msg.References));
    // An invalid date is replaced by the current local time, so every written message has a Date
    // line.
    add("Date", FormatMessageDate(msg.Date.isValid() ? msg.Date : QDateTime::currentDateTime()));
    // The priority is clamped to the range from mpHighest to mpLowest and written one higher.
    add("X-Priority", QByteArray::number(std::clamp(msg.Priority, int(mpHighest), int(mpLowest)) + 1));
    // Extra headers follow the fixed ones in their stored order. Only CR, NUL and LF are cleaned
    // from them.
    for (const QByteArray &line : msg.ExtraHeaders)
        header.Add(cleanHeaderBytes(line));
    // Bcc is the last header and is written only for the stored form; WriteTransmittedMessage
    // passes false.
    if (withBcc)
        add("Bcc", msg.BccList.EncodedText());
    for (const QByteArray &line : header)
        putHeader(line);

    // Either no text part or at least two (plain and HTML); one is allowed beside
    // attachments, which is what a message read from elsewhere often has.
    if (T == 1 && A == 0) {
        // The header block has already been put, so after this failure the lines hold the header
        // only.
        m_client.m_error = InvalidTextCountMessage();
        return false;
    }
    // The empty line that ends the header block.
    put({});
    m_client.status(tr("Sende"));

    if (A > 0) {
        put(kPreamble);
        put({});
        put("--" + outer);
        // Without text parts, the message's Body becomes a text/plain first part. It carries the
        // message's own transfer encoding label, but its lines are written unencoded.
        if (T == 0) {
            put("Content-Type: text/plain");
            put("Content-Transfer-Encoding: " + cleanHeaderBytes(msg.ContentTransferEncoding));
            put({});
            for (const QByteArray &line : std::as_const(msg.Body))
                put(line);
        } else if (T == 1) {
            m_client.status(tr("Text wird codiert"));
            // No closing line here, because the attachment loop below begins with an empty line.
            writeText(*texts.first(), false);
        } else {
            // Two or more texts nest in a multipart/alternative part with their own boundary; its
            // header continues on an indented line.
            put("Content-Type: multipart/alternative; ");
            put("        boundary=\"" + kBoundaryAlternative + '"');
            put({});
            for (TIdText *text : std::as_const(texts)) {
                put("--" + kBoundaryAlternative);
                m_client.status(tr("Text wird codiert"));
                writeText(*text);
            }
            put("--" + kBoundaryAlternative + "--");
        }
        for (TIdAttachment *attachment : std::as_const(attachments)) {
            // Each attachment follows an empty line and the outer boundary. A failed file read
            // stops the write, keeping the lines so far and the error encodeFile set.
            put({});
            put("--" + outer);
            m_client.status(tr("Anlage wird codiert"));
            if (!writeAttachment(*attachment))
                return false;
        }
        put("--" + outer + "--");
    } else if (T == 0) {
        m_client.status(tr("Text wird codiert"));
        for (const QByteArray &line : std::as_const(msg.Body))
            put(line);
    } else {
        // Two or more texts and no attachments: the top-level multipart/alternative chosen above,
        // with kBoundary.
        put(kPreamble);
        put({});
        for (TIdText *text : std::as_const(texts)) {
            put("--" + kBoundary);
            m_client.status(tr("Text wird codiert"));
            writeText(*text);
        }
        put("--" + kBoundary + "--");
    }
    return true;
}

void MessageWriter::writeText(TIdText &part, bool closingLine)
{
    // Empty type and encoding are filled into the part itself, so the message object changes and
    // later writes see the filled values.
    if (part.ContentType().isEmpty())
        part.SetContentType("text/plain");
    if (part.ContentTransferEncoding().isEmpty())
        part.SetContentTransferEncoding("quoted-printable");
    const QByteArray encoding = part.ContentTransferEncoding();
    put("Content-Type: " + cleanHeaderBytes(part.ContentType()));
    put("Content-Transfer-Encoding: " + cleanHeaderBytes(encoding));
    for (const QByteArray &line : part.ExtraHeaders)
        put(cleanHeaderBytes(line));
    put({});
    // Quoted-printable is applied per body line, and each soft-broken piece becomes a line of its
    // own.
    if (isEncoding(encoding, "quoted-printable")) {
        for (const QByteArray &line : std::as_const(part.Body)) {
            for (QByteArray &out : EncodeQuotedPrintableLine(line))
                put(std::move(out));
        }
    } else if (isEncoding(encoding, "base64")) {
        // Base64 encodes the whole text, with each body line ended by CR LF. EncodeBodyText
        // returns 76-character lines joined by CR LF, which put splits into separate lines.
        QByteArray text;
        for (const QByteArray &line : std::as_const(part.Body))
            text += line + "\r\n";
        put(EncodeBodyText("base64", text));
    } else {
        // Any other encoding writes the body lines unchanged.
        for (const QByteArray &line : std::as_const(part.Body))
            put(line);
    }
    if (closingLine)
        put({});
}

bool MessageWriter::encodeFile(const QString &path, const QByteArray &encoding, QList<QByteArray> &out)
{
    // Opening and reading failures set the same error text, with the path and the device's
    // message.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_client.m_error = tr("Die Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString());
        return false;
    }
    if (isEncoding(encoding, "base64")) {
        // Blocks of 57 bytes: one 76-character line each.
        QByteArray chunk;
        while (true) {
            // Reads 57 * 1024 = 58368 bytes at a time; being a multiple of 57, only the file's
            // last slice can be short. Example: a 100-byte file gives slices of 57 and 43 bytes,
            // that is lines of 76 and 60 characters.
            chunk = file.read(kBase64Block * 1024);
            if (chunk.isEmpty())
                break;
            for (qsizetype pos = 0; pos < chunk.size(); pos += kBase64Block)
                out.append(QByteArrayView(chunk).sliced(pos, std::min<qsizetype>(kBase64Block, chunk.size() - pos))
                               .toByteArray()
                               .toBase64());
        }
    } else {
        // Other encodings go line by line, stripping LF and a CR before it. Quoted-printable may
        // turn one file line into several.
        const bool quoted = isEncoding(encoding, "quoted-printable");
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            if (line.isEmpty())
                break;
            if (line.endsWith('\n'))
                line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (quoted)
                out.append(EncodeQuotedPrintableLine(line));
            else
                out.append(line);
        }
    }
    // Checked after the loop, so a read error that ended a loop early is still reported; out may
    // already hold lines by then.
    if (file.error() != QFileDevice::NoError) {
        m_client.m_error = tr("Die Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool MessageWriter::writeAttachment(TIdAttachment &part)
{
    // Defaults are written back into the part: base64 and the disposition "attachment".
    if (part.ContentTransferEncoding().isEmpty())
        part.SetContentTransferEncoding("base64");
    if (part.ContentDisposition.isEmpty())
        part.ContentDisposition = "attachment";
    const QByteArray encoding = part.ContentTransferEncoding();
    // Unlike isEncoding, this needs the encoding to be exactly base64, apart from case and
    // surrounding space.
    if (part.ContentType().isEmpty() && encoding.trimmed().compare("base64", Qt::CaseInsensitive) == 0)
        part.SetContentType("application/octet-stream");

    // A part read from a message keeps its bytes in StoredPathName; FileName names it.
    const QString source = part.StoredPathName.isEmpty() ? part.FileName : part.StoredPathName;
    // The shown name is the last path component of FileName, or of the source path when FileName
    // is empty.
    const QString shownName = cleanHeaderText(lastPathComponent(part.FileName.isEmpty() ? source : part.FileName));
    QList<QByteArray> encoded;
    // The file is encoded before any line of the part is put, so a failure adds no partial part
    // header.
    if (!encodeFile(source, encoding, encoded))
        return false;

    // One quoted, encoded name serves both the name and the filename parameter.
    const QByteArray name = '"' + EncodeHeaderFileName(shownName) + '"';
    // The part's own name parameters are removed, so the type carries only this one. The trailing
    // ';' continues on the indented next line.
    put("Content-Type: " + cleanHeaderBytes(withoutNameParameters(part.ContentType())) + ';');
    put("        name=" + name);
    put("Content-Transfer-Encoding: " + cleanHeaderBytes(encoding));
    put("Content-Disposition: " + cleanHeaderBytes(part.ContentDisposition) + ';');
    put("        filename=" + name);
    for (const QByteArray &line : part.ExtraHeaders)
        put(cleanHeaderBytes(line));
    put({});
    for (QByteArray &line : encoded)
        put(std::move(line));
    // The empty line that separates the part from the next boundary line.
    put({});
    return true;
}

// ---------------------------------------------------------------------------------------

bool TKaMsgClient::write(TIdMessage &msg, bool withBcc)
{
    // A fresh writer per call, bound to this client's lines.
    return MessageWriter(*this).write(msg, withBcc);
}

bool TKaMsgClient::WriteMessage(TIdMessage &msg)
{
    return write(msg, true);
}

bool TKaMsgClient::WriteTransmittedMessage(TIdMessage &msg)
{
    return write(msg, false);
}

QString InvalidTextCountMessage()
{
    return tr("Ungültige Anzahl für Text. TIdText muß größer als 1 sein");
}

std::optional<QByteArray> TransmittedData(TIdMessage &msg, QString *error)
{
    QList<QByteArray> lines;
    TKaMsgClient client(lines);
    // On failure the error is copied out and no partial data is returned.
    if (!client.WriteTransmittedMessage(msg)) {
        if (error)
            *error = client.LastError();
        return std::nullopt;
    }
    QByteArray data = JoinLines(lines);
    // The end mark. Dot-stuffing writes any body line "." as "..", so this is the only line equal
    // to ".".
    data += ".\r\n";
    return data;
}

QByteArray JoinLines(const QList<QByteArray> &lines)
{
    qsizetype size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + 2;
    QByteArray out;
    // Three spare bytes hold the ".\r\n" end mark that TransmittedData appends, so that append
    // does not reallocate.
    out.reserve(size + 3);
    for (const QByteArray &line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

QList<QByteArray> SplitLines(QByteArrayView text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    // Stops once start reaches the end, so a text ending in LF gives no empty last line and empty
    // text gives no lines. Example: "a\r\nb" gives a and b; a CR with no LF after it is kept.
    while (start < text.size()) {
        qsizetype lf = text.indexOf('\n', start);
        const qsizetype end = lf < 0 ? text.size() : lf;
        QByteArrayView line = text.sliced(start, end - start);
        if (lf >= 0 && line.endsWith('\r'))
            line.chop(1);
        lines.append(line.toByteArray());
        start = end + 1;
    }
    return lines;
}

QList<QByteArray> ReadLines(QIODevice &device)
{
    QList<QByteArray> lines;
    QByteArray pending;
    QByteArray block;
    while (true) {
        // Reads 1 MiB (1 << 20 bytes) at a time. A line cut by a block end waits in pending until
        // its LF arrives.
        block = device.read(1 << 20);
        if (block.isEmpty())
            break;
        qsizetype start = 0;
        while (start < block.size()) {
            const qsizetype lf = block.indexOf('\n', start);
            if (lf < 0) {
                pending.append(QByteArrayView(block).sliced(start));
                break;
            }
            QByteArrayView piece = QByteArrayView(block).sliced(start, lf - start);
            QByteArray line;
            // A line within one block is copied straight from it. A line joined from pending is
            // checked for CR only after joining, so a CR ending one block still goes before an LF
            // starting the next: pending x\r plus a leading LF gives x.
            if (pending.isEmpty()) {
                if (piece.endsWith('\r'))
                    piece.chop(1);
                line = piece.toByteArray(); // allocated to its size
            } else {
                line = pending;
                line.append(piece);
                pending.clear();
                if (line.endsWith('\r'))
                    line.chop(1);
                // squeeze drops the spare capacity the joins left.
                line.squeeze();
            }
            lines.append(std::move(line));
            start = lf + 1;
        }
    }
    // A last line without LF is kept as it is, any CR included.
    if (!pending.isEmpty())
        lines.append(pending);
    return lines;
}

} // namespace tarvio
