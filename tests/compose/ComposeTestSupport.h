/*
 * Helpers for the composer text tests, which compare HTML built from a typed document against
 * expected strings. htmlHead and htmlFoot give the text that every converted document starts and
 * ends with. Typist builds a QTextDocument through one cursor in chained calls, and html() passes
 * that document with kTitle to RtfToHtml. The format builders each take a base format and add one
 * property, so they can be nested to combine several properties on one text run.
 */
#pragma once
// Shared by the composer text tests: readable strings, and documents typed in code.

#include "compose/RtfToHtml.h"
#include "support/QtPrinters.h"

#include <QString>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextListFormat>

#include <functional>
#include <memory>
#include <ostream>


namespace tarvio::test {

// Passed as the title to RtfToHtml; htmlHead repeats the same text in its title and generator
// lines, so the two must be kept in step.
inline const QString kTitle = QStringLiteral(" Tarvio Version: 412");

// What every document begins with (default font Arial, 11 points).
inline QString htmlHead()
{
    return QStringLiteral("<html>\r\n<head>\r\n<title> HTML-Mail  Tarvio Version: 412</title>\r\n"
                          "<meta name=\"HTML-Generator\" content=\" Tarvio Version: 412\">\r\n"
                          "<META http-equiv=Content-Type content=\"text/html; "
                          "charset=iso-8859-1\">\r\n</head>\r\n"
                          "<body><font Face=\"Arial\" size=\"3\">\r\n");
}

inline QString htmlFoot()
{
    return QStringLiteral("</font>\r\n</body>\r\n</html>");
}

// Types a document the way the composer's user would: text runs in a format, new
// paragraphs, list items.
class Typist {
public:
    // m_document is declared before m_cursor, so the document exists when the cursor is bound to
    // it and outlives the cursor on destruction.
    Typist() : m_document(std::make_unique<QTextDocument>()), m_cursor(m_document.get()) {}

    Typist &text(const QString &text, const QTextCharFormat &format = {})
    {
        m_cursor.insertText(text, format);
        return *this;
    }
    // The new block gets an empty character format, so the text after it does not carry over the
    // bold, colour or size of the previous run.
    Typist &paragraph(Qt::Alignment alignment = Qt::AlignLeft)
    {
        QTextBlockFormat block;
        block.setAlignment(alignment);
        m_cursor.insertBlock(block, QTextCharFormat());
        return *this;
    }
    // Changes the block the cursor is in, unlike paragraph(), which starts a new one.
    Typist &align(Qt::Alignment alignment)
    {
        QTextBlockFormat block = m_cursor.blockFormat();
        block.setAlignment(alignment);
        m_cursor.setBlockFormat(block);
        return *this;
    }
    // Each call opens a new block: it joins the list of the block before it when that list has the
    // same style; otherwise it starts a new list, so a change of style begins a separate list.
    Typist &listItem(QTextListFormat::Style style = QTextListFormat::ListDisc)
    {
        m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        if (QTextList *list = m_cursor.block().previous().textList();
            list && list->format().style() == style) {
            list->add(m_cursor.block());
        } else {
            QTextListFormat format;
            format.setStyle(style);
            m_cursor.createList(format);
        }
        return *this;
    }
    // The block taken out of the list gets a fresh block format with indent 0, so the paragraph
    // after a list starts at the left margin with default alignment.
    Typist &endList()
    {
        m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        if (QTextList *list = m_cursor.block().textList())
            list->remove(m_cursor.block());
        QTextBlockFormat plain;
        plain.setIndent(0);
        m_cursor.setBlockFormat(plain);
        return *this;
    }
    const QTextDocument &document() const { return *m_document; }
    QString html() const { return RtfToHtml(*m_document, kTitle); }

private:
    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
};

inline QTextCharFormat bold()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    return f;
}
inline QTextCharFormat italic()
{
    QTextCharFormat f;
    f.setFontItalic(true);
    return f;
}
// The base format is taken by value and returned changed, so calls nest; for example, colored(c,
// bold()) gives bold text in colour c.
inline QTextCharFormat colored(const QColor &color, QTextCharFormat f = {})
{
    f.setForeground(color);
    return f;
}
inline QTextCharFormat sized(qreal points, QTextCharFormat f = {})
{
    f.setFontPointSize(points);
    return f;
}
inline QTextCharFormat face(const QString &family, QTextCharFormat f = {})
{
    f.setFontFamilies({family});
    return f;
}

} // namespace tarvio::test
