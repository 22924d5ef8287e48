// The separate message window: which messages can be edited, the modified mark, saving an
// edited message and the close question, the page actions and the commands it hands to the
// main window.

#include "read/windows/TfmMailAnsicht.h"

#include "read/widgets/HtmlView.h"
#include "read/windows/TextFind.h"

#include "mime/MsgClient.h"
#include "platform/Interaction.h"
#include "profile/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Shared header lines in stored CRLF form. Each builder appends its own Content-Type and body.
const QByteArray kHead = "From: Anna <anna@example.org>\r\nTo: bernd@example.org\r\nSubject: Gruss\r\n"
                         "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\nMIME-Version: 1.0\r\n";

// Splits the raw text into lines and parses them as the stored form. EXPECT is used because ASSERT
// cannot stop a function that returns a value, so a failed parse still hands back the partly
// filled message.
std::shared_ptr<const TIdMessage> read(const QByteArray &text)
{
    QList<QByteArray> lines = SplitLines(text);
    auto message = std::make_shared<TIdMessage>();
    EXPECT_TRUE(ReadMessageLines(lines, *message, LineForm::Stored));
    return message;
}

// Stored form: the line ".Punkt" is dot-stuffed.
std::shared_ptr<const TIdMessage> plainMessage()
{
    // The quoted-printable "Gr=FC=DFe" in ISO-8859-1 decodes to "Grüße", and "..Punkt" loses one
    // dot when read, as ShowsTheHeaderAndTheDecodedText checks.
    return read(kHead + "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                        "Hallo Bernd,\r\n> zitiert\r\n..Punkt\r\nGr=FC=DFe\r\n");
}

std::shared_ptr<const TIdMessage> alternativeMessage()
{
    return read(kHead + "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n\r\nNur Text\r\n--b\r\n"
                        "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Mit <b>HTML</b></p>\r\n--b--\r\n");
}

std::shared_ptr<const TIdMessage> htmlOnlyMessage()
{
    return read(kHead + "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Nur HTML</p>\r\n");
}

std::shared_ptr<const TIdMessage> withAttachment()
{
    // Copies the plain message and adds an attachment part. The file path does not exist, because
    // only the part's presence matters to these tests.
    auto message = std::make_shared<TIdMessage>(*plainMessage());
    message->MessageParts.AddAttachment(QStringLiteral("/nicht/vorhanden/Bericht.pdf"), "application/pdf");
    return message;
}

// The lines after the header's empty line.
QList<QByteArray> bodyOf(const QList<QByteArray> &lines)
{
    // The first empty line ends the header. Without one the result is empty, not the whole list.
    const qsizetype blank = lines.indexOf(QByteArray());
    return blank < 0 ? QList<QByteArray>() : lines.mid(blank + 1);
}

class MailAnsichtTest : public ::testing::Test
{
protected:
    // headless is declared before scope and window, so it exists when scope is built and when the
    // window later asks its questions.
    MailAnsichtTest()
        : scope(headless)
    {
        // Records each saved line list and returns saveResult, so a test can make the save fail.
        window.saveChangedMail = [this](const QList<QByteArray> &lines) {
            saved << lines;
            return saveResult;
        };
        window.onMainAction = [this](const QString &name) { mainActions << name; };
    }

    void show(std::shared_ptr<const TIdMessage> message, MailAnsichtOptions options = {})
    {
        // GetVariables returns false when the window declines the new message (see
        // ShowingTheNextMessageNeverDropsAnEditUnasked). The ASSERT here ends only this helper.
        ASSERT_TRUE(window.GetVariables(std::move(message), options));
        window.Present();
    }

    // Types at the end of the plain page as the user would.
    void typeAtEnd(const QString &text)
    {
        // Uses real key events, so the edit goes through the editor and marks its document
        // modified as typing would. Each "\n" becomes a Return key press.
        QTextEdit *plain = window.plainView();
        plain->setFocus();
        plain->moveCursor(QTextCursor::End);
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(plain, Qt::Key_Return);
            QTest::keyClicks(plain, lines[i]);
        }
    }

    bool enabled(const char *name) const { return window.action(QString::fromLatin1(name))->isEnabled(); }

    HeadlessInteraction headless;
    ScopedInteraction scope;
    TfmMailAnsicht window;
    QList<QList<QByteArray>> saved;
    bool saveResult = true;
    QStringList mainActions;
};

} // namespace

TEST_F(MailAnsichtTest, ShowsTheHeaderAndTheDecodedText)
{
    show(plainMessage());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Nachricht"));
    EXPECT_EQ(window.fromLabel()->text(), QStringLiteral("Anna <anna@example.org>"));
    EXPECT_EQ(window.recipientsLabel()->text(), QStringLiteral("bernd@example.org"));
    EXPECT_EQ(window.subjectLabel()->text(), QStringLiteral("Gruss"));
    EXPECT_FALSE(window.dateLabel()->text().isEmpty());
    EXPECT_TRUE(window.headerPanel()->isVisible());
    // Dot-unstuffed, quoted-printable decoded, and with CRLF turned into "\n".
    EXPECT_EQ(window.plainView()->toPlainText(), QStringLiteral("Hallo Bernd,\n> zitiert\n.Punkt\nGrüße"));

    MailAnsichtOptions noHeader;
    noHeader.header = false;
    // Same window shown again with header off: the panel hides and the toggle action is unchecked.
    show(plainMessage(), noHeader);
    EXPECT_FALSE(window.headerPanel()->isVisible());
    EXPECT_FALSE(window.action(QStringLiteral("cToggleHeader"))->isChecked());
}

TEST_F(MailAnsichtTest, OnlyAMessageWithoutHtmlAndAttachmentsCanBeEdited)
{
    // Only the plain-text message with an empty strip may be edited. Text plus HTML, HTML only, an
    // attachment part, or strip entries all make it read-only.
    const struct
    {
        const char *name;
        std::shared_ptr<const TIdMessage> message;
        bool copyStrip;
        bool editable;
    } cases[] = {
        {"plain text", plainMessage(), false, true},
        {"text and HTML", alternativeMessage(), false, false},
        {"HTML only", htmlOnlyMessage(), false, false},
        {"an attachment part", withAttachment(), false, false},
        {"entries in the strip", plainMessage(), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        show(c.message);
        if (c.copyStrip)
            window.ReadAttach({StripEntry{QStringLiteral("Bericht.pdf"), QStringLiteral("/tmp/x"), QIcon()}}, true);
        EXPECT_EQ(window.isEditable(), c.editable);
        EXPECT_EQ(window.plainView()->isReadOnly(), !c.editable);
        EXPECT_EQ(enabled("EditPaste1"), c.editable);
        // Replace also needs the Plain page, so it depends on the page each message opens on.
        EXPECT_EQ(enabled("cReplace"), c.editable && window.currentPage() == DisplayPage::Plain);

        const QString before = window.plainView()->toPlainText();
        typeAtEnd(QStringLiteral("xyz"));
        EXPECT_EQ(window.plainView()->toPlainText() != before, c.editable);
        EXPECT_EQ(window.IsModified(), c.editable);
        // Status slot 3 holds "geändert " with its trailing space while modified, and is empty
        // otherwise.
        EXPECT_EQ(window.statusText(3), c.editable ? QStringLiteral("geändert ") : QString());
        EXPECT_EQ(enabled("cSaveAs"), c.editable);
        // The next message is shown without a question (the answer would be Cancel).
        window.plainView()->document()->setModified(false);
    }
    // Resetting the modified flag each round means no case ever triggered a question.
    EXPECT_TRUE(headless.shown.isEmpty());
}

TEST_F(MailAnsichtTest, SavingStoresTheHeaderLinesAndTheEditedTextDotStuffed)
{
    show(plainMessage());
    EXPECT_FALSE(enabled("cSaveAs"));
    EXPECT_EQ(window.statusText(3), QString());
    // The new line starts with a dot, so the save must stuff it to "..neu".
    typeAtEnd(QStringLiteral("\n.neu"));
    EXPECT_EQ(window.statusText(3), QStringLiteral("geändert "));

    window.action(QStringLiteral("cSaveAs"))->trigger();
    ASSERT_EQ(saved.size(), 1);
    const QList<QByteArray> &lines = saved[0];
    EXPECT_TRUE(lines.contains("From: Anna <anna@example.org>"));
    EXPECT_TRUE(lines.contains("Subject: Gruss"));
    // Saving rewrites the text as UTF-8 and drops the quoted-printable encoding, so body lines are
    // raw UTF-8 and "..Punkt" is stuffed again.
    EXPECT_TRUE(lines.contains("Content-Type: text/plain; charset=UTF-8"));
    EXPECT_FALSE(lines.contains("Content-Transfer-Encoding: quoted-printable"));
    EXPECT_EQ(bodyOf(lines), (QList<QByteArray>{"Hallo Bernd,", "> zitiert", "..Punkt", "Grüße", "..neu"}));

    // Saved: no longer modified, nothing asked on close.
    EXPECT_FALSE(window.IsModified());
    EXPECT_EQ(window.statusText(3), QString());
    EXPECT_FALSE(enabled("cSaveAs"));
    // Nothing is pending after the save, so close succeeds without asking.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(headless.shown.isEmpty());
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(MailAnsichtTest, NonBreakingSpacesSurviveTheSave)
{
    // The body holds the UTF-8 bytes of a non-breaking space. After an edit and a save the same
    // bytes must come back, not a plain space.
    show(read(kHead + "Content-Type: text/plain; charset=utf-8\r\n\r\n10\xc2\xa0" "Euro\r\n"));
    typeAtEnd(QStringLiteral("!"));
    ASSERT_TRUE(window.SaveChangedMail());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(bodyOf(saved[0]), (QList<QByteArray>{"10\xc2\xa0" "Euro!"}));
}

TEST_F(MailAnsichtTest, ClosingAModifiedWindowAsks)
{
    // "a failed save keeps it open" still counts one save call, because saveResult only decides
    // what the hook returns.
    const struct
    {
        const char *name;
        Interaction::Answer answer;
        bool saveSucceeds;
        bool closes;
        int saves;
    } cases[] = {
        {"Yes saves and closes", Interaction::Answer::Yes, true, true, 1},
        {"No closes without saving", Interaction::Answer::No, true, true, 0},
        {"Cancel keeps it open", Interaction::Answer::Cancel, true, false, 0},
        {"a failed save keeps it open", Interaction::Answer::Yes, false, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        headless.shown.clear();
        saved.clear();
        saveResult = c.saveSucceeds;
        show(plainMessage());
        typeAtEnd(QStringLiteral(" Ende"));
        // One answer for the single close question that the size check below expects.
        headless.answers = {c.answer};

        EXPECT_EQ(window.close(), c.closes);
        EXPECT_EQ(window.isVisible(), !c.closes);
        ASSERT_EQ(headless.shown.size(), 1);
        EXPECT_EQ(headless.shown[0].text, QStringLiteral("Die Nachricht wurde geändert. Änderungen sichern?"));
        ASSERT_EQ(saved.size(), c.saves);
        if (c.saves) {
            // The last body line carries the typed " Ende" after the decoded "Grüße".
            EXPECT_EQ(bodyOf(saved[0]).last(), QByteArray("Grüße Ende"));
        }
        // What stays open stays modified; what closed is settled.
        EXPECT_EQ(window.IsModified(), !c.closes);
        // Cleared so the next round's show and the fixture's end ask nothing.
        window.plainView()->document()->setModified(false);
    }
}

TEST_F(MailAnsichtTest, ChangesThatCannotBeSavedAreNeverOffered)
{
    // Removing quote marks changes the text of a message with an attachment, but saving it
    // would drop the attachment: the window closes without a question and saves nothing.
    show(withAttachment());
    // Trimming quotes changes the text here but not the modified state, so neither the save action
    // nor the close question offers it.
    window.action(QStringLiteral("cTrimQuoted"))->trigger();
    EXPECT_EQ(window.plainView()->toPlainText(), QStringLiteral("Hallo Bernd,\nzitiert\n.Punkt\nGrüße"));
    EXPECT_FALSE(window.IsModified());
    EXPECT_FALSE(enabled("cSaveAs"));
    // With nothing savable pending, SaveChangedMail succeeds without calling the hook.
    EXPECT_TRUE(window.SaveChangedMail());
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(headless.shown.isEmpty());
    EXPECT_TRUE(saved.isEmpty());

    // On an editable message it is an edit like any other.
    show(plainMessage());
    window.action(QStringLiteral("cTrimQuoted"))->trigger();
    EXPECT_TRUE(window.IsModified());
    ASSERT_TRUE(window.SaveChangedMail());
    // Trimming removed the "> " prefix, and the save stuffs ".Punkt" again.
    EXPECT_EQ(bodyOf(saved[0]), (QList<QByteArray>{"Hallo Bernd,", "zitiert", "..Punkt", "Grüße"}));
}

TEST_F(MailAnsichtTest, ShowingTheNextMessageNeverDropsAnEditUnasked)
{
    show(plainMessage());
    typeAtEnd(QStringLiteral(" A"));

    headless.answers = {Interaction::Answer::Cancel};
    // A Cancel answer makes GetVariables return false and leaves the old text, its edit and its
    // modified state in place.
    EXPECT_FALSE(window.GetVariables(alternativeMessage(), {}));
    EXPECT_TRUE(window.plainView()->toPlainText().endsWith(QStringLiteral("Grüße A")));
    EXPECT_TRUE(window.IsModified());
    EXPECT_TRUE(saved.isEmpty());

    // Yes stores the edited message before the next one comes.
    headless.answers = {Interaction::Answer::Yes};
    // A Yes saves the edited message before switching. shown counts two because both GetVariables
    // calls asked.
    EXPECT_TRUE(window.GetVariables(alternativeMessage(), {}));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(bodyOf(saved[0]).last(), QByteArray("Grüße A"));
    EXPECT_EQ(window.plainView()->toPlainText(), QStringLiteral("Nur Text"));
    EXPECT_FALSE(window.IsModified());
    EXPECT_EQ(headless.shown.size(), 2);
}

// With both bodies, the action for the page not shown is enabled. A single body disables both
// actions. firstShowPlain picks the Plain page even when HTML exists.
TEST_F(MailAnsichtTest, PageActionsFollowThePageAndTheBodies)
{
    const struct
    {
        const char *name;
        std::shared_ptr<const TIdMessage> message;
        bool firstShowPlain;
        DisplayPage page;
        bool asText;
        bool asHtml;
    } cases[] = {
        {"text and HTML open on HTML", alternativeMessage(), false, DisplayPage::Html, true, false},
        {"First Show Plain", alternativeMessage(), true, DisplayPage::Plain, false, true},
        {"HTML only", htmlOnlyMessage(), false, DisplayPage::Html, false, false},
        {"plain only", plainMessage(), false, DisplayPage::Plain, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MailAnsichtOptions options;
        options.firstShowPlain = c.firstShowPlain;
        show(c.message, options);
        EXPECT_EQ(window.currentPage(), c.page);
        EXPECT_EQ(enabled("cShowAsText"), c.asText);
        EXPECT_EQ(enabled("cShowAsHtml"), c.asHtml);
        // The copy item follows the page.
        EXPECT_EQ(window.action(QStringLiteral("cEditCopyHtml"))->isVisible(), c.page == DisplayPage::Html);
        EXPECT_EQ(window.action(QStringLiteral("EditCopy1"))->isVisible(), c.page == DisplayPage::Plain);
    }

    show(alternativeMessage());
    window.action(QStringLiteral("cShowAsText"))->trigger();
    EXPECT_EQ(window.currentPage(), DisplayPage::Plain);
    EXPECT_FALSE(enabled("cShowAsText"));
    EXPECT_TRUE(enabled("cShowAsHtml"));
    window.action(QStringLiteral("cShowAsHtml"))->trigger();
    EXPECT_EQ(window.currentPage(), DisplayPage::Html);
    // The HTML page's plain text drops the tags, so "Mit <b>HTML</b>" reads "Mit HTML".
    EXPECT_TRUE(window.htmlView()->toPlainText().contains(QStringLiteral("Mit HTML")));
    EXPECT_TRUE(enabled("cShowAsText"));
    EXPECT_FALSE(enabled("cShowAsHtml"));
}

TEST_F(MailAnsichtTest, MainWindowCommandsGoThroughTheHook)
{
    show(plainMessage());
    // Forwarded by name to onMainAction, and the window stays open.
    window.action(QStringLiteral("cDelete"))->trigger();
    window.action(QStringLiteral("cDown"))->trigger();
    EXPECT_EQ(mainActions, (QStringList{QStringLiteral("cDelete"), QStringLiteral("cDown")}));
    EXPECT_TRUE(window.isVisible());

    // Answering closes the window first.
    mainActions.clear();
    // Answering closes the window before forwarding.
    window.action(QStringLiteral("cAnswer"))->trigger();
    EXPECT_EQ(mainActions, QStringList{QStringLiteral("cAnswer")});
    EXPECT_FALSE(window.isVisible());

    // ... and does not answer when the window stays open.
    mainActions.clear();
    show(plainMessage());
    typeAtEnd(QStringLiteral("x"));
    headless.answers = {Interaction::Answer::Cancel};
    // A modified text with a Cancel answer keeps the window open, and then the command is not
    // forwarded.
    window.action(QStringLiteral("cWeiterleiten"))->trigger();
    EXPECT_TRUE(mainActions.isEmpty());
    EXPECT_TRUE(window.isVisible());

    // A double-click on the header panel.
    QTest::mouseDClick(window.subjectLabel(), Qt::LeftButton);
    // A double-click on a label of the header panel is forwarded as PanelHeader.
    EXPECT_EQ(mainActions, QStringList{QStringLiteral("PanelHeader")});

    // The states of the main window's commands come from the main window.
    window.mainActionEnabled = [](const QString &name) { return name != QStringLiteral("cUp"); };
    // UpdateActions asks mainActionEnabled for each forwarded command, so cUp follows the lambda's
    // false.
    window.UpdateActions();
    EXPECT_FALSE(enabled("cUp"));
    EXPECT_TRUE(enabled("cDown"));
    // Cleared so the fixture's end does not ask about the typed "x".
    window.plainView()->document()->setModified(false);
}

// Pins the command number each forwarded action maps to. cAnswer and cShowRaw map to 0. Changing a
// number in the window must change it here too.
TEST(MailAnsicht, CommandMessagesOfTheForwardedActions)
{
    const struct
    {
        const char *name;
        int command;
    } cases[] = {
        {"cDelete", 1}, {"cToggleHeader", 2}, {"cInsertImage", 3}, {"cBlockAbsAdd", 4}, {"cAddRule", 5},
        {"PanelHeader", 8}, {"cProperty", 9}, {"cUp", 38}, {"cDown", 40}, {"cAnswer", 0}, {"cShowRaw", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfmMailAnsicht::mainCommandOf(QString::fromLatin1(c.name)), c.command) << c.name;
}

TEST_F(MailAnsichtTest, TheCaretPositionShowsWhileThePlainPageHasTheFocus)
{
    show(plainMessage());
    // The caret position shows only while the plain page has focus, so the test waits for an
    // active window and then for focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTextEdit *plain = window.plainView();
    plain->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain->hasFocus(); }));
    QTextCursor cursor = plain->textCursor();
    cursor.setPosition(15); // line 2, after "> z"
    plain->setTextCursor(cursor);
    // The second check ties slot 0 to caretPositionText for the same editor, so both share one
    // format.
    EXPECT_EQ(window.statusText(0), QStringLiteral("Z 2   S 3   -35"));
    EXPECT_EQ(window.statusText(0), caretPositionText(*plain));
}

TEST_F(MailAnsichtTest, FindAndReplaceWorkOnThePlainPage)
{
    show(plainMessage());
    window.action(QStringLiteral("cSearch"))->trigger();
    ASSERT_TRUE(window.findDialog());
    EXPECT_TRUE(window.findDialog()->isVisible());
    window.findDialog()->setFindText(QStringLiteral("punkt"));
    // Finding is not case-sensitive here: "punkt" selects "Punkt".
    EXPECT_TRUE(window.findDialog()->findNext());
    EXPECT_EQ(window.plainView()->textCursor().selectedText(), QStringLiteral("Punkt"));

    // Replacing starts at the top, whatever was selected.
    window.action(QStringLiteral("cReplace"))->trigger();
    ASSERT_TRUE(window.replaceDialog());
    window.replaceDialog()->setFindText(QStringLiteral("e"));
    window.replaceDialog()->setReplaceText(QStringLiteral("E"));
    // Two replacements from the top hit the "e" in "Bernd" and then in "zitiert". Starting from
    // the selected "Punkt" would have reached "Grüße" first.
    EXPECT_TRUE(window.replaceDialog()->replaceNext());
    EXPECT_TRUE(window.replaceDialog()->replaceNext());
    EXPECT_EQ(window.plainView()->toPlainText(), QStringLiteral("Hallo BErnd,\n> zitiErt\n.Punkt\nGrüße"));
    EXPECT_TRUE(window.IsModified());
    window.plainView()->document()->setModified(false);
}

TEST_F(MailAnsichtTest, ThePlacementIsKeptUnderPlaceShow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SettingsStore store(dir.filePath(QStringLiteral("options.ini")), QStringLiteral("Hauptbenutzer"));
    // The window writes its placement to this store under "Place Show" when it closes.
    window.setPlacementStore(&store);
    show(plainMessage());
    window.resize(640, 480);
    EXPECT_TRUE(window.close());
    // Any non-empty value is enough: the test checks that the close wrote the key, not how the
    // placement is encoded.
    EXPECT_FALSE(store.ReadSetting(QStringLiteral("Place Show"), QByteArray()).isEmpty());
}
