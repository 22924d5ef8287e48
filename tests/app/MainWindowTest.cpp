/*
 * Drives the main window through start-up, close-down, leftover send files, refused closes and
 * hand-overs, each test in a fresh profile under a temporary directory. The fixture installs a
 * headless interaction for its whole lifetime, so every message the window shows is recorded in
 * headless.shown and every question takes its reply from headless.answers. Tests swap behaviour in
 * through the window's hooks lambdas, which stand in for account loading, outbox storage, editors,
 * detached starts and composing. Each test calls FormCreate before anything else and closes the
 * window at its end.
 */
#include "addon/AddOnServices.h"
#include "mainwindow/TfmTarvio.h"
#include "platform/Interaction.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the directory exists before the profile reads its
    // path, and the headless interaction exists before the scope that installs it.
    QTemporaryDir dir;
    HeadlessInteraction headless;
    ScopedInteraction scoped{headless};
    Profile profile{dir.path()};

    QString dataFile(const QString &name) { return profile.UserDataFile(name); }
    // Writes a minimal message (one header, blank line, one body line) so the path exists with
    // content; a failing ASSERT here leaves only this helper, not the test.
    void touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: a@b\r\n\r\nx\r\n");
    }
};

TEST_F(MainWindowTest, StartsAndClosesDownForTheUser)
{
    {
        // The inner scope destroys the window before the files written at close-down are checked.
        TfmTarvio window(profile, {"tarvio"});
        ASSERT_TRUE(window.FormCreate());
        EXPECT_EQ(window.windowTitle(), QStringLiteral(" Tarvio Benutzer: Hauptbenutzer"));
        EXPECT_TRUE(window.MailAgent().startsWith(QStringLiteral("Tarvio ")));
        window.resize(640, 480);
        EXPECT_TRUE(window.close());
    }
    EXPECT_TRUE(QFile::exists(profile.InstallationIniPath()));
    IniFile options(dataFile(QStringLiteral("options.ini")));
    // The user's section in options.ini must hold the window placement and build info after a
    // close.
    EXPECT_FALSE(options.readString(QStringLiteral("Hauptbenutzer"), QStringLiteral("Place")).isEmpty());
    EXPECT_FALSE(options.readString(QStringLiteral("Hauptbenutzer"), QStringLiteral("Build Info")).isEmpty());

    // The placement comes back at the next start.
    TfmTarvio again(profile, {"tarvio"});
    ASSERT_TRUE(again.FormCreate());
    // 640x480 was set before the first close, so a matching size proves the saved placement was
    // read back.
    EXPECT_EQ(again.size(), QSize(640, 480));
    again.close();
}

TEST_F(MainWindowTest, WrongAccountsPasswordEndsWithoutSaving)
{
    TfmTarvio window(profile, {"tarvio"});
    // A failing account load stands in for a wrong password: FormCreate must fail, switch off
    // saving and show the error dialog.
    window.hooks.loadAccounts = [] { return false; };
    EXPECT_FALSE(window.FormCreate());
    EXPECT_TRUE(profile.NoSave);
    ASSERT_FALSE(headless.shown.isEmpty());
    EXPECT_EQ(headless.shown.back().text, QStringLiteral("Das Passwort ist falsch. Programmende."));
    EXPECT_EQ(headless.shown.back().title, QStringLiteral("Fehler"));
}

TEST_F(MainWindowTest, LeftOverSendFileIsOffered)
{
    TfmTarvio window(profile, {"tarvio"});
    ASSERT_TRUE(window.FormCreate());
    const QString send = dataFile(QStringLiteral("Konto.send"));
    bool stored = false;
    // The lambda reads stored by reference, so each case below changes what the outbox store
    // reports without replacing the hook.
    window.hooks.restoreSendFileToOutbox = [&](const QString &) { return stored; };

    // Traces: No deletes the file without storing it; Yes with a failed store keeps it; Yes with a
    // successful store deletes it.
    struct Case
    {
        Interaction::Answer answer;
        bool storeSucceeds;
        bool fileRemains;
    } cases[] = {
        {Interaction::Answer::No, false, false},
        {Interaction::Answer::Yes, false, true}, // never deleted before it is in the outbox
        {Interaction::Answer::Yes, true, false},
    };
    for (const Case &c : cases) {
        touch(send);
        stored = c.storeSucceeds;
        // One queued answer per run, since each run asks once.
        headless.answers = {c.answer};
        window.IsThereRestoreSendFile();
        EXPECT_EQ(QFile::exists(send), c.fileRemains);
    }
    EXPECT_TRUE(headless.shown.back().text.startsWith(QStringLiteral("Eine Nachricht wurde beim letzten Start nicht versendet.")));

    // What the send run settles itself (its message is already sent or still waits in the
    // outbox) is never offered; only what it hands back is.
    const qsizetype asked = headless.shown.size();
    touch(send);
    // The settle hook returning an empty list means nothing is handed back, so no question may be
    // shown and the count stays equal.
    window.hooks.settleSendFiles = [] { return QStringList(); };
    window.IsThereRestoreSendFile();
    EXPECT_EQ(headless.shown.size(), asked);
    // Handing the file back makes the window ask once; the No answer then deletes it.
    window.hooks.settleSendFiles = [&] { return QStringList{send}; };
    headless.answers = {Interaction::Answer::No};
    window.IsThereRestoreSendFile();
    EXPECT_EQ(headless.shown.size(), asked + 1);
    EXPECT_FALSE(QFile::exists(send));
    window.close();
}

TEST_F(MainWindowTest, CloseDownAbortsTheTransferBeforeSavingTheTree)
{
    TfmTarvio window(profile, {"tarvio"});
    ASSERT_TRUE(window.FormCreate());
    // The close-down steps are compared by their position in the sequence's list of names.
    const QStringList order = window.BuildCloseDownSequence().names();
    EXPECT_LT(order.indexOf(QStringLiteral("ProcessAbortBeforeClose")), order.indexOf(QStringLiteral("SaveOrdnerBeforeClose")));
    EXPECT_LT(order.indexOf(QStringLiteral("ProcessAbortBeforeClose")), order.indexOf(QStringLiteral("CompressFilesBeforeClose")));
    EXPECT_LT(order.indexOf(QStringLiteral("RunAutoBackupIfDue")), order.indexOf(QStringLiteral("WriteInstallationIni")));
    window.close();
    EXPECT_TRUE(window.AbortRequested);
}

TEST_F(MainWindowTest, OpenEditorKeepsTheProgramRunningAndStopsTheUserSwitch)
{
    TfmTarvio window(profile, {"tarvio", "-u", "Anna"});
    ASSERT_TRUE(window.FormCreate());
    int asked = 0;
    // Counts calls and answers false, as if an editor refused to close, which must make close
    // fail.
    window.hooks.closeOpenEditors = [&] { ++asked; return false; };
    bool started = false;
    // Records any attempt to start a new process; a user switch would need one.
    window.hooks.startDetached = [&](const QString &, const QStringList &) { return started = true; };
    EXPECT_FALSE(window.close());
    window.cUserChangeExecute(); // a single user: nothing happens
    // One call only: from the refused close, none from the user switch.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(started);
    // Clearing the hook lets the final close run without the refusing editor.
    window.hooks.closeOpenEditors = {};
    window.close();
}

TEST_F(MainWindowTest, NoCloseWhileTheInformationWindowRuns)
{
    TfmTarvio window(profile, {"tarvio"});
    ASSERT_TRUE(window.FormCreate());
    window.show();
    {
        // While this scope lives, close is refused and the window stays visible; after it ends,
        // close succeeds.
        InfoWindowScope info;
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_TRUE(window.close());
}

TEST_F(MainWindowTest, HandOverActsOnlyOnMailto)
{
    TfmTarvio window(profile, {"tarvio"});
    ASSERT_TRUE(window.FormCreate());
    QStringList composed;
    window.hooks.startComposeFromMailto = [&](const QString &m) { composed << m; };
    // Of a mailto link, an empty string and a file URL, only the mailto link may reach composing.
    window.HandOver(QStringLiteral("mailto:anna@example.org"));
    window.HandOver(QString());
    window.HandOver(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(composed, QStringList{QStringLiteral("mailto:anna@example.org")});
    window.close();
}

} // namespace
