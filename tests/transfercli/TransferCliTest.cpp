// tarvio-cli pop3-check and send-file: a newcomer checks a mailbox and sends a message from
// the command line, in the clear and over TLS, against real servers on loopback.

#include "servers/MailServers.h"
#include "support/RunCli.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

using namespace tarvio::test;

namespace {

// Loads the settings of the loopback mail servers and gives each test its own temporary home
// directory, which every tarvio-cli run receives through --home.
class TransferCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // If the servers cannot be loaded, the test stops with the loader's error text.
        ASSERT_TRUE(servers.load(&error)) << error.toStdString();
    }

    CliResult run(QStringList arguments)
    {
        // The two prepends go in reverse order, so the command line starts with "--home <path>".
        arguments.prepend(home.path());
        arguments.prepend(QStringLiteral("--home"));
        return runCli(arguments);
    }

    // Writes text into the home directory and returns its path; used for password files and
    // message files. An open failure is only flagged, and the path is still returned.
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = home.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // An account "web" for a test user, its password stored in the accounts file.
    void addAccount(const QString &user, const QString &endpoint, const QString &pop3Security, bool implicitPop3,
                    const QString &smtpSecurity, bool smtpAuth)
    {
        // The POP3 port is the server's TLS port when implicitPop3 is set, otherwise its plain
        // port; SMTP always uses the plain port of the named endpoint, here "smtp" or
        // "smtp_auth_required".
        const TestUser u = servers.user(user);
        const ServerPorts pop3 = servers.ports(QStringLiteral("pop3"));
        const ServerPorts smtp = servers.ports(endpoint);
        QStringList arguments = {QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("web"),
                                 QStringLiteral("--address"), user + QStringLiteral("@example.org"),
                                 QStringLiteral("--pop3-host"), servers.tlsHost, QStringLiteral("--pop3-port"),
                                 QString::number(implicitPop3 ? pop3.tlsPort : pop3.port), QStringLiteral("--pop3-security"),
                                 pop3Security, QStringLiteral("--pop3-user"), u.name, QStringLiteral("--pop3-password-file"),
                                 file(QStringLiteral("pw"), u.password.toUtf8() + "\n"), QStringLiteral("--smtp-host"),
                                 servers.tlsHost, QStringLiteral("--smtp-port"), QString::number(smtp.port),
                                 QStringLiteral("--smtp-security"), smtpSecurity};
        // The login flag is optional; SendFileReportsARefusal leaves it off to provoke a refusal.
        if (smtpAuth)
            arguments << QStringLiteral("--smtp-auth");
        const CliResult r = run(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // The command-level log is wanted too.
        ASSERT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("Protocol CmdResults"),
                       QStringLiteral("1")})
                      .exitCode,
                  0);
    }

    // Reads a log from the Mails folder of the home directory; a missing log gives empty bytes, so
    // the contains checks fail instead of the test stopping.
    QByteArray log(const QString &name)
    {
        QFile f(home.path() + QStringLiteral("/Mails/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    MailServers servers;
    QTemporaryDir home;
};

} // namespace

TEST_F(TransferCli, Pop3CheckCountsTheMailboxInTheClearAndOverTls)
{
    // The message ends with a line holding a single dot and a line starting with two dots, so the
    // count and size pass through the POP3 dot handling. It is 74 bytes long.
    const QByteArray message = "From: a@example.org\r\nTo: cli1@example.org\r\nSubject: eins\r\n\r\nText\r\n.\r\n..x\r\n";
    // Delivered twice, so the mailbox holds two messages.
    ASSERT_TRUE(servers.deliver(QStringLiteral("cli1"), message));
    ASSERT_TRUE(servers.deliver(QStringLiteral("cli1"), message));

    struct Case
    {
        const char *name;
        const char *security;
        bool implicit;
    };
    // STLS connects to the plain port and upgrades with starttls; POP3S connects to the TLS port
    // with TLS from the start.
    for (const Case &c : {Case{"STLS", "starttls", false}, Case{"POP3S", "tls", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        // The swap hands the fixture a new, empty home directory, so each case starts without
        // accounts or logs. The previous directory moves into `fresh` and is deleted at the end of
        // the iteration.
        home.swap(fresh);
        addAccount(QStringLiteral("cli1"), QStringLiteral("smtp"), QString::fromLatin1(c.security), c.implicit,
                   QStringLiteral("starttls"), true);
        const CliResult r = run({QStringLiteral("pop3-check"), QStringLiteral("web"), QStringLiteral("--ca-file"), servers.caFile});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // Output is expected as exactly two lines, "count N" and "size N".
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QByteArray("count 2"));
        EXPECT_TRUE(lines[1].startsWith("size ")) << lines[1].constData();
        // The size after "size " must exceed 2 × 74 − 10 = 138; the 10 bytes leave room for a
        // server that counts slightly differently.
        EXPECT_GT(lines[1].mid(5).toLongLong(), 2 * message.size() - 10);
        // The logs were written the way the program writes them, without the password.
        const QByteArray server = log(QStringLiteral("Server.log"));
        EXPECT_TRUE(server.contains("POP3>")) << server.constData();
        // The login line is logged with the password masked, and the real password appears nowhere
        // in the log.
        EXPECT_TRUE(server.contains("PASS XXX"));
        EXPECT_FALSE(server.contains(servers.user(QStringLiteral("cli1")).password.toUtf8()));
        EXPECT_TRUE(log(QStringLiteral("Protokoll.log")).contains("Start Empfang"));
    }
}

TEST_F(TransferCli, Pop3CheckFailuresAreExplained)
{
    // An account with implicit TLS for POP3 is checked for three failures in turn.
    addAccount(QStringLiteral("cli1"), QStringLiteral("smtp"), QStringLiteral("tls"), true, QStringLiteral("starttls"), true);
    // Without the test CA the server's certificate is not trusted.
    CliResult r = run({QStringLiteral("pop3-check"), QStringLiteral("web")});
    // Exit code 1 marks a failure at the server; 2, further down, marks an account that does not
    // exist.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("Zertifikat"))) << r.err.constData();
    // A wrong password.
    r = run({QStringLiteral("pop3-check"), QStringLiteral("web"), QStringLiteral("--ca-file"), servers.caFile,
             QStringLiteral("--password-file"), file(QStringLiteral("wrong"), "falsch\n")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_TRUE(r.out.isEmpty());
    // An unknown account.
    r = run({QStringLiteral("pop3-check"), QStringLiteral("fremd")});
    EXPECT_EQ(r.exitCode, 2);
}

TEST_F(TransferCli, SendFileDeliversTheMessageWithItsEnvelope)
{
    addAccount(QStringLiteral("cli2"), QStringLiteral("smtp"), QStringLiteral("tls"), true, QStringLiteral("starttls"), true);
    // A random tag makes the recipients unique among everything the server has received, so the
    // loop below finds this run's message.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const QString to = QStringLiteral("to-%1@example.net").arg(tag);
    const QString bcc = QStringLiteral("bcc-%1@example.net").arg(tag);
    // The file has a line of two dots; the check at the end expects it to arrive as a line of one
    // dot.
    const QString message = file(QStringLiteral("message.eml"),
                                 "From: Anna <cli2@example.org>\r\nSubject: Bericht\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n\r\nZeile eins\r\n..\r\nZeile drei\r\n");
    const CliResult r = run({QStringLiteral("send-file"), QStringLiteral("web"), message, QStringLiteral("--to"), to,
                             QStringLiteral("--bcc"), bcc, QStringLiteral("--ca-file"), servers.caFile});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    // If several received messages match, the last one wins.
    const ReceivedMessage *got = nullptr;
    const QList<ReceivedMessage> received = servers.received();
    for (const ReceivedMessage &m : received) {
        if (m.rcptTos.contains(to))
            got = &m;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->mailFrom, QStringLiteral("cli2@example.org"));
    // The envelope lists --to first, then --bcc.
    EXPECT_EQ(got->rcptTos, (QStringList{to, bcc}));
    EXPECT_TRUE(got->tls);
    EXPECT_EQ(got->authUser, QStringLiteral("cli2"));
    // The Bcc address exists only in the envelope, never in the transmitted content.
    EXPECT_FALSE(got->content.contains(bcc.toUtf8())) << "Bcc never in the data";
    EXPECT_TRUE(got->content.contains("Subject: Bericht"));
    EXPECT_TRUE(got->content.contains("\r\n.\r\nZeile drei")) << got->content.constData();
}

TEST_F(TransferCli, SendFileReportsARefusal)
{
    // The server wants a login the account does not give.
    addAccount(QStringLiteral("cli2"), QStringLiteral("smtp_auth_required"), QStringLiteral("tls"), true,
               QStringLiteral("starttls"), false);
    const QString message = file(QStringLiteral("m.eml"), "Subject: x\r\n\r\ny\r\n");
    const CliResult r = run({QStringLiteral("send-file"), QStringLiteral("web"), message, QStringLiteral("--to"),
                             QStringLiteral("x@example.net"), QStringLiteral("--ca-file"), servers.caFile});
    EXPECT_EQ(r.exitCode, 1);
    // The server's 530 reply, its authentication-required code, is passed through to stderr.
    EXPECT_TRUE(r.err.contains("530")) << r.err.constData();
    // Without a recipient the command fails with exit code 2, like the unknown account in the POP3
    // test.
    EXPECT_EQ(run({QStringLiteral("send-file"), QStringLiteral("web"), message}).exitCode, 2) << "no recipient";
}
