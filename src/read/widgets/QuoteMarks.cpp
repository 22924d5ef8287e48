/*
 * Colours quoted lines and strips quote marks. MarkQuotedLines asks quotedLines for the numbers of
 * quoted lines in the plain text and colours each matching block. TrimQuoteMarks replaces a view's
 * text with what RemoveQuoteMarks returns.
 */
#include "read/widgets/QuoteMarks.h"

#include "platform/widgets/WindowTools.h"
#include "read/MessageDisplay.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace tarvio {

int MarkQuotedLines(QTextDocument &document)
{
    const QList<int> lines = quotedLines(document.toPlainText());
    if (lines.isEmpty())
        return 0;
    QTextCharFormat blue;
    blue.setForeground(QColor(0x00, 0x00, 0xff));
    for (const int line : lines) {
        // Line numbers are used as block numbers; a number with no block is skipped but still
        // counted in the result.
        const QTextBlock block = document.findBlockByNumber(line);
        if (!block.isValid())
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(blue);
    }
    return static_cast<int>(lines.size());
}

void TrimQuoteMarks(QTextEdit &view, const QString &shownText)
{
    const QString trimmed = RemoveQuoteMarks(shownText);
    if (trimmed != shownText) {
        WaitCursor wait;
        QTextCursor cursor(view.document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(trimmed, QTextCharFormat());
        cursor.endEditBlock();
    }
    view.moveCursor(QTextCursor::Start);
}

} // namespace tarvio
