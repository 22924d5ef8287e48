// tarvio-cli rules: the table of the fixture rule file and the decisions for the fixture
// messages in each phase, with the white list, the junk list and the filter switch.

#include "profile/Profile.h"
#include "support/RunCli.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Fixture directory holding the rule file, its JSON manifest and the messages folder of .eml files
// that the checks read.
const QString kFixtures = QStringLiteral(TARVIO_FIXTURES_DIR "/rules/");

// Turns the C string literals into a QStringList, read as UTF-8, to keep the argument lists short.
QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *word : list)
        out << QString::fromUtf8(word);
    return out;
}

// One profile for the whole suite: an account, the rules' folders, the fixture rule file and
// the two lists. Each test sets the filter switches it needs.
class RulesCli : public ::testing::Test
{
protected:
    // Runs once before the suite's tests. The account "ich" is what the --account check refers to.
    // The four folders let folder rules find their targets. The fixture rule file and both lists
    // are put where the profile reads them. The junk line carries a counter of 3, which
    // CheckWithTheJunkList later expects to find unchanged.
    static void SetUpTestSuite()
    {
        home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(home->isValid());
        ASSERT_EQ(run(words({"accounts", "add", "ich", "--address", "ich@home.example", "--pop3-host", "pop.home.example",
                             "--pop3-user", "ich", "--smtp-host", "smtp.home.example"}))
                      .exitCode,
                  0);
        for (const char *folder : {"Rechnungen", "Fremd", "Kunden", "Bestellungen"}) {
            // folder add prints the new folder's name on standard output, and it must equal the
            // requested name.
            const CliResult r = run(words({"folder", "add", "Datensicherung", folder}));
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            ASSERT_EQ(r.out.trimmed(), QByteArray(folder));
        }
        Profile profile(home->path());
        ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("Filter.da2"), profile.UserDataDir() + QStringLiteral("Filter.da2")));
        // Both lists are written with CRLF line ends, the form in which the CLI writes them (see
        // JunkAndWhiteAdd).
        writeFile(profile.ProgramDir + QStringLiteral("WhiteList.txt"), "Freund@Spam.example\r\n");
        writeFile(profile.ProgramDir + QStringLiteral("JunkList.txt"), "@junk.example=3 2024-12-01T08:00:00\r\n");
    }
    // Releasing the temporary directory removes the whole profile after the last test.
    static void TearDownTestSuite() { home.reset(); }

    // A failing ASSERT in this void helper returns only from the helper, not from the setup that
    // called it.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Every call uses the suite's profile. The two prepends run in reverse, so the final order is
    // "--home <dir>" followed by the given arguments.
    static CliResult run(QStringList arguments)
    {
        arguments.prepend(home->path());
        arguments.prepend(QStringLiteral("--home"));
        return runCli(arguments);
    }

    // The switches are stored in the shared profile and outlive each test, so every test that
    // checks decisions first sets all three.
    static void setSwitches(bool filter, bool junkList, bool junkDelete)
    {
        const auto set = [](const char *key, bool on) {
            const CliResult r = run({QStringLiteral("settings"), QStringLiteral("set"), QString::fromUtf8(key),
                                     on ? QStringLiteral("1") : QStringLiteral("0")});
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        };
        set("Filter", filter);
        set("Filter JunkList", junkList);
        set("Filter JunkList Delete", junkDelete);
    }

    // One expected decision: the message file, the phase name, an optional size in bytes for
    // --size, the rule number (or -1 when the JSON "rule" must be null), the action number and the
    // decision word.
    struct Check
    {
        const char *message;
        const char *phase;
        const char *size;  // --size, or none
        int rule;          // number, -1 for null
        int action;
        const char *decision;
    };
    // Runs "rules check" with --json for each row and compares the rule, action and decision
    // members. The "what" string names the row in every failure message.
    static void expectDecisions(const QList<Check> &checks)
    {
        for (const Check &c : checks) {
            QStringList arguments = {QStringLiteral("rules"), QStringLiteral("check"),
                                     kFixtures + QStringLiteral("messages/") + QString::fromUtf8(c.message),
                                     QStringLiteral("--phase"), QString::fromUtf8(c.phase), QStringLiteral("--json")};
            // Only the rows that test the size border pass --size.
            if (c.size)
                arguments << QStringLiteral("--size") << QString::fromUtf8(c.size);
            const CliResult r = run(arguments);
            const QString what = QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(c.message), QString::fromUtf8(c.phase),
                                                                QString::fromUtf8(c.size ? c.size : ""));
            ASSERT_EQ(r.exitCode, 0) << what.toStdString() << r.err.constData();
            // A reply that is not a JSON object gives an empty object, so the comparisons below
            // fail instead of reading garbage.
            const QJsonObject out = QJsonDocument::fromJson(r.out).object();
            if (c.rule < 0)
                EXPECT_TRUE(out.value(QStringLiteral("rule")).isNull()) << what.toStdString();
            else
                EXPECT_EQ(out.value(QStringLiteral("rule")).toInt(-1), c.rule) << what.toStdString();
            EXPECT_EQ(out.value(QStringLiteral("action")).toInt(-1), c.action) << what.toStdString();
            EXPECT_EQ(out.value(QStringLiteral("decision")).toString(), QString::fromUtf8(c.decision)) << what.toStdString();
        }
    }

    // Shared by all tests of the suite: created in SetUpTestSuite and released in
    // TearDownTestSuite.
    static std::unique_ptr<QTemporaryDir> home;
};

std::unique_ptr<QTemporaryDir> RulesCli::home;

// The JSON rows, without their description, must equal the manifest's "active" list, and --all
// must return as many rows as its "all" list. Rows 4 and 12 of the file cannot be read; they are
// reported on standard error, yet the command still exits with 0.
TEST_F(RulesCli, ListShowsTheEffectiveTable)
{
    setSwitches(true, false, false);
    QFile manifestFile(kFixtures + QStringLiteral("Filter.da2.json"));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();

    const CliResult r = run(words({"rules", "list", "--json"}));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The skipped rows are named on standard error.
    EXPECT_TRUE(r.err.contains("Regel 4 übersprungen")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("Regel 12 übersprungen")) << r.err.constData();
    const QJsonArray table = QJsonDocument::fromJson(r.out).array();
    const QJsonArray expected = manifest.value(QStringLiteral("active")).toArray();
    ASSERT_EQ(table.size(), expected.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        QJsonObject row = table[i].toObject();
        // take removes the description so that the remaining members can be compared as a whole;
        // the description must still be non-empty.
        EXPECT_FALSE(row.take(QStringLiteral("description")).toString().isEmpty());
        EXPECT_EQ(row, expected[i].toObject()) << i;
    }
    // Index 1 of the active table is the subject rule that moves mail into Rechnungen.
    EXPECT_EQ(table[1].toObject().value(QStringLiteral("description")).toString(),
              QStringLiteral("TEXT IN:Betreff INHALT:Rechnung AKTION:verschieben ORDNER:Rechnungen"));

    EXPECT_EQ(QJsonDocument::fromJson(run(words({"rules", "list", "--all", "--json"})).out).array().size(),
              manifest.value(QStringLiteral("all")).toArray().size());

    // With the junk list on the server its rules come first, numbered 0.
    setSwitches(true, true, true);
    // The text form prints "number - description" per line. Junk rules, numbered 0, come before
    // the file's rule 1.
    const QByteArray text = run(words({"rules", "list"})).out;
    EXPECT_TRUE(text.startsWith("0 - TEXT IN:Von INHALT:@junk.example AKTION:Junkliste auf Server löschen\n"
                                "1 - TEXT IN:Von INHALT:@spam.example AKTION:Auf Server löschen\n"))
        << text.constData();
    setSwitches(false, true, true);
    // With the filter off the table is empty, even though both junk switches are on.
    EXPECT_EQ(run(words({"rules", "list", "--json"})).out, QByteArray("[]\n"));
}

// Rule numbers are rows of the file. Action numbers follow ruleActionName: 0 copy, 1 move, 2 into
// "gel. Mails", 3 leave, 4 delete on the server. Action 5, which has no name, comes with every
// decision where nothing acts. gross.eml shows the border: 102400 bytes is exactly 100 × 1024 and
// is fetched, while one byte more triggers rule 5. For spam-freund.eml rule 1 still matches, but
// the white list turns delete into fetch.
TEST_F(RulesCli, CheckGivesTheDecisionsOfEachPhase)
{
    setSwitches(true, false, false);
    expectDecisions({
        // server: the white list keeps the friend's mail; size rules at the 100 KB border
        {"spam.eml", "server", nullptr, 1, 4, "delete"},
        {"spam-freund.eml", "server", nullptr, 1, 5, "fetch"},
        {"rechnung.eml", "server", nullptr, -1, 5, "fetch"},
        {"gross.eml", "server", "102400", -1, 5, "fetch"},
        {"gross.eml", "server", "102401", 5, 4, "delete"},
        {"rechnung.eml", "server", "102401", 6, 3, "leave"},
        {"ohne-absender.eml", "server", nullptr, 14, 3, "leave"},
        {"ohne-absender.eml", "server", "102401", 6, 3, "leave"},
        {"newsletter.eml", "server", nullptr, -1, 5, "fetch"},
        // client
        {"rechnung.eml", "client", nullptr, 2, 1, "move"},
        {"newsletter.eml", "client", nullptr, 7, 2, "trash"},
        {"fremd.eml", "client", nullptr, 8, 0, "copy"},
        {"bestellung.eml", "client", nullptr, 10, 1, "move"},
        {"spam.eml", "client", nullptr, -1, 5, "inbox"},
        {"junk.eml", "client", nullptr, -1, 5, "inbox"},
        // send: the first of two matching rules; only recipients and sender count
        {"an-kunde.eml", "send", nullptr, 9, 0, "copy"},
        {"an-projekt.eml", "send", nullptr, 16, 1, "move"},
        {"rechnung.eml", "send", nullptr, -1, 5, "sent"},
    });

    // The folder of a rule written by the Windows program is found by its file name.
    const CliResult r = run({QStringLiteral("rules"), QStringLiteral("check"), kFixtures + QStringLiteral("messages/rechnung.eml"),
                             QStringLiteral("--phase"), QStringLiteral("client"), QStringLiteral("--json")});
    const QJsonObject out = QJsonDocument::fromJson(r.out).object();
    // The stored folder path is a Windows path. folderMissing is false because its file name
    // "Rechnungen.ms1", stripped of the suffix, names the Rechnungen folder added in setup.
    EXPECT_EQ(out.value(QStringLiteral("folderPath")).toString(), QStringLiteral("C:\\Programme\\Tarvio\\Mails\\Rechnungen.ms1"));
    EXPECT_FALSE(out.value(QStringLiteral("folderMissing")).toBool());
    EXPECT_EQ(out.value(QStringLiteral("description")).toString(),
              QStringLiteral("TEXT IN:Betreff INHALT:Rechnung AKTION:verschieben ORDNER:Rechnungen"));

    // The text form.
    const CliResult text = run({QStringLiteral("rules"), QStringLiteral("check"), kFixtures + QStringLiteral("messages/spam-freund.eml"),
                                QStringLiteral("--phase"), QStringLiteral("server")});
    // The text form lists the matching rule, then the white list note, then the decision.
    EXPECT_EQ(text.out, QByteArray("Regel 1: TEXT IN:Von INHALT:@spam.example AKTION:Auf Server löschen\n"
                                   "Absender in der Whiteliste\nfetch\n"));
}

TEST_F(RulesCli, CheckWithTheJunkList)
{
    // Fetched and filed under "gelöschte Mails"; a junk domain in a Received line only does not count.
    setSwitches(true, true, false);
    expectDecisions({
        {"junk.eml", "client", nullptr, -1, 2, "trash"},
        {"junk-nur-received.eml", "client", nullptr, -1, 5, "inbox"},
        {"rechnung.eml", "client", nullptr, 2, 1, "move"},
        {"junk.eml", "server", nullptr, -1, 5, "fetch"},
    });
    // Deleted on the server, before every file rule.
    setSwitches(true, true, true);
    // With deletion on the server, the junk rule is rule 0 with action 6 and comes before file
    // rule 1. On the client the same message then goes to the inbox.
    expectDecisions({
        {"junk.eml", "server", nullptr, 0, 6, "delete"},
        {"junk.eml", "client", nullptr, -1, 5, "inbox"},
        {"junk-nur-received.eml", "server", nullptr, -1, 5, "fetch"},
        {"spam.eml", "server", nullptr, 1, 4, "delete"},
    });
    // A check writes nothing: the junk counter is unchanged.
    Profile profile(home->path());
    QFile junk(profile.ProgramDir + QStringLiteral("JunkList.txt"));
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    // The counter still reads 3 as written in setup, so "rules check" counted no hit and saved
    // nothing.
    EXPECT_EQ(junk.readAll(), QByteArray("@junk.example=3 2024-12-01T08:00:00\r\n"));
}

TEST_F(RulesCli, CheckWithFilterOff)
{
    // With the filter off nothing acts in any phase, not even the junk list whose own switches are
    // on.
    setSwitches(false, true, true);
    expectDecisions({
        {"spam.eml", "server", nullptr, -1, 5, "fetch"},
        {"junk.eml", "server", nullptr, -1, 5, "fetch"},
        {"junk.eml", "client", nullptr, -1, 5, "inbox"},
        {"rechnung.eml", "client", nullptr, -1, 5, "inbox"},
        {"an-kunde.eml", "send", nullptr, -1, 5, "sent"},
    });
}

// Exit code 2 marks a bad call: a missing or unknown phase, --phase without a value, an unknown
// account, a size that is not a number, a second message file, --phase on list, or an unknown or
// missing subcommand. A message file that does not exist gives 1, and a valid call naming the
// existing account gives 0.
TEST_F(RulesCli, CheckRefusesBadCalls)
{
    const QString spam = kFixtures + QStringLiteral("messages/spam.eml");
    struct Case
    {
        QStringList arguments;
        int exitCode;
    };
    const QList<Case> cases = {
        {{QStringLiteral("rules"), QStringLiteral("check"), spam}, 2},
        {{QStringLiteral("rules"), QStringLiteral("check"), spam, QStringLiteral("--phase"), QStringLiteral("abholen")}, 2},
        {{QStringLiteral("rules"), QStringLiteral("check"), spam, QStringLiteral("--phase")}, 2},
        {{QStringLiteral("rules"), QStringLiteral("check"), spam, QStringLiteral("--phase"), QStringLiteral("server"),
          QStringLiteral("--account"), QStringLiteral("niemand")}, 2},
        {{QStringLiteral("rules"), QStringLiteral("check"), spam, QStringLiteral("--phase"), QStringLiteral("server"),
          QStringLiteral("--size"), QStringLiteral("viel")}, 2},
        {{QStringLiteral("rules"), QStringLiteral("check"), spam, QStringLiteral("zwei"), QStringLiteral("--phase"),
          QStringLiteral("server")}, 2},
        {{QStringLiteral("rules"), QStringLiteral("check"), kFixtures + QStringLiteral("fehlt.eml"), QStringLiteral("--phase"),
          QStringLiteral("server")}, 1},
        {{QStringLiteral("rules"), QStringLiteral("list"), QStringLiteral("--phase"), QStringLiteral("server")}, 2},
        {{QStringLiteral("rules"), QStringLiteral("junk")}, 2},
        {{QStringLiteral("rules")}, 2},
        {{QStringLiteral("rules"), QStringLiteral("check"), spam, QStringLiteral("--phase"), QStringLiteral("server"),
          QStringLiteral("--account"), QStringLiteral("ich")}, 0},
    };
    for (const Case &c : cases) {
        const CliResult r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString() << " " << r.err.constData();
    }
}

// Uses its own empty profile, so both lists start absent and are written directly into the home
// directory, where read() looks for them.
TEST(RulesCliLists, JunkAndWhiteAdd)
{
    QTemporaryDir dir;
    const auto run = [&](QStringList arguments) {
        arguments.prepend(dir.path());
        arguments.prepend(QStringLiteral("--home"));
        return runCli(arguments);
    };
    const auto read = [&](const char *name) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        // A missing file reads as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Only the domain with its "@" is kept, in the given letter case, followed by a counter of 0
    // and a space.
    CliResult r = run(words({"rules", "junk", "add", "Max <Max@Werbung.example>"}));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_TRUE(read("JunkList.txt").startsWith("@Werbung.example=0 ")) << read("JunkList.txt").constData();
    // The same domain in other letter case is a duplicate. The exit code stays 0, a note on
    // standard error quotes the new spelling, and no line is added.
    r = run(words({"rules", "junk", "add", "b@werbung.EXAMPLE"}));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, QByteArray("Eintrag \"@werbung.EXAMPLE\" ist in der Liste schon vorhanden.\n"));
    // Text without "@" has no domain and gives exit code 2. The list keeps its single line.
    r = run(words({"rules", "junk", "add", "ohne-domain"}));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, QByteArray("Kann Domainnamen nicht auflösen\n"));
    EXPECT_EQ(read("JunkList.txt").count('\n'), 1);

    EXPECT_EQ(run(words({"rules", "white", "add", "zoe@x.example"})).exitCode, 0);
    EXPECT_EQ(run(words({"rules", "white", "add", "Anna <Anna@x.example>"})).exitCode, 0);
    EXPECT_EQ(run(words({"rules", "white", "add", "ANNA@X.EXAMPLE"})).exitCode, 0);
    // The white list file is written sorted, with CRLF line ends.
    EXPECT_EQ(read("WhiteList.txt"), QByteArray("Anna@x.example\r\nzoe@x.example\r\n"));
    // An empty address is refused with exit code 2.
    EXPECT_EQ(run(words({"rules", "white", "add", ""})).exitCode, 2);
}

} // namespace
