#include "htmltext/DecodeHtml.h"

#include "platform/Text8Bit.h"

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <algorithm>
#include <iterator>
#include <optional>

namespace tarvio {

namespace {

// A line is broken once it holds this many characters and another one follows.
constexpr qsizetype kWrapColumn = 75;

// List items are indented by two blanks for every enclosing list, up to this many lists:
// deeper lists are indented like this deepest one, so that a few bytes of nested lists
// cannot make every item a line of thousands of blanks.
constexpr qsizetype kMaxIndentedLists = 16;

struct NamedReference
{
    const char *name;
    char32_t character;
};

// Compared case-sensitively, without "&" and ";". "nbsp" is a plain blank. The two
// numeric rows are found like names, so "&#132;" and "&#147;" give the double quotation
// marks and never reach the numeric rule.
constexpr NamedReference kReferences[] = {
    {"lt", 0x3C},       {"gt", 0x3E},       {"amp", 0x26},      {"quot", 0x22},     {"nbsp", 0x20},
    {"Ccdil", 0xC7},    {"ccdil", 0xE7},    {"Ntilde", 0xD1},   {"ntilde", 0xF1},   {"THORN", 0xDE},
    {"thorn", 0xFE},    {"Yacute", 0xDD},   {"yacute", 0xFD},   {"yuml", 0xFF},     {"szlig", 0xDF},
    {"AElig", 0xC6},    {"Aacute", 0xC1},   {"Acirc", 0xC2},    {"Agrave", 0xC0},   {"Aring", 0xC5},
    {"Atilde", 0xC3},   {"Auml", 0xC4},     {"aelig", 0xE6},    {"aacute", 0xE1},   {"acirc", 0xE2},
    {"agrave", 0xE0},   {"aring", 0xE5},    {"atilde", 0xE3},   {"auml", 0xE4},     {"ETH", 0xD0},
    {"Eacute", 0xC9},   {"Ecirc", 0xCA},    {"Egrave", 0xC8},   {"Euml", 0xCB},     {"eth", 0xF0},
    {"eacute", 0xE9},   {"ecirc", 0xEA},    {"egrave", 0xE8},   {"euml", 0xEB},     {"Iacute", 0xCD},
    {"Icirc", 0xCE},    {"Igrave", 0xCC},   {"Iuml", 0xCF},     {"iacute", 0xED},   {"icirc", 0xEE},
    {"igrave", 0xEC},   {"iuml", 0xEF},     {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Ograve", 0xD2},
    {"Oslash", 0xD8},   {"Otilde", 0xD5},   {"Ouml", 0xD6},     {"oacute", 0xF3},   {"ocirc", 0xF4},
    {"ograve", 0xF2},   {"oslash", 0xF8},   {"otilde", 0xF5},   {"ouml", 0xF6},     {"Uacute", 0xDA},
    {"Ucirc", 0xDB},    {"Ugrave", 0xD9},   {"Uuml", 0xDC},     {"uacute", 0xFA},   {"ucirc", 0xFB},
    {"ugrave", 0xF9},   {"uuml", 0xFC},     {"reg", 0xAE},      {"copy", 0xA9},     {"plusmn", 0xB1},
    {"micro", 0xB5},    {"para", 0xB6},     {"middot", 0xB7},   {"cent", 0xA2},     {"pound", 0xA3},
    {"yen", 0xA5},      {"frac14", 0xBC},   {"frac12", 0xBD},   {"frac34", 0xBE},   {"sup1", 0xB9},
    {"sup2", 0xB2},     {"sup3", 0xB3},     {"iquest", 0xBF},   {"deg", 0xB0},      {"brvbar", 0xA6},
    {"sect", 0xA7},     {"laquo", 0xAB},    {"raquo", 0xBB},    {"#132", 0x201C},   {"#147", 0x201D},
};
static_assert(std::size(kReferences) == 90);

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool isAsciiLetterOrDigit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool isLineEnd(char32_t c)
{
    return c == U'\r' || c == U'\n';
}

// The code point at i (a pair of surrogates counts as one), and i moved past it.
char32_t nextCodePoint(QStringView text, qsizetype &i)
{
    const QChar first = text[i++];
    if (first.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[i++]);
    return first.unicode();
}

void appendCodePoint(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

qsizetype codePointCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size();) {
        nextCodePoint(text, i);
        ++count;
    }
    return count;
}

std::optional<char32_t> namedReference(const QString &name)
{
    for (const NamedReference &reference : kReferences) {
        if (name == QLatin1StringView(reference.name))
            return reference.character;
    }
    return std::nullopt;
}

int digitValue(char32_t c, int base)
{
    int value = -1;
    if (c >= U'0' && c <= U'9')
        value = int(c - U'0');
    else if (c >= U'a' && c <= U'z')
        value = int(c - U'a') + 10;
    else if (c >= U'A' && c <= U'Z')
        value = int(c - U'A') + 10;
    return value < base ? value : -1;
}

// The character of a numeric reference; digits is the name after "#": decimal digits, or
// "x" or "X" and hexadecimal digits. None for anything else, for 0, for surrogates and
// beyond the last code point: such a reference stays as it is written.
std::optional<char32_t> numericReference(QStringView digits)
{
    int base = 10;
    if (digits.startsWith(u'x') || digits.startsWith(u'X')) {
        base = 16;
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    char32_t value = 0;
    bool tooLarge = false;
    for (const QChar digit : digits) {
        const int d = digitValue(digit.unicode(), base);
        if (d < 0)
            return std::nullopt;
        if (!tooLarge) {
            value = value * char32_t(base) + char32_t(d);
            tooLarge = value > kMaxCodePoint;
        }
    }
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    // 128-159 are read as Windows-1252, as browsers do.
    if (value >= 0x80 && value <= 0x9F)
        return fromWindows1252(QByteArray(1, char(value))).front().unicode();
    // A line end written as a reference is folded like the character itself, so that the
    // text keeps CR LF line ends only.
    if (isLineEnd(value))
        return U' ';
    return value;
}

class Converter
{
public:
    explicit Converter(const QString &html) : m_html(html) { m_output.reserve(html.size()); }

    QString run();

private:
    enum class State { Text, TagName, TagAttributes, TagComplete, Entity, EntityComplete };

    void resolveReference(char32_t terminator);
    void handleTag();
    void writePending();
    void put(char32_t p, bool *dropped);
    void wrap();
    bool lineEndAllowed(char32_t p) const;
    qsizetype skipRawText(qsizetype from) const;

    const QString &m_html;
    char32_t m_c = 0; // the current input character after blank folding

    State m_state = State::Text;
    QString m_tagName;
    QString m_tagAttributes;
    QString m_entityName;
    char32_t m_previous = 0;
    QString m_pending;

    // m_output's size is where the next character is written. Positions are indexes
    // into m_output, -1 for none.
    QString m_output;
    qsizetype m_lineStart = -1;  // the last CR or LF written
    qsizetype m_lastSpace = -1;  // the last blank written on the current line
    qsizetype m_lineLength = 0;  // characters (code points) after m_lineStart
    bool m_skipBlank = true;
    bool m_forceSkipBlank = false;
    bool m_inBody = false;

    QList<quint8> m_listStack; // innermost last: 0 bullets, else the next item's number
    QString m_indent;

    QLatin1StringView m_rawTextEnd; // set by a script or style start tag: the end tag to skip to
};

QString Converter::run()
{
    const QStringView html(m_html);
    qsizetype i = 0;
    while (i < html.size()) {
        const char32_t input = nextCodePoint(html, i);
        // 1. Blank folding.
        m_c = (input == U'\t' || input == U'\n' || input == U'\r' || input == U' ') ? U' ' : input;
        const char32_t c = m_c;

        // 2. The character by state.
        m_pending.clear();
        bool commentStarted = false;
        switch (m_state) {
        case State::Text:
            if (c == U'<') {
                m_tagName.clear();
                m_tagAttributes.clear();
                m_state = State::TagName;
            } else if (c == U'&') {
                m_entityName.clear();
                m_state = State::Entity;
            } else if (!(c == U' ' && m_previous == U' ')) {
                appendCodePoint(m_pending, c);
            }
            break;
        case State::TagName:
            if (c == U'>') {
                m_state = State::TagComplete;
            } else if (c == U' ') {
                m_state = State::TagAttributes;
            } else {
                appendCodePoint(m_tagName, c);
                commentStarted = m_tagName == u"!--";
            }
            break;
        case State::TagAttributes:
            if (c == U'>')
                m_state = State::TagComplete;
            else
                appendCodePoint(m_tagAttributes, c);
            break;
        case State::Entity:
            if (c == U'#' || isAsciiLetterOrDigit(c))
                appendCodePoint(m_entityName, c);
            else
                m_state = State::EntityComplete; // the terminating character is consumed
            break;
        case State::TagComplete:
        case State::EntityComplete:
            break; // never current here: both end within the character that completes them
        }

        // 3. A complete reference.
        if (m_state == State::EntityComplete) {
            m_state = State::Text;
            resolveReference(c);
        }
        // 4. A complete tag.
        if (m_state == State::TagComplete) {
            m_state = State::Text;
            handleTag();
        }

        // 5. Output.
        if (m_inBody)
            writePending();

        // 6.
        if (!m_pending.isEmpty() && m_pending.endsWith(u'\n'))
            m_skipBlank = true;
        if (m_forceSkipBlank) {
            m_forceSkipBlank = false;
            m_skipBlank = true;
        }

        // 7.
        m_previous = c;

        // A comment runs to the next "-->" and gives nothing, like a tag that no rule names;
        // the contents of script and style elements are dropped up to their end tag.
        if (commentStarted) {
            const qsizetype end = html.indexOf(u"-->", i);
            i = end < 0 ? html.size() : end + 3;
            m_state = State::Text;
            m_previous = U'>';
        } else if (!m_rawTextEnd.isEmpty()) {
            i = skipRawText(i);
            m_rawTextEnd = {};
        }
    }
    // A tag or reference still open at the end is dropped.
    return m_output;
}

// The position of the end tag m_rawTextEnd ("</script", "</style") from "from" on, when it
// is followed by ">", "/", a blank or the end of the input; the end of the input without one.
qsizetype Converter::skipRawText(qsizetype from) const
{
    const qsizetype size = m_html.size();
    while (from < size) {
        const qsizetype at = m_html.indexOf(m_rawTextEnd, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype after = at + m_rawTextEnd.size();
        if (after >= size)
            return at;
        const QChar next = m_html.at(after);
        if (next == u'>' || next == u'/' || next == u' ' || next == u'\t' || next == u'\n' || next == u'\r' || next == u'\f')
            return at;
        from = at + 1;
    }
    return size;
}

void Converter::resolveReference(char32_t terminator)
{
    if (const std::optional<char32_t> named = namedReference(m_entityName)) {
        appendCodePoint(m_pending, *named);
        return;
    }
    if (m_entityName.startsWith(u'#')) {
        if (const std::optional<char32_t> numeric = numericReference(QStringView(m_entityName).mid(1))) {
            appendCodePoint(m_pending, *numeric);
            return;
        }
    }
    m_pending = u'&' + m_entityName;
    appendCodePoint(m_pending, terminator);
}

void Converter::handleTag()
{
    for (QChar &ch : m_tagName) {
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + (u'a' - u'A'));
    }
    const QString &name = m_tagName;
    static const QString kParagraph = QStringLiteral("\r\n\r\n");

    if (name == u"body" || name == u"html") {
        m_inBody = true;
        m_output.clear();
        m_lineStart = -1;
        m_lastSpace = -1;
        m_lineLength = 0;
    } else if (name == u"/body" || name == u"head") {
        m_inBody = false;
    } else if (name == u"a") {
        const QString href = GetTagValue(m_tagAttributes, QStringLiteral("href="));
        if (!href.isEmpty()) {
            m_pending = QStringLiteral(" <") + href + QStringLiteral("> ");
        } else {
            const QString anchor = GetTagValue(m_tagAttributes, QStringLiteral("name="));
            if (!anchor.isEmpty())
                m_pending = QStringLiteral("\r\n\r\n(Abschnitt: #") + anchor + QStringLiteral(")\r\n");
        }
        if (!m_pending.isEmpty())
            m_forceSkipBlank = true;
    } else if (name == u"/tr") {
        m_pending = QStringLiteral("\t");
    } else if (name == u"ul") {
        m_listStack.append(0);
    } else if (name == u"ol") {
        m_listStack.append(1);
    } else if (name == u"li") {
        if (!m_listStack.isEmpty()) {
            quint8 &entry = m_listStack.last();
            const qsizetype enclosing = std::min(m_listStack.size() - 1, kMaxIndentedLists);
            m_indent = QString(2 * enclosing, u' ');
            if (entry == 0)
                m_indent += QStringLiteral("* ");
            else
                m_indent += QString::number(entry) + QStringLiteral(". ");
            if (entry != 0)
                ++entry; // a byte: after 255 it is 0, and the list goes on with bullets
            m_forceSkipBlank = true;
            m_pending = QStringLiteral("\r\n") + m_indent;
        }
    } else if (name == u"/ul" || name == u"/ol") {
        if (!m_listStack.isEmpty()) {
            m_listStack.removeLast();
            if (m_listStack.isEmpty())
                m_indent.clear();
        }
    } else if (name == u"b" || name == u"/b") {
        m_pending = QStringLiteral("*");
    } else if (name == u"u" || name == u"/u") {
        m_pending = QStringLiteral("_");
    } else if (name == u"p" || name == u"/p" || name == u"br" || name == u"/td" || name == u"/li"
               || (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'5')
               || (name.size() == 3 && name[0] == u'/' && name[1] == u'h' && name[2] >= u'1' && name[2] <= u'5')) {
        m_pending = kParagraph;
    } else if (name == u"/div") {
        m_pending = QStringLiteral("\r\n") + QString(26, u'-') + kParagraph;
    } else if (name == u"script") {
        m_rawTextEnd = QLatin1StringView("</script");
    } else if (name == u"style") {
        m_rawTextEnd = QLatin1StringView("</style");
    }
}

void Converter::writePending()
{
    const QStringView pending(m_pending);
    bool crDropped = false;
    for (qsizetype i = 0; i < pending.size();) {
        const char32_t p = nextCodePoint(pending, i);
        // A line end is written as a whole: the LF of a CR that was not written goes too.
        if (p == U'\n' && crDropped) {
            crDropped = false;
            continue;
        }
        bool dropped = false;
        put(p, &dropped);
        crDropped = p == U'\r' && dropped;
    }
}

void Converter::put(char32_t p, bool *dropped)
{
    // 1. A line that holds a full line's characters is broken at its last blank first.
    if (m_lineLength >= kWrapColumn && m_lastSpace > m_lineStart)
        wrap();

    // 2. Whether p is written.
    if ((p == U' ' && m_skipBlank) || (isLineEnd(p) && !lineEndAllowed(p))) {
        *dropped = true;
        return;
    }

    // 3. Writing it.
    const qsizetype position = m_output.size();
    if (isLineEnd(p)) {
        m_lineStart = position;
        m_lineLength = 0;
    } else {
        if (p == U' ')
            m_lastSpace = position;
        ++m_lineLength;
    }
    appendCodePoint(m_output, p);
    m_skipBlank = m_c == U' ';
}

// The blank at m_lastSpace becomes CR LF and the indentation of the current list item.
void Converter::wrap()
{
    const QString lineBreak = QStringLiteral("\r\n") + QString(m_indent.size(), u' ');
    m_output.replace(m_lastSpace, 1, lineBreak);
    m_lineStart = m_lastSpace + 1;
    m_lineLength = m_indent.size() + codePointCount(QStringView(m_output).mid(m_lineStart + 1 + m_indent.size()));
    m_lastSpace = -1;
    m_skipBlank = false;
}

// A CR or LF is dropped after an empty line: when the output ends with CR LF CR LF, or
// when the blanks, TABs and line ends at its end already hold two CRs (for a CR: the LF
// after it could not be written, and a whole line end would be one empty line too many)
// or three (for an LF). The first four characters of the output are never checked.
bool Converter::lineEndAllowed(char32_t p) const
{
    const qsizetype size = m_output.size();
    if (size < 4)
        return true;
    if (QStringView(m_output).last(4) == u"\r\n\r\n")
        return false;
    const int limit = p == U'\r' ? 2 : 3;
    int crs = 0;
    for (qsizetype i = size - 1; i >= 1; --i) {
        const QChar ch = m_output.at(i);
        if (ch == u'\r') {
            if (++crs >= limit)
                return false;
        } else if (ch != u' ' && ch != u'\t' && ch != u'\n') {
            break;
        }
    }
    return true;
}

} // namespace

QString DecodeHtml(const QString &html)
{
    return Converter(html).run();
}

QString GetTagValue(const QString &attributes, const QString &key)
{
    const qsizetype at = attributes.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString value = attributes.mid(at + key.size());
    if (value.startsWith(u'"')) {
        const qsizetype close = value.indexOf(u'"', 1);
        value = close < 0 ? value.mid(1) : value.mid(1, close - 1);
    }
    return value;
}

} // namespace tarvio
