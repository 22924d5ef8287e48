/*
 * Reads the HTML that RtfToHtml writes back into a QTextDocument by walking its tags by hand.
 * isComposedHtml checks for the generator meta tag. readComposedHtml then scans from the "<body>"
 * tag: it inserts each text run with the merged format of the open inline tags, and it turns
 * "<br>", "<p>" and "<li>" into new blocks. The walker's state (open inline tags, current
 * alignment, current list, and whether the first block is still unused) lives in locals that the
 * lambdas share, so a tag only affects the text and blocks that come after it. pointSizeOfClass
 * maps a font size class back to the point size the editor uses.
 */
#include "compose/HtmlDraft.h"

#include "compose/RtfToHtml.h"

#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextListFormat>

#include <vector>

namespace tarvio {

namespace {

const QRegularExpression &generatorPattern()
{
    // Compiled once and reused. Only the start of the content value is matched, so any version
    // text after the label is accepted.
    static const QRegularExpression pattern(
        QStringLiteral("<meta name=\"HTML-Generator\" content=\"\\s*Tarvio Version:"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The value of attribute name in a start tag's text ("font color=\"#FF0000\"").
QString attribute(const QString &tag, const QString &name)
{
    // Built on each call from name, which is inserted unescaped. Only double-quoted values are
    // found: for the tag "font color=\"#FF0000\"" and name "color" the result is "#FF0000", while
    // an unquoted value gives an empty string.
    const QRegularExpression pattern(QStringLiteral("\\b%1\\s*=\\s*\"([^\"]*)\"").arg(name),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(tag);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString decodeReferences(const QString &text)
{
    // Text without "&" is returned as it is, which saves the copy.
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const qsizetype end = text.indexOf(u';', i);
        // An "&" with no ";" after it, or with the ";" more than 10 characters away, is kept as a
        // plain "&", and the scan goes on with the next character.
        if (end < 0 || end - i > 10) {
            out += text[i];
            continue;
        }
        // Example: for "a &amp; b" the name is "amp", so "&" is appended and i jumps to the ";".
        const QStringView name = QStringView(text).mid(i + 1, end - i - 1);
        if (name == u"amp")
            out += u'&';
        else if (name == u"lt")
            out += u'<';
        else if (name == u"gt")
            out += u'>';
        else if (name == u"quot")
            out += u'"';
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.mid(1).toUInt(&ok);
            // Only decimal references are read. A zero, a value past U+10FFFF, a surrogate or a
            // non-number such as "x41" keeps the whole reference text as written.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                out += text.mid(i, end - i + 1);
            } else {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
            }
        } else {
            // Unknown names are kept as written, semicolon included.
            out += text.mid(i, end - i + 1);
            i = end;
            continue;
        }
        i = end;
    }
    return out;
}

// The character formats the open inline tags give, innermost last.
struct Inline
{
    enum Kind { Bold, Italic, Underline, Font, Link } kind;
    QTextCharFormat format; // what this tag sets
};

} // namespace

int pointSizeOfClass(int sizeClass)
{
    static const int sizes[] = {8, 10, 11, 13, 16, 20, 28};
    // Classes outside 1..7 are clamped first: class 0 gives 8 points and class 9 gives 28.
    return sizes[std::clamp(sizeClass, 1, 7) - 1];
}

bool isComposedHtml(const QString &html)
{
    return html.contains(generatorPattern());
}

bool readComposedHtml(const QString &html, QTextDocument &document)
{
    if (!isComposedHtml(html))
        return false;
    // The body start is searched before the document is cleared. So an HTML without a plain
    // "<body>" tag (for example one carrying attributes) leaves the document untouched.
    qsizetype pos = html.indexOf(QLatin1String("<body>"), 0, Qt::CaseInsensitive);
    if (pos < 0)
        return false;
    // 6 is the length of "<body>"; the scan starts right after it.
    pos += 6;

    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    std::vector<Inline> open;
    bool bodyFont = true;     // the first font tag of the body is the default font
    bool firstBlock = true;   // the document's first block is still unused
    Qt::Alignment alignment = Qt::AlignLeft;
    QTextList *list = nullptr;
    QTextListFormat::Style listStyle = QTextListFormat::ListDisc;
    bool inList = false;

    // The format for new text. The open tags' formats are merged outermost first, so an inner tag
    // overrides an outer one on the same property.
    auto charFormat = [&open] {
        QTextCharFormat format;
        for (const Inline &tag : open)
            format.merge(tag.format);
        return format;
    };
    // A cleared document already holds one empty block. The first call gives that block the
    // alignment instead of inserting a second one, and each later call inserts a block carrying
    // the current character format. Inside a list, the first new block creates the list and later
    // ones join it.
    auto newBlock = [&] {
        QTextBlockFormat block;
        block.setAlignment(alignment);
        if (firstBlock) {
            cursor.setBlockFormat(block);
            firstBlock = false;
        } else {
            cursor.insertBlock(block, charFormat());
        }
        if (inList) {
            if (list)
                list->add(cursor.block());
            else
                list = cursor.createList(listStyle);
        }
    };
    // Removes the innermost open tag of that kind; std::next(it).base() is the forward iterator to
    // the element that it points at. A closing tag with no open match is ignored.
    auto closeInline = [&open](Inline::Kind kind) {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (it->kind == kind) {
                open.erase(std::next(it).base());
                return;
            }
        }
    };

    while (pos < html.size()) {
        const qsizetype lt = html.indexOf(u'<', pos);
        const qsizetype textEnd = lt < 0 ? html.size() : lt;
        if (textEnd > pos) {
            QString text = html.mid(pos, textEnd - pos);
            // Line breaks in the source carry no meaning; only tags make new blocks.
            text.remove(u'\r');
            text.remove(u'\n');
            if (!text.isEmpty()) {
                // The first text claims the unused first block so that it gets the current
                // alignment.
                if (firstBlock)
                    newBlock();
                cursor.insertText(decodeReferences(text), charFormat());
            }
        }
        if (lt < 0)
            break;
        const qsizetype gt = html.indexOf(u'>', lt);
        if (gt < 0)
            break;
        const QString tag = html.mid(lt + 1, gt - lt - 1).trimmed();
        const QString name = tag.section(u' ', 0, 0).toLower();
        pos = gt + 1;

        if (name == QLatin1String("br")) {
            // A "<br>" before anything else first claims the unused first block and then opens a
            // second one, so the leading empty line is kept.
            if (firstBlock)
                newBlock();
            newBlock();
        } else if (name == QLatin1String("p")) {
            // Example: "p align=\"center\"" centres the block, "p" with no align is justified, and
            // any other value such as "left" gives left alignment.
            const QString align = attribute(tag, QStringLiteral("align")).toLower();
            alignment = align == QLatin1String("center") ? Qt::AlignHCenter
                        : align == QLatin1String("right") ? Qt::AlignRight
                        : align.isEmpty()                  ? Qt::AlignJustify
                                                           : Qt::AlignLeft;
            newBlock();
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            inList = true;
            // Resetting list makes the next block start a new list rather than join the previous
            // one.
            list = nullptr;
            listStyle = name == QLatin1String("ul") ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal;
        } else if (name == QLatin1String("/ul") || name == QLatin1String("/ol")) {
            inList = false;
            list = nullptr;
        } else if (name == QLatin1String("li")) {
            // List items are left-aligned whatever the last paragraph set.
            alignment = Qt::AlignLeft;
            newBlock();
        } else if (name == QLatin1String("b")) {
            QTextCharFormat f;
            f.setFontWeight(QFont::Bold);
            open.push_back({Inline::Bold, f});
        } else if (name == QLatin1String("i")) {
            QTextCharFormat f;
            f.setFontItalic(true);
            open.push_back({Inline::Italic, f});
        } else if (name == QLatin1String("u")) {
            QTextCharFormat f;
            f.setFontUnderline(true);
            open.push_back({Inline::Underline, f});
        } else if (name == QLatin1String("/b")) {
            closeInline(Inline::Bold);
        } else if (name == QLatin1String("/i")) {
            closeInline(Inline::Italic);
        } else if (name == QLatin1String("/u")) {
            closeInline(Inline::Underline);
        } else if (name == QLatin1String("font")) {
            // An empty format is still pushed for the body font, so that its "</font>" has an
            // entry of its own to pop.
            QTextCharFormat f;
            if (bodyFont) {
                // The default font of the whole text: the editor's own.
                bodyFont = false;
            } else {
                const QString color = attribute(tag, QStringLiteral("color"));
                if (!color.isEmpty())
                    f.setForeground(QColor(color));
                const QString face = attribute(tag, QStringLiteral("face"));
                if (!face.isEmpty())
                    f.setFontFamilies({face});
                bool ok = false;
                const int size = attribute(tag, QStringLiteral("size")).toInt(&ok);
                // A size that is not an integer sets no point size.
                if (ok)
                    f.setFontPointSize(pointSizeOfClass(size));
            }
            open.push_back({Inline::Font, f});
        } else if (name == QLatin1String("/font")) {
            closeInline(Inline::Font);
        } else if (name == QLatin1String("/body")) {
            break;
        }
        // "</p>", "</li>", "<a ...>", "</a>" and anything else carry no format of their own.
    }
    cursor.endEditBlock();
    return true;
}

} // namespace tarvio
