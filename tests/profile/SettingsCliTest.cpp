// tarvio-cli settings as a script would use it.

#include "platform/IniFile.h"
#include "records/TdyRecords.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include "support/RunCli.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit code and both output streams of one command-line run, with the output decoded from UTF-8.
struct Result
{
    int exitCode;
    QString out;
    QString err;
};

class SettingsCliTest : public ::testing::Test
{
protected:
    QTemporaryDir home;

    // Each call gets "--home" with this test's temporary directory, so every run works on the same
    // isolated profile and never on the real one.
    Result run(const QStringList &arguments)
    {
        const tarvio::test::CliResult r = tarvio::test::runCli(QStringList{"--home", home.path()} + arguments);
        return {r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
    }

    QStringList filesInHome() const
    {
        QStringList files;
        // Lists every entry, including hidden ones and those in subdirectories, so any file a
        // command creates shows up.
        QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // The settings file is expected in the default data folder, Mails, under the home directory.
    QString optionsPath() const { return home.filePath(QStringLiteral("Mails/options.ini")); }
};

TEST_F(SettingsCliTest, DumpOfAFreshProfileShowsTheDefaultsAndWritesNothing)
{
    // Taken before the run so the default next backup date can be bounded from both sides.
    const QDateTime started = QDateTime::currentDateTime();
    const Result dump = run({"settings", "dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    // Dumping a fresh profile must leave the home directory empty.
    EXPECT_TRUE(filesInHome().isEmpty()) << filesInHome().join(u' ').toStdString();

    const QStringList lines = dump.out.split(u'\n', Qt::SkipEmptyParts);
    // One line per stored key in a fixed order; keys outside the user's own section carry a
    // "[Section]" prefix.
    ASSERT_EQ(lines.size(), 96) << "every stored key once";
    EXPECT_EQ(lines.first(), QStringLiteral("Strip Sign=1"));
    EXPECT_EQ(lines.last(), QStringLiteral("[Spell] Speller Language Index=0"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Interval=14")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Note Color=-2147483643")));
    // Default paths are derived from the home directory given on the command line.
    EXPECT_TRUE(lines.contains(QStringLiteral("SoundFile=") + home.path() + QStringLiteral("/sound/erinner.wav")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[Backup] BackUp Dir=") + home.path() + QStringLiteral("/Mails/Tarvio Backup")));

    const QString datePrefix = QStringLiteral("[Backup] BackUp Next Date=");
    const auto dateLine = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(datePrefix); });
    ASSERT_NE(dateLine, lines.end());
    const QDateTime next = QDateTime::fromString(dateLine->mid(datePrefix.size()), Qt::ISODate);
    ASSERT_TRUE(next.isValid()) << dateLine->toStdString();
    // The default next backup date is 28 days after the run. The lower bound allows one second
    // because the ISO text drops milliseconds; the upper bound uses the time after the run.
    EXPECT_GE(next, started.addDays(28).addSecs(-1));
    EXPECT_LE(next, QDateTime::currentDateTime().addDays(28));

    // Help exits with 0, and the help for dump lists the key names.
    EXPECT_EQ(run({"settings", "--help"}).exitCode, 0);
    EXPECT_TRUE(run({"settings", "dump", "--help"}).out.contains(QStringLiteral("[Backup] BackUp Next Date")));
}

// The steps run in order against one profile, so later gets see earlier sets. Key names ignore
// case, and a key may take a "[Section]" prefix that must match its real section. Values are
// checked before anything is written: an interval below 1, non-numeric text, a line break or a
// blank in a host name are rejected. A date given as "dd.MM.yyyy hh:mm" is read back in ISO form,
// and blanks around a text are kept.
TEST_F(SettingsCliTest, GetAndSetKeyByKey)
{
    struct Step
    {
        QStringList arguments;
        int exitCode;
        const char *out; // expected standard output, nullptr: not checked
    } steps[] = {
        {{"settings", "get", "Interval"}, 0, "14\n"},
        {{"settings", "get", "Nosuch Key"}, 2, ""},
        {{"settings", "set", "interval", "30"}, 0, ""},
        {{"settings", "get", "Interval"}, 0, "30\n"},
        {{"settings", "set", "Interval", "0"}, 2, ""},                       // below 1 minute
        {{"settings", "set", "Interval", "viel"}, 2, ""},
        {{"settings", "set", "Contact Group", "a\nInterval=1"}, 2, ""},      // line break
        {{"settings", "set", "Localname Helo", "mein rechner"}, 2, ""},
        {{"settings", "set", "Nosuch Key", "1"}, 2, ""},
        {{"settings", "set", "[News] Backup Ask", "0"}, 2, ""},              // wrong section
        {{"settings", "set", "[Backup] Backup Ask", "0"}, 0, ""},
        {{"settings", "set", "BackUp Next Date", "31.12.2030 08:15"}, 0, ""},
        {{"settings", "get", "[backup] backup next date"}, 0, "2030-12-31T08:15:00\n"},
        {{"settings", "set", "Contact Group", " Büro "}, 0, ""},
        {{"settings", "get", "Contact Group"}, 0, " Büro \n"},
        {{"settings", "get", "Interval"}, 0, "30\n"},
        {{"settings", "get"}, 2, ""},
        {{"settings", "set", "Interval"}, 2, ""},
        {{"settings", "frobnicate"}, 2, ""},
        {{"-u", "Bert", "settings", "get", "Interval"}, 2, ""},
    };
    for (const Step &step : steps) {
        const Result result = run(step.arguments);
        const std::string call = step.arguments.join(u' ').toStdString();
        EXPECT_EQ(result.exitCode, step.exitCode) << call << "\n" << result.err.toStdString();
        if (step.out) {
            EXPECT_EQ(result.out, QString::fromUtf8(step.out)) << call;
        }
        // Every usage or value error exits with 2 and must explain itself on standard error.
        if (step.exitCode == 2) {
            EXPECT_FALSE(result.err.isEmpty()) << call;
        }
    }

    tarvio::IniFile options(optionsPath());
    // Only the accepted sets reach the file: Interval and Contact Group land in the user's section
    // and Backup Ask in Backup; defaults and rejected values are never written.
    EXPECT_EQ(options.readInt(QStringLiteral("Hauptbenutzer"), QStringLiteral("Interval"), 0), 30);
    EXPECT_FALSE(options.readBool(QStringLiteral("Backup"), QStringLiteral("Backup Ask"), true));
    EXPECT_FALSE(options.valueExists(QStringLiteral("News"), QStringLiteral("Backup Ask")));
    EXPECT_FALSE(options.valueExists(QStringLiteral("Hauptbenutzer"), QStringLiteral("Localname Helo")));
    EXPECT_EQ(options.keys(QStringLiteral("Hauptbenutzer")).size(), 2) << "only what was set";

    const Result dump = run({"settings", "dump"});
    EXPECT_TRUE(dump.out.contains(QStringLiteral("\nInterval=30\n")));
    EXPECT_TRUE(dump.out.contains(QStringLiteral("\n[Backup] Backup Ask=0\n")));
}

TEST_F(SettingsCliTest, UnreadableFileIsAFailureNotTheDefaults)
{
    // A directory stands where options.ini should be, so the file cannot be read.
    ASSERT_TRUE(QDir().mkpath(optionsPath())); // a directory where the file should be
    for (const QStringList &arguments : {QStringList{"settings", "dump"}, QStringList{"settings", "get", "Interval"},
                                         QStringList{"settings", "set", "Interval", "20"}}) {
        const Result result = run(arguments);
        // Each command fails with exit code 1 instead of falling back to defaults, prints nothing
        // on standard output and names the file on standard error; the directory is left
        // untouched.
        EXPECT_EQ(result.exitCode, 1) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.contains(QStringLiteral("options.ini")));
    }
    EXPECT_TRUE(QFileInfo(optionsPath()).isDir());
}

TEST_F(SettingsCliTest, EachUserHasHisOwnSection)
{
    {
        // Anna is registered with the same data folder as the default user, so both share one
        // options.ini.
        tarvio::TdyRecords users(home.filePath(QStringLiteral("benutzer.usr")));
        users.Append();
        users.AddField(QStringLiteral("Anna"));
        users.AddField(QStringLiteral("Mails"));
        users.Post();
        ASSERT_TRUE(users.Save());
    }
    // The user given with -u is matched regardless of case, but the section written uses the
    // stored spelling "Anna".
    ASSERT_EQ(run({"-u", "anna", "settings", "set", "Interval", "5"}).exitCode, 0);
    EXPECT_EQ(run({"-u", "Anna", "settings", "get", "Interval"}).out, QStringLiteral("5\n"));
    EXPECT_EQ(run({"settings", "get", "Interval"}).out, QStringLiteral("14\n")) << "same data folder, other section";
    tarvio::IniFile options(optionsPath());
    EXPECT_EQ(options.readInt(QStringLiteral("Anna"), QStringLiteral("Interval"), 0), 5);
}

} // namespace
