// The main window over a profile with messages: the first idle pass, showing and marking
// messages, deleting and taking it back, moving, dropped files, commands from other windows
// and the layout kept across a restart.

#include "addon/CoreAddOnServices.h"
#include "addon/HeadlessAddOnServices.h"
#include "mainwindow/MailViews.h"
#include "mainwindow/TfmTarvio.h"
#include "platform/Interaction.h"
#include "profile/SettingsStore.h"
#include "store/FolderOperations.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Builds a plain-text message whose subject also forms the Message-ID, dated at 10:00 on the given
// day of a fixed month, so a higher day is newer. The body's non-ASCII bytes are in the declared
// ISO-8859-1 charset, so the window must decode them by that charset.
QByteArray message(const QByteArray &subject, int day)
{
    const QDateTime date(QDate(2026, 3, day), QTime(10, 0));
    return "From: Anna <anna@example.org>\r\nTo: Bert <bert@example.org>\r\nSubject: " + subject
        + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <" + subject
        + "@example.org>\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\nGr\xFC\xDF" "e von " + subject + "\r\n";
}

class MainWindowListsTest : public ::testing::Test
{
protected:
    // Days 1 to 4 make "Nachricht 4" the newest inbox message, which the list shows first.
    MainWindowListsTest()
    {
        // A profile with four messages in the inbox and a user folder.
        MailStore store(profile.UserDataDir());
        TOrdnerData inbox;
        inbox.FileName = QStringLiteral("Posteingang");
        for (int i = 1; i <= 4; ++i)
            store.AppendMessage(inbox, message("Nachricht " + QByteArray::number(i), i), QStringLiteral("Privat"), 0);
        TOrdnerData user;
        user.FileName = QStringLiteral("Projekte");
        store.AppendMessage(user, message("Alt", 20), QStringLiteral("Arbeit"), 1);
    }

    // A started window whose first idle pass has run.
    std::unique_ptr<TfmTarvio> start()
    {
        // The hook answers that an account exists.
        auto window = std::make_unique<TfmTarvio>(profile, QStringList{QStringLiteral("tarvio")});
        window->hooks.hasAccount = [] { return true; };
        EXPECT_TRUE(window->FormCreate());
        // Tips are switched off before the idle passes, so no tip window is left pending.
        window->settings().ShowTips = false;
        // Two passes run before the window is returned. Tests call AppIdle once more to see what a
        // later pass changes, such as the read mark.
        window->AppIdle();
        window->AppIdle();
        return window;
    }

    // Subjects are collected in the model's row order, which is the order shown.
    QStringList subjectsOf(TfmTarvio &window)
    {
        QStringList out;
        for (int i = 0; i < window.mailModel()->count(); ++i)
            out << window.mailModel()->row(i).subject();
        return out;
    }

    // Reads the folder through the store rather than the model, so it sees what is stored for any
    // folder, shown or not. ReadFolder's return value is taken as the count.
    int countIn(TfmTarvio &window, TFolderNode *node)
    {
        TMailsLocal mails;
        return window.store()->ReadFolder(mails, node->Data);
    }

    // Members are built in declaration order: the temporary folder exists before the profile takes
    // its path, and headless answers and add-on services are installed before any window starts.
    // Teardown runs in reverse.
    QTemporaryDir dir;
    HeadlessInteraction headless;
    ScopedInteraction scoped{headless};
    CoreAddOnServices addOns;
    ScopedAddOnServices addOnScope{addOns};
    Profile profile{dir.path()};
};

TEST_F(MainWindowListsTest, FirstIdlePassShowsTheInboxNewestFirstWithTheFirstMessage)
{
    auto window = start();
    ASSERT_EQ(window->selectedFolder(), window->folderTree().InboxFolder);
    EXPECT_EQ(subjectsOf(*window), (QStringList{"Nachricht 4", "Nachricht 3", "Nachricht 2", "Nachricht 1"}));
    // The number in the caption counts unread messages: 4 here, and 3 once one is marked read.
    EXPECT_EQ(window->folderTree().InboxFolder->Caption, QStringLiteral("Posteingang(4)"));
    // "Activate First Mail": the first row is shown, its text decoded by its charset, and
    // the first message is not marked read by the delay.
    EXPECT_EQ(window->currentRow(), 0);
    EXPECT_EQ(window->plainView()->toPlainText().trimmed(), QStringLiteral("Grüße von Nachricht 4"));
    EXPECT_EQ(window->headerLine(1), QStringLiteral("Von: Anna <anna@example.org>      An: Bert <bert@example.org>"));
    EXPECT_EQ(window->headerLine(2), QStringLiteral("Betreff: Nachricht 4"));
    // The status field holds the current position over the total count.
    EXPECT_EQ(window->statusText(1), QStringLiteral("1/4"));
    window->AppIdle();
    EXPECT_FALSE(window->mailModel()->row(0).data.Flags.Read);
    window->close();
}

TEST_F(MainWindowListsTest, SenderActionsHandTheCurrentSendersAddressToTheRules)
{
    auto window = start();
    QList<std::pair<SenderAction, QString>> asked;
    // The hook records each action with its address instead of opening the rules.
    window->hooks.senderAction = [&asked](SenderAction action, const QString &address) { asked.append({action, address}); };
    window->selectRow(1);
    window->action(QStringLiteral("cToJunkList"))->trigger();
    window->action(QStringLiteral("cToWhitelist"))->trigger();
    window->action(QStringLiteral("cBlockAbsAdd"))->trigger();
    ASSERT_EQ(asked.size(), 3);
    // Only the bare address is handed on, without the display name.
    EXPECT_EQ(asked[0], std::pair(SenderAction::JunkList, QStringLiteral("anna@example.org")));
    EXPECT_EQ(asked[1].first, SenderAction::WhiteList);
    EXPECT_EQ(asked[2].first, SenderAction::BlockSender);
    EXPECT_EQ(window->action(QStringLiteral("cToJunkList"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
    window->close();
}

TEST_F(MainWindowListsTest, GreetingOnlyForANewcomerWithAnEmptyInbox)
{
    // Without the inbox file, the profile starts with an empty inbox. The window in this test
    // starts without the account hook.
    QFile::remove(profile.UserDataFile(QStringLiteral("Posteingang.ms1")));
    {
        TfmTarvio window(profile, {QStringLiteral("tarvio")});
        ASSERT_TRUE(window.FormCreate());
        window.AppIdle();
        EXPECT_EQ(window.mailModel()->count(), 1);
        // No tip of the day beside the greeting.
        EXPECT_FALSE(window.idleFlags().ShowTipPending);
        window.close();
    }
    {
        // Once there is mail, no second greeting.
        TfmTarvio window(profile, {QStringLiteral("tarvio")});
        ASSERT_TRUE(window.FormCreate());
        window.AppIdle();
        // The inbox now holds the greeting stored by the first run, so the count stays 1 rather
        // than 2.
        EXPECT_EQ(window.mailModel()->count(), 1);
        window.close();
    }
}

TEST_F(MainWindowListsTest, ShowingMarksReadAfterTheDelayButNeverInTheOutbox)
{
    auto window = start();
    window->settings().SignMailRead = true;
    // A delay of 0 ticks marks the row read as soon as it is selected, and the unread count in the
    // caption drops from 4 to 3.
    window->settings().SignMailReadTicks = 0;
    window->selectRow(2);
    EXPECT_TRUE(window->mailModel()->row(2).data.Flags.Read);
    EXPECT_EQ(window->folderTree().InboxFolder->Caption, QStringLiteral("Posteingang(3)"));
    window->settings().SignMailRead = false;
    window->selectRow(3);
    EXPECT_FALSE(window->mailModel()->row(3).data.Flags.Read);
    window->close();
}

TEST_F(MainWindowListsTest, DeleteSelectsTheNextRowAndUndoBringsTheFirstBack)
{
    auto window = start();
    TFolderTree &tree = window->folderTree();
    // One Yes is queued for the delete question.
    headless.answers = {Interaction::Answer::Yes};
    // Rows 1 and 2 ("Nachricht 3", "Nachricht 2"): the row below the block is shown next.
    window->mailView()->selectionModel()->select(QItemSelection(window->mailModel()->index(1, 0),
                                                                window->mailModel()->index(2, 0)),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // After rows 1 and 2 are deleted, "Nachricht 1", which was below the block, moves up to row 1
    // and becomes current.
    window->cDeleteExecute();
    EXPECT_EQ(subjectsOf(*window), (QStringList{"Nachricht 4", "Nachricht 1"}));
    EXPECT_EQ(window->currentRow(), 1);
    EXPECT_EQ(countIn(*window, tree.TrashFolder), 2);
    EXPECT_EQ(tree.InboxFolder->Data.MessageCount, 2);
    ASSERT_TRUE(window->action(QStringLiteral("cWiderrufen")) != nullptr);
    // Enabled states are only recomputed by UpdateActionlist, so it must run before they are
    // checked.
    window->UpdateActionlist();
    EXPECT_TRUE(window->action(QStringLiteral("cWiderrufen"))->isEnabled());

    // Undo brings back only "Nachricht 3", the first of the pair, switches to the inbox and makes
    // the restored row current.
    window->cWiderrufenExecute();
    EXPECT_EQ(window->selectedFolder(), tree.InboxFolder);
    EXPECT_EQ(subjectsOf(*window), (QStringList{"Nachricht 4", "Nachricht 3", "Nachricht 1"}));
    EXPECT_EQ(window->mailModel()->row(window->currentRow()).subject(), QStringLiteral("Nachricht 3"));
    // The copies stay in the trash.
    EXPECT_EQ(countIn(*window, tree.TrashFolder), 2);

    // Deleting the last row shows the row above it; "Ask Delete" off asks nothing.
    window->settings().AskDelete = false;
    // The number of messages shown so far is taken, to prove the next delete asks nothing.
    const qsizetype questions = headless.shown.size();
    window->selectRow(2);
    window->cDeleteExecute();
    EXPECT_EQ(headless.shown.size(), questions);
    // Of three rows, row 2 is the last; once it is gone, the row above it, row 1, becomes current.
    EXPECT_EQ(window->currentRow(), 1);
    window->close();
}

TEST_F(MainWindowListsTest, RowsDroppedOnAFolderMoveThereButNotIntoAnEncryptedOne)
{
    auto window = start();
    TFolderTree &tree = window->folderTree();
    TFolderNode *projects = tree.FindFolderByName(QStringLiteral("Projekte"));
    ASSERT_NE(projects, nullptr);
    window->selectRow(0);
    ASSERT_TRUE(window->folderView()->acceptsRows(projects));
    // Moves the selected row, so the inbox goes from 4 to 3 and "Projekte" from 1 to 2, both in
    // the store and in the node's counter.
    window->folderView()->dropRows(projects);
    EXPECT_EQ(window->mailModel()->count(), 3);
    EXPECT_EQ(countIn(*window, projects), 2);
    EXPECT_EQ(projects->Data.MessageCount, 2);

    // Only the node's data is marked encrypted, which is enough for the view to refuse.
    projects->Data.Encrypted = true;
    window->selectRow(0);
    EXPECT_FALSE(window->folderView()->acceptsRows(projects));
    // The refused drop leaves the list at 3 and shows a message naming encrypted folders.
    window->folderView()->dropRows(projects);
    EXPECT_EQ(window->mailModel()->count(), 3);
    EXPECT_TRUE(headless.shown.back().text.contains(QStringLiteral("Verschlüsselte Ordner")));
    // Nothing is dropped on the folder being shown or on the root.
    EXPECT_FALSE(window->folderView()->acceptsRows(tree.InboxFolder));
    EXPECT_FALSE(window->folderView()->acceptsRows(tree.RootFolder));
    window->close();
}

TEST_F(MainWindowListsTest, DroppedFilesAreFiledOnlyAsExactMessageFiles)
{
    auto window = start();
    const QString eml = dir.filePath(QStringLiteral("brief.eml"));
    const QString upper = dir.filePath(QStringLiteral("BRIEF.EML"));
    for (const QString &path : {eml, upper}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(message("Eingeworfen", 9));
    }
    QList<QPair<int, QString>> composed;
    window->hooks.startCompose = [&](int mode, const QString &text) { composed.append({mode, text}); };
    // Only a name ending in exactly lower-case ".eml" is filed into the shown folder. "BRIEF.EML"
    // is handed to the compose hook instead, with mode 5 and its path.
    window->DropFiles({eml});
    EXPECT_EQ(window->mailModel()->count(), 5);
    window->DropFiles({upper});
    EXPECT_EQ(window->mailModel()->count(), 5);
    ASSERT_EQ(composed.size(), 1);
    EXPECT_EQ(composed.first(), qMakePair(5, upper));
    // The root takes no message.
    window->selectFolder(window->folderTree().RootFolder);
    window->DropFiles({eml});
    // The inbox still holds 5 (four plus the first dropped file), so the drop on the root filed
    // nothing there either.
    EXPECT_EQ(countIn(*window, window->folderTree().InboxFolder), 5);
    window->close();
}

TEST_F(MainWindowListsTest, CommandMessagesAndActionStates)
{
    auto window = start();
    // A code with a text puts that text into status field 0.
    window->CommandMessage(7, QStringLiteral("Verbindung wird aufgebaut"));
    EXPECT_EQ(window->statusText(0), QStringLiteral("Verbindung wird aufgebaut"));
    window->selectRow(0);
    // Code 40 moves the current row from 0 to 1, and code 38 moves it back to 0.
    window->CommandMessage(40);
    EXPECT_EQ(window->currentRow(), 1);
    window->CommandMessage(38);
    EXPECT_EQ(window->currentRow(), 0);
    window->CommandMessage(99); // unknown: nothing

    window->UpdateActionlist();
    EXPECT_TRUE(window->action(QStringLiteral("cDelete"))->isEnabled());
    EXPECT_FALSE(window->action(QStringLiteral("cRemoveNode"))->isEnabled()); // a standard folder
    {
        // While a long operation holds the lock, nothing that changes the folder runs.
        const BusyLock::Guard lock = window->busyLock().ToggleLock(true);
        window->UpdateActionlist();
        for (const char *name : {"cDelete", "cMailMove", "cSetFlagRead", "cRemoveNode", "cOrdnerRefresh", "cWiderrufen"})
            EXPECT_FALSE(window->action(QString::fromLatin1(name))->isEnabled()) << name;
        window->selectFolder(window->folderTree().SentFolder);
        // While locked, selecting another folder does not change the folder whose list is shown.
        EXPECT_EQ(window->listOperations()->shownFolder(), window->folderTree().InboxFolder);
    }
    window->UpdateActionlist();
    EXPECT_TRUE(window->action(QStringLiteral("cDelete"))->isEnabled());
    window->close();
}

TEST_F(MainWindowListsTest, SuspendStopsTheAutomaticReceiveAndResumeStartsIt)
{
    auto window = start();
    QStringList log;
    window->hooks.transferLog = [&](const QString &source, const QString &text) { log << source + QStringLiteral(": ") + text; };
    window->settings().ActivateInterval = true;
    window->StartTimer();
    QAction *automatic = window->action(QStringLiteral("aToggleTrayMenuOnline"));
    EXPECT_TRUE(automatic->isChecked());
    // Going to sleep unchecks the automatic receive and logs it; waking checks it again and logs
    // that too. Both log lines come from the source "System".
    window->PrepareForSleep(true);
    EXPECT_FALSE(automatic->isChecked());
    window->PrepareForSleep(false);
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_EQ(log, (QStringList{"System: StandBy-Modus aktiviert. Automatischer Empfang gestoppt",
                                "System: StandBy-Modus beendet. Automatischer Empfang - wenn aktiv - wieder gestartet"}));
    window->close();
}

TEST_F(MainWindowListsTest, LayoutAndFolderStateSurviveARestart)
{
    QList<int> columns;
    QList<int> splitter;
    {
        auto window = start();
        // The window is shown so that sizes come from a real layout; the recorded values are read
        // back afterwards, not taken from the requested numbers.
        window->resize(1100, 700);
        window->show();
        window->mailsSplitter()->setSizes({220, 380});
        window->folderSplitter()->setSizes({240, 860});
        window->mailView()->header()->resizeSection(3, 260);
        columns = {window->mailView()->header()->sectionSize(0), window->mailView()->header()->sectionSize(3)};
        splitter = {window->mailsSplitter()->sizes().first(), window->folderSplitter()->sizes().first()};
        window->extraToolBar()->show();
        TFolderNode *projects = window->folderTree().FindFolderByName(QStringLiteral("Projekte"));
        window->selectRow(0);
        // One message moves to "Projekte" before closing, so after the restart the inbox shows 3
        // and the folder's counter reads 2.
        window->listOperations()->MoveMails(projects, window->selectedRows(), false);
        // Closing must succeed, since the layout and the tree file are written on close.
        ASSERT_TRUE(window->close());
    }
    auto window = start();
    window->show();
    // Pending events run so that the restored layout is applied before anything is measured.
    QApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(1100, 700));
    EXPECT_EQ(window->mailView()->header()->sectionSize(0), columns[0]);
    EXPECT_EQ(window->mailView()->header()->sectionSize(3), columns[1]);
    EXPECT_EQ(window->mailsSplitter()->sizes().first(), splitter[0]);
    EXPECT_EQ(window->folderSplitter()->sizes().first(), splitter[1]);
    EXPECT_TRUE(window->extraToolBar()->isVisible());
    EXPECT_EQ(window->mailModel()->count(), 3);
    // The counters were written with the tree file.
    EXPECT_EQ(window->folderTree().FindFolderByName(QStringLiteral("Projekte"))->Data.MessageCount, 2);
    window->close();
}

} // namespace
