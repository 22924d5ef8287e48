// tarvio-cli receive: its output, JSON keys and exit codes, and what survives when the
// program is killed in the middle of a run.

#include "receive/ReceiveTestSupport.h"
#include "support/RunCli.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>


using namespace tarvio;
using namespace tarvio::test;

namespace {

class ReceiveCli : public ::testing::Test
{
protected:
    // Loads the description of the test mail servers; an ASSERT here stops the test before any
    // step needs them.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(servers.load(&error)) << error.toStdString();
    }

    // Both prepends put their value at the front, so "--home" ends up first: {"receive"} becomes
    // {"--home", <home path>, "receive"}, pointing each run at this test's own temporary
    // directory.
    QStringList withHome(QStringList arguments) const
    {
        arguments.prepend(home.path());
        arguments.prepend(QStringLiteral("--home"));
        return arguments;
    }
    // Every CLI run of the fixture goes through withHome, so successive runs share the account and
    // mail files in home.
    CliResult run(const QStringList &arguments) { return runCli(withHome(arguments)); }

    // Writes text to a file in home and returns its path; EXPECT rather than ASSERT because
    // googletest's ASSERT only works in functions returning void.
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = home.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // An account "web" for a test user over STLS, its password stored.
    void addAccount(const QString &user)
    {
        // The counts below, such as fetched 2 after two deliveries, assume the mailbox as
        // clearMailbox leaves it.
        clearMailbox(servers, user);
        // The password reaches the CLI through a file, followed by a newline; the SMTP settings
        // are filled in as the command takes them and play no part in receiving.
        const CliResult r = run({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("web"),
                                 QStringLiteral("--address"), user + QStringLiteral("@example.org"),
                                 QStringLiteral("--pop3-host"), servers.tlsHost, QStringLiteral("--pop3-port"),
                                 QString::number(servers.ports(QStringLiteral("pop3")).port),
                                 QStringLiteral("--pop3-security"), QStringLiteral("starttls"),
                                 QStringLiteral("--pop3-user"), user, QStringLiteral("--pop3-password-file"),
                                 file(QStringLiteral("pw"), servers.user(user).password.toUtf8() + "\n"),
                                 QStringLiteral("--smtp-host"), servers.tlsHost, QStringLiteral("--smtp-port"),
                                 QStringLiteral("25"), QStringLiteral("--smtp-security"), QStringLiteral("none")});
        // An ASSERT inside a void helper returns only from the helper; the failure is still
        // recorded against the test.
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    }

    void deliver(const QString &user, const QByteArray &message)
    {
        QString error;
        ASSERT_TRUE(servers.deliver(user, message, &error)) << error.toStdString();
    }

    // The inbox file under home that the tests read back to count stored messages.
    QString inboxPath() const { return home.path() + QStringLiteral("/Mails/Posteingang.ms1"); }

    MailServers servers;
    QTemporaryDir home;
};

QByteArray numbered(int i, int bodyLines)
{
    QByteArray m = "From: a@example.org\r\nSubject: Nummer " + QByteArray::number(i) + "\r\nMessage-Id: <k"
                   + QByteArray::number(i) + "@example.org>\r\n\r\n";
    for (int line = 0; line < bodyLines; ++line)
        m += (line % 9 == 0 ? "." : "") + QByteArray("Zeile ") + QByteArray::number(line) + " der Nachricht "
             + QByteArray::number(i) + " ....................................................\r\n";
    return m;
}

} // namespace

TEST_F(ReceiveCli, JsonHasTheKeysOfEachAccountAndTheExitCodeTellsFailures)
{
    addAccount(QStringLiteral("recv10"));
    deliver(QStringLiteral("recv10"), numbered(1, 3));
    deliver(QStringLiteral("recv10"), numbered(2, 3));

    CliResult r = run({QStringLiteral("receive"), QStringLiteral("web"), QStringLiteral("--ca-file"), servers.caFile,
                       QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The JSON output is an array with one object per account received.
    QJsonArray array = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(array.size(), 1) << r.out.constData();
    QJsonObject account = array[0].toObject();
    QStringList keys = account.keys();
    keys.sort();
    // Sorted before comparing, so the check depends only on which keys appear, not on their order.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("account"), QStringLiteral("deletedOnServer"), QStringLiteral("errors"),
                                 QStringLiteral("fetched"), QStringLiteral("filed"), QStringLiteral("leftOnServer")}));
    EXPECT_EQ(account.value(u"account").toString(), QStringLiteral("web"));
    EXPECT_EQ(account.value(u"fetched").toInt(), 2);
    EXPECT_EQ(account.value(u"deletedOnServer").toInt(), 2);
    EXPECT_EQ(account.value(u"leftOnServer").toInt(), 0);
    // filed maps each folder name to how many messages went there; both messages went to the
    // inbox.
    EXPECT_EQ(account.value(u"filed").toObject(), (QJsonObject{{QStringLiteral("Posteingang"), 2}}));
    EXPECT_TRUE(account.value(u"errors").toArray().isEmpty());
    EXPECT_EQ(recordTexts(inboxPath()).size(), 2);

    // Headers only: the headers are listed, nothing is stored or deleted.
    deliver(QStringLiteral("recv10"), numbered(3, 8));
    // array.at(0) below is taken as web's entry, so web has to be among the accounts picked when
    // no name is given.
    r = run({QStringLiteral("receive"), QStringLiteral("--headers-only"), QStringLiteral("--ca-file"), servers.caFile,
             QStringLiteral("--json")}); // without a name: the accounts with automatic receive
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    account = QJsonDocument::fromJson(r.out).array().at(0).toObject();
    // Only message 3 is new; it is counted as fetched yet left on the server, and the inbox still
    // holds the 2 from the run before.
    EXPECT_EQ(account.value(u"fetched").toInt(), 1);
    EXPECT_EQ(account.value(u"deletedOnServer").toInt(), 0);
    EXPECT_EQ(account.value(u"leftOnServer").toInt(), 1);
    // A headers-only run adds a headers array, one entry per listed message.
    const QJsonArray headers = account.value(u"headers").toArray();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0].toObject().value(u"subject").toString(), QStringLiteral("Nummer 3"));
    // numbered(3, 8) has 8 body lines, so 5 here is the limit set for listing, not the message's
    // length.
    EXPECT_EQ(headers[0].toObject().value(u"bodyLines").toInt(), 5) << "the setting \"Body Lines\"";
    EXPECT_EQ(recordTexts(inboxPath()).size(), 2);

    // The text form.
    r = run({QStringLiteral("receive"), QStringLiteral("web"), QStringLiteral("--ca-file"), servers.caFile});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString text = QString::fromUtf8(r.out);
    // The text form names the account, then the fetched count indented by two spaces and each
    // folder's count by four.
    EXPECT_TRUE(text.startsWith(QStringLiteral("web\n  abgeholt: 1\n    Posteingang: 1\n"))) << r.out.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("auf dem Server gelöscht: 1")));

    // A wrong password: the account failed, exit code 1, the reason in "errors".
    deliver(QStringLiteral("recv10"), numbered(4, 1));
    // The wrong password comes from --password-file, not from the stored account.
    r = run({QStringLiteral("receive"), QStringLiteral("web"), QStringLiteral("--ca-file"), servers.caFile,
             QStringLiteral("--password-file"), file(QStringLiteral("wrong"), "falsch\n"), QStringLiteral("--json")});
    // Exit code 1 marks a failed account, while the JSON is still written.
    EXPECT_EQ(r.exitCode, 1);
    account = QJsonDocument::fromJson(r.out).array().at(0).toObject();
    EXPECT_EQ(account.value(u"fetched").toInt(), 0);
    EXPECT_FALSE(account.value(u"errors").toArray().isEmpty());

    // Wrong calls.
    EXPECT_EQ(run({QStringLiteral("receive"), QStringLiteral("fremd")}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("receive"), QStringLiteral("--ca-file")}).exitCode, 2);
    // --help counts as success.
    EXPECT_EQ(run({QStringLiteral("receive"), QStringLiteral("--help")}).exitCode, 0);
}

// Killed at random moments of a run over many messages, the program loses nothing and
// stores nothing twice: every message is in the inbox exactly once or still on the server.
TEST_F(ReceiveCli, KilledAtRandomMomentsNoMessageIsLostOrStoredTwice)
{
    const QString user = QStringLiteral("recv9");
    addAccount(user);
    // 300 messages with bodies of 20 + i % 50 lines, so 20 to 69 lines each.
    constexpr int kMessages = 300;
    QSet<QByteArray> all;
    for (int i = 1; i <= kMessages; ++i) {
        deliver(user, numbered(i, 20 + i % 50));
        all.insert("<k" + QByteArray::number(i) + "@example.org>");
    }
    // A stored message of 45 lines, near the mean body length of 44.5, serves as the unit for how
    // far the inbox must grow before a kill.
    const QByteArray sample = storedMessageForm(numbered(1, 45));

    // Checks after each run: no Message-Id twice in the inbox and every id stored or still on the
    // server (both at once is allowed, as a stored message may not yet be deleted); with final
    // set, all are stored and the server is empty.
    auto check = [&](bool final) {
        QList<QByteArray> stored;
        for (const QByteArray &text : recordTexts(inboxPath()))
            stored << messageIdOf(text);
        const QSet<QByteArray> storedSet(stored.begin(), stored.end());
        // Duplicates collapse in the set, so a set smaller than the list means a message stored
        // twice.
        EXPECT_EQ(storedSet.size(), stored.size()) << "a message was stored twice";
        QSet<QByteArray> onServer;
        for (const QByteArray &m : mailboxMessages(servers, user))
            onServer.insert(messageIdOf(m));
        for (const QByteArray &id : all)
            ASSERT_TRUE(storedSet.contains(id) || onServer.contains(id)) << "lost: " << id.constData();
        if (final) {
            EXPECT_EQ(storedSet, all);
            EXPECT_TRUE(onServer.isEmpty());
        }
    };

    // Seeded from the global generator, so each test run kills at other moments; round and grow go
    // into the trace to show which moment failed.
    QRandomGenerator random(QRandomGenerator::global()->generate());
    const QStringList arguments = withHome({QStringLiteral("receive"), QStringLiteral("web"), QStringLiteral("--ca-file"),
                                            servers.caFile, QStringLiteral("--json")});
    int kills = 0;
    // At most 6 rounds, stopping after 4 kills; a round in which runCliKilledWhenGrown reports no
    // kill is not counted, so the expectation below needs 4 kills within the 6 rounds.
    for (int round = 0; round < 6 && kills < 4; ++round) {
        // The moment: before anything is stored (the logins and headers), or once the inbox
        // has grown by a random number of messages.
        const qint64 grow = round == 0 ? 0 : qint64(random.bounded(1, 60)) * sample.size();
        // bounded(1, 60) yields 1 to 59, so from round 1 on the inbox must grow by 1 to 59 sample
        // sizes, e.g. 12 × sample.size() bytes, before the kill; round 0 waits for no growth.
        if (runCliKilledWhenGrown(arguments, inboxPath(), grow))
            ++kills;
        // Set after the run, so the trace covers only this round's check.
        SCOPED_TRACE(QStringLiteral("round %1, grow %2").arg(round).arg(grow).toStdString());
        check(false);
    }
    EXPECT_EQ(kills, 4);

    // Finally a run that is not killed settles everything.
    const CliResult r = runCli(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData() << r.out.constData();
    check(true);
    // The journal file web.stored is gone once everything is settled.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/Mails/web.stored")));
    // The last killed run had stored messages it could not delete any more: this run
    // deleted them without storing them again.
    EXPECT_TRUE(readFile(home.path() + QStringLiteral("/Mails/Protokoll.log")).contains("bereits gespeichert"));
}
