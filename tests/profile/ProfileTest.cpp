/*
 * Exercises Profile, which holds the current user, the data folder name and the installation
 * options stored in tarvio.INI in the program directory, and derives the user data directory and
 * file paths from them. Each test gets an empty program directory from ProfileFixture, so the
 * defaults come from the code alone. Writes are checked by reading back through a second Profile
 * built on the same directory. The last test checks the version string and the mail agent text
 * built from it.
 */
#include "ProfileFixture.h"

#include "profile/Version.h"

#include <QFile>
#include <QFileInfo>

using namespace tarvio;

using ProfileTest = ProfileFixture;

TEST_F(ProfileTest, DefaultsWhenNoInstallationFileExists)
{
    Profile profile(programDir());
    profile.ReadInstallationIni();
    EXPECT_EQ(profile.CurrentUserName, QStringLiteral("Hauptbenutzer"));
    EXPECT_EQ(profile.DataFolderName, QStringLiteral("Mails"));
    EXPECT_EQ(profile.UserBaseDir, programDir());
    EXPECT_EQ(profile.ProcessPriority, 0);
    EXPECT_TRUE(profile.DefaultClient);
    EXPECT_FALSE(profile.NoClientQuestion);
    EXPECT_FALSE(profile.SelectStandarduser);
    EXPECT_TRUE(profile.ShowSplash);
    EXPECT_EQ(profile.UpdateTicks, 50);
    // The data directory is the base directory plus the data folder name plus a slash, and file
    // names are appended to it.
    EXPECT_EQ(profile.UserDataDir(), programDir() + QStringLiteral("Mails/"));
    EXPECT_EQ(profile.UserDataFile(QStringLiteral("options.ini")), programDir() + QStringLiteral("Mails/options.ini"));
    // Reading the installation file must not create it when it is missing.
    EXPECT_FALSE(QFile::exists(profile.InstallationIniPath())) << "reading writes nothing";
}

TEST_F(ProfileTest, InstallationFileRoundTripAndBaseDirOnlyWhenDifferent)
{
    Profile profile(programDir());
    profile.CurrentUserName = QStringLiteral("Jörg");
    profile.DataFolderName = QStringLiteral("Joerg");
    profile.SelectStandarduser = true;
    profile.ShowSplash = false;
    profile.UpdateTicks = 3;
    ASSERT_TRUE(profile.WriteInstallationIni());
    // While the base directory equals the program directory, the "Benutzer Dateien" section is not
    // written at all.
    EXPECT_FALSE(installationIni().sectionExists(QStringLiteral("Benutzer Dateien"))) << "same as the program directory";

    QTemporaryDir elsewhere;
    profile.UserBaseDir = elsewhere.path() + u'/';
    ASSERT_TRUE(profile.WriteInstallationIni());

    Profile again(programDir());
    again.ReadInstallationIni();
    EXPECT_EQ(again.CurrentUserName, QStringLiteral("Jörg"));
    EXPECT_EQ(again.DataFolderName, QStringLiteral("Joerg"));
    EXPECT_TRUE(again.SelectStandarduser);
    EXPECT_FALSE(again.ShowSplash);
    EXPECT_EQ(again.UpdateTicks, 3);
    // A base directory outside the program directory is stored and read back, and the data
    // directory is built under it.
    EXPECT_EQ(again.UserBaseDir, elsewhere.path() + u'/');
    EXPECT_EQ(again.UserDataDir(), elsewhere.path() + QStringLiteral("/Joerg/"));

    // Deleting matches the user name regardless of case (JÖRG against Jörg); afterwards the lookup
    // falls back to the program directory.
    EXPECT_TRUE(again.DeleteUserBaseDir(QStringLiteral("JÖRG")));
    EXPECT_EQ(again.ReadUserBaseDir(QStringLiteral("Jörg")), programDir());
}

TEST_F(ProfileTest, DataFolderNameCannotLeaveTheBaseDirectory)
{
    Profile profile(programDir());
    // A relative path that climbs upward must still resolve to a directory under the base
    // directory.
    profile.DataFolderName = QStringLiteral("../../outside");
    const QString data = profile.UserDataDir();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_TRUE(data.startsWith(programDir())) << data.toStdString();
}

TEST_F(ProfileTest, UserDataDirFailureIsReported)
{
    QFile blocker(programDir() + QStringLiteral("Mails"));
    // A plain file named Mails stands where the data directory should be created, so the directory
    // cannot be made.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the directory should be
    blocker.close();
    Profile profile(programDir());
    QString reported;
    profile.onUserDataDirFailure = [&](const QString &message) { reported = message; };
    // On failure the data directory is empty, the callback receives a message, and UserDataFile
    // returns the bare file name.
    EXPECT_EQ(profile.UserDataDir(), QString());
    EXPECT_TRUE(reported.startsWith(QStringLiteral("Kann Verzeichnis der Mails nicht finden.")));
    EXPECT_EQ(profile.UserDataFile(QStringLiteral("x.ini")), QStringLiteral("x.ini"));
}

TEST_F(ProfileTest, ResetLayoutFiles)
{
    Profile profile(programDir());
    const QStringList all{"options.ini", "main.am", "send.am", "ansicht.am"};
    // withOptions decides whether options.ini goes; keepWindows keeps send.am and ansicht.am;
    // main.am is removed in every case.
    struct Case
    {
        bool withOptions, keepWindows;
        QStringList remaining;
    } cases[] = {
        {false, false, {"options.ini"}},
        {true, false, {}},
        {false, true, {"options.ini", "send.am", "ansicht.am"}},
        {true, true, {"send.am", "ansicht.am"}},
    };
    for (const Case &c : cases) {
        // Every round recreates all four files, because the previous reset deleted some of them.
        for (const QString &name : all) {
            QFile f(profile.UserDataFile(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        profile.ResetLayoutFiles(c.withOptions, c.keepWindows);
        QStringList remaining;
        for (const QString &name : all) {
            if (QFile::exists(profile.UserDataFile(name)))
                remaining << name;
        }
        EXPECT_EQ(remaining, c.remaining) << c.withOptions << c.keepWindows;
    }
}

TEST(Version, MailAgentString)
{
    const QString version = ProgramVersionString();
    // The version has four dot-separated parts.
    EXPECT_EQ(version.count(u'.'), 3);
    // The mail agent text starts with "Tarvio ", the version, "(7)" and two blanks.
    EXPECT_TRUE(MailAgentString().startsWith(QStringLiteral("Tarvio ") + version + QStringLiteral("(7)  ")));
}
