/*
 * Reads the header block of raw message text line by line and turns selected field values into
 * display text, dates and addresses. The template walkHeaders does the line work for
 * headerBlockEnd, headerValue and scanListHeaders: it unfolds each field and hands its name and
 * value to a callback that can stop the walk. The decoders pass raw values to GMime through the
 * shared parser options, which are built on first use after ensureGMime. messageDateKey tries its
 * own strict reader first and calls GMime's date parsing only when that reader refuses the text.
 */
#include "mime/HeaderScan.h"

#include "mime/GMimeSupport.h"
#include "platform/Text8Bit.h"

#include <gmime/gmime.h>

#include <cstring>
#include <mutex>

namespace tarvio {

GMimeParserOptions *parserOptions()
{
    // A function-local static, so the options are built once, on the first call, and the same
    // object is returned to every caller afterwards; ensureGMime must run before any other GMime
    // call.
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

// Removes CR and NUL and turns LF into a blank, so a decoded value always fits on one line.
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
    // Leading blanks of the continuation are skipped. Example: value "a" with continuation "  b"
    // gives "a b"; value "a " with continuation "\tb" also gives "a b", with no second blank.
    qsizetype start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    if (!value.isEmpty() && !value.endsWith(' ') && !value.endsWith('\t'))
        value.append(' ');
    value.append(line.sliced(start).data(), line.size() - start);
}

// Drops one LF and then one CR, so both CR LF and bare LF line ends are handled; a CR followed by
// other text stays.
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
    // pos is the start of the line being read; name is a view into text, while value is a copy
    // because continuations are joined into it.
    qsizetype pos = 0;
    QByteArrayView name;
    QByteArray value;
    bool open = false;
    // Hands the field collected so far to take at most once; with nothing open it reports true so
    // the walk goes on.
    auto flush = [&]() -> bool {
        if (!open)
            return true;
        open = false;
        return take(name, value);
    };
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        // A last line without LF runs to the end of text.
        const qsizetype next = end < 0 ? text.size() : end + 1;
        const QByteArrayView line = text.sliced(pos, next - pos);
        // The empty line ends the block, and the offset just past it is returned.
        if (isBlankLine(line)) {
            flush();
            return next;
        }
        // Never empty here: a line that strips to nothing was caught as blank above.
        const QByteArrayView content = stripLineEnd(line);
        if (content.front() == ' ' || content.front() == '\t') {
            // A continuation with no open field, such as one before the first field or after a
            // line without a colon, is dropped.
            if (open)
                appendContinuation(value, content);
        } else {
            // When take asks to stop, the returned offset is past this line, the start of the
            // following field, not the end of the block.
            if (!flush())
                return next;
            const qsizetype colon = content.indexOf(':');
            // A line with no colon, or one starting with a colon, opens no field; the field before
            // it has already been flushed.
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
    // Without a blank line the whole text counts as header, and the last field still reaches take.
    flush();
    return text.size();
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    // Byte-wise case-insensitive compare, only for names of equal length.
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

} // namespace

void ensureGMime()
{
    static std::once_flag once;
    // call_once keeps g_mime_init to a single run even when several threads arrive together.
    std::call_once(once, [] { g_mime_init(); });
}

qsizetype headerBlockEnd(QByteArrayView text)
{
    // The callback never stops the walk, so only the offset it returns matters.
    return walkHeaders(text, [](QByteArrayView, const QByteArray &) { return true; });
}

std::optional<QByteArray> headerValue(QByteArrayView text, QByteArrayView name)
{
    std::optional<QByteArray> found;
    // Stops at the first match, so a later field of the same name is never seen.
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
    // The callback always returns true, so the walk covers the whole block and headerSize is the
    // offset past its blank line.
    h.headerSize = walkHeaders(text, [&](QByteArrayView name, const QByteArray &value) {
        // Keeps only the first field of each name; returning true tells the chain below that the
        // field was used.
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
        // Here an empty value counts as absent, so a later field of the same name can still fill
        // it.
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
    // X-Priority wins when both are present; likewise Disposition-Notification-To wins over
    // Return-Receipt-To.
    h.priority = xPriority.isEmpty() ? priority : xPriority;
    h.dispositionNotificationTo = dnt.isEmpty() ? rrt : dnt;
    return h;
}

QString decodeHeaderText(const QByteArray &raw)
{
    if (raw.isEmpty())
        return {};
    // A value with no byte at or above 0x80 and no '=' can hold no encoded word, so reading it as
    // Latin-1 is exact and GMime is skipped.
    bool plain = true;
    for (char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '=') {
            plain = false;
            break;
        }
    }
    if (plain)
        return cleanText(QString::fromLatin1(raw));
    // The GMime call takes a C string that would end at the first NUL, so NULs become blanks
    // first.
    const QByteArray zeroFree = QByteArray(raw).replace('\0', ' ');
    char *decoded = g_mime_utils_header_decode_text(parserOptions(), zeroFree.constData());
    // When GMime gives no result, the raw bytes go through decode8Bit instead.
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
    // NULs are replaced for the same reason as in decodeHeaderText.
    GDateTime *dt = g_mime_utils_header_decode_date(QByteArray(raw).replace('\0', ' ').constData());
    if (!dt)
        return {};
    const qint64 seconds = g_date_time_to_unix(dt);
    // GLib gives the offset as a GTimeSpan in microseconds; dividing by G_TIME_SPAN_SECOND yields
    // seconds, so a +0530 zone becomes 19800.
    const int offsetSeconds = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    g_date_time_unref(dt);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offsetSeconds);
}

namespace {

// Reads the usual form of a date or returns false; nothing it accepts is read otherwise
// by parseMessageDate.
class DateReader
{
public:
    // Holds a view, so the text must outlive the reader.
    explicit DateReader(QByteArrayView text)
        : m_text(text)
    {
    }

    // Succeeds only when the whole text, up to an optional comment and blanks, is consumed; any
    // other form returns false so messageDateKey can fall back to GMime.
    bool read(qint64 &msecs)
    {
        blanks();
        // A leading letter means a weekday: exactly three letters, then a comma.
        if (letter(peek())) {
            // The weekday: its name is not checked against the date (nor by GMime).
            if (!word(3) || !take(','))
                return false;
            blanks();
        }
        int day = 0, year = 0, hour = 0, minute = 0, second = 0;
        // Day is one or two digits, year exactly four; at least one blank or tab must separate the
        // fields.
        if (!number(1, 2, day) || !blank())
            return false;
        const int month = monthName();
        if (month == 0 || !blank() || !number(4, 4, year) || !blank())
            return false;
        if (!number(2, 2, hour) || !take(':') || !number(2, 2, minute))
            return false;
        // Seconds are optional, but a colon not followed by two digits fails the read.
        if (take(':') && !number(2, 2, second))
            return false;
        if (!blank())
            return false;
        int offsetMinutes = 0;
        if (!zone(offsetMinutes))
            return false;
        blanks();
        // One trailing comment without nesting: an inner '(' stops the scan, and the missing ')'
        // then fails the read.
        if (take('(')) {
            while (m_pos < m_text.size() && m_text[m_pos] != ')' && m_text[m_pos] != '(')
                ++m_pos;
            if (!take(')'))
                return false;
            blanks();
        }
        if (m_pos != m_text.size())
            return false;
        // Years before 1970 and impossible days, such as day 31 of month 4, are refused here and
        // left to parseMessageDate.
        if (year < 1970 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
            return false;
        // Local time minus the zone offset gives UTC: a zone of +0100 subtracts 3600 seconds.
        // daysSinceEpoch returns qint64, so the product is computed in 64 bits.
        const qint64 seconds = daysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second
            - offsetMinutes * 60;
        msecs = seconds * 1000;
        return true;
    }

private:
    static bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    void blanks()
    {
        while (peek() == ' ' || peek() == '\t')
            ++m_pos;
    }
    // At least one blank.
    bool blank()
    {
        const qsizetype start = m_pos;
        blanks();
        return m_pos > start;
    }
    bool word(int length)
    {
        for (int i = 0; i < length; ++i) {
            if (!letter(peek()))
                return false;
            ++m_pos;
        }
        return !letter(peek());
    }
    // Reads at most maxDigits digits and fails if another digit follows, so "123" for a two-digit
    // field fails rather than being split.
    bool number(int minDigits, int maxDigits, int &value)
    {
        value = 0;
        int digits = 0;
        while (digit(peek()) && digits < maxDigits) {
            value = value * 10 + (m_text[m_pos++] - '0');
            ++digits;
        }
        return digits >= minDigits && !digit(peek());
    }
    int monthName()
    {
        // Twelve three-letter lowercase names packed back to back; month m starts at offset 3 * (m
        // - 1).
        static const char names[] = "janfebmaraprmayjunjulaugsepoctnovdec";
        const qsizetype start = m_pos;
        // word(3) needs exactly three letters, so a four-letter month fails.
        if (!word(3))
            return 0;
        char lower[3];
        for (int i = 0; i < 3; ++i)
            lower[i] = static_cast<char>(m_text[start + i] | 0x20);
        for (int month = 0; month < 12; ++month) {
            if (std::memcmp(names + 3 * month, lower, 3) == 0)
                return month + 1;
        }
        return 0;
    }
    bool zone(int &offsetMinutes)
    {
        const char sign = peek();
        if (sign == '+' || sign == '-') {
            ++m_pos;
            int hhmm = 0;
            // The four digits are read as one number: 0530 gives 5 hours and 30 minutes, so
            // offsetMinutes is 330, negated for '-'.
            if (!number(4, 4, hhmm) || hhmm / 100 > 23 || hhmm % 100 > 59)
                return false;
            offsetMinutes = (hhmm / 100 * 60 + hhmm % 100) * (sign == '-' ? -1 : 1);
            return true;
        }
        // Without a sign only GMT and UT, in any case, are read, both as offset zero; any other
        // name such as EST fails the read.
        const qsizetype start = m_pos;
        while (letter(peek()))
            ++m_pos;
        const QByteArrayView name = m_text.sliced(start, m_pos - start);
        offsetMinutes = 0;
        return name.compare("GMT", Qt::CaseInsensitive) == 0 || name.compare("UT", Qt::CaseInsensitive) == 0;
    }
    static bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
    static int daysInMonth(int year, int month)
    {
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // month is 1-based here; February gets 29 days in leap years.
        return month == 2 && leapYear(year) ? 29 : days[month - 1];
    }
    // Days from 1970-01-01 to the date (proleptic Gregorian calendar).
    static qint64 daysSinceEpoch(int year, int month, int day)
    {
        // Counts years from March so the leap day falls at the end. Year 1970, month 1, day 1: y
        // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 -
        // 719468 = 0.
        const int y = month <= 2 ? year - 1 : year;
        const int era = y / 400;
        const int yearOfEra = y - era * 400;
        const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return qint64(era) * 146097 + dayOfEra - 719468;
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

} // namespace

qint64 messageDateKey(const QByteArray &raw)
{
    qint64 msecs = 0;
    // parseMessageDate is tried only when the strict reader refuses the text; a date neither can
    // read gives kNoMessageDate.
    if (DateReader(raw).read(msecs))
        return msecs;
    const QDateTime date = parseMessageDate(raw);
    return date.isValid() ? date.toMSecsSinceEpoch() : kNoMessageDate;
}

namespace {
// Recurses into groups so their members land in out in place of the group; entries that are
// neither group nor mailbox are skipped, and a null name or address becomes an empty string.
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
    // NULs become blanks so the C string carries the whole value.
    const QByteArray zeroFree = QByteArray(raw).replace('\0', ' ');
    InternetAddressList *list = internet_address_list_parse(parserOptions(), zeroFree.constData());
    if (!list)
        return out;
    // The list is released only after its entries have been copied into out.
    collectAddresses(list, out);
    g_object_unref(list);
    return out;
}

} // namespace tarvio
