// tarvio-cli compose --send and send-outbox against aiosmtpd of the "mailservers" fixture,
// and an outbox run killed at random moments: afterwards every message is in "Postausgang"
// or in "gesendete Mails" exactly once, and what is filed as sent reached the server.

#include "servers/MailServers.h"
#include "support/RunCli.h"
#include "support/TestFiles.h"

#include "platform/Interaction.h"
#include "profile/Profile.h"
#include "send/SendPipeline.h"
#include "store/FolderOperations.h"
#include "store/MailStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Drives the command-line tool against a temporary home. The account and compose helpers go
// through the CLI, while subjects and settle open the same profile through the library to inspect
// or tidy what a CLI process left on disk.
class SendCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(servers.load(&error)) << error.toStdString();
        // The servers keep messages from earlier runs, and receivedWith searches all of them, so
        // each test's subjects carry this random eight-character tag.
        tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    }

    // The two prepends run in reverse order so the list starts "--home <path>" followed by the
    // caller's arguments.
    CliResult run(QStringList arguments)
    {
        arguments.prepend(home.path());
        arguments.prepend(QStringLiteral("--home"));
        return runCli(arguments);
    }
    // Builds the same argument list without running it, for helpers that start the process
    // themselves.
    QStringList withHome(const QStringList &arguments) const
    {
        return QStringList{QStringLiteral("--home"), home.path()} + arguments;
    }

    // Inputs go into scratch, kept apart from home so they never show up in the profile. A fatal
    // failure inside writeFile is counted as a non-fatal failure here, and the path is returned
    // either way.
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = scratch.filePath(name);
        EXPECT_NO_FATAL_FAILURE(writeFile(path, text));
        return path;
    }

    // An account on aiosmtpd "smtp" (STARTTLS, AUTH LOGIN); password: the stored one.
    void addAccount(const QString &name, const QString &user, const QString &password)
    {
        // The password reaches the CLI through a file with a trailing newline, not as an argument.
        // POP3 and SMTP both use the TLS host.
        const CliResult r = run({QStringLiteral("accounts"), QStringLiteral("add"), name, QStringLiteral("--address"),
                                 user + QStringLiteral("@example.org"), QStringLiteral("--pop3-host"), servers.tlsHost,
                                 QStringLiteral("--pop3-user"), user, QStringLiteral("--pop3-password-file"),
                                 file(name + QStringLiteral(".pw"), password.toUtf8() + "\n"),
                                 QStringLiteral("--smtp-host"), servers.tlsHost, QStringLiteral("--smtp-port"),
                                 QString::number(servers.ports(QStringLiteral("smtp")).port),
                                 QStringLiteral("--smtp-security"), QStringLiteral("starttls"),
                                 QStringLiteral("--smtp-auth")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // Each call rewrites the same body.txt. The body holds a multi-byte UTF-8 character, so
    // encoding through the outbox is exercised.
    void toOutbox(const QString &account, const QString &subject)
    {
        const CliResult r = run({QStringLiteral("compose"), QStringLiteral("--from"), account, QStringLiteral("--to"),
                                 QStringLiteral("bert@example.org"), QStringLiteral("--subject"), subject,
                                 QStringLiteral("--body-file"), file(QStringLiteral("body.txt"), "Text mit 5 \xE2\x82\xAC\n"),
                                 QStringLiteral("--save"), QStringLiteral("outbox")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // Counts every message the server holds whose raw content contains the subject's UTF-8 bytes,
    // earlier runs included.
    int receivedWith(const QString &subject)
    {
        int n = 0;
        for (const ReceivedMessage &m : servers.received())
            n += m.content.contains(subject.toUtf8()) ? 1 : 0;
        return n;
    }

    // The subjects of a folder's present messages, through the library (after the same
    // settling a start does).
    QMap<QString, int> subjects(const QString &folder)
    {
        Profile profile(home.path());
        MailStore store(profile.UserDataDir());
        store.AskEveryTime = false;
        TFolderTree tree;
        ReadOrdner0997(tree, store);
        TFolderNode *node = folder == QLatin1String("Postausgang") ? tree.OutboxFolder : tree.SentFolder;
        QMap<QString, int> out;
        TMailsLocal mails;
        if (!QFileInfo::exists(store.FolderFilePath(node->Data)))
            return out;
        store.ReadFolder(mails, node->Data, ScanMode::Messages, -1, kFilterAll);
        for (const TOneMailLocal &mail : mails.Items)
            ++out[QString::fromUtf8(mail.Headers.subject)];
        return out;
    }
    // Settles leftover send files as a new start would, with a context that holds only the store
    // and tree. The list of files it offers is thrown away.
    void settle()
    {
        Profile profile(home.path());
        MailStore store(profile.UserDataDir());
        store.AskEveryTime = false;
        TFolderTree tree;
        ReadOrdner0997(tree, store);
        SendContext context;
        context.store = &store;
        context.tree = &tree;
        SendPipeline pipeline(context);
        pipeline.settleLeftOverFiles();
    }

    MailServers servers;
    QTemporaryDir home;
    QTemporaryDir scratch;
    QString tag;
};

} // namespace

TEST_F(SendCli, ComposeSendAndTheOutboxRun)
{
    addAccount(QStringLiteral("gut"), QStringLiteral("send2"), servers.user(QStringLiteral("send2")).password);
    // The same server user with a wrong password, so authentication is refused.
    addAccount(QStringLiteral("falsch"), QStringLiteral("send2"), QStringLiteral("falsch"));
    const QString caFile = servers.caFile;

    // Sent at once: the server has it, "gesendete Mails" too.
    const QString now = QStringLiteral("Sofort ") + tag;
    const CliResult sent = run({QStringLiteral("compose"), QStringLiteral("--from"), QStringLiteral("gut"),
                                QStringLiteral("--to"), QStringLiteral("bert@example.org"), QStringLiteral("--subject"), now,
                                QStringLiteral("--send"), QStringLiteral("--ca-file"), caFile});
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString() << sent.out.toStdString();
    EXPECT_EQ(sent.out.trimmed(), QByteArray("gesendet"));
    EXPECT_EQ(receivedWith(now), 1);
    EXPECT_EQ(subjects(QStringLiteral("gesendete Mails")).value(now), 1);

    // Refused by the server: kept in the outbox, exit 1 with the reply.
    const QString refused = QStringLiteral("Abgewiesen ") + tag;
    const CliResult failed = run({QStringLiteral("compose"), QStringLiteral("--from"), QStringLiteral("falsch"),
                                  QStringLiteral("--to"), QStringLiteral("bert@example.org"), QStringLiteral("--subject"),
                                  refused, QStringLiteral("--send"), QStringLiteral("--ca-file"), caFile, QStringLiteral("--json")});
    EXPECT_EQ(failed.exitCode, 1);
    const QJsonObject failure = QJsonDocument::fromJson(failed.out).object();
    EXPECT_FALSE(failure.value(QStringLiteral("sent")).toBool());
    EXPECT_TRUE(failure.value(QStringLiteral("storedInOutbox")).toBool());
    // 535 is the SMTP reply code for refused authentication, which the wrong password of "falsch"
    // causes.
    EXPECT_TRUE(failure.value(QStringLiteral("error")).toString().contains(QStringLiteral("535")));
    EXPECT_EQ(subjects(QStringLiteral("Postausgang")).value(refused), 1);

    // The outbox run: the good one goes, the run stops at the refused one.
    const QString later = QStringLiteral("Spaeter ") + tag;
    toOutbox(QStringLiteral("gut"), later);
    const CliResult outbox = run({QStringLiteral("send-outbox"), QStringLiteral("--all"), QStringLiteral("--ca-file"),
                                  caFile, QStringLiteral("--json")});
    // Exit code 1 because the run met a refusal, even though nothing after it was attempted.
    EXPECT_EQ(outbox.exitCode, 1) << outbox.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(outbox.out).array();
    ASSERT_EQ(rows.size(), 1) << outbox.out.toStdString(); // the refused one is the oldest: the run ends there
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("account")).toString(), QStringLiteral("falsch"));
    EXPECT_FALSE(rows[0].toObject().value(QStringLiteral("sent")).toBool());
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("recipients")).toString(), QStringLiteral("bert@example.org"));

    // Only the chosen message (by its number): it goes.
    const CliResult one = run({QStringLiteral("send-outbox"), QStringLiteral("1"), QStringLiteral("--ca-file"), caFile});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString() << one.out.toStdString();
    EXPECT_TRUE(one.out.contains("gut\tbert@example.org\tgesendet")) << one.out.toStdString();
    EXPECT_EQ(receivedWith(later), 1);
    EXPECT_EQ(subjects(QStringLiteral("Postausgang")), (QMap<QString, int>{{refused, 1}}));

    // Neither "--all" nor a message number is given, which is a usage error with exit code 2.
    const CliResult usage = run({QStringLiteral("send-outbox")});
    EXPECT_EQ(usage.exitCode, 2);

    // An answer sent at once marks the answered message.
    const QString question = QStringLiteral("Frage ") + tag;
    const CliResult appended = run({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Posteingang"),
                                    file(QStringLiteral("q.eml"), "From: Bert <bert@example.org>\r\nTo: send2@example.org\r\n"
                                                                  "Subject: " + question.toUtf8() + "\r\n\r\nNa?\r\n"),
                                    QStringLiteral("--account"), QStringLiteral("gut")});
    ASSERT_EQ(appended.exitCode, 0) << appended.err.toStdString();
    // "0" picks the message just appended, the only one in "Posteingang".
    const CliResult answer = run({QStringLiteral("compose"), QStringLiteral("--reply"), QStringLiteral("Posteingang"),
                                  QStringLiteral("0"), QStringLiteral("--from"), QStringLiteral("gut"), QStringLiteral("--send"),
                                  QStringLiteral("--ca-file"), caFile});
    EXPECT_EQ(answer.exitCode, 0) << answer.err.toStdString();
    EXPECT_EQ(receivedWith(QStringLiteral("Re: ") + question), 1);
    const CliResult inbox = run({QStringLiteral("folder"), QStringLiteral("list"), QStringLiteral("Posteingang"),
                                 QStringLiteral("--json")});
    const QJsonArray inboxRows = QJsonDocument::fromJson(inbox.out).array();
    ASSERT_EQ(inboxRows.size(), 1);
    // The reply must set status bit 0x02 on the inbox row it answered.
    EXPECT_TRUE(inboxRows[0].toObject().value(QStringLiteral("status")).toInt() & 0x02) << inbox.out.toStdString();
}

TEST_F(SendCli, AnOutboxRunKilledAtRandomMomentsLosesAndDoublesNothing)
{
    addAccount(QStringLiteral("web"), QStringLiteral("send3"), servers.user(QStringLiteral("send3")).password);
    // Twenty-four messages make a run long enough for kills to land partway through it.
    const int count = 24;
    QStringList titles;
    for (int i = 0; i < count; ++i) {
        // The two-digit padding keeps titles from being substrings of each other; unpadded, "Kill
        // t 1" would also match inside "Kill t 10" when receivedWith searches content.
        titles << QStringLiteral("Kill %1 %2").arg(tag).arg(i, 2, 10, QLatin1Char('0'));
        toOutbox(QStringLiteral("web"), titles.last());
    }
    const QStringList arguments = withHome({QStringLiteral("send-outbox"), QStringLiteral("--all"),
                                            QStringLiteral("--ca-file"), servers.caFile});
    Profile profile(home.path());
    // The kill is triggered by the growth of this sent-folder file, that is, by messages being
    // filed as sent.
    const QString sentFile = profile.UserDataDir() + QStringLiteral("gesendete Mails.ms1");

    // Settles first, as a restart would. Then every title must be in exactly one of the outbox and
    // the sent folder, and a title filed as sent must have reached the server. Once finished,
    // every title must be in the sent folder.
    auto check = [&](bool finished) {
        settle();
        const QMap<QString, int> outbox = subjects(QStringLiteral("Postausgang"));
        const QMap<QString, int> sent = subjects(QStringLiteral("gesendete Mails"));
        for (const QString &title : titles) {
            EXPECT_EQ(outbox.value(title) + sent.value(title), 1) << title.toStdString();
            if (sent.value(title) > 0) {
                EXPECT_GE(receivedWith(title), 1) << title.toStdString();
            }
            if (finished) {
                EXPECT_EQ(sent.value(title), 1) << title.toStdString();
            }
        }
    };

    // A fixed seed makes the kill thresholds repeat from run to run.
    QRandomGenerator random(20261217);
    int kills = 0;
    for (int round = 0; round < 4; ++round) {
        // The upper bound of bounded is exclusive, so the threshold is 1 to 2499 bytes of growth.
        const qint64 grow = qint64(random.bounded(1, 2500));
        // Only runs for which the helper reports true count as kills; a run can also end on its
        // own before the file grows that far.
        if (runCliKilledWhenGrown(arguments, sentFile, grow))
            ++kills;
        // Declared after the run, so the trace labels only the failures reported by check.
        SCOPED_TRACE(QStringLiteral("round %1, grow %2").arg(round).arg(grow).toStdString());
        check(false);
    }
    // At least three of the four rounds must really be interrupted for the test to prove anything.
    EXPECT_GE(kills, 3);

    // A run that is not killed sends the rest.
    const CliResult r = runCli(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData() << r.out.constData();
    check(true);
    // After a complete run and settling, no ".send" or ".delivered" file is left in the profile.
    EXPECT_TRUE(QDir(profile.UserDataDir()).entryList({QStringLiteral("*.send"), QStringLiteral("*.delivered")}, QDir::Files).isEmpty());
    // Doubled at the server only where a kill fell between the server's acceptance and the
    // moment the run marked the message as taken: never more than once per kill.
    int extra = 0;
    for (const QString &title : titles)
        extra += std::max(0, receivedWith(title) - 1);
    EXPECT_LE(extra, kills);
}
