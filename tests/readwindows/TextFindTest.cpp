// Finding, replacing and the caret position in a text view, and the two small dialogs.

#include "read/windows/TextFind.h"

#include "platform/Interaction.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Selects [start, end) of the view; start == end puts only the caret there.
void select(QTextEdit &view, int start, int end)
{
    // The cursor starts on the view's document; setPosition(start) moves both anchor and position
    // there, and the KeepAnchor move then stretches the selection to end, so select(view, 7, 11)
    // selects "Welt" in the find test's text.
    QTextCursor cursor(view.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // QTextCursor is a value, so changes to the local cursor reach the view only through
    // setTextCursor; without this call the view would keep its old selection.
    view.setTextCursor(cursor);
}

// A half-open range [start, end) of the view; the defaulted == compares both ends, so EXPECT_EQ
// can check a whole selection in one step.
struct Selection
{
    int start;
    int end;
    bool operator==(const Selection &) const = default;
};

Selection selectionOf(const QTextEdit &view)
{
    // selectionStart and selectionEnd are ordered whichever way the selection was made, and both
    // equal the caret position when nothing is selected, so a bare caret at 10 reads as {10, 10}.
    return {view.textCursor().selectionStart(), view.textCursor().selectionEnd()};
}

// Found by googletest through argument-dependent lookup, so a failed comparison prints a selection
// as "[7, 11)" instead of raw bytes.
void PrintTo(const Selection &s, std::ostream *os)
{
    *os << "[" << s.start << ", " << s.end << ")";
}

} // namespace

TEST(FindInText, SearchesForwardFromTheSelectionWithTheDialogsOptions)
{
    //                     0         1         2
    //                     0123456789012345678901234567
    const QString text = QStringLiteral("Welten Welt welt\nHallo WELT");
    // A default FindFlags holds no flag: a forward, case-insensitive search that also matches
    // inside words, as the first case shows by finding "Welt" at the start of "Welten".
    const QTextDocument::FindFlags none;
    // Each row gives the selection before the call, the search text and flags, whether FindInText
    // reports a match, and the selection it leaves; e.g. "matching case" starts on [7, 11), finds
    // neither "welt" at 12 nor "WELT" at 23 in the exact case, and still holds [7, 11).
    const struct Case
    {
        const char *name;
        Selection before;
        QString find;
        QTextDocument::FindFlags flags;
        bool found;
        Selection after;
    } cases[] = {
        {"without a selection from the start, not from the caret", {10, 10}, "Welt", none, true, {0, 4}},
        {"after the selected match", {0, 4}, "Welt", none, true, {7, 11}},
        {"any case by default", {7, 11}, "Welt", none, true, {12, 16}},
        {"matching case", {7, 11}, "Welt", QTextDocument::FindCaseSensitively, false, {7, 11}},
        {"whole words skip Welten", {0, 0}, "Welt", QTextDocument::FindWholeWords, true, {7, 11}},
        {"whole word and case", {7, 11}, "WELT",
         QTextDocument::FindWholeWords | QTextDocument::FindCaseSensitively, true, {23, 27}},
        {"across lines", {12, 16}, "hallo", none, true, {17, 22}},
        {"no wrap after the last match", {23, 27}, "welt", none, false, {23, 27}},
        {"backward is ignored", {7, 11}, "welt", QTextDocument::FindBackward, true, {12, 16}},
        {"not in the text", {0, 0}, "Mond", none, false, {0, 0}},
    };
    // Each case builds its own view and its own headless interaction, so the messages counted in
    // headless.shown belong to that case alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessInteraction headless;
        // The messages FindInText shows are read back from headless.shown below, so scope has to
        // live across the call.
        ScopedInteraction scope(headless);
        QTextEdit view;
        view.setPlainText(text);
        select(view, c.before.start, c.before.end);
        EXPECT_EQ(FindInText(view, c.find, c.flags), c.found);
        EXPECT_EQ(selectionOf(view), c.after);
        if (c.found) {
            EXPECT_TRUE(headless.shown.isEmpty());
            // Compared without case because a case-insensitive match can select other letters than
            // were searched for: "any case by default" searches "Welt" and selects "welt" at [12,
            // 16).
            EXPECT_EQ(view.textCursor().selectedText().compare(c.find, Qt::CaseInsensitive), 0);
        } else {
            // ASSERT rather than EXPECT, so shown[0] is read only when exactly one message, the
            // warning that the whole document was searched, was shown.
            ASSERT_EQ(headless.shown.size(), 1);
            EXPECT_EQ(headless.shown[0].icon, Interaction::Icon::Warning);
            EXPECT_EQ(headless.shown[0].text, QStringLiteral("Das Dokument wurde durchsucht"));
        }
    }
}

TEST(FindInText, AnEmptyTextFindsNothingQuietly)
{
    HeadlessInteraction headless;
    ScopedInteraction scope(headless);
    QTextEdit view;
    view.setPlainText(QStringLiteral("Text"));
    // An empty search text returns false yet, unlike a search that finds nothing, shows no
    // message.
    EXPECT_FALSE(FindInText(view, QString(), {}));
    EXPECT_TRUE(headless.shown.isEmpty());
}

TEST(ReplaceInText, ReplacesOneOccurrencePerCallAfterTheSelection)
{
    HeadlessInteraction headless;
    ScopedInteraction scope(headless);
    QTextEdit view;
    view.setPlainText(QStringLiteral("Tag, tag und Tag"));
    // Replacing searches from the caret, so the caret at the start lets the first call find "Tag"
    // at [0, 3).
    view.moveCursor(QTextCursor::Start);

    // Exact case: "tag" is skipped; a replacement that holds the found text is not found again.
    EXPECT_TRUE(ReplaceInText(view, QStringLiteral("Tag"), QStringLiteral("Tage")));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Tage, tag und Tag"));
    // Searching from behind the new "Tage", this call skips "tag" at 6 because the replace matches
    // case and takes "Tag" at 14; the "Tag" inside "Tage" at 0 lies before the start and is not
    // found again.
    EXPECT_TRUE(ReplaceInText(view, QStringLiteral("Tag"), QStringLiteral("Tage")));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Tage, tag und Tage"));
    EXPECT_TRUE(headless.shown.isEmpty());

    // No exact "Tag" lies after the caret any more: the call returns false, leaves the text alone
    // and shows an information rather than the warning FindInText shows.
    EXPECT_FALSE(ReplaceInText(view, QStringLiteral("Tag"), QStringLiteral("Tage")));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Tage, tag und Tage"));
    ASSERT_EQ(headless.shown.size(), 1);
    EXPECT_EQ(headless.shown[0].icon, Interaction::Icon::Information);
    EXPECT_EQ(headless.shown[0].text, QStringLiteral("Text nicht gefunden"));

    // The step can be undone.
    view.undo();
    // One undo takes back only the last replacement, the one at 14, so each replacement is its own
    // undo step.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Tage, tag und Tag"));
}

TEST(ReplaceInText, FindsInsideWordsAndLeavesAReadOnlyViewAlone)
{
    HeadlessInteraction headless;
    ScopedInteraction scope(headless);
    QTextEdit view;
    view.setPlainText(QStringLiteral("Montag"));
    view.moveCursor(QTextCursor::Start);
    // "tag" is found inside "Montag" at [3, 6), so replacing does not need whole words.
    EXPECT_TRUE(ReplaceInText(view, QStringLiteral("tag"), QStringLiteral("ster")));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Monster"));

    view.setReadOnly(true);
    view.moveCursor(QTextCursor::Start);
    // Though "ster" is in the text, a read-only view makes the call return false without changing
    // the text and without any message.
    EXPECT_FALSE(ReplaceInText(view, QStringLiteral("ster"), QStringLiteral("tag")));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Monster"));
    EXPECT_TRUE(headless.shown.isEmpty());
}

TEST(CaretPosition, LineColumnAndLength)
{
    // Each row places a bare caret at position and gives the expected panel text: after "Z" the
    // line and after "S" the column, both counted from 1, and after "-" the length of the whole
    // text.
    const struct
    {
        QString text;
        int position;
        QString expected;
    } cases[] = {
        {QString(), 0, QStringLiteral("Z 1   S 1   -0")},
        {QStringLiteral("ab\ncdef"), 5, QStringLiteral("Z 2   S 3   -7")},
        {QStringLiteral("ab\ncdef"), 7, QStringLiteral("Z 2   S 5   -7")},
        {QString(QStringLiteral("x\n")).repeated(1233) + QStringLiteral("äöü"), 2466 + 3,
         QStringLiteral("Z 1234 S 4   -2469")},
    };
    for (const auto &c : cases) {
        // Each row's expected text is unique, so it names the failing row.
        SCOPED_TRACE(c.expected.toStdString());
        QTextEdit view;
        view.setPlainText(c.text);
        select(view, c.position, c.position);
        EXPECT_EQ(caretPositionText(view), c.expected);
    }
}

TEST(CaretPosition, ThePanelWaitsWhileTheBusyCursorShows)
{
    QTextEdit view;
    view.setPlainText(QStringLiteral("abc"));
    select(view, 2, 2);
    QLabel panel(QStringLiteral("alt"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // While the application shows the wait cursor the panel keeps its old text "alt"; restoring
    // the cursor before the second call is what lets that call write the position.
    ShowCaretPosition(view, panel);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(panel.text(), QStringLiteral("alt"));
    ShowCaretPosition(view, panel);
    EXPECT_EQ(panel.text(), QStringLiteral("Z 1   S 3   -3"));
}

TEST(FindDialogs, FindClosesWhenDoneAndReplaceHandsItsTextToTheFindDialog)
{
    HeadlessInteraction headless;
    ScopedInteraction scope(headless);
    QTextEdit view;
    view.setPlainText(QStringLiteral("eins zwei Eins"));
    TFindDialog find(&view);
    find.show();
    auto *findButton = find.findChild<QPushButton *>(QStringLiteral("FindNext"));
    ASSERT_TRUE(findButton);
    // The button stays disabled while the search text is empty.
    EXPECT_FALSE(findButton->isEnabled());

    find.findEdit()->setText(QStringLiteral("eins"));
    // With match case on, only the lowercase "eins" at [0, 4) can match; "Eins" at 10 cannot.
    find.matchCaseBox()->setChecked(true);
    EXPECT_TRUE(findButton->isEnabled());
    findButton->click();
    EXPECT_EQ(selectionOf(view), (Selection{0, 4}));
    EXPECT_TRUE(find.isVisible());
    findButton->click(); // "Eins" differs in case
    // When nothing more is found, the dialog hides itself and the warning that the document was
    // searched is shown once.
    EXPECT_FALSE(find.isVisible());
    ASSERT_EQ(headless.shown.size(), 1);
    EXPECT_EQ(headless.shown[0].text, QStringLiteral("Das Dokument wurde durchsucht"));

    TReplaceDialog replace(&view);
    // The replace dialog reaches the find dialog only through this pointer; its FindNext below
    // depends on it.
    replace.setFindDialog(&find);
    replace.setFindText(QStringLiteral("zwei"));
    replace.setReplaceText(QStringLiteral("drei"));
    select(view, 0, 0);
    // The replace dialog's search text is handed to the find dialog, which searches from the caret
    // at 0 and selects "zwei" at [5, 9).
    replace.findChild<QPushButton *>(QStringLiteral("FindNext"))->click();
    EXPECT_EQ(find.findText(), QStringLiteral("zwei"));
    EXPECT_EQ(selectionOf(view), (Selection{5, 9}));

    // "Alle ersetzen" replaces one occurrence per press, as "Ersetzen" does.
    view.setPlainText(QStringLiteral("zwei zwei"));
    view.moveCursor(QTextCursor::Start);
    // Pressing "ReplaceAll" changes only the first "zwei"; the "Replace" press after it changes
    // the second, so the two buttons act alike.
    replace.findChild<QPushButton *>(QStringLiteral("ReplaceAll"))->click();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("drei zwei"));
    replace.findChild<QPushButton *>(QStringLiteral("Replace"))->click();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("drei drei"));
}

TEST(TextSearchDialogs, MadeOnceForTheWindowAndFollowingTheViewTheyAreOpenedOn)
{
    HeadlessInteraction headless;
    ScopedInteraction scope(headless);
    QWidget window;
    auto *plain = new QTextEdit(&window);
    auto *html = new QTextEdit(&window);
    plain->setPlainText(QStringLiteral("alpha beta alpha"));
    html->setPlainText(QStringLiteral("gamma beta"));
    TextSearchDialogs dialogs(&window);
    // Neither dialog exists before it is first opened.
    EXPECT_FALSE(dialogs.findDialog());
    EXPECT_FALSE(dialogs.replaceDialog());

    // Opening creates the find dialog with the window, not the view, as parent and points it at
    // html.
    dialogs.openFind(html);
    TFindDialog *find = dialogs.findDialog();
    ASSERT_TRUE(find);
    EXPECT_EQ(find->parentWidget(), &window);
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(find->view(), html);
    EXPECT_FALSE(dialogs.replaceDialog());

    // The same dialog again, now searching the other page.
    dialogs.openFind(plain);
    // Same pointer: the dialog is made once per window and only its view changes.
    EXPECT_EQ(dialogs.findDialog(), find);
    EXPECT_EQ(find->view(), plain);

    // Replacing on a page retargets the find dialog to it and starts at the top.
    dialogs.openFind(html);
    // A selection of the second "alpha" at [11, 16) that openReplace has to clear.
    select(*plain, 11, 16);
    // Opening the replace dialog moves the find dialog from html to plain and puts plain's caret
    // at 0, dropping the selection made just before.
    dialogs.openReplace(plain);
    TReplaceDialog *replace = dialogs.replaceDialog();
    ASSERT_TRUE(replace);
    EXPECT_EQ(replace->parentWidget(), &window);
    EXPECT_TRUE(replace->isVisible());
    EXPECT_EQ(dialogs.findDialog(), find);
    EXPECT_EQ(find->view(), plain);
    EXPECT_EQ(selectionOf(*plain), (Selection{0, 0}));

    // "Weitersuchen" of the replace dialog searches the replaced view through the find dialog.
    replace->setFindText(QStringLiteral("beta"));
    // findNext copies "beta" into the find dialog and searches plain from 0, selecting [6, 10),
    // while html's cursor stays without a selection.
    EXPECT_TRUE(replace->findNext());
    EXPECT_EQ(find->findText(), QStringLiteral("beta"));
    EXPECT_EQ(selectionOf(*plain), (Selection{6, 10}));
    EXPECT_FALSE(html->textCursor().hasSelection());
    plain->moveCursor(QTextCursor::Start);
    replace->setReplaceText(QStringLiteral("BETA"));
    // From the start, the first "beta" at 6 becomes "BETA"; html holds "beta" too but is not the
    // target.
    EXPECT_TRUE(replace->replaceNext());
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("alpha BETA alpha"));
    EXPECT_EQ(html->toPlainText(), QStringLiteral("gamma beta"));

    dialogs.openReplace(plain);
    // Opened again, the same replace dialog is reused.
    EXPECT_EQ(dialogs.replaceDialog(), replace);
    // hide hides both dialogs in one call.
    dialogs.hide();
    EXPECT_FALSE(find->isVisible());
    EXPECT_FALSE(replace->isVisible());
    // Every search in this test found something, so no message was shown.
    EXPECT_TRUE(headless.shown.isEmpty());
}
