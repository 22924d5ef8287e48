// The composer window: the set-ups by mode, storing into "Entwurf" and "Postausgang" (also
// the automatic save and a stored message opened again), the header check, the close
// question, the HTML-only format, attachments, priority, formats and the keyboard.

#include "compose/windows/TfmSend.h"

#include "compose/windows/TComposeEdit.h"

#include "accounts/Accounts.h"
#include "controls/TKaIniComboBox.h"
#include "mime/MsgClient.h"
#include "platform/Interaction.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"
#include "read/MessageDisplay.h"
#include "read/widgets/HtmlView.h"
#include "store/FolderOperations.h"
#include "store/FolderTree.h"
#include "store/MailStore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarvio;

namespace {

// The exact text the window shows when StartCompose turns a request away because a changed
// composition is already open; tests compare shownTexts() against it literally, so its wording
// must match the window's message character for character.
const QString kBusy = QStringLiteral("Eine Nachricht wird zur Zeit bearbeitet. Bitte schließen Sie zuerst dieses Fenster.");
// Shown when any of the three store actions is tried on an HTML-only message; the close question
// for such a message begins with this same text followed by CRLF.
const QString kHtmlRefusal = QStringLiteral("Nachrichten im reinen HTML-Format können nur sofort versendet werden.");

// Splits the raw bytes into lines and reads them in the stored-line form. EXPECT_TRUE only records
// a failure, so a message that fails to read is still returned, partly filled, and the calling
// test goes on.
std::shared_ptr<const TIdMessage> parse(const QByteArray &text)
{
    QList<QByteArray> lines = SplitLines(text);
    auto message = std::make_shared<TIdMessage>();
    EXPECT_TRUE(ReadMessageLines(lines, *message, LineForm::Stored));
    return message;
}

// A message Anna received at her private address.
const QByteArray kReceived = "From: Carla Beispiel <carla@example.net>\r\n"
                             "To: Anna Muster <anna@example.org>, dora@example.net\r\n"
                             "Cc: emil@example.net\r\n"
                             "Subject: Termin\r\n"
                             "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\n"
                             "Disposition-Notification-To: carla@example.net\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                             "Hallo Anna,\r\nbis morgen.\r\n";
// The body of kReceived as plain text with LF line ends; answer set-ups get it as previewText, and
// the quoted lines in the editor are built from it.
const QString kReceivedPreview = QStringLiteral("Hallo Anna,\nbis morgen.");

// One message as read back from a folder: where its record is, which account it belongs to, its
// raw bytes and the parsed form of those bytes.
struct Stored
{
    RecordRef position;
    QString account;
    QByteArray text;
    std::shared_ptr<const TIdMessage> message;
    // Renders the parsed message with default display options and keeps only the plain text;
    // callers check it with contains() because the rendered text can hold more than was typed.
    QString body() const { return ShowMailBody(*message, DisplayOptions()).plainText; }
};

// Each test gets a fresh profile in a temporary home, two accounts, a mail store and a folder
// tree. The window itself is built only on the first window() call, so a test can change settings
// or withSender before the context is taken.
class ComposerTest : public ::testing::Test
{
protected:
    // scope is built from headless; headless is declared earlier, and members are constructed in
    // declaration order, so it already exists when scope takes it.
    ComposerTest()
        : scope(headless)
    {
        // The compose globals are shared state (AnswerMode, ComposeOrigin, HtmlLines); clearing
        // them first keeps one test's values from leaking into the next.
        composeGlobals().Clear();
        profile = std::make_unique<Profile>(home.path());
        dataDir = profile->UserDataDir();
        accounts = std::make_unique<AccountStore>(*profile);
        // Privat is added first and Arbeit second with IsStandard set; tests rely on that order:
        // item 0 of the sender box is Privat, while a new message picks Arbeit.
        TKonto privat;
        privat.Konto = QStringLiteral("Privat");
        privat.Address = QStringLiteral("anna@example.org");
        privat.SenderName = QStringLiteral("Anna Muster");
        TKonto arbeit;
        arbeit.Konto = QStringLiteral("Arbeit");
        arbeit.Address = QStringLiteral("a.muster@firma.example");
        arbeit.SenderName = QStringLiteral("Anna Muster");
        arbeit.IsStandard = true;
        accounts->Accounts << privat << arbeit;
        store = std::make_unique<MailStore>(dataDir);
        store->AskEveryTime = false;
        // Fills the tree from the store; tests then reach the drafts, outbox and inbox through
        // tree.DraftsFolder, tree.OutboxFolder and tree.InboxFolder.
        ReadOrdner0997(tree, *store);
        // Defaults that individual tests override before calling start: no automatic save, format
        // index 0 (plain text), and the BCC row hidden.
        settings.Latching = false;
        settings.SendformatIndex = 0;
        settings.ShowBcc = false;
    }

    // Hands the window pointers to fixture members. m_window is declared last, so it is destroyed
    // first and never outlives the store, the tree or the settings it points into.
    ComposerContext context()
    {
        ComposerContext c;
        c.accounts = accounts.get();
        c.store = store.get();
        c.tree = &tree;
        c.settings = &settings;
        c.historyFile = dataDir + QStringLiteral("History.lst");
        c.programVersion = QStringLiteral("1.0.0");
        c.messageFont = QFont(QStringLiteral("Arial"), 10);
        // An account with no entry in signatures yields a default-constructed pair.
        c.signature = [this](const QString &account) { return signatures.value(account); };
        // Records every folder the window reports storing into, so a test can check both that a
        // store happened and where it went.
        c.folderStored = [this](TFolderNode *folder) { storedInto << folder; };
        // sendNow stays unset unless withSender is true when the window is first built; window()
        // calls context() only once.
        if (withSender) {
            // The fake send run records the fields, hides the window the way a finished send
            // would, and reports success.
            c.sendNow = [this](TfmSend &w) {
                sent << w.fields();
                w.hide();
                return true;
            };
        }
        return c;
    }

    TfmSend &window()
    {
        // Built once with the context as it stands now; every later start() reuses the same
        // window.
        if (!m_window)
            m_window = std::make_unique<TfmSend>(context());
        return *m_window;
    }

    // Fills only the mode and the text; message, folder, position and account keep their defaults.
    void start(int mode, const QString &text = QString())
    {
        ComposeRequest request;
        request.mode = mode;
        request.text = text;
        window().StartCompose(request);
    }

    void trigger(const char *name)
    {
        // The action is looked up by its object name. ASSERT_NE returns only from this helper, so
        // the calling test still runs on after a missing action, though the failure is recorded.
        QAction *a = window().action(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }

    void typeBody(const QString &text)
    {
        // Appends at the end of the document without key events; this still marks the document
        // modified, as the tests that follow expect.
        TComposeEdit *editor = window().editor();
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(text);
    }

    // Reads the folder's index, then each message's text by its position. A message whose text
    // cannot be read is skipped silently. Order follows the index, which is why older records come
    // first.
    QList<Stored> messagesIn(TFolderNode *folder)
    {
        QList<Stored> result;
        TMailsLocal mails;
        store->ReadFolder(mails, folder->Data);
        for (const TOneMailLocal &mail : mails.Items) {
            const std::optional<QByteArray> text = store->ReadMessageText(folder->Data, mail.Position);
            if (!text)
                continue;
            result << Stored{mail.Position, mail.Account, *text, parse(*text)};
        }
        return result;
    }

    // A drag of files from the file manager that ends on target.
    static void dropFiles(QWidget *target, const QStringList &paths)
    {
        // The paths must not be empty, since the text is set from urls.first().
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        data.setText(urls.first().toString());
        // A point just inside the target's top left corner. The drag-enter event goes first
        // because Qt widgets only take a drop after they have accepted the enter.
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // Collects the texts of everything the headless interaction recorded, in the order it was
    // shown.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto &shown : headless.shown)
            texts << shown.text;
        return texts;
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        // Files go into a temporary directory of their own, apart from the profile home.
        // EXPECT_NO_FATAL_FAILURE records a failed write, but the path is returned anyway.
        const QString path = files.filePath(name);
        EXPECT_NO_FATAL_FAILURE(tarvio::test::writeFile(path, content));
        return path;
    }

    HeadlessInteraction headless;
    ScopedInteraction scope;
    QTemporaryDir home;
    QTemporaryDir files;
    std::unique_ptr<Profile> profile;
    QString dataDir;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<MailStore> store;
    TFolderTree tree;
    UserSettings settings;
    // Account name mapped to the signature text and an int that goes with it; an account with no
    // entry gets an empty pair.
    QHash<QString, std::pair<QString, int>> signatures;
    QList<TFolderNode *> storedInto;
    // Must be set before the first window() call to have any effect.
    bool withSender = false;
    // The fields of every message handed to the fake send run.
    QList<ComposeFields> sent;

private:
    std::unique_ptr<TfmSend> m_window;
};

} // namespace

// --- a new message and the drafts folder

TEST_F(ComposerTest, NewMessageGoesIntoTheDraftsAsTyped)
{
    // Mode 3 with an address opens a new message addressed to it.
    start(3, QStringLiteral("bernd@example.org"));
    TfmSend &w = window();
    ASSERT_TRUE(w.IsSendWindowVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Nachricht bearbeiten"));
    EXPECT_EQ(w.toBox()->currentText(), QStringLiteral("bernd@example.org"));
    // The standard account sends; the accounts stand in their order.
    EXPECT_EQ(w.fromBox()->currentText(), QStringLiteral("Arbeit"));
    EXPECT_EQ(w.fromBox()->itemText(0), QStringLiteral("Privat"));
    // A fresh set-up counts as unchanged, and status field 1 stays empty until the first edit.
    EXPECT_FALSE(w.modified());
    EXPECT_TRUE(w.statusText(1).isEmpty());

    w.subjectEdit()->insert(QStringLiteral("Grüße aus Köln"));
    QTest::keyClicks(w.editor(), QStringLiteral("Hallo Bernd,"));
    EXPECT_TRUE(w.modified());
    // The status text ends with a space.
    EXPECT_EQ(w.statusText(1), QStringLiteral("geändert "));
    EXPECT_TRUE(w.action(QStringLiteral("cSave"))->isEnabled());

    // cSaveEntWurf stores the message and hides the window; cSave, used in later tests, stores and
    // keeps the window open.
    trigger("cSaveEntWurf");
    EXPECT_FALSE(w.IsSendWindowVisible());
    EXPECT_FALSE(w.modified());
    const QList<Stored> drafts = messagesIn(tree.DraftsFolder);
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].account, QStringLiteral("Arbeit"));
    EXPECT_EQ(drafts[0].message->Subject, QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(drafts[0].message->Recipients.Text(), QStringLiteral("bernd@example.org"));
    EXPECT_EQ(drafts[0].message->From.Address, QStringLiteral("a.muster@firma.example"));
    EXPECT_TRUE(drafts[0].body().contains(QStringLiteral("Hallo Bernd,"))) << drafts[0].body().toStdString();
    EXPECT_TRUE(messagesIn(tree.OutboxFolder).isEmpty());
    // Exactly one store notification, and it names the drafts folder.
    EXPECT_EQ(storedInto, QList<TFolderNode *>{tree.DraftsFolder});
    // The address went into the history when the window was hidden.
    EXPECT_TRUE(w.toBox()->entries().contains(QStringLiteral("bernd@example.org")));
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("History.lst")));
}

TEST_F(ComposerTest, TheAutomaticSaveKeepsOneDraftOfTheComposition)
{
    settings.Latching = true;
    // 5 minutes gives an interval of 5 * 60000 = 300000 ms.
    settings.LatchingMinutes = 5;
    start(3, QStringLiteral("bernd@example.org"));
    TfmSend &w = window();
    EXPECT_TRUE(w.timerLatching()->isActive());
    EXPECT_EQ(w.timerLatching()->interval(), 5 * 60000);

    // Nothing changed: nothing is stored.
    w.TimerLatchingTimer();
    EXPECT_TRUE(messagesIn(tree.DraftsFolder).isEmpty());

    typeBody(QStringLiteral("erste Fassung"));
    // An automatic save keeps the window open, clears the modified flag and leaves the timer
    // running.
    w.TimerLatchingTimer();
    EXPECT_TRUE(w.IsSendWindowVisible());
    EXPECT_FALSE(w.modified());
    ASSERT_EQ(messagesIn(tree.DraftsFolder).size(), 1);
    EXPECT_TRUE(w.timerLatching()->isActive());

    typeBody(QStringLiteral(" und zweite"));
    // The second automatic save replaces the first, so the drafts folder still holds one message,
    // now with both pieces of text.
    w.TimerLatchingTimer();
    QList<Stored> drafts = messagesIn(tree.DraftsFolder);
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_TRUE(drafts[0].body().contains(QStringLiteral("erste Fassung und zweite")));

    // Storing the message for good replaces the intermediate draft too.
    typeBody(QStringLiteral("."));
    // The final store replaces the automatic draft instead of adding to it, and it stops the
    // timer.
    trigger("cSaveEntWurf");
    drafts = messagesIn(tree.DraftsFolder);
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_TRUE(drafts[0].body().contains(QStringLiteral("zweite.")));
    EXPECT_FALSE(w.timerLatching()->isActive());
}

TEST_F(ComposerTest, AStoredDraftOpenedAgainIsReplacedOnce)
{
    const QByteArray source = "From: Anna Muster <anna@example.org>\r\nTo: bernd@example.org\r\nCc: carla@example.net\r\n"
                              "Subject: Entwurf eins\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                              "Erste Zeile\r\n";
    // Another draft that must stay.
    ASSERT_GE(store->AppendMessage(tree.DraftsFolder->Data, QByteArray("Subject: bleibt\r\n\r\nx\r\n"),
                                   QStringLiteral("Arbeit"), 0),
              0);
    // Receives the record of the draft. Passed as request.position, it tells the window which
    // stored record to replace.
    RecordRef where;
    ASSERT_GE(store->AppendMessage(tree.DraftsFolder->Data, source, QStringLiteral("Privat"), 0, &where), 0);

    ComposeRequest request;
    // Mode 1 opens a stored message; rowAccount Privat decides which account sends it.
    request.mode = 1;
    request.message = parse(source);
    request.previewText = QStringLiteral("Erste Zeile");
    request.rowAccount = QStringLiteral("Privat");
    request.folder = tree.DraftsFolder;
    request.position = where;
    window().StartCompose(request);
    TfmSend &w = window();
    ASSERT_TRUE(w.IsSendWindowVisible());
    EXPECT_EQ(w.fromBox()->currentText(), QStringLiteral("Privat"));
    EXPECT_EQ(w.toBox()->currentText(), QStringLiteral("bernd@example.org"));
    EXPECT_EQ(w.ccEdit()->text(), QStringLiteral("carla@example.net"));
    EXPECT_EQ(w.subjectEdit()->text(), QStringLiteral("Entwurf eins"));
    // The editor shows previewText, not the raw body bytes.
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("Erste Zeile"));
    // A text/plain message opens in the plain-text format.
    EXPECT_EQ(w.sendFormat(), int(sfText));
    EXPECT_FALSE(w.modified());

    // "Speichern" keeps the window and replaces the stored message ...
    typeBody(QStringLiteral(" und mehr"));
    trigger("cSave");
    EXPECT_TRUE(w.IsSendWindowVisible());
    QList<Stored> drafts = messagesIn(tree.DraftsFolder);
    // Still two records: the saved draft replaced the opened one in place, and the unrelated draft
    // stays first.
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[0].message->Subject, QStringLiteral("bleibt"));
    EXPECT_TRUE(drafts[1].body().contains(QStringLiteral("Erste Zeile und mehr")));
    EXPECT_EQ(drafts[1].account, QStringLiteral("Privat"));

    // ... and "Entwurf" replaces that save, not the other draft.
    typeBody(QStringLiteral("!"));
    // This store replaces the record that cSave wrote, not the record the message was first opened
    // from.
    trigger("cSaveEntWurf");
    drafts = messagesIn(tree.DraftsFolder);
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[0].message->Subject, QStringLiteral("bleibt"));
    EXPECT_TRUE(drafts[1].body().contains(QStringLiteral("Erste Zeile und mehr!")));
}

// --- answers, receipts and the other set-ups

TEST_F(ComposerTest, AnswerForwardAndAnswerToAllFillTheFieldsFromTheModel)
{
    // Each case names the answer mode and the fields it should produce from kReceived.
    const struct
    {
        const char *name;
        quint8 mode;
        QString to;
        QString cc;
        QString subject;
        bool quoted;
    } cases[] = {
        {"answer", amAnswer, QStringLiteral("Carla Beispiel<carla@example.net>"), QString(), QStringLiteral("Re: Termin"), true},
        {"answer to all", amAnswerAll, QStringLiteral("Carla Beispiel<carla@example.net>,dora@example.net"),
         QStringLiteral("emil@example.net"), QStringLiteral("Re: Termin"), true},
        {"forward", amForward, QString(), QString(), QStringLiteral("Fw: Termin"), false},
    };
    // With ShowQuoted set, the lines of the original get a leading '>' in answers.
    settings.ShowQuoted = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The answer mode comes from the shared globals, not from the request; the window reads it
        // when StartCompose runs.
        composeGlobals().AnswerMode = c.mode;
        ComposeRequest request;
        request.mode = 4;
        request.message = parse(kReceived);
        request.previewText = kReceivedPreview;
        // Arbeit is given as the row account, yet Privat is expected, because the message was
        // addressed to Privat's address.
        request.rowAccount = QStringLiteral("Arbeit");
        window().StartCompose(request);
        TfmSend &w = window();
        ASSERT_TRUE(w.IsSendWindowVisible());
        EXPECT_EQ(w.toBox()->currentText(), c.to);
        EXPECT_EQ(w.ccEdit()->text(), c.cc);
        EXPECT_EQ(w.subjectEdit()->text(), c.subject);
        // The message came to the private address: that account answers.
        EXPECT_EQ(w.fromBox()->currentText(), QStringLiteral("Privat"));
        EXPECT_FALSE(w.modified());

        const QString body = w.editor()->toPlainText();
        const QString quotedLine = c.quoted ? QStringLiteral(">Hallo Anna,") : QStringLiteral("Hallo Anna,");
        EXPECT_TRUE(body.contains(quotedLine)) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("----- Original Message -----")));
        // The quoted lines are blue, the caret waits at the top.
        QTextBlock block = w.editor()->document()->begin();
        while (block.isValid() && !block.text().startsWith(u'>'))
            block = block.next();
        if (c.quoted) {
            ASSERT_TRUE(block.isValid());
            // Quoted text is pure blue, RGB 0, 0, 255.
            EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
        }
        EXPECT_EQ(w.editor()->textCursor().position(), 0);

        // Each case ends with the window hidden, so the next set-up starts from a closed window.
        w.hide();
    }
}

TEST_F(ComposerTest, AForwardedHtmlMessageShowsOnlyItsPreview)
{
    const QByteArray html = "From: carla@example.net\r\nTo: anna@example.org\r\nSubject: Rundbrief\r\n"
                            "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                            "<html><body><p>Neues vom <b>Verein</b></p></body></html>\r\n";
    // Forwarding an HTML-only message; no previewText is given.
    composeGlobals().AnswerMode = amForward;
    ComposeRequest request;
    request.mode = 4;
    request.message = parse(html);
    window().StartCompose(request);
    TfmSend &w = window();
    EXPECT_EQ(w.sendFormat(), int(sfHtml));
    // Page 1 of the tab widget is the preview; the HTML is shown there, not in the editor.
    EXPECT_EQ(w.pages()->currentIndex(), 1);
    EXPECT_TRUE(w.preview()->toPlainText().contains(QStringLiteral("Neues vom Verein")));
    EXPECT_TRUE(w.toBox()->currentText().isEmpty());
    EXPECT_TRUE(w.subjectEdit()->text().isEmpty());
    // The plain-text format cannot be chosen for this message, and the HTML format is checked.
    EXPECT_FALSE(w.action(QStringLiteral("cFormatText"))->isEnabled());
    EXPECT_TRUE(w.action(QStringLiteral("cFormatHTML"))->isChecked());
    // Unlike the other set-ups, this one counts as changed from the start.
    EXPECT_TRUE(w.modified());
}

TEST_F(ComposerTest, AReadReceiptForLaterLandsInTheOutboxWithoutAWindow)
{
    ComposeRequest request;
    // Mode 0 builds a read receipt. The text "Later" sends it to the outbox, and no sendNow
    // callback is set in this test.
    request.mode = 0;
    request.text = QStringLiteral("Later");
    request.message = parse(kReceived);
    request.rowAccount = QStringLiteral("Privat");
    window().StartCompose(request);
    EXPECT_FALSE(window().IsSendWindowVisible());
    const QList<Stored> outbox = messagesIn(tree.OutboxFolder);
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].account, QStringLiteral("Privat"));
    // The subject gets the prefix "Gelesen ", and the recipient comes from
    // Disposition-Notification-To.
    EXPECT_EQ(outbox[0].message->Subject, QStringLiteral("Gelesen Termin"));
    EXPECT_EQ(outbox[0].message->Recipients.Text(), QStringLiteral("carla@example.net"));
    EXPECT_TRUE(outbox[0].body().contains(QStringLiteral("Empfangsbestätigung")));
    // No message box is shown on this path.
    EXPECT_TRUE(headless.shown.isEmpty());
}

TEST_F(ComposerTest, AReadReceiptToSendNowGoesToTheSendRun)
{
    // Set before the window exists, so the context carries the fake send run.
    withSender = true;
    ComposeRequest request;
    // With no text, the receipt goes straight to sendNow: it is recorded in sent once and nothing
    // lands in the outbox.
    request.mode = 0;
    request.message = parse(kReceived);
    request.rowAccount = QStringLiteral("Privat");
    window().StartCompose(request);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].account, QStringLiteral("Privat"));
    EXPECT_EQ(sent[0].to, QStringLiteral("carla@example.net"));
    EXPECT_EQ(sent[0].subject, QStringLiteral("Gelesen Termin"));
    EXPECT_FALSE(window().IsSendWindowVisible());
    EXPECT_TRUE(messagesIn(tree.OutboxFolder).isEmpty());
}

TEST_F(ComposerTest, ASignatureBeforeEditingStandsBelowTheCaret)
{
    // Signatures are given with CRLF line ends; the editor shows them with LF.
    signatures.insert(QStringLiteral("Arbeit"), {QStringLiteral("\r\n-- \r\nAnna Muster\r\nFirma"), 2});
    signatures.insert(QStringLiteral("Privat"), {QStringLiteral("\r\n-- \r\nAnna"), 1});
    start(3);
    TfmSend &w = window();
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("\n-- \nAnna Muster\nFirma"));
    // The caret stays above the inserted signature, and inserting it does not count as a change.
    // signatureOnSend is false because the signature is already in the text.
    EXPECT_EQ(w.editor()->textCursor().position(), 0);
    EXPECT_FALSE(w.modified());
    EXPECT_FALSE(w.fields().signatureOnSend);

    // Another account brings its own signature, added when the message is sent.
    w.fromBox()->setCurrentIndex(w.fromBox()->findText(QStringLiteral("Privat")));
    const ComposeFields fields = w.fields();
    EXPECT_EQ(fields.signatureText, QStringLiteral("\r\n-- \r\nAnna"));
    EXPECT_TRUE(fields.signatureOnSend);
    EXPECT_TRUE(w.action(QStringLiteral("cInsertSignatur"))->isEnabled());
    EXPECT_TRUE(w.modified());
}

TEST_F(ComposerTest, AMailtoLinkFillsTheFieldsAndLeavesTheCaretInTheText)
{
    // Mode 2 reads a mailto link.
    start(2, QStringLiteral("mailto:Bernd@Example.ORG?subject=Hallo%20Welt&body=Erste%20Zeile&bcc=chef@example.org"));
    TfmSend &w = window();
    ASSERT_TRUE(w.IsSendWindowVisible());
    // The address is lowercased, %20 is decoded to a space, and the bcc parameter fills the BCC
    // field.
    EXPECT_EQ(w.toBox()->currentText(), QStringLiteral("bernd@example.org"));
    EXPECT_EQ(w.subjectEdit()->text(), QStringLiteral("Hallo Welt"));
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("Erste Zeile"));
    EXPECT_EQ(w.bccEdit()->text(), QStringLiteral("chef@example.org"));
    // The BCC row is shown because the link filled it, even though settings.ShowBcc is false.
    EXPECT_TRUE(w.bccShown());
    EXPECT_FALSE(w.modified());

    // Storing it into the outbox answers nothing: no original is marked.
    trigger("cSaveInAusgang");
    EXPECT_EQ(messagesIn(tree.OutboxFolder).size(), 1);
}

TEST_F(ComposerTest, EveryRequestButEditingIsRefusedWhileAMessageIsOpen)
{
    const QString dropped = writeFile(QStringLiteral("plan.txt"), "Plan\n");
    start(3, QStringLiteral("bernd@example.org"));
    // Typing a subject makes the open composition a changed one.
    QTest::keyClicks(window().subjectEdit(), QStringLiteral("Angefangen"));
    const struct
    {
        int mode;
        QString text;
    } requests[] = {{0, QStringLiteral("Later")}, {2, QStringLiteral("mailto:x@y.de")}, {3, QStringLiteral("c@d.de")},
                    {4, QString()}, {5, dropped}, {6, QString()}};
    composeGlobals().AnswerMode = amAnswer;
    for (const auto &r : requests) {
        SCOPED_TRACE(r.mode);
        // Cleared each round, so exactly one message is expected per request.
        headless.shown.clear();
        ComposeRequest request;
        request.mode = r.mode;
        request.text = r.text;
        request.message = parse(kReceived);
        window().StartCompose(request);
        EXPECT_EQ(shownTexts(), QStringList{kBusy});
        EXPECT_TRUE(window().IsSendWindowVisible());
        // The refused request leaves the open composition untouched: recipient, subject and
        // attachment list all stay as they were.
        EXPECT_EQ(window().toBox()->currentText(), QStringLiteral("bernd@example.org"));
        EXPECT_EQ(window().subjectEdit()->text(), QStringLiteral("Angefangen"));
        EXPECT_EQ(window().attachList()->count(), 0);
    }
    EXPECT_TRUE(messagesIn(tree.OutboxFolder).isEmpty());
}

// Mode 1 arrives while a changed composition is open.
TEST_F(ComposerTest, EditingAStoredMessageWhileOneIsOpenAsksAboutTheOpenOne)
{
    start(3, QStringLiteral("bernd@example.org"));
    QTest::keyClicks(window().subjectEdit(), QStringLiteral("Angefangen"));
    const QByteArray source = "To: x@example.org\r\nSubject: Alt\r\n\r\nText\r\n";
    RecordRef where;
    ASSERT_GE(store->AppendMessage(tree.DraftsFolder->Data, source, QStringLiteral("Arbeit"), 0, &where), 0);
    ComposeRequest request;
    request.mode = 1;
    request.message = parse(source);
    request.previewText = QStringLiteral("Text");
    request.folder = tree.DraftsFolder;
    request.position = where;

    // The headless interaction gives its queued answers in order. Cancel keeps the open
    // composition.
    headless.answers = {Interaction::Answer::Cancel};
    window().StartCompose(request);
    EXPECT_EQ(window().subjectEdit()->text(), QStringLiteral("Angefangen"));

    // No drops the open composition without storing it and loads the stored message; the drafts
    // folder still holds only that one record.
    headless.answers = {Interaction::Answer::No};
    window().StartCompose(request);
    EXPECT_EQ(window().subjectEdit()->text(), QStringLiteral("Alt"));
    EXPECT_EQ(messagesIn(tree.DraftsFolder).size(), 1);
}

// --- the header check and the outbox

TEST_F(ComposerTest, TheHeaderCheckAsksAndStopsAsTheAnswersSay)
{
    const QString warning = addressFormatWarning();
    const QString noSubject = QStringLiteral("Kein Betreff eingetragen. Trotzdem senden?");
    const struct
    {
        const char *name;
        QString to;
        QString subject;
        bool subjectSetting;
        QList<Interaction::Answer> answers;
        QStringList expectedTexts;
        bool ok;
    } cases[] = {
        {"no recipient", QString(), QStringLiteral("x"), true, {}, {QStringLiteral("Empfänger fehlt.")}, false},
        {"bad address, correct it", QStringLiteral("Meier, Jan <jan@example.org>"), QStringLiteral("x"), true,
         {Interaction::Answer::Yes}, {warning}, false},
        {"bad address kept", QStringLiteral("jan(at)example"), QStringLiteral("x"), true, {Interaction::Answer::No},
         {warning}, true},
        {"bad address kept, no subject, stop", QStringLiteral("jan(at)example"), QString(), true,
         {Interaction::Answer::No, Interaction::Answer::No}, {warning, noSubject}, false},
        {"no subject, send anyway", QStringLiteral("jan@example.org"), QString(), true, {Interaction::Answer::Yes},
         {noSubject}, true},
        {"no subject, not asked", QStringLiteral("jan@example.org"), QString(), false, {}, {}, true},
        {"all fine", QStringLiteral("Jan Meier <jan@example.org>"), QStringLiteral("x"), true, {}, {}, true},
    };
    // One window serves every case; its fields are overwritten each round.
    start(3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.Subject = c.subjectSetting;
        window().toBox()->setEditText(c.to);
        window().subjectEdit()->setText(c.subject);
        headless.shown.clear();
        headless.answers = c.answers;
        EXPECT_EQ(window().IsHeaderOk(false, true), c.ok);
        EXPECT_EQ(shownTexts(), c.expectedTexts);
    }
}

TEST_F(ComposerTest, ThePostausgangActionStoresOnlyAfterTheHeaderCheck)
{
    start(3);
    TfmSend &w = window();
    typeBody(QStringLiteral("Text"));
    trigger("cSaveInAusgang");
    // With no recipient, the store is refused, the window stays open and the outbox stays empty.
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Empfänger fehlt.")});
    EXPECT_TRUE(w.IsSendWindowVisible());
    EXPECT_TRUE(messagesIn(tree.OutboxFolder).isEmpty());

    w.toBox()->setEditText(QStringLiteral("bernd@example.org"));
    w.subjectEdit()->setText(QStringLiteral("Bericht"));
    trigger("cSaveInAusgang");
    EXPECT_FALSE(w.IsSendWindowVisible());
    const QList<Stored> outbox = messagesIn(tree.OutboxFolder);
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].message->Subject, QStringLiteral("Bericht"));
}

TEST_F(ComposerTest, AnAnswerPutIntoTheOutboxMarksItsOriginal)
{
    RecordRef original;
    // The original lies in the inbox, and where receives its record.
    ASSERT_GE(store->AppendMessage(tree.InboxFolder->Data, kReceived, QStringLiteral("Privat"), 1, &original), 0);
    composeGlobals().AnswerMode = amAnswer;
    // ComposeOrigin tells the window which stored record the answer belongs to; its flags are
    // updated once the answer is stored.
    composeGlobals().ComposeOrigin.Position = original;
    composeGlobals().ComposeOrigin.Folder = &tree.InboxFolder->Data;
    ComposeRequest request;
    request.mode = 4;
    request.message = parse(kReceived);
    request.previewText = kReceivedPreview;
    window().StartCompose(request);
    // An intermediate save keeps what the message answers.
    typeBody(QStringLiteral("Gern."));
    trigger("cSave");
    ASSERT_EQ(messagesIn(tree.DraftsFolder).size(), 1);
    // Moving the answer to the outbox removes the intermediate draft and sets Answered on the
    // original.
    trigger("cSaveInAusgang");
    ASSERT_EQ(messagesIn(tree.OutboxFolder).size(), 1);
    EXPECT_TRUE(messagesIn(tree.DraftsFolder).isEmpty());

    TMailsLocal mails;
    store->ReadFolder(mails, tree.InboxFolder->Data);
    ASSERT_EQ(mails.Items.size(), 1u);
    EXPECT_TRUE(mails.Items[0].Flags.Answered);
}

// --- closing

TEST_F(ComposerTest, TheCloseQuestionStoresDropsOrKeeps)
{
    const struct
    {
        const char *name;
        Interaction::Answer answer;
        bool stored;
        bool visible;
    } cases[] = {
        {"Yes", Interaction::Answer::Yes, true, false},
        {"No", Interaction::Answer::No, false, false},
        {"Cancel", Interaction::Answer::Cancel, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drafts pile up over the cases, since Yes stores one, so each case compares against the
        // count taken before it.
        const qsizetype before = messagesIn(tree.DraftsFolder).size();
        start(3, QStringLiteral("bernd@example.org"));
        typeBody(QStringLiteral("geändert"));
        headless.shown.clear();
        headless.answers = {c.answer};
        // close() asks the question. Yes stores the message and closes, No closes without storing,
        // and Cancel keeps the window open.
        window().close();
        EXPECT_EQ(shownTexts(),
                  QStringList{QStringLiteral("Die Nachricht ist geändert worden.\r\n\r\nÄnderungen in den Ordner Entwurf speichern?")});
        EXPECT_EQ(window().IsSendWindowVisible(), c.visible);
        EXPECT_EQ(messagesIn(tree.DraftsFolder).size(), before + (c.stored ? 1 : 0));
        // Hides the window so every case ends the same way, Cancel included.
        window().hide();
    }

    // Nothing changed: no question.
    start(3);
    headless.shown.clear();
    EXPECT_TRUE(window().close());
    EXPECT_TRUE(headless.shown.isEmpty());
}

// A message taken from the outbox goes back there when the window closes.
TEST_F(ComposerTest, AMessageOfTheOutboxIsStoredBackThereWhenClosing)
{
    const QByteArray source = "To: bernd@example.org\r\nSubject: Wartet\r\n\r\nText\r\n";
    RecordRef where;
    ASSERT_GE(store->AppendMessage(tree.OutboxFolder->Data, source, QStringLiteral("Arbeit"), 0, &where), 0);
    ComposeRequest request;
    request.mode = 1;
    request.message = parse(source);
    request.previewText = QStringLiteral("Text");
    request.rowAccount = QStringLiteral("Arbeit");
    request.folder = tree.OutboxFolder;
    request.position = where;
    window().StartCompose(request);
    typeBody(QStringLiteral(" ergänzt"));
    headless.answers = {Interaction::Answer::Yes};
    window().close();
    // The question names Postausgang instead of Entwurf.
    EXPECT_TRUE(shownTexts().value(0).endsWith(QStringLiteral("Änderungen in den Ordner Postausgang speichern?")));
    EXPECT_FALSE(window().IsSendWindowVisible());
    const QList<Stored> outbox = messagesIn(tree.OutboxFolder);
    // The outbox still holds one message, replaced with the new text, and the drafts folder stays
    // empty.
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_TRUE(outbox[0].body().contains(QStringLiteral("Text ergänzt")));
    EXPECT_TRUE(messagesIn(tree.DraftsFolder).isEmpty());
}

TEST_F(ComposerTest, AnHtmlOnlyMessageIsNeverStoredAndClosingAsks)
{
    // With the automatic save on, the test can check that the timer does not store an HTML-only
    // message either.
    settings.Latching = true;
    const QString page = writeFile(QStringLiteral("brief.html"), "<html><body><h1>Einladung</h1></body></html>\n");
    start(3, QStringLiteral("bernd@example.org"));
    TfmSend &w = window();
    // Loading a page switches to the HTML format and the preview page; HtmlLines holds the file's
    // lines without the trailing newline.
    ASSERT_TRUE(w.LoadHtmlFile(page));
    EXPECT_EQ(w.sendFormat(), int(sfHtml));
    EXPECT_EQ(w.pages()->currentIndex(), 1);
    EXPECT_TRUE(w.preview()->toPlainText().contains(QStringLiteral("Einladung")));
    EXPECT_EQ(composeGlobals().HtmlLines, QStringList{QStringLiteral("<html><body><h1>Einladung</h1></body></html>")});

    // Each of the three store actions shows the refusal and leaves the window open.
    for (const char *name : {"cSaveEntWurf", "cSaveInAusgang", "cSave"}) {
        SCOPED_TRACE(name);
        headless.shown.clear();
        trigger(name);
        EXPECT_EQ(shownTexts(), QStringList{kHtmlRefusal});
        EXPECT_TRUE(w.IsSendWindowVisible());
    }
    headless.shown.clear();
    // The timer stores nothing and asks nothing.
    w.TimerLatchingTimer();
    EXPECT_TRUE(headless.shown.isEmpty());
    EXPECT_TRUE(messagesIn(tree.DraftsFolder).isEmpty());
    EXPECT_TRUE(messagesIn(tree.OutboxFolder).isEmpty());

    // The close question starts with the refusal text. No keeps the window open; Yes closes it
    // without storing anything.
    headless.answers = {Interaction::Answer::No};
    w.close();
    ASSERT_EQ(headless.shown.size(), 1);
    EXPECT_TRUE(headless.shown[0].text.startsWith(kHtmlRefusal + QStringLiteral("\r\nDie Nachricht wird nicht")));
    EXPECT_TRUE(w.IsSendWindowVisible());
    headless.answers = {Interaction::Answer::Yes};
    w.close();
    EXPECT_FALSE(w.IsSendWindowVisible());
    EXPECT_TRUE(messagesIn(tree.DraftsFolder).isEmpty());
}

// --- attachments, priority, formats

TEST_F(ComposerTest, DroppedFilesBecomeAttachmentsAndStoredParts)
{
    const QString plan = writeFile(QStringLiteral("Plan.pdf"), "%PDF-1.4 plan");
    const QString photo = writeFile(QStringLiteral("Foto.png"), "\x89PNG data");
    const QString notes = writeFile(QStringLiteral("Notizen.txt"), "Notizen\n");
    start(3, QStringLiteral("bernd@example.org"));
    TfmSend &w = window();
    // Before any attachment, the panel is hidden and the zip action is disabled.
    EXPECT_FALSE(w.attachPanel()->isVisible());
    EXPECT_FALSE(w.action(QStringLiteral("cZipAttach"))->isEnabled());

    // Onto the attachment list (the window takes it), onto a field and onto the text: the
    // text and the field stay as they were.
    typeBody(QStringLiteral("Anbei"));
    // Drops on the list, on a field or on the editor's viewport all add an attachment and leave
    // the text and the field unchanged.
    dropFiles(w.attachList(), {plan});
    dropFiles(w.subjectEdit(), {photo});
    dropFiles(w.editor()->viewport(), {notes});
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("Anbei"));
    EXPECT_TRUE(w.subjectEdit()->text().isEmpty());

    ASSERT_EQ(w.attachList()->count(), 3);
    // The list shows only the file name, with an icon, while attachmentItems keeps the full path.
    EXPECT_EQ(w.attachList()->item(0)->text(), QStringLiteral("Plan.pdf"));
    EXPECT_FALSE(w.attachList()->item(0)->icon().isNull());
    EXPECT_EQ(w.attachmentItems().value(2).path, notes);
    EXPECT_TRUE(w.attachPanel()->isVisible());
    EXPECT_TRUE(w.action(QStringLiteral("cZipAttach"))->isEnabled());

    // Delete removes the selected one; the panel stays.
    w.attachList()->setCurrentRow(1);
    QTest::keyClick(w.attachList(), Qt::Key_Delete);
    ASSERT_EQ(w.attachList()->count(), 2);
    EXPECT_TRUE(w.attachPanel()->isVisible());

    trigger("cSaveEntWurf");
    const QList<Stored> drafts = messagesIn(tree.DraftsFolder);
    ASSERT_EQ(drafts.size(), 1);
    QStringList names;
    for (const auto &part : drafts[0].message->MessageParts) {
        if (const TIdAttachment *attachment = part->AsAttachment())
            names << attachment->FileName;
    }
    // The stored parts keep the attachments in list order.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Plan.pdf"), QStringLiteral("Notizen.txt")}));
    EXPECT_TRUE(drafts[0].body().contains(QStringLiteral("Anbei")));

    // The next composition starts without them.
    start(3);
    EXPECT_EQ(w.attachList()->count(), 0);
    EXPECT_FALSE(w.attachPanel()->isVisible());
}

TEST_F(ComposerTest, AMessageThatCannotBeStoredStaysInTheWindow)
{
    const QString plan = writeFile(QStringLiteral("Plan.pdf"), "%PDF-1.4 plan");
    start(3, QStringLiteral("bernd@example.org"));
    TfmSend &w = window();
    typeBody(QStringLiteral("Wichtiger Text"));
    w.AttachInsert(plan);
    // The file is gone by the time the message is stored, so storing it fails.
    ASSERT_TRUE(QFile::remove(plan));

    trigger("cSaveEntWurf");
    ASSERT_EQ(headless.shown.size(), 1);
    // A failure is shown with the error icon. Nothing is stored and no store is reported, while
    // the window keeps its text and its modified flag.
    EXPECT_EQ(headless.shown[0].icon, Interaction::Icon::Error);
    EXPECT_TRUE(w.IsSendWindowVisible());
    EXPECT_TRUE(w.modified());
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("Wichtiger Text"));
    EXPECT_TRUE(messagesIn(tree.DraftsFolder).isEmpty());
    EXPECT_TRUE(storedInto.isEmpty());

    // Closing asks, and a failed store keeps the window open.
    headless.answers = {Interaction::Answer::Yes};
    // Closing with Yes tries to store again; the store fails, so close() returns false and the
    // window stays open.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.IsSendWindowVisible());
}

TEST_F(ComposerTest, ThePriorityGoesIntoTheStoredMessage)
{
    const struct
    {
        const char *action;
        int priority;
        QByteArray header;
    } cases[] = {
        {"cPriorityHigh", mpHigh, "X-Priority: 2"},
        {"cPriorityLow", mpLow, "X-Priority: 4"},
        {"cPriorityNormal", mpNormal, "X-Priority: 3"},
    };
    qsizetype stored = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        start(3, QStringLiteral("bernd@example.org"));
        // Each new set-up starts at normal priority.
        EXPECT_TRUE(window().action(QStringLiteral("cPriorityNormal"))->isChecked());
        trigger(c.action);
        EXPECT_EQ(window().priority(), c.priority);
        typeBody(QStringLiteral("x"));
        trigger("cSaveEntWurf");
        // Each composition adds its own draft; none replaces the one before.
        const QList<Stored> drafts = messagesIn(tree.DraftsFolder);
        ASSERT_EQ(drafts.size(), ++stored);
        // Checked on the raw bytes, since the header text is what gets written.
        EXPECT_TRUE(drafts.last().text.contains(c.header)) << drafts.last().text.toStdString();
        EXPECT_EQ(drafts.last().message->Priority, c.priority);
    }
}

TEST_F(ComposerTest, TheFormatDecidesBarsTabsAndWhatAPasteBrings)
{
    start(3);
    TfmSend &w = window();
    EXPECT_EQ(w.sendFormat(), int(sfText));
    EXPECT_FALSE(w.formatBar()->isVisible());
    EXPECT_FALSE(w.pages()->tabBar()->isVisible());

    // Puts bold HTML plus plain text on the clipboard, which takes ownership of the QMimeData,
    // then clears the editor and pastes. After one step to the right, the cursor's character
    // format is that of the first pasted character.
    auto pasteBold = [&w] {
        auto *data = new QMimeData;
        data->setHtml(QStringLiteral("<b>fett</b>"));
        data->setText(QStringLiteral("fett"));
        QApplication::clipboard()->setMimeData(data);
        w.editor()->clear();
        w.editor()->paste();
        QTextCursor cursor(w.editor()->document());
        cursor.movePosition(QTextCursor::NextCharacter);
        return cursor.charFormat().fontWeight() == QFont::Bold;
    };
    // In the plain-text format, a paste keeps only the text.
    EXPECT_FALSE(pasteBold());
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("fett"));

    // Text and HTML shows the format bar and the tab bar, keeps bold in a paste, and hands the
    // editor's document out through fields().
    trigger("cFormatTextAndHTML");
    EXPECT_EQ(w.sendFormat(), int(sfTextAndHtml));
    EXPECT_TRUE(w.formatBar()->isVisible());
    EXPECT_TRUE(w.pages()->tabBar()->isVisible());
    EXPECT_TRUE(pasteBold());
    EXPECT_EQ(w.fields().document, w.editor()->document());

    // Entering "Vorschau" converts the text and marks the message changed.
    w.editor()->document()->setModified(false);
    w.pages()->setCurrentIndex(1);
    // The preview switch converts the editor content into HtmlLines.
    EXPECT_TRUE(composeGlobals().HtmlLines.join(QString()).contains(QStringLiteral("<b>fett</b>")));
    EXPECT_TRUE(w.preview()->toPlainText().contains(QStringLiteral("fett")));
    EXPECT_TRUE(w.modified());

    // Back to plain text, the bars are hidden, the editor page is current again, and fields()
    // hands out no document.
    trigger("cFormatText");
    EXPECT_FALSE(w.formatBar()->isVisible());
    EXPECT_FALSE(w.pages()->tabBar()->isVisible());
    EXPECT_EQ(w.pages()->currentIndex(), 0);
    EXPECT_EQ(w.fields().document, nullptr);
}

TEST_F(ComposerTest, TheFormatOfTheSettingsAndTheBccRowApplyAtEverySetUp)
{
    // Index 1 sets up the text-and-HTML format.
    settings.SendformatIndex = 1;
    settings.ShowBcc = true;
    start(3);
    EXPECT_EQ(window().sendFormat(), int(sfTextAndHtml));
    EXPECT_TRUE(window().bccShown());
    EXPECT_TRUE(window().action(QStringLiteral("cWithBCC"))->isChecked());

    // The BCC row toggled by the user; the setting follows in memory only.
    trigger("cWithBCC");
    EXPECT_FALSE(window().bccShown());
    EXPECT_FALSE(settings.ShowBcc);
    EXPECT_FALSE(settings.Changed);
}

// --- the keyboard

TEST_F(ComposerTest, TheKeyboardReachesEveryFieldAndNeverSendsOrClosesUnasked)
{
    // Set so that an accidental send would show up in sent.
    withSender = true;
    start(3);
    TfmSend &w = window();
    // Keyboard focus needs an active window; without this wait the focus checks below could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Tab runs through the fields in order; in the text it moves on too.
    w.fromBox()->setFocus();
    QWidget *expected[] = {w.toBox(), w.ccEdit(), w.subjectEdit(), w.editor()};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Tab in the text moves the focus on and inserts no tab character.
    QTest::keyClick(w.editor(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), w.editor());
    EXPECT_TRUE(w.editor()->toPlainText().isEmpty());

    // The labels' letters.
    QTest::keyClick(&w, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.subjectEdit());
    QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.toBox());
    QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.ccEdit());

    w.toBox()->setEditText(QStringLiteral("bernd@example.org"));
    w.editor()->setFocus();
    QTest::keyClicks(w.editor(), QStringLiteral("Text"));
    // Ctrl+Return and Escape neither send nor close, and no question comes up even though the text
    // was changed.
    QTest::keyClick(w.editor(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(w.editor(), Qt::Key_Escape);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(w.IsSendWindowVisible());
    EXPECT_TRUE(headless.shown.isEmpty());

    // "Tab einfügen" writes the tab the Tab key does not.
    trigger("cStrgTab");
    EXPECT_TRUE(w.editor()->toPlainText().endsWith(u'\t'));
}
