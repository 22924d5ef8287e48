#include "compose/RtfText.h"

#include "mime/TextCoding.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvio {

namespace {

// Deeper groups are read as part of the deepest one kept.
constexpr std::size_t kMaxGroupDepth = 256;
// Control words are at most 32 letters; longer runs are read but cut.
constexpr std::size_t kMaxWordLength = 32;
// The digit loop clamps to this after each digit, so parameter * 10 never leaves the int64 range;
// a parameter of 99999999999 reads as 0x7FFFFFFF.
constexpr std::int64_t kMaxParameter = 0x7FFFFFFF;

// Destinations whose group holds no text of the document.
constexpr std::string_view kSkippedDestinations[] = {
    "bkmkend",   "bkmkstart",  "colortbl",  "colorschememapping", "datastore", "filetbl", "fldinst",
    "fonttbl",   "footer",     "footerf",   "footerl",            "footerr",   "generator",
    "header",    "headerf",    "headerl",   "headerr",            "info",      "latentstyles",
    "listoverridetable",       "listtable", "nonshppict",         "objdata",   "pgdsctbl", "pict",
    "pntxta",    "pntxtb",     "revtbl",    "rsidtbl",            "stylesheet", "template", "themedata",
    "xmlnstbl",  "xmlopen",
};

bool isSkippedDestination(std::string_view word)
{
    return std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word)
        != std::end(kSkippedDestinations);
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Four code pages get fixed codec names. Any other positive number is tried as "windows-N", then
// as "cpN" (1251 gives "windows-1251"). Zero, negative numbers and names Qt cannot open fall back
// to windows-1252.
QStringDecoder decoderForCodePage(std::int64_t codePage)
{
    switch (codePage) {
    case 65001:
        return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    case 10000:
        return QStringDecoder("macintosh", QStringDecoder::Flag::Stateless);
    case 437:
        return QStringDecoder("IBM437", QStringDecoder::Flag::Stateless);
    case 850:
        return QStringDecoder("IBM850", QStringDecoder::Flag::Stateless);
    default:
        break;
    }
    if (codePage > 0) {
        const QByteArray number = QByteArray::number(codePage);
        QStringDecoder windows(QByteArray("windows-" + number).constData(), QStringDecoder::Flag::Stateless);
        if (windows.isValid())
            return windows;
        QStringDecoder cp(QByteArray("cp" + number).constData(), QStringDecoder::Flag::Stateless);
        if (cp.isValid())
            return cp;
    }
    return QStringDecoder("windows-1252", QStringDecoder::Flag::Stateless);
}

class RtfReader
{
public:
    explicit RtfReader(QByteArrayView rtf) : m_in(rtf), m_decoder(decoderForCodePage(1252)) {}

    QString read()
    {
        // Raw CR and LF are only source layout and are dropped; a paragraph comes from \par or
        // from a backslash followed by a line end. m_finished stops the loop after the outermost
        // '}'.
        while (m_pos < m_in.size() && !m_finished) {
            const char c = m_in[m_pos++];
            switch (c) {
            case '{':
                openGroup();
                break;
            case '}':
                closeGroup();
                break;
            case '\\':
                readControl();
                break;
            case '\r':
            case '\n':
                break;
            default:
                textByte(c);
                break;
            }
        }
        // Pending bytes are decoded first, so the test below sees the full output length.
        flushBytes();
        // The last paragraph's mark ends the document, it starts no new line.
        if (m_endOfLastPar == m_out.size() && m_endOfLastPar >= 2)
            m_out.chop(2);
        return m_out;
    }

private:
    struct Group {
        bool skipped = false;
        std::int64_t fallbackLength = 1; // \ucN
    };

    Group &group() { return m_groups.empty() ? m_outside : m_groups.back(); }

    void openGroup()
    {
        m_fallbackLeft = 0;
        if (m_groups.size() >= kMaxGroupDepth) {
            ++m_groupsBeyondDepth;
            return;
        }
        m_groups.push_back(group());
        m_started = true;
    }

    void closeGroup()
    {
        m_fallbackLeft = 0;
        if (m_groupsBeyondDepth > 0) {
            --m_groupsBeyondDepth;
            return;
        }
        // A '}' with no group open pops nothing. It ends reading only once a group was entered, so
        // a stray '}' before the first '{' is ignored.
        if (!m_groups.empty())
            m_groups.pop_back();
        // What follows the document's outermost group is not part of it.
        if (m_groups.empty() && m_started)
            m_finished = true;
    }

    // Takes one character of the fallback of a \uN; true when c was one.
    bool takenByFallback()
    {
        if (m_fallbackLeft <= 0)
            return false;
        --m_fallbackLeft;
        return true;
    }

    // Only control bytes other than TAB are dropped here; bytes 0x80 and above stay for the
    // code-page decoder.
    void textByte(char c)
    {
        if (group().skipped || takenByFallback())
            return;
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t')
            return;
        m_bytes.append(c);
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        m_out += m_decoder.decode(m_bytes);
        m_bytes.clear();
    }

    void append(QStringView text)
    {
        flushBytes();
        m_out += text;
    }

    void emitCharacter(char32_t code)
    {
        flushBytes();
        if (QChar::requiresSurrogates(code)) {
            m_out += QChar(QChar::highSurrogate(code));
            m_out += QChar(QChar::lowSurrogate(code));
        } else {
            m_out += QChar(static_cast<char16_t>(code));
        }
    }

    void readControl()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (isLetter(c)) {
            readControlWord();
            return;
        }
        ++m_pos;
        // \'hh and \* come before the skipped and fallback test: readHexByte makes that test after
        // consuming its digits, and \* marks the current group skipped in any case.
        if (c == '\'') {
            readHexByte();
            return;
        }
        if (c == '*') {
            group().skipped = true;
            return;
        }
        if (group().skipped || takenByFallback())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            m_bytes.append(c);
            break;
        case '~':
            emitCharacter(0x00A0);
            break;
        case '_':
            append(u"-");
            break;
        case '\r':
        case '\n':
            paragraphEnd();
            break;
        case '\t':
            append(u"\t");
            break;
        default: // \- and the symbols without text
            break;
        }
    }

    // If a hex digit is missing, the escape gives no byte and uses no fallback, though digits
    // already read stay consumed. \'e4 gives byte 0xE4, which windows-1252 decodes as 'ä'.
    void readHexByte()
    {
        int value = 0;
        for (int digit = 0; digit < 2; ++digit) {
            if (m_pos >= m_in.size())
                return;
            const int v = hexDigitValue(m_in[m_pos]);
            if (v < 0)
                return;
            value = value * 16 + v;
            ++m_pos;
        }
        if (group().skipped || takenByFallback())
            return;
        m_bytes.append(static_cast<char>(value));
    }

    // Letters past kMaxWordLength are consumed but not kept. '-' is a sign only before a digit, so
    // in "\par-" the hyphen stays text. One space after the word is its delimiter and is eaten:
    // "\par x" gives a paragraph, then "x" with no space.
    void readControlWord()
    {
        std::string word;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos])) {
            if (word.size() < kMaxWordLength)
                word += m_in[m_pos];
            ++m_pos;
        }
        bool negative = false;
        if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        bool hasParameter = false;
        std::int64_t parameter = 0;
        while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
            hasParameter = true;
            parameter = std::min(parameter * 10 + (m_in[m_pos] - '0'), kMaxParameter);
            ++m_pos;
        }
        if (negative)
            parameter = -parameter;
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        controlWord(word, hasParameter, parameter);
    }

    void controlWord(std::string_view word, bool hasParameter, std::int64_t parameter)
    {
        if (word == "bin") {
            // Binary data follows, whatever group it is in; it is never text.
            const std::int64_t length = std::clamp<std::int64_t>(parameter, 0, m_in.size() - m_pos);
            // The length is clamped to the bytes left, so m_pos stays inside the input; a missing
            // or negative parameter skips nothing.
            m_pos += length;
            return;
        }
        if (isSkippedDestination(word)) {
            group().skipped = true;
            return;
        }
        if (group().skipped)
            return;
        if (word == "ansicpg") {
            // Bytes read under the old code page are decoded before the switch.
            flushBytes();
            m_decoder = decoderForCodePage(parameter);
            return;
        }
        if (word == "uc") {
            group().fallbackLength = std::max<std::int64_t>(parameter, 0);
            return;
        }
        if (takenByFallback())
            return;
        if (word == "par") {
            paragraphEnd();
        } else if (word == "line" || word == "row") {
            append(u"\r\n");
        } else if (word == "tab" || word == "cell" || word == "nestcell") {
            append(u"\t");
        } else if (word == "u") {
            if (hasParameter)
                unicodeCharacter(parameter);
        } else if (word == "emdash") {
            emitCharacter(0x2014);
        } else if (word == "endash") {
            emitCharacter(0x2013);
        } else if (word == "bullet") {
            emitCharacter(0x2022);
        } else if (word == "lquote") {
            emitCharacter(0x2018);
        } else if (word == "rquote") {
            emitCharacter(0x2019);
        } else if (word == "ldblquote") {
            emitCharacter(0x201C);
        } else if (word == "rdblquote") {
            emitCharacter(0x201D);
        }
    }

    void unicodeCharacter(std::int64_t value)
    {
        m_fallbackLeft = group().fallbackLength;
        if (value < 0)
            value += 65536;
        // Control characters (other than TAB) are no text; a value outside 16 bits is no \uN.
        if (value < 0 || value > 0xFFFF || (value < 0x20 && value != '\t'))
            return;
        emitCharacter(static_cast<char32_t>(value));
    }

    // Remembers where this mark ends; read() drops the mark only when nothing was written after
    // it.
    void paragraphEnd()
    {
        append(u"\r\n");
        m_endOfLastPar = m_out.size();
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    std::vector<Group> m_groups;
    Group m_outside;
    std::size_t m_groupsBeyondDepth = 0;
    bool m_started = false;
    bool m_finished = false;
    std::int64_t m_fallbackLeft = 0;
    QStringDecoder m_decoder;
    QByteArray m_bytes; // text bytes not yet decoded
    QString m_out;
    qsizetype m_endOfLastPar = -1;
};

} // namespace

bool isRichTextDocument(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return text.sliced(i).startsWith("{\\rtf");
}

QString RtfToPlainText(QByteArrayView rtf)
{
    return RtfReader(rtf).read();
}

} // namespace tarvio
