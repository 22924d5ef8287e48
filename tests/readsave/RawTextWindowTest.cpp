// The raw text window: a log shown, edited and written back with "Speichern"; the raw
// mail, whose "Speichern" stays off; "Speichern unter..."; the search; clicked links.

#include "ReadSaveTestSupport.h"
#include "support/AccessDenied.h"

#include "profile/Profile.h"
#include "read/save/widgets/RawTextWindow.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextBlock>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Each test may open the transfer logs of a profile in the temporary tree. The window is held by a
// QPointer, so a freed window reads as null.
class RawTextWindowTest : public TreeTest
{
protected:
    void TearDown() override
    {
        // The current logs are cleared before the members are destroyed, so the current pointer
        // never outlives the TransferLogs it points to.
        TransferLogs::setCurrent(nullptr);
        if (window)
            window->close();
        // Lets the events posted by closing run before the next test starts.
        QApplication::processEvents();
    }

    // The transfer logs of a profile in the test tree, made current.
    TransferLogs &openLogs()
    {
        profile = std::make_unique<Profile>(root.path());
        // The user data folder must exist because the log files live there. Making the logs
        // current lets ShowLogWindow, which takes only a LogKind, work on them.
        QDir().mkpath(profile->UserDataPath());
        logs = std::make_unique<TransferLogs>(*profile);
        TransferLogs::setCurrent(logs.get());
        return *logs;
    }
    QString logPath(LogKind kind) const { return profile->UserDataPath() + logFileName(kind); }

    QPlainTextEdit &memo() { return *window->MemoRaw(); }
    // The state of the cSave action tells whether Speichern is offered.
    bool saveEnabled() { return window->action("cSave")->isEnabled(); }

    // Clicks the text of the window where needle begins (plus offset characters).
    void clickAt(const QString &needle, int offset = 1)
    {
        // If the needle is missing, indexOf gives -1 and position becomes offset - 1, which the
        // next assert rejects.
        const int position = memo().toPlainText().indexOf(needle) + offset;
        ASSERT_GE(position, offset) << needle.toStdString();
        QTextCursor cursor(memo().document());
        cursor.setPosition(position);
        const QRect rect = memo().cursorRect(cursor);
        // The cursor rect is a thin caret at the position. Clicking one pixel right of its centre
        // lands on the character that follows the caret.
        QTest::mouseClick(memo().viewport(), Qt::LeftButton, Qt::NoModifier, rect.center() + QPoint(1, 0));
    }

    std::unique_ptr<Profile> profile;
    std::unique_ptr<TransferLogs> logs;
    QPointer<TfmRawMail> window;
};

TEST_F(RawTextWindowTest, LogIsShownEditedAndSavedBack)
{
    openLogs();
    writeFile(logPath(LogKind::Transfer), "  01.02.24 10:15 Privat          Mail 1\r\n"
                                          "  01.02.24 10:16 Privat          Mail 2\r\n");

    window = ShowLogWindow(nullptr, LogKind::Transfer);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Protokoll"));
    EXPECT_EQ(window->filePath(), logPath(LogKind::Transfer));
    // CRLF in the file becomes LF in the editor.
    EXPECT_EQ(memo().toPlainText(), QStringLiteral("  01.02.24 10:15 Privat          Mail 1\n"
                                                   "  01.02.24 10:16 Privat          Mail 2\n"));
    EXPECT_TRUE(memo().textCursor().atEnd()) << "the caret is at the end of a log";
    EXPECT_FALSE(saveEnabled()) << "nothing edited yet";

    // Remove the first line, add a note at the end.
    QTextCursor cursor(memo().document());
    // Selecting up to the next block takes the whole first line, including its line break.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    memo().moveCursor(QTextCursor::End);
    // Typing after the final line break adds a last line with no terminator.
    QTest::keyClicks(&memo(), QStringLiteral("geprueft"));
    EXPECT_TRUE(saveEnabled());

    window->action("cSave")->trigger();

    // Speichern writes LF as CRLF, encodes the text as UTF-8 and adds no break after the last
    // line. Speichern unter..., by contrast, ends every line.
    EXPECT_EQ(fileBytes(logPath(LogKind::Transfer)), QStringLiteral("  01.02.24 10:16 Privat          Mail 2\r\n"
                                                                    "geprueft")
                                                         .toUtf8());
    // The in-memory log is replaced as well, so later entries follow the edited text.
    EXPECT_EQ(logs->log(LogKind::Transfer).lines(),
              QStringList({QStringLiteral("  01.02.24 10:16 Privat          Mail 2"), QStringLiteral("geprueft")}))
        << "the log keeps the edited lines for its next entries";
    // After a successful save the window counts as unmodified again, and no message appears.
    EXPECT_FALSE(saveEnabled());
    EXPECT_FALSE(memo().document()->isModified());
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(RawTextWindowTest, EveryLogHasItsTitleAndFile)
{
    openLogs();
    const struct
    {
        LogKind kind;
        const char *title;
    } cases[] = {{LogKind::Transfer, "Protokoll"},
                 {LogKind::Server, "Sende- und Empfangsprotokoll"},
                 {LogKind::Filter, "Filterprotokoll"}};
    // Each window is closed within its own iteration, so TearDown only has to handle window.
    for (const auto &c : cases) {
        QPointer<TfmRawMail> shown = ShowLogWindow(nullptr, c.kind);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(shown->filePath(), logPath(c.kind));
        shown->close();
    }
    QApplication::processEvents();
}

TEST_F(RawTextWindowTest, RawMailCannotBeSavedBackEvenAfterEdits)
{
    // Without a file path the text cannot be written back. Speichern stays off however much is
    // edited, and save() returns false.
    window = ShowTextWindow(nullptr, QStringLiteral("RohMail"),
                            QStringLiteral("From: anna@example.org\r\nSubject: Test\r\n\r\nText\r\n"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("RohMail"));
    EXPECT_EQ(memo().toPlainText(), QStringLiteral("From: anna@example.org\nSubject: Test\n\nText\n"));
    // Unlike a log, plain text opens with the caret at the start.
    EXPECT_EQ(memo().textCursor().position(), 0) << "the caret is at the start";
    QTest::keyClicks(&memo(), QStringLiteral("X-Test: 1"));
    QTest::keyClick(&memo(), Qt::Key_Return);
    EXPECT_TRUE(memo().document()->isModified());
    EXPECT_FALSE(saveEnabled());
    EXPECT_FALSE(window->save());
}

TEST_F(RawTextWindowTest, AFailedSaveIsShownAndTheTextStaysModified)
{
    // The window gets a path and a writer that always fails with its own error text.
    window = ShowTextWindow(nullptr, QStringLiteral("Protokoll"), QStringLiteral("a\r\n"), path("Protokoll.log"),
                            [](const QString &, QString *error) {
                                *error = QStringLiteral("Die Protokolldatei kann nicht geschrieben werden.");
                                return false;
                            });
    QTest::keyClicks(&memo(), QStringLiteral("b"));
    EXPECT_FALSE(window->save());
    // The writer's error text is shown exactly once, with the error icon.
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].icon, Interaction::Icon::Error);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("Die Protokolldatei kann nicht geschrieben werden."));
    EXPECT_TRUE(saveEnabled()) << "the edits are not lost: the user can try again";
}

TEST_F(RawTextWindowTest, LogThatCannotBeReadIsNotShown)
{
    openLogs();
    writeFile(logPath(LogKind::Filter), "wichtig\r\n");
    // ReadDenied keeps the file unreadable for as long as it lives. Where reading stays possible
    // anyway, the test is skipped.
    ReadDenied denied(logPath(LogKind::Filter));
    if (!denied.active())
        GTEST_SKIP() << "the file stays readable here";
    // An unreadable log opens no window and shows no message.
    EXPECT_EQ(ShowLogWindow(nullptr, LogKind::Filter), nullptr);
    EXPECT_TRUE(ui.shown.isEmpty()) << "closed without a message";
}

TEST_F(RawTextWindowTest, SaveAsWritesTheLinesToTheChosenFile)
{
    window = ShowTextWindow(nullptr, QStringLiteral("Kopfzeilen"), QStringLiteral("From: a\r\nTo: b\r\nÄ: ü"));
    const QString target = path("kopf.txt");
    // chooseSaveFile stands in for the file dialog and answers the target directly.
    window->chooseSaveFile = [&target](const QString &) { return target; };
    window->action("cSaveAs")->trigger();
    // Every line, the last one included, ends with CRLF, and the text is written as UTF-8.
    EXPECT_EQ(fileBytes(target), QStringLiteral("From: a\r\nTo: b\r\nÄ: ü\r\n").toUtf8());

    // An empty answer counts as cancel, and saveAs returns false.
    window->chooseSaveFile = [](const QString &) { return QString(); };
    EXPECT_FALSE(window->saveAs()) << "cancelled";
}

TEST_F(RawTextWindowTest, SearchRunsForwardFromTheSelection)
{
    window = ShowTextWindow(nullptr, QStringLiteral("RohMail"), QStringLiteral("Zeile eins\nzeile zwei\nZeilen drei"));
    // A search that ignores case starts at the caret and finds "Zeile" at 0. The next search
    // starts after that selection and finds "zeile" at 11, which is the 10 characters of the first
    // line plus its break.
    EXPECT_TRUE(window->findNext(QStringLiteral("zeile"), false, false));
    EXPECT_EQ(memo().textCursor().selectionStart(), 0);
    EXPECT_TRUE(window->findNext(QStringLiteral("zeile"), false, false));
    EXPECT_EQ(memo().textCursor().selectionStart(), 11);
    // With whole words only, the one candidate left after 11 is "Zeilen" at 22. The search does
    // not wrap back to 0, so it reports the end with a message and keeps the old selection.
    EXPECT_FALSE(window->findNext(QStringLiteral("zeile"), false, true)) << "\"Zeilen\" is no whole word";
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("Das Dokument wurde durchsucht"));
    EXPECT_EQ(memo().textCursor().selectionStart(), 11) << "the last find stays selected";

    memo().moveCursor(QTextCursor::Start);
    // Matching case skips "Zeile" at 0 and selects the lowercase "zeile" at 11.
    EXPECT_TRUE(window->findNext(QStringLiteral("zeile"), true, false));
    EXPECT_EQ(memo().textCursor().selectionStart(), 11) << "match case";
}

TEST_F(RawTextWindowTest, ClickedLinksOpenOnlyWhenAllowed)
{
    window = ShowTextWindow(nullptr, QStringLiteral("RohMail"),
                            QStringLiteral("Siehe https://example.org/info. Danke\n"
                                           "Kontakt: mailto:anna@example.org\n"
                                           "Bitte file:///etc/passwd oeffnen\n"
                                           "Received: from mx.example.org\n"));
    // Processing events first lets the window lay out its text before any cursor rectangle is
    // read.
    QApplication::processEvents();
    QList<QUrl> opened;
    // openLink stands in for the desktop launcher and records every URL it is asked to open.
    window->openLink = [&opened](const QUrl &url) {
        opened << url;
        return true;
    };

    // The period after "info" is not part of the link, so the opened URL ends at "info".
    clickAt(QStringLiteral("example.org/info"));
    // An offset of 3 puts the click inside the word "mailto".
    clickAt(QStringLiteral("mailto:"), 3);
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/info")),
                                   QUrl(QStringLiteral("mailto:anna@example.org"))}));
    EXPECT_TRUE(ui.shown.isEmpty());

    // The file link is found under the click but refused. A warning names it, and nothing is
    // opened.
    clickAt(QStringLiteral("etc/passwd"));
    EXPECT_EQ(opened.size(), 2) << "a file link is never opened";
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].icon, Interaction::Icon::Warning);
    EXPECT_EQ(ui.shown[0].title, QStringLiteral("Warnung"));
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("Kann Programm file:///etc/passwd nicht starten."));

    // Clicking plain text neither opens anything nor shows a message.
    clickAt(QStringLiteral("from mx"));
    clickAt(QStringLiteral("Danke"));
    EXPECT_EQ(opened.size(), 2) << "plain text is no link";
    EXPECT_EQ(ui.shown.size(), 1);
}

TEST_F(RawTextWindowTest, EachCallOpensItsOwnWindowThatIsFreedWhenClosed)
{
    QPointer<TfmRawMail> first = ShowTextWindow(nullptr, QStringLiteral("RohMail"), QStringLiteral("eins"));
    QPointer<TfmRawMail> second = ShowTextWindow(nullptr, QStringLiteral("Kopfzeilen"), QStringLiteral("zwei"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    // Each call gives its own window, which is not modal and stays above other windows.
    EXPECT_FALSE(first->isModal());
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    first->close();
    // Closing schedules the deletion. Delivering the deferred deletes frees the window and sets
    // the QPointer to null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "closing frees the window";
    // Freeing one window leaves the other window and its text intact.
    EXPECT_EQ(second->MemoRaw()->toPlainText(), QStringLiteral("zwei"));
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
