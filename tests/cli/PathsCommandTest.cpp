// tarvio-cli as a script would use it.

#include "records/TdyRecords.h"

#include "support/RunCli.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit code and both output streams of one run, decoded from UTF-8.
struct Result
{
    int exitCode;
    QString out;
    QString err;
};

Result runCli(const QStringList &arguments)
{
    const tarvio::test::CliResult r = tarvio::test::runCli(arguments);
    return {r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

// The user file holds one record with a name field and a data folder field, saved before the CLI
// reads it.
TEST(CliPaths, FreshHomeAndUserSelection)
{
    QTemporaryDir home;
    {
        tarvio::TdyRecords users(home.filePath(QStringLiteral("benutzer.usr")));
        users.Append();
        users.AddField(QStringLiteral("Anna"));
        users.AddField(QStringLiteral("AnnasMails"));
        users.Post();
        ASSERT_TRUE(users.Save());
    }
    const QString dir = home.path() + u'/';

    // Without -u the CLI picks the main user, "Hauptbenutzer", with the data folder "Mails" under
    // the home directory.
    Result fresh = runCli({"--home", home.path(), "paths"});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    EXPECT_TRUE(fresh.out.contains(QStringLiteral("program-dir: ") + dir + u'\n'));
    EXPECT_TRUE(fresh.out.contains(QStringLiteral("user: Hauptbenutzer\n")));
    EXPECT_TRUE(fresh.out.contains(QStringLiteral("data-folder: Mails\n")));
    EXPECT_TRUE(fresh.out.contains(QStringLiteral("user-data-dir: ") + dir + QStringLiteral("Mails/\n")));

    // The user name given with -u is matched regardless of letter case, and that user's own data
    // folder is used.
    Result anna = runCli({"--home", home.path(), "-u", "anna", "paths"});
    EXPECT_EQ(anna.exitCode, 0);
    EXPECT_TRUE(anna.out.contains(QStringLiteral("user: Anna\n")));
    EXPECT_TRUE(anna.out.contains(QStringLiteral("user-data-dir: ") + dir + QStringLiteral("AnnasMails/\n")));

    // An unknown user ends with exit code 2, prints nothing on stdout and names the user on
    // stderr.
    Result unknown = runCli({"--home", home.path(), "-u", "Bert", "paths"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Bert")));

    // Help for a command succeeds; an unknown command or no command at all is a usage error with
    // code 2.
    EXPECT_EQ(runCli({"--home", home.path(), "paths", "--help"}).exitCode, 0);
    EXPECT_EQ(runCli({"--home", home.path(), "nosuch"}).exitCode, 2);
    EXPECT_EQ(runCli({"--home", home.path()}).exitCode, 2);
}

} // namespace
