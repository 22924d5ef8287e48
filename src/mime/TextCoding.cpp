/*
 * Encodes and decodes message text: quoted-printable with a chosen escape byte and escape set,
 * base64 in 76-character lines, and Q-encoded words for header text, display names and file names.
 * Header text is split into words at spaces and tabs. Only runs of words with control or non-ASCII
 * characters or "=?" are encoded, in ISO-8859-1 when every character fits, UTF-8 otherwise.
 * Cleaning functions strip CR and NUL and turn LF into a space, and dates get English day and
 * month names with a numeric UTC offset.
 */
#include "mime/TextCoding.h"

#include <QList>
#include <QStringList>

namespace tarvio {

// True when every UTF-16 unit is at most 0xFF, and for empty text. The result picks the ISO-8859-1
// or UTF-8 charset of encoded words.
bool withinLatin1(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Returns -1 for any non-hex byte, which callers use to reject an escape.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Also the base64 line length in EncodeBodyText.
constexpr qsizetype kMaxQpLine = 76;
constexpr qsizetype kMaxEncodedWord = 75;


void appendEscaped(QByteArray &out, char escape, unsigned char b)
{
    out += escape;
    // Upper-case hex digits: byte 0x3D with escape '=' gives "=3D".
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

bool containsNoCase(QByteArrayView haystack, const char *needle)
{
    // Lower-cases a copy of the haystack only, so needle must be lower case.
    return haystack.toByteArray().toLower().contains(needle);
}

// One line (no line end inside) as quoted-printable output lines: soft-broken lines end in
// escape; the last line carries no break.
void encodeQpSegment(QByteArrayView line, char escape, const EscapeSet &set, QList<QByteArray> &out)
{
    QByteArray current;
    QByteArray token;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        token.clear();
        // A space or tab as the last byte is escaped, so trailing whitespace survives.
        if (set.test(b) || b == static_cast<unsigned char>(escape) || (last && (b == ' ' || b == '\t')))
            appendEscaped(token, escape, b);
        else
            token += static_cast<char>(b);
        const qsizetype grown = current.size() + token.size();
        // Room for the soft break's escape, unless this token ends the line.
        if (grown > kMaxQpLine - 1 && !(last && grown <= kMaxQpLine)) {
            current += escape;
            out.append(current);
            current.clear();
        }
        current += token;
    }
    // An empty input line still yields one empty output line.
    out.append(current);
}

EscapeSet rfc2045Set()
{
    EscapeSet set;
    for (int b = 0; b < 256; ++b) {
        // Control bytes except tab, the '=' itself and every byte from 127 up are escaped.
        if ((b < 32 && b != '\t') || b == '=' || b >= 127)
            set.set(static_cast<size_t>(b));
    }
    return set;
}

enum class WordMode { Text, Phrase, FileName };

bool needsEncoding(QStringView word)
{
    for (QChar c : word) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return true;
    }
    // "=?" would otherwise read as the start of an encoded word, so a word containing it is
    // encoded as well.
    return word.contains(u"=?");
}

bool qEncodes(unsigned char b, WordMode mode)
{
    // These bytes are escaped in every mode. Text adds nothing; FileName adds quote and backslash;
    // Phrase lets only letters, digits and !*+-/ pass.
    if (b < 0x20 || b >= 0x7F || b == '=' || b == '?' || b == '_')
        return true;
    switch (mode) {
    case WordMode::Text:
        return false;
    case WordMode::FileName:
        return b == '"' || b == '\\';
    case WordMode::Phrase:
        return !((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '!' || b == '*'
                 || b == '+' || b == '-' || b == '/');
    }
    return true;
}

// text as encoded words; words longer than 75 characters continue after CR LF and a tab.
QByteArray encodeWords(const QString &text, bool latin1, WordMode mode)
{
    const QByteArray open = latin1 ? QByteArray("=?ISO-8859-1?Q?") : QByteArray("=?UTF-8?Q?");
    QByteArray out;
    QByteArray current = open;
    QByteArray unit;
    for (char32_t cp : text.toUcs4()) {
        // The Latin-1 cast is exact only because callers pass latin1 true just when withinLatin1
        // held.
        const QByteArray bytes = latin1 ? QByteArray(1, static_cast<char>(cp)) : QString::fromUcs4(&cp, 1).toUtf8();
        unit.clear();
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b == ' ')
                unit += '_';
            else if (qEncodes(b, mode))
                appendEscaped(unit, '=', b);
            else
                unit += c;
        }
        // Each code point's unit stays whole. A new word starts when a non-empty word plus the
        // unit and "?=" would pass 75: at 70 characters, a 6-character unit makes 78 and breaks.
        if (current.size() > open.size() && current.size() + unit.size() + 2 > kMaxEncodedWord) {
            out += current + "?=\r\n\t";
            current = open;
        }
        current += unit;
    }
    out += current + "?=";
    return out;
}


QByteArray quotedPairs(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += '\\';
        // Takes the low byte of each character. Callers pass only printable ASCII here.
        out += static_cast<char>(c.unicode());
    }
    return out;
}

// Unstructured text (and file names): runs of words that need it become encoded words.
QByteArray encodeWordRuns(const QString &text, WordMode mode)
{
    struct Token
    {
        QString separator;
        QString word;
    };
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        Token t;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            t.separator += text[i++];
        while (i < text.size() && text[i] != u' ' && text[i] != u'\t')
            t.word += text[i++];
        // Each token is the whitespace before a word plus the word; trailing whitespace forms a
        // token with an empty word.
        tokens.append(t);
    }
    const bool latin1 = withinLatin1(text);
    QByteArray out;
    for (qsizetype k = 0; k < tokens.size();) {
        if (!needsEncoding(tokens[k].word)) {
            out += tokens[k].separator.toLatin1();
            out += mode == WordMode::FileName ? quotedPairs(tokens[k].word) : tokens[k].word.toLatin1();
            ++k;
            continue;
        }
        out += tokens[k].separator.toLatin1();
        QString run = tokens[k].word;
        qsizetype j = k + 1;
        // Neighbouring words that need encoding join one run with their separators, so the spaces
        // between them become '_' inside it. A run stops at a plain word or a trailing empty one.
        while (j < tokens.size() && !tokens[j].word.isEmpty() && needsEncoding(tokens[j].word)) {
            run += tokens[j].separator + tokens[j].word;
            ++j;
        }
        out += encodeWords(run, latin1, mode);
        k = j;
    }
    return out;
}

} // namespace

const EscapeSet &BodyEscapeSet()
{
    // Built once on first call, then shared by every quoted-printable body encoding.
    static const EscapeSet set = [] {
        EscapeSet s;
        auto range = [&s](int from, int to) {
            for (int b = from; b <= to; ++b)
                s.set(static_cast<size_t>(b));
        };
        range(0, 9);
        range(11, 12);
        range(14, 31);
        range(34, 34);
        range(40, 41);
        range(44, 44);
        range(46, 47);
        range(58, 64);
        range(91, 93);
        range(95, 95);
        range(127, 255);
        return s;
    }();
    return set;
}

QByteArray DecodeQuotedPrintableText(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '=') {
            out += c;
            ++i;
            continue;
        }
        // An '=' with fewer than two bytes after it ends the output there.
        if (n - i - 1 < 2)
            break;
        const char a = text[i + 1];
        // A soft break "=" plus LF, CR, CR LF or LF CR is removed with its line end.
        if (a == '\n' || a == '\r') {
            const char partner = a == '\n' ? '\r' : '\n';
            i += 2;
            if (i < n && text[i] == partner)
                ++i;
            continue;
        }
        const int hi = hexDigitValue(a);
        const int lo = hexDigitValue(text[i + 2]);
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 3;
            continue;
        }
        // An '=' not followed by two hex digits is kept literally, and decoding resumes at the
        // next byte.
        out += '=';
        ++i;
    }
    return out;
}

QByteArray DecodeBodyText(QByteArrayView encoding, QByteArrayView text)
{
    if (containsNoCase(encoding, "quoted-printable"))
        return DecodeQuotedPrintableText(text);
    // Any other encoding, base64 included, comes back unchanged.
    return text.toByteArray();
}

QByteArray EncodeQuotedPrintableText(QByteArrayView text, char escape, const EscapeSet &escapeSet)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 4);
    qsizetype start = 0;
    QList<QByteArray> lines;
    // Each input line is encoded on its own and keeps its own ending, LF or CR LF. Soft breaks use
    // that ending, or CR LF on a last line without one. A text ending in LF adds no empty line,
    // and empty text gives empty output.
    while (start <= text.size()) {
        const qsizetype lf = text.indexOf('\n', start);
        QByteArrayView segment = lf < 0 ? text.sliced(start) : text.sliced(start, lf - start);
        QByteArray lineEnd;
        if (lf >= 0) {
            lineEnd = "\n";
            if (segment.endsWith('\r')) {
                segment.chop(1);
                lineEnd = "\r\n";
            }
        }
        if (lf < 0 && segment.isEmpty())
            break;
        lines.clear();
        encodeQpSegment(segment, escape, escapeSet, lines);
        const QByteArray softEnd = lineEnd.isEmpty() ? QByteArray("\r\n") : lineEnd;
        for (qsizetype k = 0; k < lines.size(); ++k) {
            out += lines[k];
            if (k + 1 < lines.size())
                out += softEnd;
        }
        out += lineEnd;
        if (lf < 0)
            break;
        start = lf + 1;
    }
    return out;
}

QList<QByteArray> EncodeQuotedPrintableLine(QByteArrayView line)
{
    // The RFC 2045 escape set is built once. Each list element is one output line, soft-broken
    // ones ending in '='.
    static const EscapeSet set = rfc2045Set();
    QList<QByteArray> out;
    encodeQpSegment(line, '=', set, out);
    return out;
}

QByteArray EncodeBase64Text(QByteArrayView text)
{
    return text.toByteArray().toBase64();
}

QByteArray EncodeBodyText(QByteArrayView encoding, QByteArrayView text)
{
    if (containsNoCase(encoding, "quoted-printable"))
        return EncodeQuotedPrintableText(text, '=', BodyEscapeSet());
    if (containsNoCase(encoding, "base64")) {
        const QByteArray all = EncodeBase64Text(text);
        QByteArray out;
        // One CR LF per 76 characters is 2 / 76 = 1 / 38 extra bytes; the result has no trailing
        // CR LF.
        out.reserve(all.size() + all.size() / 38 + 2);
        for (qsizetype pos = 0; pos < all.size(); pos += kMaxQpLine) {
            if (pos > 0)
                out += "\r\n";
            out += QByteArrayView(all).sliced(pos, std::min<qsizetype>(kMaxQpLine, all.size() - pos));
        }
        return out;
    }
    return text.toByteArray();
}

QByteArray EncodeHeaderText(const QString &text)
{
    return encodeWordRuns(text, WordMode::Text);
}

QByteArray EncodeHeaderPhrase(const QString &name)
{
    bool printable = true;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            printable = false;
            break;
        }
    }
    // A name of printable ASCII only becomes a quoted string with backslash pairs. Anything else
    // is encoded as a whole in phrase mode.
    if (printable)
        return '"' + quotedPairs(name) + '"';
    return encodeWords(name, withinLatin1(name), WordMode::Phrase);
}

QByteArray EncodeHeaderFileName(const QString &name)
{
    return encodeWordRuns(name, WordMode::FileName);
}

QString cleanHeaderText(const QString &text)
{
    QString out = text;
    // CR and NUL are removed and LF becomes a space, so a value cannot start a new header line.
    out.remove(QChar(u'\r'));
    out.remove(QChar(0));
    out.replace(QChar(u'\n'), QChar(u' '));
    return out;
}

QByteArray cleanHeaderBytes(const QByteArray &bytes)
{
    QByteArray out = bytes;
    out.replace('\r', QByteArray());
    out.replace('\0', QByteArray());
    out.replace('\n', ' ');
    return out;
}

QByteArray FormatMessageDate(const QDateTime &date)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = date.date();
    const QTime t = date.time();
    // The offset in minutes: UTC+2 gives 120 and "+0200"; -210 gives "-0330".
    const int offset = date.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    // Qt numbers weekdays from Monday as 1, hence the -1 index. The day of the month is not
    // zero-padded.
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' ' + months[d.month() - 1] + ' '
           + QByteArray::number(d.year()) + ' ' + t.toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' '
           + (offset < 0 ? '-' : '+') + QByteArray::number(absOffset / 60).rightJustified(2, '0')
           + QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

} // namespace tarvio
