/*
 * Covers the start-up and close-down logic. GetStartUser chooses the user from the arguments,
 * tarvio.INI and benutzer.usr, and may call a chooser callback. CheckBuildInfo drops the tool bar
 * layout files when the stored build differs from the running one. CloseDownSequence runs named
 * steps and reports the failed ones. Each start case rebuilds the installation files before
 * building a fresh Profile, so no state carries over between cases.
 */
#include "ProfileFixture.h"

#include "profile/StartUp.h"

#include <QFile>
#include <stdexcept>

using namespace tarvio;

using StartUpTest = ProfileFixture;

// Which user a start runs with: arguments × "Select Standarduser" × the last user ×
// the users in benutzer.usr.
TEST_F(StartUpTest, StartUserTable)
{
    // From the table: -u and -U pick a stored user regardless of case and take that user's folder,
    // but "/u" is not a switch. An -u with no name or an unknown name is ignored unless Select
    // Standarduser asks for the chooser. A stored last user other than the default also shows the
    // chooser. -neustart in either prefix form or case skips it, and -u wins over Select
    // Standarduser.
    struct Case
    {
        const char *what;
        QStringList arguments;
        bool selectStandarduser;
        QString lastUser;
        QList<std::pair<QString, QString>> users;
        StartUserSource source;
        QString user;
        QString folder;
        bool chooserShown;
    } cases[] = {
        {"fresh install", {"tarvio"}, false, "", {}, StartUserSource::LastUser, "Hauptbenutzer", "Mails", false},
        {"-u picks a stored user ignoring case", {"tarvio", "-u", "anna"}, false, "", {{"Hauptbenutzer", "Mails"}, {"Anna", "AnnaDaten"}},
         StartUserSource::Switch, "Anna", "AnnaDaten", false},
        {"-U works like -u", {"tarvio", "-U", "ANNA"}, false, "", {{"Anna", "A"}}, StartUserSource::Switch, "Anna", "A", false},
        {"/u is not a user selection", {"tarvio", "/u", "Anna"}, false, "", {{"Anna", "A"}}, StartUserSource::LastUser, "Hauptbenutzer", "Mails", false},
        {"-u as last argument", {"tarvio", "-u"}, false, "", {{"Anna", "A"}}, StartUserSource::LastUser, "Hauptbenutzer", "Mails", false},
        {"unknown user after -u", {"tarvio", "-u", "Bert"}, false, "", {{"Anna", "A"}}, StartUserSource::LastUser, "Hauptbenutzer", "Mails", false},
        {"unknown -u falls to the chooser", {"tarvio", "-u", "Bert"}, true, "", {{"Anna", "A"}}, StartUserSource::Chooser, "Hauptbenutzer", "Mails", true},
        {"Select Standarduser shows the chooser", {"tarvio"}, true, "", {}, StartUserSource::Chooser, "Hauptbenutzer", "Mails", true},
        {"another last user shows the chooser", {"tarvio"}, false, "Anna", {{"Anna", "A"}}, StartUserSource::Chooser, "Anna", "A", true},
        {"-neustart skips the chooser", {"tarvio", "-neustart"}, true, "Anna", {{"Anna", "A"}}, StartUserSource::LastUser, "Anna", "A", false},
        {"/NEUSTART skips the chooser", {"tarvio", "/NEUSTART"}, false, "Anna", {{"Anna", "A"}}, StartUserSource::LastUser, "Anna", "A", false},
        {"-u wins over Select Standarduser", {"tarvio", "-u", "Anna"}, true, "", {{"Anna", "A"}}, StartUserSource::Switch, "Anna", "A", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed so that a case without users or without a last user really starts
        // without them.
        QFile::remove(programDir() + QStringLiteral("tarvio.INI"));
        QFile::remove(programDir() + QStringLiteral("benutzer.usr"));
        if (!c.users.isEmpty())
            writeUsers(c.users);
        {
            // The braces end the IniFile before the Profile is built, so everything written here
            // belongs to the installation the start reads.
            IniFile ini = installationIni();
            ini.writeBool(QStringLiteral("Client"), QStringLiteral("Select Standarduser"), c.selectStandarduser);
            if (!c.lastUser.isEmpty()) {
                ini.writeString(QStringLiteral("Benutzer"), QStringLiteral("Name"), c.lastUser);
                // The case's expected folder doubles as the stored folder of the last user.
                ini.writeString(QStringLiteral("Benutzer"), QStringLiteral("Ordner"), c.folder);
            }
        }
        Profile profile(programDir());
        bool chooserShown = false;
        const StartUserSource source = GetStartUser(profile, c.arguments, [&] { chooserShown = true; });
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(chooserShown, c.chooserShown);
        EXPECT_EQ(profile.CurrentUserName, c.user);
        EXPECT_EQ(profile.DataFolderName, c.folder);
        // Only a user picked with -u is written back as the default of the next start.
        if (c.source == StartUserSource::Switch) {
            EXPECT_EQ(installationIni().readString(QStringLiteral("Benutzer"), QStringLiteral("Name")), c.user)
                << "the selected user is the default of the next start";
        }
    }
}

TEST_F(StartUpTest, ChooserChoiceIsReadBack)
{
    writeUsers({{"Hauptbenutzer", "Mails"}, {"Anna", "A"}});
    Profile profile(programDir());
    profile.SelectStandarduser = true;
    profile.WriteInstallationIni();
    // The chooser writes its choice to tarvio.INI through another Profile, and the start must pick
    // the choice up after the callback returns.
    const auto source = GetStartUser(profile, {"tarvio"}, [&] {
        Profile other(programDir()); // the chooser writes tarvio.INI
        other.ReadInstallationIni();
        other.SelectUser(QStringLiteral("Anna"), QStringLiteral("A"));
    });
    EXPECT_EQ(source, StartUserSource::Chooser);
    EXPECT_EQ(profile.CurrentUserName, QStringLiteral("Anna"));
    EXPECT_EQ(profile.DataFolderName, QStringLiteral("A"));
}

TEST_F(StartUpTest, NewVersionDropsToolBarLayoutsOnce)
{
    Profile profile(programDir());
    for (const char *name : {"options.ini", "main.am", "send.am", "ansicht.am"}) {
        QFile f(profile.UserDataFile(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x=1\n");
    }
    IniFile options(profile.UserDataFile(QStringLiteral("options.ini")));
    options.writeString(profile.CurrentUserName, QStringLiteral("Build Info"), QStringLiteral("1.0.0.0"));
    EXPECT_TRUE(CheckBuildInfo(profile, options, QStringLiteral("2.0.0.0")));
    EXPECT_TRUE(QFile::exists(profile.UserDataFile(QStringLiteral("options.ini"))));
    for (const char *name : {"main.am", "send.am", "ansicht.am"})
        EXPECT_FALSE(QFile::exists(profile.UserDataFile(QString::fromLatin1(name)))) << name;
    EXPECT_EQ(IniFile(options.path()).readString(profile.CurrentUserName, QStringLiteral("Build Info")), QStringLiteral("2.0.0.0"));

    QFile f(profile.UserDataFile(QStringLiteral("main.am")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Once the build matches, nothing is dropped: the new main.am survives and the call reports
    // false.
    EXPECT_FALSE(CheckBuildInfo(profile, options, QStringLiteral("2.0.0.0")));
    EXPECT_TRUE(QFile::exists(profile.UserDataFile(QStringLiteral("main.am"))));
}

TEST(CloseDownSequence, AFailingStepDoesNotStopTheLaterOnes)
{
    CloseDownSequence sequence;
    QStringList ran;
    // The return after the throw is never reached; it gives the lambda a bool return type. A
    // thrown std::exception, a thrown int and a false return all count as failures. Every step
    // still runs in order, and run returns the names of the failed steps.
    sequence.add(QStringLiteral("backup"), [&] { ran << "backup"; throw std::runtime_error("disk full"); return true; });
    sequence.add(QStringLiteral("settings"), [&] { ran << "settings"; return true; });
    sequence.add(QStringLiteral("logs"), [&] { ran << "logs"; return false; });
    sequence.add(QStringLiteral("tree"), [&] { ran << "tree"; throw 42; return true; });
    sequence.add(QStringLiteral("placement"), [&] { ran << "placement"; return true; });
    EXPECT_EQ(sequence.run(), (QStringList{"backup", "logs", "tree"}));
    EXPECT_EQ(ran, (QStringList{"backup", "settings", "logs", "tree", "placement"}));
}
