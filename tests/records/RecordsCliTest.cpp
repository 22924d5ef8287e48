// tarvio-cli records: the built tool run as a script would run it.

#include "records/RecordFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include "support/RunCli.h"

#include <gtest/gtest.h>

using namespace tarvio::test;

namespace {

// Each test gets its own scratch directory, which is also passed to the tool as its home.
class RecordsCli : public ::testing::Test
{
protected:
    CliResult run(const QStringList &arguments, const QByteArray &input = {})
    {
        // Every call runs the records command with --home set to the scratch root; input is handed
        // to runCli along with the arguments.
        return runCli(QStringList{QStringLiteral("--home"), dir.root(), QStringLiteral("records")} + arguments, input);
    }

    QString passwordFile(const QString &password)
    {
        // Files are numbered pw-1, pw-2 and so on, so several passwords in one test get separate
        // files. The password is written as UTF-8 with a trailing newline.
        const QString path = dir.path(QStringLiteral("pw-") + QString::number(++m_passwords));
        writeFile(path, password.toUtf8() + '\n');
        return path;
    }

    ScratchDir dir;

private:
    int m_passwords = 0;
};

// Rows as the tool takes them: key first, then data, with no count column. They include empty
// data, an empty key, a key-only row and non-ASCII text.
const QByteArray kRows = R"([["k","x","","y"],["Müller","Straße €",""],["",""],["nur"]])";

} // namespace

TEST_F(RecordsCli, WriteThenDumpGivesTheRowsBack)
{
    const QJsonDocument expected = QJsonDocument::fromJson(kRows);
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered);
        const QString file = dir.path(enciphered ? QStringLiteral("b.rec") : QStringLiteral("a.rec"));
        QStringList options;
        if (enciphered)
            options << QStringLiteral("--password-file") << passwordFile(QStringLiteral("Schlüssel"));

        const CliResult written = run(QStringList{QStringLiteral("write"), file} + options, kRows);
        ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
        // "Straße" in UTF-8 appears in the file only when the file is written plain.
        EXPECT_EQ(readFile(file).contains("Stra\xc3\x9f" "e"), !enciphered);

        const CliResult dumped = run(QStringList{QStringLiteral("dump"), file} + options);
        ASSERT_EQ(dumped.exitCode, 0) << dumped.err.toStdString();
        // The output is compared as parsed JSON, so its formatting does not matter.
        EXPECT_EQ(QJsonDocument::fromJson(dumped.out), expected);
    }
    // The first row is the record layout's example: 27 bytes.
    EXPECT_EQ(readFile(dir.path(QStringLiteral("a.rec"))).left(4), QByteArray::fromHex("1b000000"));
}

TEST_F(RecordsCli, DumpLeavesOutDeletedRows)
{
    const QString file = dir.path(QStringLiteral("a.rec"));
    QByteArray bytes;
    ASSERT_TRUE(tarvio::appendRecords(bytes, {makeRow({"a", "1"})}));
    // A length of 8 (just the length and count fields) and a count of 0.
    bytes += QByteArray::fromHex("0800000000000000"); // a record of count 0
    ASSERT_TRUE(tarvio::appendRecords(bytes, {makeRow({"b"})}));
    writeFile(file, bytes);
    const CliResult dumped = run({QStringLiteral("dump"), file});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err.toStdString();
    // The dump prints key and data only, and the count-0 record is left out.
    EXPECT_EQ(QJsonDocument::fromJson(dumped.out), QJsonDocument::fromJson(R"([["a","1"],["b"]])"));
}

// A wrong password exits with 3, prints nothing on stdout and explains on stderr. Dumping without
// a password also fails, and neither run changes the file.
TEST_F(RecordsCli, WrongPasswordExitsWithThreeAndPrintsNothing)
{
    const QString file = dir.path(QStringLiteral("a.rec"));
    ASSERT_EQ(run({QStringLiteral("write"), file, QStringLiteral("--password-file"), passwordFile(QStringLiteral("richtig"))}, kRows).exitCode, 0);
    const QByteArray before = readFile(file);

    const CliResult wrong = run({QStringLiteral("dump"), file, QStringLiteral("--password-file"), passwordFile(QStringLiteral("falsch"))});
    EXPECT_EQ(wrong.exitCode, 3);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_FALSE(wrong.err.isEmpty());

    // Without a password the file is not a plain record file.
    const CliResult plain = run({QStringLiteral("dump"), file});
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_TRUE(plain.out.isEmpty());
    EXPECT_EQ(readFile(file), before);
}

TEST_F(RecordsCli, BadInputChangesNothing)
{
    const QString file = dir.path(QStringLiteral("a.rec"));
    ASSERT_EQ(run({QStringLiteral("write"), file}, kRows).exitCode, 0);
    const QByteArray before = readFile(file);

    // Cut-off JSON, an object instead of an array, a row without a key, a non-string column, and a
    // row that is not an array: each exits with 2 and leaves the earlier file as it was.
    for (const QByteArray &input : {QByteArray("[[\"k\""), QByteArray("{}"), QByteArray("[[]]"), QByteArray("[[\"k\", 1]]"), QByteArray("[\"k\"]")}) {
        SCOPED_TRACE(input.toStdString());
        const CliResult result = run({QStringLiteral("write"), file}, input);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_FALSE(result.err.isEmpty());
        EXPECT_EQ(readFile(file), before);
    }

    const CliResult missing = run({QStringLiteral("dump"), dir.path(QStringLiteral("fehlt.rec"))});
    // A missing file exits with 1, and the dump does not create it.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("fehlt.rec"))));

    // Usage errors exit with 2: no file, an unknown command, and --password-file without a value.
    EXPECT_EQ(run({QStringLiteral("dump")}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("lesen"), file}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("dump"), file, QStringLiteral("--password-file")}).exitCode, 2);
}

TEST_F(RecordsCli, HelpPrintsUsage)
{
    // Help is asked for at the top level and for each command, with --help and -h; each request
    // exits with 0 and prints usage on stdout.
    for (const QStringList &arguments : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("dump"), QStringLiteral("--help")},
                                         QStringList{QStringLiteral("write"), QStringLiteral("-h")}}) {
        const CliResult help = run(arguments);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.contains("records dump"));
    }
}
