#pragma once
// The composer's formatted text as an HTML document (the preview page and the HTML part of
// a message), and links for the addresses in it.
//
// The conversion walks the document block by block and fragment by fragment and writes
// start and end tags where the formatting changes; tags are always properly nested (a tag
// that must end closes the tags opened inside it, which are opened again when they still
// apply). A block is one line: a non-empty line is followed by "<br>", an empty line ends the
// paragraph ("</p>" and the paragraph tag of the next line's alignment). Colour tags nest,
// colour, face and size are opened again after a paragraph end. Bullet and numbered blocks
// become the items of a "<ul>" list. Text is escaped (&, <, >, ") and every character
// outside Latin-1 is written as a numeric reference, so the result is plain ISO-8859-1.

#include <QColor>
#include <QString>

class QTextDocument;

namespace tarvio {

// The composer's default font: what a character without a font, size or colour of its
// own is written in, and the font of the body tag.
struct ComposeFont {
    QString name = QStringLiteral("Arial");
    int pointSize = 11;
    QColor color = QColor(0, 0, 0);
};

// HTML font size (1-7) of a point size: up to 8 -> 1, 9-10 -> 2, 11-12 -> 3, 13-14 -> 4,
// 15-18 -> 5, 19-24 -> 6, above 24 and any negative size -> 7.
int FontSizeClass(int pointSize);

// The HTML document for document's text, with CR LF line ends. title goes into the head
// (callers pass " Tarvio Version:" and the build number). Links are made by LinkUrls.
QString RtfToHtml(const QTextDocument &document, const QString &title,
                  const ComposeFont &defaultFont = ComposeFont());

// html with every address that begins with "http://", "mailto:", "ftp://", "https://" or
// "news:" (letter case ignored) turned into <a href="address">address</a>. Only text is
// searched: tags and the content of existing "a" elements are left alone. An address ends
// before white space, "<", ">", "\"" or the references "&lt;", "&gt;", "&quot;"; a scheme
// with nothing after it stays text.
QString LinkUrls(const QString &html);

} // namespace tarvio
