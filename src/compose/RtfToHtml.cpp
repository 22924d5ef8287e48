/*
 * Builds an HTML page from a QTextDocument and links the addresses in its text. RtfToHtml walks
 * the blocks to choose paragraph, line break and list markup. For each fragment with visible text,
 * wantedFor reports the formatting it needs, and a TagStack writing into the same body string
 * closes and opens inline tags to match. The body alone goes through LinkUrls and is placed
 * between a fixed head, holding the escaped title, and the closing of a body-wide font tag.
 */
#include "compose/RtfToHtml.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include <array>
#include <cmath>
#include <vector>

namespace tarvio {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Text as HTML: the four markup characters as references, every character outside Latin-1
// as a numeric reference, control characters dropped (TAB kept).
void appendEscaped(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t code = c.unicode();
        // A surrogate pair is joined into one code point so it becomes a single reference: U+1F600
        // gives "&#128512;".
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        }
        switch (code) {
        case U'&': out += QLatin1String("&amp;"); continue;
        case U'<': out += QLatin1String("&lt;"); continue;
        case U'>': out += QLatin1String("&gt;"); continue;
        case U'"': out += QLatin1String("&quot;"); continue;
        case U'\t': out += c; continue;
        default: break;
        }
        // C0 controls, DEL and 0x80 to 0x9F are dropped; 0xA0 to 0xFF stay literal, matching the
        // ISO-8859-1 charset declared in the head.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            continue;
        if (code < 0x100)
            out += QChar(char16_t(code));
        else
            out += QLatin1String("&#") + QString::number(uint(code)) + u';';
    }
}

QString escaped(QStringView text)
{
    QString out;
    appendEscaped(out, text);
    return out;
}

// Justify is tested first and gives a plain <p>, then centre, then right. Any other alignment,
// including none, is written as left.
QString paragraphTag(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignJustify)
        return QStringLiteral("<p>");
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral("<p align=\"center\">");
    if (alignment & (Qt::AlignRight | Qt::AlignTrailing))
        return QStringLiteral("<p align=\"right\">");
    return QStringLiteral("<p align=\"left\">");
}

// Disc, circle and square bullets give "ul"; every other style gives "ol".
QString listTag(const QTextList *list)
{
    switch (list->format().style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare:
        return QStringLiteral("ul");
    default:
        return QStringLiteral("ol");
    }
}

// The formatting one character asks for.
struct Wanted {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color;
    QString face;
    int sizeClass = 0;
};

// The open inline tags, outermost first. Colour and font tags nest: the innermost one is
// in force.
class TagStack {
public:
    // The base values are those of the body-wide font tag, so a character in the default colour,
    // face and size needs no tag.
    TagStack(QString &out, const ComposeFont &base)
        : m_out(out), m_baseColor(base.color), m_baseFace(base.name),
          m_baseSize(FontSizeClass(base.pointSize))
    {
    }

    // Consider tags [b, i, red] and a fragment wanting italic red without bold, in the base face
    // and size. The first loop finds Bold at index 0 and closes all three tags. Then <i> and the
    // red tag open again, giving "</font></i></b><i><font color="#FF0000">".
    void apply(const Wanted &w)
    {
        // A style that ends closes everything opened inside it.
        for (std::size_t i = 0; i < m_tags.size(); ++i) {
            const Kind k = m_tags[i].kind;
            if ((k == Bold && !w.bold) || (k == Italic && !w.italic)
                || (k == Underline && !w.underline)) {
                closeDownTo(i);
                break;
            }
        }
        // An innermost colour tag whose removal brings back the wanted colour ends; an
        // innermost font tag that no longer applies ends.
        for (bool popped = true; popped && !m_tags.empty();) {
            popped = false;
            const Tag &top = m_tags.back();
            // Closing beats nesting when the colour below is already the wanted one: with tags
            // [red, blue] and red wanted, blue closes and red stays. colorBelowTop is called only
            // with a tag on the stack, as the loop condition ensures.
            if (top.kind == Color && top.color != w.color && colorBelowTop() == w.color) {
                closeDownTo(m_tags.size() - 1);
                popped = true;
            } else if (top.kind == Face && (top.face != w.face || top.size != w.sizeClass)) {
                // A font tag is replaced rather than nested.
                closeDownTo(m_tags.size() - 1);
                popped = true;
            }
        }
        if (w.bold && !isOpen(Bold))
            push({Bold}, QStringLiteral("<b>"));
        if (w.italic && !isOpen(Italic))
            push({Italic}, QStringLiteral("<i>"));
        if (w.underline && !isOpen(Underline))
            push({Underline}, QStringLiteral("<u>"));
        if (currentColor() != w.color) {
            Tag t{Color};
            t.color = w.color;
            push(t, colorTag(w.color));
        }
        if (currentFace() != std::pair(w.face, w.sizeClass)) {
            Tag t{Face};
            t.face = w.face;
            t.size = w.sizeClass;
            push(t, FaceTag(w.face, w.sizeClass));
        }
    }

    void closeAll() { closeDownTo(0); }

    static QString FaceTag(const QString &face, int sizeClass)
    {
        return QStringLiteral("<font Face=\"") + escaped(face) + QStringLiteral("\" size=\"")
               + QString::number(sizeClass) + QStringLiteral("\">");
    }

private:
    enum Kind { Bold, Italic, Underline, Color, Face };
    struct Tag {
        Kind kind;
        QColor color = {};
        QString face = {};
        int size = 0;
    };

    static QString colorTag(const QColor &color)
    {
        const QString digits = QStringLiteral("%1%2%3")
                                   .arg(color.red(), 2, 16, QLatin1Char('0'))
                                   .arg(color.green(), 2, 16, QLatin1Char('0'))
                                   .arg(color.blue(), 2, 16, QLatin1Char('0'))
                                   .toUpper();
        return QStringLiteral("<font color=\"#") + digits + QStringLiteral("\">");
    }

    bool isOpen(Kind kind) const
    {
        for (const Tag &t : m_tags)
            if (t.kind == kind)
                return true;
        return false;
    }

    QColor colorFrom(std::size_t end) const
    {
        for (std::size_t i = end; i-- > 0;)
            if (m_tags[i].kind == Color)
                return m_tags[i].color;
        return m_baseColor;
    }
    QColor currentColor() const { return colorFrom(m_tags.size()); }
    QColor colorBelowTop() const { return colorFrom(m_tags.size() - 1); }

    std::pair<QString, int> faceFrom(std::size_t end) const
    {
        for (std::size_t i = end; i-- > 0;)
            if (m_tags[i].kind == Face)
                return {m_tags[i].face, m_tags[i].size};
        return {m_baseFace, m_baseSize};
    }
    std::pair<QString, int> currentFace() const { return faceFrom(m_tags.size()); }

    void push(const Tag &tag, const QString &startTag)
    {
        m_tags.push_back(tag);
        m_out += startTag;
    }

    // Closes innermost first, so end tags mirror start tags; colour and face tags both end with
    // </font>.
    void closeDownTo(std::size_t depth)
    {
        while (m_tags.size() > depth) {
            switch (m_tags.back().kind) {
            case Bold: m_out += QLatin1String("</b>"); break;
            case Italic: m_out += QLatin1String("</i>"); break;
            case Underline: m_out += QLatin1String("</u>"); break;
            case Color:
            case Face: m_out += QLatin1String("</font>"); break;
            }
            m_tags.pop_back();
        }
    }

    QString &m_out;
    std::vector<Tag> m_tags;
    QColor m_baseColor;
    QString m_baseFace;
    int m_baseSize;
};

// Colours are made RGB with full alpha, as base is in RtfToHtml, because TagStack decides by
// QColor equality, which also compares spec and alpha. Weight from DemiBold up counts as bold. A
// fractional size rounds half away from zero: 10.5 pt gives 11, class 3.
Wanted wantedFor(const QTextCharFormat &format, const ComposeFont &base)
{
    Wanted w;
    w.bold = format.fontWeight() >= QFont::DemiBold;
    w.italic = format.fontItalic();
    w.underline = format.fontUnderline();
    w.color = base.color;
    if (format.hasProperty(QTextFormat::ForegroundBrush)
        && format.foreground().style() != Qt::NoBrush)
        w.color = format.foreground().color().toRgb();
    w.color.setAlpha(255);
    w.face = base.name;
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        w.face = families.first();
    int points = base.pointSize;
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        points = int(std::lround(format.fontPointSize()));
    w.sizeClass = FontSizeClass(points);
    return w;
}

bool isBlankLine(const QTextBlock &block)
{
    return block.text().trimmed().isEmpty();
}

} // namespace

int FontSizeClass(int pointSize)
{
    if (pointSize < 0)
        return 7;
    if (pointSize <= 8)
        return 1;
    if (pointSize <= 10)
        return 2;
    if (pointSize <= 12)
        return 3;
    if (pointSize <= 14)
        return 4;
    if (pointSize <= 18)
        return 5;
    if (pointSize <= 24)
        return 6;
    return 7;
}

QString RtfToHtml(const QTextDocument &document, const QString &title,
                  const ComposeFont &defaultFont)
{
    // Normalised like wantedFor's colours, so a character without a colour of its own equals the
    // base and opens no colour tag.
    ComposeFont base = defaultFont;
    base.color = base.color.toRgb();
    base.color.setAlpha(255);
    const QString safeTitle = escaped(title);
    QString html = QStringLiteral("<html>\r\n<head>\r\n<title> HTML-Mail ") + safeTitle
                   + QStringLiteral("</title>\r\n<meta name=\"HTML-Generator\" content=\"")
                   + safeTitle
                   + QStringLiteral("\">\r\n<META http-equiv=Content-Type "
                                    "content=\"text/html; charset=iso-8859-1\">\r\n</head>\r\n"
                                    "<body>")
                   + TagStack::FaceTag(base.name, FontSizeClass(base.pointSize)) + kCrLf;

    // The body is built apart from the head so LinkUrls never scans the title.
    QString body;
    TagStack tags(body, base);
    // Lists are told apart by pointer, so a block of another QTextList closes this list and opens
    // a new one.
    const QTextList *list = nullptr; // the list whose element is open
    bool itemOpen = false;

    auto openBlock = [&](const QTextBlock &block) {
        if (const QTextList *blockList = block.textList()) {
            if (list != blockList) {
                body += u'<' + listTag(blockList) + u'>' + kCrLf;
                list = blockList;
            }
            body += QLatin1String("<li>");
            itemOpen = true;
        } else {
            body += paragraphTag(block.blockFormat().alignment());
        }
    };

    QTextBlock previous;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Take the lines "A", "" and "C". "A" opens a paragraph, and the blank line adds "<br>"
        // because "A" is not blank. "C" follows a blank line, so tags close, "</p>" is written and
        // a new paragraph opens with C's alignment.
        if (!previous.isValid()) {
            openBlock(block);
        } else if (itemOpen || block.textList()) {
            // List items stand in their own list element, outside the paragraphs.
            tags.closeAll();
            if (itemOpen) {
                body += QLatin1String("</li>") + kCrLf;
                itemOpen = false;
            }
            // Leaving a list for another list or a paragraph closes the list, and no </p> is due
            // since no paragraph was open. Entering a list from a paragraph closes that paragraph
            // instead.
            if (list && block.textList() != list) {
                body += QLatin1String("</") + listTag(list) + u'>' + kCrLf;
                list = nullptr;
            } else if (!list) {
                body += QLatin1String("</p>") + kCrLf;
            }
            openBlock(block);
        } else if (!isBlankLine(previous)) {
            body += QLatin1String("<br>") + kCrLf;
        } else {
            tags.closeAll();
            body += QLatin1String("</p>") + kCrLf;
            openBlock(block);
        }
        previous = block;

        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QString text = fragment.text();
            qsizetype start = 0;
            bool formatted = false;
            // Tags are applied once per fragment and only when it has visible text, so a fragment
            // holding just an image changes no formatting.
            auto flush = [&](qsizetype end) {
                // Images and frame marks have no text of their own.
                QString piece;
                for (QChar c : QStringView(text).mid(start, end - start))
                    if (c != QChar::ObjectReplacementCharacter && c.unicode() != 0xFDD0
                        && c.unicode() != 0xFDD1)
                        piece += c;
                if (piece.isEmpty())
                    return;
                if (!formatted) {
                    tags.apply(wantedFor(fragment.charFormat(), base));
                    formatted = true;
                }
                appendEscaped(body, piece);
            };
            for (qsizetype i = 0; i < text.size(); ++i) {
                // A line break inside a block becomes <br> written within the tags already open.
                if (text[i] == QChar::LineSeparator) {
                    flush(i);
                    body += QLatin1String("<br>") + kCrLf;
                    start = i + 1;
                }
            }
            flush(text.size());
        }
    }

    tags.closeAll();
    if (itemOpen)
        body += QLatin1String("</li>") + kCrLf;
    if (list)
        body += QLatin1String("</") + listTag(list) + u'>';
    else
        body += QLatin1String("</p>");
    // The closing </font> ends the body-wide font tag written in the head string.
    return html + LinkUrls(body) + QStringLiteral("</font>\r\n</body>\r\n</html>");
}

// Scans html once, copying tags whole and text character by character. At a scheme outside an
// anchor it reads on to the first terminator and writes the span unchanged as both href and link
// text.
QString LinkUrls(const QString &html)
{
    static const std::array<QLatin1String, 5> schemes = {
        QLatin1String("http://"), QLatin1String("mailto:"), QLatin1String("ftp://"),
        QLatin1String("https://"), QLatin1String("news:")};
    static const std::array<QLatin1String, 3> endReferences = {
        QLatin1String("&lt;"), QLatin1String("&gt;"), QLatin1String("&quot;")};

    auto schemeAt = [&](qsizetype i) -> qsizetype {
        for (const QLatin1String &scheme : schemes)
            if (QStringView(html).mid(i).startsWith(scheme, Qt::CaseInsensitive))
                return scheme.size();
        return 0;
    };
    auto endsAddress = [&](qsizetype i) {
        const QChar c = html[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == QChar::Nbsp
            || c == u'<' || c == u'>' || c == u'"')
            return true;
        if (c == u'&')
            for (const QLatin1String &ref : endReferences)
                if (QStringView(html).mid(i).startsWith(ref, Qt::CaseInsensitive))
                    return true;
        return false;
    };

    QString out;
    out.reserve(html.size());
    bool inAnchor = false;
    qsizetype i = 0;
    while (i < html.size()) {
        // A tag is copied whole, up to the next '>' or the end of input, so attributes are never
        // searched. "<a" and "</a" count only when followed by white space or '>', so "<abbr>"
        // opens no anchor.
        if (html[i] == u'<') {
            const qsizetype close = html.indexOf(u'>', i);
            const qsizetype end = close < 0 ? html.size() : close + 1;
            const QStringView tag = QStringView(html).mid(i, end - i);
            auto isTag = [&](QLatin1String name) {
                return tag.startsWith(name, Qt::CaseInsensitive) && tag.size() > name.size()
                       && (tag[name.size()].isSpace() || tag[name.size()] == u'>');
            };
            if (isTag(QLatin1String("<a")))
                inAnchor = true;
            else if (isTag(QLatin1String("</a")))
                inAnchor = false;
            out += tag;
            i = end;
            continue;
        }
        const qsizetype schemeLength = inAnchor ? 0 : schemeAt(i);
        if (schemeLength == 0) {
            out += html[i++];
            continue;
        }
        qsizetype end = i + schemeLength;
        while (end < html.size() && !endsAddress(end))
            ++end;
        const QStringView address = QStringView(html).mid(i, end - i);
        // Only the scheme matched, as with "mailto:" before a space: it is copied as text and
        // skipped past.
        if (end - i > schemeLength) {
            out += QLatin1String("<a href=\"");
            out += address;
            out += QLatin1String("\">");
            out += address;
            out += QLatin1String("</a>");
        } else {
            out += address;
        }
        i = end;
    }
    return out;
}

} // namespace tarvio
