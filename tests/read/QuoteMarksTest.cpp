// The quoted lines of a text view: coloured blue, and their marks removed as one undo step.

#include "read/widgets/MailPreview.h"
#include "read/widgets/QuoteMarks.h"

#include <QApplication>
#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Pure blue, compared exactly with QColor's ==, so another shade or alpha does not count.
const QColor kBlue(0x00, 0x00, 0xff);

// The blocks whose every character is blue.
QList<int> blueBlocks(const QTextDocument &document)
{
    QList<int> blue;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // block.length() includes the block separator, so an empty line has length 1 and is never
        // listed, even though it has no fragment of another colour.
        bool all = block.length() > 1;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().foreground().color() != kBlue)
                all = false;
        }
        if (all)
            blue << block.blockNumber();
    }
    return blue;
}

} // namespace

TEST(QuoteMarks, MarksTheLinesThatStartWithAQuoteMark)
{
    const struct Case
    {
        const char *name;
        QString text;
        QList<int> blue;
    } cases[] = {
        {"quoted lines between others", QStringLiteral(">eins\nzwei\n> drei\n>>vier\n"), {0, 2, 3}},
        {"a mark later in the line or indented", QStringLiteral("a > b\n > c"), {}},
        {"no text", QString(), {}},
    };
    // For each case, the returned count equals the number of blue lines and the text itself is
    // unchanged, so only formatting is touched; in the first case the trailing "\n" adds an empty
    // block 4, which stays out of the list.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        document.setPlainText(c.text);
        EXPECT_EQ(MarkQuotedLines(document), c.blue.size());
        EXPECT_EQ(blueBlocks(document), c.blue);
        EXPECT_EQ(document.toPlainText(), c.text);
    }
}

TEST(QuoteMarks, ThePreviewGoesToTheTopOnlyWhenItMarkedSomething)
{
    TMailPreview preview;
    QTextEdit *plain = preview.plainView();
    plain->setPlainText(QStringLiteral("Hallo\n> zitiert"));
    plain->moveCursor(QTextCursor::End);
    EXPECT_EQ(preview.markQuotes(), 1);
    // Something was marked, so the caret moved from the end to position 0.
    EXPECT_EQ(plain->textCursor().position(), 0);
    EXPECT_EQ(blueBlocks(*plain->document()), QList<int>{1});

    plain->setPlainText(QStringLiteral("Hallo\nohne Zitat"));
    plain->moveCursor(QTextCursor::End);
    const int end = plain->textCursor().position();
    EXPECT_EQ(preview.markQuotes(), 0);
    // Nothing was marked, so the caret stays where it was.
    EXPECT_EQ(plain->textCursor().position(), end);
}

TEST(QuoteMarks, TrimmingIsOneUndoStepAndTakesTheColoursAlong)
{
    QTextEdit view;
    const QString original = QStringLiteral("> eins\n>> zwei\ndrei > vier");
    view.setPlainText(original);
    MarkQuotedLines(*view.document());
    // Clearing the stacks and the modified flag leaves only what TrimQuoteMarks does: one undo
    // that restores the original, with nothing more to undo, shows it was a single step.
    view.document()->clearUndoRedoStacks();
    view.document()->setModified(false);
    view.moveCursor(QTextCursor::End);

    TrimQuoteMarks(view, view.toPlainText());
    // A run of marks such as ">>" goes together with the space after it, while a mark inside a
    // line stays.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("eins\nzwei\ndrei > vier"));
    EXPECT_TRUE(blueBlocks(*view.document()).isEmpty());
    EXPECT_TRUE(view.document()->isModified());
    EXPECT_EQ(view.textCursor().position(), 0);
    // No override cursor is left set after trimming.
    EXPECT_FALSE(QApplication::overrideCursor());

    view.undo();
    EXPECT_EQ(view.toPlainText(), original);
    EXPECT_FALSE(view.document()->isUndoAvailable());
}

TEST(QuoteMarks, TrimmingWithoutMarksChangesNothingButTheCaret)
{
    QTextEdit view;
    view.setPlainText(QStringLiteral("eins\nzwei > drei"));
    view.document()->clearUndoRedoStacks();
    view.document()->setModified(false);
    view.moveCursor(QTextCursor::End);

    TrimQuoteMarks(view, view.toPlainText());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("eins\nzwei > drei"));
    // Without marks the document is not changed and gains no undo entry, yet the caret still goes
    // to 0.
    EXPECT_FALSE(view.document()->isModified());
    EXPECT_FALSE(view.document()->isUndoAvailable());
    EXPECT_EQ(view.textCursor().position(), 0);
}

TEST(QuoteMarks, TrimmingWritesTheTextAsTheWindowReadsIt)
{
    // The message window reads its text with the non-breaking spaces kept; they stay.
    QTextEdit view;
    view.setPlainText(QStringLiteral("> 10\u00a0km"));
    // toRawText keeps U+00A0 where toPlainText would turn it into a plain space; given the raw
    // text, TrimQuoteMarks writes it back unchanged.
    const QString raw = view.document()->toRawText();
    ASSERT_TRUE(raw.contains(QChar(0x00a0)));
    TrimQuoteMarks(view, raw);
    EXPECT_EQ(view.document()->toRawText(), QStringLiteral("10\u00a0km"));
}
