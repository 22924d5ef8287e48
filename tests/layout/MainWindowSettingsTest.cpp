// The main window reads the user's settings at start and writes them at close-down only
// when they were changed.

#include "mainwindow/TfmTarvio.h"
#include "platform/Interaction.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Members initialise in declaration order: the directory exists before the profile takes its path,
// and the headless interaction exists before it is scoped.
class MainWindowSettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    HeadlessInteraction headless;
    ScopedInteraction scoped{headless};
    Profile profile{dir.path()};

    QString optionsPath() { return profile.UserDataFile(QStringLiteral("options.ini")); }
    QByteArray optionsBytes()
    {
        QFile file(optionsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Sets the modification time a day back, so a rewrite during the test shows up as a new time
    // even when the bytes match. The time returned is the one the file system reports back.
    QDateTime ageOptions()
    {
        QFile file(optionsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        file.close();
        return QFileInfo(optionsPath()).lastModified();
    }
};

TEST_F(MainWindowSettingsTest, SettingsAreWrittenAtCloseDownOnlyWhenChanged)
{
    {
        TfmTarvio window(profile, {"tarvio"});
        ASSERT_TRUE(window.FormCreate());
        // The profile directory is new and empty, so 14 is the interval used when nothing is
        // stored.
        EXPECT_EQ(window.settings().Interval, 14);
        window.setGeometry(60, 80, 700, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(window.close());
    }
    IniFile first(optionsPath());
    EXPECT_TRUE(first.valueExists(QStringLiteral("Hauptbenutzer"), QStringLiteral("Place")));
    // The placement is written at close regardless, but the settings record is not, because
    // nothing marked it changed.
    EXPECT_FALSE(first.valueExists(QStringLiteral("Hauptbenutzer"), QStringLiteral("Interval"))) << "nothing was changed";

    // A run without changes leaves the file alone.
    const QByteArray before = optionsBytes();
    const QDateTime aged = ageOptions();
    {
        TfmTarvio window(profile, {"tarvio"});
        ASSERT_TRUE(window.FormCreate());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The second window takes the geometry stored by the first.
        EXPECT_EQ(window.geometry(), QRect(60, 80, 700, 500));
        EXPECT_TRUE(window.close());
    }
    EXPECT_EQ(optionsBytes().toStdString(), before.toStdString());
    // The bytes and the modification time must both be unchanged, since rewriting the same bytes
    // would still move the time.
    EXPECT_EQ(QFileInfo(optionsPath()).lastModified(), aged);

    // One change writes the whole record.
    {
        TfmTarvio window(profile, {"tarvio"});
        ASSERT_TRUE(window.FormCreate());
        window.settings().Interval = 30;
        // Close writes the record only when Changed is set, so the test sets it together with the
        // new interval.
        window.settings().Changed = true;
        EXPECT_TRUE(window.close());
    }
    IniFile written(optionsPath());
    EXPECT_EQ(written.readInt(QStringLiteral("Hauptbenutzer"), QStringLiteral("Interval"), 0), 30);
    EXPECT_TRUE(written.valueExists(QStringLiteral("Hauptbenutzer"), QStringLiteral("Show Only Mailname")));
    // Keys that were not touched, including one in the Backup section, are written as well, so the
    // whole record goes out.
    EXPECT_TRUE(written.valueExists(QStringLiteral("Backup"), QStringLiteral("BackUp Next Date")));

    TfmTarvio again(profile, {"tarvio"});
    ASSERT_TRUE(again.FormCreate());
    EXPECT_EQ(again.settings().Interval, 30);
    // Values freshly read from the file count as unchanged.
    EXPECT_FALSE(again.settings().Changed);
    again.close();
}

// The options dialog stores the settings and the window reads them again while a receive
// runs: the running transfer keeps its copy of the account's leave-on-server flag.
TEST_F(MainWindowSettingsTest, ReloadDuringAReceiveKeepsTheRunState)
{
    TfmTarvio window(profile, {"tarvio"});
    ASSERT_TRUE(window.FormCreate());
    window.runState().CurrentLeaveOnServer = true;
    window.runState().RuleRun = true;
    // The new interval is written straight into the store, the way the options dialog leaves it,
    // before the reload.
    ASSERT_TRUE(window.settingsStore()->WriteSetting(QStringLiteral("Interval"), 45));
    window.ReloadUserSettings();
    EXPECT_EQ(window.settings().Interval, 45);
    EXPECT_TRUE(window.runState().CurrentLeaveOnServer);
    EXPECT_TRUE(window.runState().RuleRun);
    window.close();
}

TEST_F(MainWindowSettingsTest, SettingsNeverReadAreNeverWritten)
{
    {
        TfmTarvio window(profile, {"tarvio"});
        // Account loading is made to fail, so FormCreate gives up before any settings are read.
        window.hooks.loadAccounts = [] { return false; };
        EXPECT_FALSE(window.FormCreate());
        window.settings().Changed = true;
        window.close();
    }
    // Although Changed was set, close must not create an options file from settings that were
    // never loaded.
    EXPECT_FALSE(QFile::exists(profile.UserDataPath() + QStringLiteral("options.ini")));
}

} // namespace
