#include "mime/HeaderScan.h"

#include "mime/GMimeSupport.h"
#include "platform/Text8Bit.h"

#include <gmime/gmime.h>

#include <cstring>
#include <mutex>

namespace tarvio {

GMimeParserOptions *parserOptions()
{
    static GMimeParserOptions *options = [] {
        ensureGMime();
        GMimeParserOptions *o = g_mime_parser_options_new();
        static const char *fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        return o;
    }();
    return options;
}

namespace {

QString cleanText(QString text)
{
    text.remove(QChar(u'\r'));
    text.replace(QChar(u'\n'), QChar(u' '));
    text.remove(QChar(0));
    return text;
}

// Appends a continuation line's text to value the way the unfolding rule says.
void appendContinuation(QByteArray &value, QByteArrayView line)
{
    qsizetype start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    if (!value.isEmpty() && !value.endsWith(' ') && !value.endsWith('\t'))
        value.append(' ');
    value.append(line.sliced(start).data(), line.size() - start);
}

QByteArrayView stripLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isBlankLine(QByteArrayView line)
{
    return stripLineEnd(line).isEmpty();
}

QByteArray leftTrimmed(QByteArrayView value)
{
    qsizetype start = 0;
    while (start < value.size() && (value[start] == ' ' || value[start] == '\t'))
        ++start;
    return value.sliced(start).toByteArray();
}

// Walks the header block and calls take(name, unfoldedValue) for every field; take
// returns false to stop.
template<typename Take>
qsizetype walkHeaders(QByteArrayView text, Take take)
{
    qsizetype pos = 0;
    QByteArrayView name;
    QByteArray value;
    bool open = false;
    auto flush = [&]() -> bool {
        if (!open)
            return true;
        open = false;
        return take(name, value);
    };
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        const QByteArrayView line = text.sliced(pos, next - pos);
        if (isBlankLine(line)) {
            flush();
            return next;
        }
        const QByteArrayView content = stripLineEnd(line);
        if (content.front() == ' ' || content.front() == '\t') {
            if (open)
                appendContinuation(value, content);
        } else {
            if (!flush())
                return next;
            const qsizetype colon = content.indexOf(':');
            if (colon > 0) {
                name = content.first(colon);
                while (!name.isEmpty() && (name.back() == ' ' || name.back() == '\t'))
                    name.chop(1);
                value = leftTrimmed(content.sliced(colon + 1));
                open = true;
            }
        }
        pos = next;
    }
    flush();
    return text.size();
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

} // namespace

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

qsizetype headerBlockEnd(QByteArrayView text)
{
    return walkHeaders(text, [](QByteArrayView, const QByteArray &) { return true; });
}

std::optional<QByteArray> headerValue(QByteArrayView text, QByteArrayView name)
{
    std::optional<QByteArray> found;
    walkHeaders(text, [&](QByteArrayView fieldName, const QByteArray &value) {
        if (sameName(fieldName, name)) {
            found = value;
            return false;
        }
        return true;
    });
    return found;
}

ListHeaders scanListHeaders(QByteArrayView text)
{
    ListHeaders h;
    QByteArray xPriority, priority, dnt, rrt;
    bool haveFrom = false, haveTo = false, haveCc = false, haveSubject = false, haveDate = false, haveId = false,
         haveType = false;
    h.headerSize = walkHeaders(text, [&](QByteArrayView name, const QByteArray &value) {
        auto takeFirst = [&](const char *wanted, bool &have, QByteArray &into) {
            if (!have && sameName(name, QByteArrayView(wanted))) {
                have = true;
                into = value;
                return true;
            }
            return false;
        };
        if (takeFirst("From", haveFrom, h.from) || takeFirst("To", haveTo, h.to) || takeFirst("Cc", haveCc, h.cc)
            || takeFirst("Subject", haveSubject, h.subject) || takeFirst("Date", haveDate, h.date)
            || takeFirst("Message-Id", haveId, h.messageId) || takeFirst("Content-Type", haveType, h.contentType))
            return true;
        if (xPriority.isEmpty() && sameName(name, "X-Priority"))
            xPriority = value;
        else if (priority.isEmpty() && sameName(name, "Priority"))
            priority = value;
        else if (dnt.isEmpty() && sameName(name, "Disposition-Notification-To"))
            dnt = value;
        else if (rrt.isEmpty() && sameName(name, "Return-Receipt-To"))
            rrt = value;
        return true;
    });
    h.priority = xPriority.isEmpty() ? priority : xPriority;
    h.dispositionNotificationTo = dnt.isEmpty() ? rrt : dnt;
    return h;
}

QString decodeHeaderText(const QByteArray &raw)
{
    if (raw.isEmpty())
        return {};
    bool plain = true;
    for (char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '=') {
            plain = false;
            break;
        }
    }
    if (plain)
        return cleanText(QString::fromLatin1(raw));
    const QByteArray zeroFree = QByteArray(raw).replace('\0', ' ');
    char *decoded = g_mime_utils_header_decode_text(parserOptions(), zeroFree.constData());
    if (!decoded)
        return cleanText(decode8Bit(raw));
    QString text = QString::fromUtf8(decoded);
    g_free(decoded);
    return cleanText(text);
}

QDateTime parseMessageDate(const QByteArray &raw)
{
    if (raw.trimmed().isEmpty())
        return {};
    ensureGMime();
    GDateTime *dt = g_mime_utils_header_decode_date(QByteArray(raw).replace('\0', ' ').constData());
    if (!dt)
        return {};
    const qint64 seconds = g_date_time_to_unix(dt);
    const int offsetSeconds = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    g_date_time_unref(dt);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offsetSeconds);
}

namespace {
void collectAddresses(InternetAddressList *list, QList<MailAddress> &out)
{
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            collectAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            continue;
        const char *name = internet_address_get_name(address);
        const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        out.append(MailAddress{cleanText(QString::fromUtf8(name ? name : "")), cleanText(QString::fromUtf8(addr ? addr : ""))});
    }
}
} // namespace

QList<MailAddress> parseAddressList(const QByteArray &raw)
{
    QList<MailAddress> out;
    if (raw.trimmed().isEmpty())
        return out;
    const QByteArray zeroFree = QByteArray(raw).replace('\0', ' ');
    InternetAddressList *list = internet_address_list_parse(parserOptions(), zeroFree.constData());
    if (!list)
        return out;
    collectAddresses(list, out);
    g_object_unref(list);
    return out;
}

} // namespace tarvio
