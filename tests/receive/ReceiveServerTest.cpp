// Receive runs against the test Dovecot: what ends up in the inbox and what is left on the
// server, with and without "leave on server", server rules, headers only, storing that
// fails, cancel, closing during a run, and servers that do not answer.

#include "receive/ReceiveTestSupport.h"

#include "mime/Message.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <atomic>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// A message with a Message-Id of its own.
QByteArray message(const QByteArray &id, const QByteArray &subject, const QByteArray &body = "Hallo\r\n")
{
    return "From: Anna <anna@example.org>\r\nTo: x@example.org\r\nSubject: " + subject + "\r\nMessage-Id: <" + id
           + "@example.org>\r\n\r\n" + body;
}

QList<QByteArray> sorted(QList<QByteArray> list)
{
    // Inbox and server return messages in their own order; sorting lets lists be compared
    // regardless of order while keeping duplicates.
    std::sort(list.begin(), list.end());
    return list;
}

int countOf(const QString &text, const QString &what)
{
    // Counts non-overlapping occurrences of what; the cast narrows qsizetype for comparisons with
    // int literals.
    return int(text.count(what));
}

// Rules for the tests: the server phase deletes or leaves messages by their subject; the
// headers-only marks follow the same words; the client phase files into a folder.
class SubjectRules : public ReceiveRules
{
public:
    // A subject containing this word is deleted on the server by the rule.
    QString deleteWord = QStringLiteral("Werbung");
    // A subject containing this word is left on the server.
    QString leaveWord = QStringLiteral("Später");
    // serverCalls counts serverPhase calls and filedCalls counts filed calls; the tests read both.
    int serverCalls = 0;
    int filedCalls = 0;

    // Returning true brings serverPhase into play; a subject with neither word keeps the
    // ServerRuleResult default.
    bool hasServerRules() const override { return true; }
    ServerRuleResult serverPhase(const QString &, const TIdMessage &header, qint64) override
    {
        ++serverCalls;
        ServerRuleResult result;
        // The delete word wins when a subject holds both words.
        if (header.Subject.contains(deleteWord))
            result.action = ServerRuleResult::Action::DeleteOnServer;
        else if (header.Subject.contains(leaveWord))
            result.action = ServerRuleResult::Action::LeaveOnServer;
        return result;
    }
    HeaderMarks marks(const QString &, const TIdMessage &header, qint64) override
    {
        HeaderMarks marks;
        // Only the delete word sets a mark, and then both marks.
        marks.serverRule = header.Subject.contains(deleteWord);
        marks.serverRuleDeletes = marks.serverRule;
        return marks;
    }
    void filed(const QString &, const TIdMessage &, const FilingResult &, bool) override { ++filedCalls; }
};

} // namespace

class ReceiveServer : public ReceiveFixture
{
};

TEST_F(ReceiveServer, WithoutLeaveOnServerTheMailboxEndsEmptyAndTheInboxHoldsEveryMessageInItsStoredForm)
{
    addAccount(QStringLiteral("eins"), QStringLiteral("recv1"), false);
    // Six messages that each test one case of storing: dot lines, LF line ends, 8-bit text, a
    // 5000-byte line, no Message-Id, and an empty body.
    const QList<QByteArray> delivered = {
        message("a1", "Punkte", "Zeile\r\n.\r\n.. zwei\r\n.x\r\nEnde\r\n"),
        // Line ends of a file written elsewhere; the server sends CR LF.
        "From: b@example.org\nSubject: LF\nMessage-Id: <a2@example.org>\n\nText\n.punkt\n",
        message("a3", "Umlaute \xe4\xf6\xfc", "8 Bit: \xe4\xf6\xfc \xc3\xa4\r\n"),
        message("a4", "Lang", QByteArray(5000, 'x') + "\r\n"),
        "From: c@example.org\r\nSubject: ohne Id\r\n\r\nKein Message-Id.\r\n",
        message("a6", "Leer", ""),
    };
    for (const QByteArray &m : delivered)
        deliver(QStringLiteral("recv1"), m);

    // Two slices of the mailbox: headers and fetch of 1-4, then of 5 and 6.
    ReceiveContext c = context();
    // With 6 messages and slices of 4, the run works on 1-4 and then on 5-6, which the order of
    // server commands below checks.
    c.options.sliceSize = 4;
    ReceivePipeline pipeline(c);
    // An empty account list and false: every account, full messages rather than headers only.
    const ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
    ASSERT_TRUE(summary.started);
    ASSERT_EQ(summary.accounts.size(), 1);
    const AccountReceipt &receipt = summary.accounts[0];
    EXPECT_FALSE(receipt.failed) << receipt.errors.join(u'\n').toStdString();
    EXPECT_EQ(receipt.fetched, delivered.size());
    EXPECT_EQ(receipt.deletedOnServer, delivered.size());
    EXPECT_EQ(receipt.leftOnServer, 0);
    EXPECT_EQ(receipt.filed.value(QStringLiteral("Posteingang")), delivered.size());
    EXPECT_EQ(summary.total, delivered.size());
    // The flags count the 6 new messages and mark new mail as pending.
    EXPECT_EQ(pipeline.flags().NewMailCount.load(), delivered.size());
    EXPECT_TRUE(pipeline.flags().NewMailPending.load());
    // No error and no rule, so nothing keeps the window open.
    EXPECT_FALSE(summary.keepWindowOpen);

    EXPECT_TRUE(mailboxMessages(servers, QStringLiteral("recv1")).isEmpty());
    QList<QByteArray> expected;
    for (const QByteArray &m : delivered)
        expected << storedMessageForm(m);
    EXPECT_EQ(sorted(inbox()), sorted(expected));
    EXPECT_EQ(view.added.size(), delivered.size());
    // The inbox folder's count rises by all 6.
    EXPECT_EQ(tree.InboxFolder->Data.MessageCount, delivered.size());

    // Nothing is left to settle, and an account that deletes keeps no id list.
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("eins.stored"))));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("eins.ids"))));
    const QString log = transferLog();
    EXPECT_TRUE(log.contains(QString::fromLatin1(kReceiveStart)));
    EXPECT_TRUE(log.contains(QString::fromLatin1(kReceiveEnd)));
    // The first row shows the number of messages received, 6.
    EXPECT_EQ(pipeline.rows().at(0).status, QStringLiteral("Mail(s) 6"));
    EXPECT_TRUE(pipeline.rows().at(0).checked);
    // Each message was deleted only after it was stored: its DELE follows its RETR.
    const QString commands = serverLog();
    // The last RETR of slice 1-4 comes before the header query TOP 5 0 of slice 5-6.
    EXPECT_LT(commands.indexOf(QStringLiteral("RETR 4\r\n")), commands.indexOf(QStringLiteral("TOP 5 0\r\n")))
        << "the second slice's headers come after the first slice's messages";
    // A message deleted before it was stored would be gone if storing failed, so each DELE n must
    // follow RETR n.
    for (int n = 1; n <= delivered.size(); ++n) {
        const qsizetype retr = commands.indexOf(QStringLiteral("RETR %1\r\n").arg(n));
        const qsizetype dele = commands.indexOf(QStringLiteral("DELE %1\r\n").arg(n));
        ASSERT_GE(retr, 0) << n;
        EXPECT_GT(dele, retr) << n;
    }
}

TEST_F(ReceiveServer, WithLeaveOnServerASecondRunFetchesNothing)
{
    // true: leave messages on the server.
    addAccount(QStringLiteral("zwei"), QStringLiteral("recv2"), true);
    for (const char *id : {"l1", "l2", "l3"})
        deliver(QStringLiteral("recv2"), message(id, "bleibt"));

    ReceivePipeline pipeline(context());
    ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
    ASSERT_EQ(summary.accounts.size(), 1);
    EXPECT_EQ(summary.accounts[0].fetched, 3);
    EXPECT_EQ(summary.accounts[0].deletedOnServer, 0);
    EXPECT_EQ(summary.accounts[0].leftOnServer, 3);
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv2")).size(), 3);
    // The id list holds one CR LF-terminated line per message left on the server, 3 here.
    EXPECT_EQ(readFile(dataFile(QStringLiteral("zwei.ids"))).count("\r\n"), 3);

    // Same pipeline, second run: every id on the server is already in the list, so nothing is
    // fetched and nothing counts as a failure.
    summary = pipeline.ReceiveAllMails({}, false);
    EXPECT_EQ(summary.accounts[0].fetched, 0);
    EXPECT_FALSE(summary.accounts[0].failed);
    EXPECT_EQ(inbox().size(), 3);
    // Over both runs the transfer log shows 3 reads and the server 3 RETR commands.
    EXPECT_EQ(countOf(transferLog(), QStringLiteral("gelesen vom Server, MsgId: <")), 3);
    EXPECT_EQ(countOf(serverLog(), QStringLiteral("RETR")), 3) << "only the first run fetched";

    // A new message is the only one the next run fetches.
    deliver(QStringLiteral("recv2"), message("l4", "neu"));
    // Only l4 is missing from the id list, so only it is fetched; the server still holds all 4.
    summary = pipeline.ReceiveAllMails({}, false);
    EXPECT_EQ(summary.accounts[0].fetched, 1);
    EXPECT_EQ(inbox().size(), 4);
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv2")).size(), 4);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("zwei.stored"))));
}

TEST_F(ReceiveServer, AServerRuleDeletesOrLeavesAMessageWithoutFetchingIt)
{
    addAccount(QStringLiteral("drei"), QStringLiteral("recv3"), false);
    deliver(QStringLiteral("recv3"), message("r1", "Werbung"));
    deliver(QStringLiteral("recv3"), message("r2", "Rechnung"));
    deliver(QStringLiteral("recv3"), message("r3", "Später lesen"));
    SubjectRules rules;
    ReceiveContext c = context();
    c.rules = &rules;
    c.options.sliceSize = 2; // the deletion and the fetch in the first slice, the message left in the second
    ReceivePipeline pipeline(c);
    const ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
    ASSERT_EQ(summary.accounts.size(), 1);
    const AccountReceipt &receipt = summary.accounts[0];
    // serverPhase runs once per message, 3 calls, but only r2 is fetched and filed.
    EXPECT_EQ(rules.serverCalls, 3);
    EXPECT_EQ(rules.filedCalls, 1);
    EXPECT_EQ(receipt.fetched, 1);
    // 2 deletions: r1 by the rule without a RETR, and r2 after it was stored.
    EXPECT_EQ(receipt.deletedOnServer, 2);
    EXPECT_EQ(receipt.leftOnServer, 1);
    EXPECT_TRUE(receipt.serverRuleApplied);
    // The rule is reported like an error and keeps the window open on "Fehler".
    EXPECT_TRUE(summary.keepWindowOpen);
    // One rule message is listed, either the delete or the leave text, so the test accepts both.
    ASSERT_EQ(pipeline.errors().size(), 1);
    EXPECT_EQ(pipeline.errors()[0].account, QStringLiteral("drei"));
    EXPECT_TRUE(pipeline.errors()[0].text == QStringLiteral("Regel auf dem Server löschen")
                || pipeline.errors()[0].text == QStringLiteral("Regel auf Server belassen"));

    const QList<QByteArray> left = mailboxMessages(servers, QStringLiteral("recv3"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(messageIdOf(left[0]), QByteArray("<r3@example.org>"));
    ASSERT_EQ(inbox().size(), 1);
    EXPECT_EQ(messageIdOf(inbox()[0]), QByteArray("<r2@example.org>"));
    const QString commands = serverLog();
    EXPECT_EQ(countOf(commands, QStringLiteral("RETR")), 1) << commands.toStdString();
    EXPECT_EQ(countOf(commands, QStringLiteral("DELE")), 2);

    // Dovecot's own account of the session: one message fetched, two deleted.
    const QString dovecotLog = QFileInfo(servers.json.value(u"pop3").toObject().value(u"config").toString()).absolutePath()
                               + QStringLiteral("/dovecot-pop3.log");
    // Captures retr and del from Dovecot's logout line for recv3.
    const QRegularExpression logout(QStringLiteral(R"(pop3\(recv3\).*retr=(\d+)/\d+, del=(\d+)/)"));
    QRegularExpressionMatch match;
    // Dovecot's log process writes the line a moment after QUIT: polled with a deadline.
    QDeadlineTimer deadline(10000);
    // Polls the log every 20 ms for up to 10 seconds; the inner loop keeps the last match, the
    // most recent session in the log.
    while (!match.hasMatch() && !deadline.hasExpired()) {
        QRegularExpressionMatchIterator all = logout.globalMatch(QString::fromUtf8(readFile(dovecotLog)));
        while (all.hasNext())
            match = all.next();
        if (!match.hasMatch())
            QThread::msleep(20);
    }
    ASSERT_TRUE(match.hasMatch()) << "no logout line of recv3 in " << dovecotLog.toStdString();
    // retr=1 and del=2, as the client counted.
    EXPECT_EQ(match.captured(1), QStringLiteral("1"));
    EXPECT_EQ(match.captured(2), QStringLiteral("2"));
}

TEST_F(ReceiveServer, HeadersOnlyListsEveryHeaderWithItsFirstLinesAndChangesNothing)
{
    addAccount(QStringLiteral("vier"), QStringLiteral("recv4"), true);
    deliver(QStringLiteral("recv4"), message("h1", "Werbung", "eins\r\n.zwei\r\ndrei\r\nvier\r\n"));
    deliver(QStringLiteral("recv4"), message("h2", "Bericht", "a\r\nb\r\nc\r\n"));
    SubjectRules rules;
    ReceiveContext c = context();
    c.rules = &rules;
    // Headers come with their first 2 body lines.
    c.options.bodyLines = 2;
    ReceivePipeline pipeline(c);
    // true: headers only.
    const ReceiveSummary summary = pipeline.ReceiveAllMails({}, true);
    ASSERT_TRUE(summary.headersOnly);
    // One row per message on the server, 2 here, also handed to the view.
    ASSERT_EQ(summary.serverRows.size(), 2);
    EXPECT_EQ(view.headers.size(), 2);
    QList<QByteArray> subjects;
    for (const ServerHeaderRow &row : summary.serverRows) {
        subjects << row.message->Subject.toUtf8();
        EXPECT_EQ(row.account, QStringLiteral("vier"));
        EXPECT_GT(row.size, 0);
        ASSERT_EQ(row.message->Body.size(), 2);
        if (row.message->Subject == QStringLiteral("Werbung")) {
            // The second line is kept with the POP3 dot doubled: ".zwei" was delivered and
            // "..zwei" is listed.
            EXPECT_EQ(row.message->Body, (QList<QByteArray>{"eins", "..zwei"})) << "lines as received";
            // The rule marks of "Werbung" give it other image values than "Bericht", which has no
            // mark.
            EXPECT_EQ(row.image, 82);
            EXPECT_EQ(row.stateImage, 3);
        } else {
            EXPECT_EQ(row.image, 45);
            EXPECT_EQ(row.stateImage, -1);
        }
    }
    EXPECT_EQ(sorted(subjects), (QList<QByteArray>{"Bericht", "Werbung"}));
    // Both listed headers count as fetched, yet nothing is deleted, stored or counted as new mail.
    EXPECT_EQ(summary.accounts[0].fetched, 2);
    EXPECT_EQ(summary.accounts[0].deletedOnServer, 0);
    EXPECT_EQ(rules.serverCalls, 0) << "the server phase does not act on a headers-only run";
    EXPECT_EQ(pipeline.flags().NewMailCount.load(), 0);
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv4")).size(), 2);
    EXPECT_TRUE(inbox().isEmpty());
    // Even with leave on server, a headers-only run writes no id list.
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("vier.ids"))));
    EXPECT_EQ(countOf(serverLog(), QStringLiteral("DELE")), 0);
    EXPECT_EQ(countOf(serverLog(), QStringLiteral("RETR")), 0);
    EXPECT_TRUE(transferLog().contains(QString::fromLatin1(kHeaderReceiveStart)));
}

TEST_F(ReceiveServer, AMessageThatCannotBeStoredStaysOnTheServerAndTheFailureIsListed)
{
    addAccount(QStringLiteral("fünf"), QStringLiteral("recv5"), false);
    deliver(QStringLiteral("recv5"), message("s1", "eins"));
    deliver(QStringLiteral("recv5"), message("s2", "zwei"));
    {
        // Creates an empty inbox file so that WriteDenied has a file to deny writes to.
        QFile inboxFile(inboxPath());
        ASSERT_TRUE(inboxFile.open(QIODevice::WriteOnly));
    }
    ReceivePipeline pipeline(context());
    {
        // Writes to the inbox are denied only while readOnly lives; the end of the block lifts the
        // denial.
        WriteDenied readOnly(inboxPath());
        ASSERT_TRUE(readOnly.active());
        const ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
        const AccountReceipt &receipt = summary.accounts.at(0);
        EXPECT_TRUE(receipt.failed);
        EXPECT_EQ(receipt.fetched, 0);
        EXPECT_EQ(receipt.deletedOnServer, 0);
        // Storing failed for both, so neither counts as fetched and both stay on the server.
        EXPECT_EQ(receipt.leftOnServer, 2);
        ASSERT_FALSE(receipt.errors.isEmpty());
        EXPECT_TRUE(receipt.errors[0].contains(QStringLiteral("Fehler beim Schreiben in Datei")))
            << receipt.errors[0].toStdString();
        ASSERT_EQ(pipeline.errors().size(), 1);
        // The pipeline's error names the folder that could not be written.
        EXPECT_TRUE(pipeline.errors()[0].text.contains(QStringLiteral("Posteingang")));
        EXPECT_TRUE(summary.keepWindowOpen);
        // The account's row is left unchecked after a failure.
        EXPECT_FALSE(pipeline.rows()[0].checked);
    }
    // No DELE was sent: nothing was stored, so nothing was deleted.
    EXPECT_EQ(countOf(serverLog(), QStringLiteral("DELE")), 0);
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv5")).size(), 2);
    EXPECT_TRUE(inbox().isEmpty());

    // Once the file can be written, the next run stores each message once.
    const ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
    EXPECT_FALSE(summary.accounts.at(0).failed);
    EXPECT_EQ(summary.accounts.at(0).fetched, 2);
    EXPECT_EQ(inbox().size(), 2);
    EXPECT_TRUE(mailboxMessages(servers, QStringLiteral("recv5")).isEmpty());
}

TEST_F(ReceiveServer, CancelDuringTheSecondOfThreeAccountsKeepsWhatWasStoredAndTheNextRunFinishesIt)
{
    addAccount(QStringLiteral("erstes"), QStringLiteral("recv6"), false);
    addAccount(QStringLiteral("zweites"), QStringLiteral("recv7"), false);
    addAccount(QStringLiteral("drittes"), QStringLiteral("recv8"), false);
    deliver(QStringLiteral("recv6"), message("c1", "eins"));
    for (const char *id : {"c2", "c3", "c4"})
        deliver(QStringLiteral("recv7"), message(id, "zwei"));
    deliver(QStringLiteral("recv8"), message("c5", "drei"));

    ReceivePipeline pipeline(context());
    // Cancels the run when the first message of the second account is added, so that account has
    // stored one of its three.
    view.onMessageAdded = [&](const ReceivedRow &row) {
        if (row.account == QStringLiteral("zweites"))
            pipeline.Cancel();
    };
    ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
    ASSERT_EQ(summary.accounts.size(), 3);
    EXPECT_FALSE(summary.accounts[0].failed);
    EXPECT_EQ(summary.accounts[0].fetched, 1);
    const AccountReceipt &second = summary.accounts[1];
    EXPECT_TRUE(second.cancelled);
    EXPECT_TRUE(second.failed);
    // One of three stored, none deleted, as no QUIT followed.
    EXPECT_EQ(second.fetched, 1);
    EXPECT_EQ(second.deletedOnServer, 0);
    // The cancel shows as "Userabbruch" in the row and as the only error.
    EXPECT_EQ(pipeline.rows()[1].status, QStringLiteral("Userabbruch"));
    ASSERT_EQ(pipeline.errors().size(), 1);
    EXPECT_EQ(pipeline.errors()[0].text, QStringLiteral("Userabbruch"));
    const AccountReceipt &third = summary.accounts[2];
    // The third account counts as cancelled without having started.
    EXPECT_FALSE(third.started);
    EXPECT_TRUE(third.cancelled);
    // The third account never logged in.
    EXPECT_FALSE(serverLog().contains(QStringLiteral("USER recv8")));
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv8")).size(), 1);
    // What was stored stays stored; the server still has it (no QUIT after the cancel).
    EXPECT_EQ(inbox().size(), 2);
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv7")).size(), 3);
    // The journal zweites.stored remembers the message stored but still on the server.
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("zweites.stored"))));

    // The next run deletes the stored one without storing it again and fetches the rest.
    view.onMessageAdded = nullptr;
    // The journaled message is deleted without a second store and the other 2 are fetched, so
    // deletedOnServer is 3 and fetched 2; the third account fetches its 1.
    summary = pipeline.ReceiveAllMails({}, false);
    EXPECT_FALSE(summary.anyFailed());
    EXPECT_EQ(summary.accounts[1].fetched, 2);
    EXPECT_EQ(summary.accounts[1].deletedOnServer, 3);
    EXPECT_EQ(summary.accounts[2].fetched, 1);
    QList<QByteArray> ids;
    for (const QByteArray &text : inbox())
        ids << messageIdOf(text);
    EXPECT_EQ(sorted(ids), (QList<QByteArray>{"<c1@example.org>", "<c2@example.org>", "<c3@example.org>",
                                              "<c4@example.org>", "<c5@example.org>"}));
    EXPECT_TRUE(mailboxMessages(servers, QStringLiteral("recv7")).isEmpty());
    // The log reports the journaled message once.
    EXPECT_EQ(countOf(transferLog(), QStringLiteral("bereits gespeichert, wird auf dem Server gelöscht")), 1);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("zweites.stored"))));
}

TEST_F(ReceiveServer, ClosingDuringARunAbortsTheWorkerAndWaitsForIt)
{
    addAccount(QStringLiteral("zwölf"), QStringLiteral("recv12"), false);
    QList<QByteArray> all;
    for (int i = 1; i <= 8; ++i) {
        all << "<z" + QByteArray::number(i) + "@example.org>";
        deliver(QStringLiteral("recv12"), message("z" + QByteArray::number(i), "zu"));
    }

    // The window closes while the run waits for the worker.
    auto pipeline = std::make_unique<ReceivePipeline>(context());
    view.onMessageAdded = [&](const ReceivedRow &) {
        // Posted with a zero time-out, Shutdown runs when the event loop next turns while the run
        // waits for the worker, not inside the step that added the message; afterwards no step may
        // be in progress.
        QTimer::singleShot(0, [&] {
            pipeline->Shutdown();
            EXPECT_FALSE(pipeline->mails().Current && pipeline->mails().Current->gate().inStep());
        });
        // Cleared so only the first added message schedules the shutdown.
        view.onMessageAdded = nullptr;
    };
    ReceiveSummary summary = pipeline->ReceiveAllMails({}, false);
    EXPECT_TRUE(summary.started);
    EXPECT_TRUE(summary.accounts.at(0).cancelled);
    EXPECT_FALSE(pipeline->isRunning());
    // After Shutdown, the pipeline refuses to start another run.
    EXPECT_FALSE(pipeline->ReceiveAllMails({}, false).started) << "no run after the close";
    pipeline.reset();
    const qsizetype storedFirst = inbox().size();
    EXPECT_GE(storedFirst, 1);
    // At least the first message is stored and fewer than 7 of 8, since the close followed the
    // first.
    ASSERT_LT(storedFirst, 7) << "the close came right after the first message";
    // Nothing was deleted (no QUIT); the journal knows what was stored.
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv12")).size(), 8);
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("zwölf.stored"))));

    // The window closes inside a step (a window of the step lets the event loop turn): the
    // run ends when the step returns.
    pipeline = std::make_unique<ReceivePipeline>(context());
    view.onMessageAdded = [&](const ReceivedRow &) {
        // This time Shutdown is called directly inside the step; the step finishes its message and
        // the run then ends, so exactly one more message is stored.
        pipeline->Shutdown();
        view.onMessageAdded = nullptr;
    };
    summary = pipeline->ReceiveAllMails({}, false);
    EXPECT_TRUE(summary.accounts.at(0).cancelled);
    pipeline.reset();
    EXPECT_EQ(inbox().size(), storedFirst + 1);
    EXPECT_EQ(mailboxMessages(servers, QStringLiteral("recv12")).size(), 8);

    // The next run settles it: every message once in the inbox, none on the server.
    pipeline = std::make_unique<ReceivePipeline>(context());
    // A fresh pipeline settles both interrupted runs: journaled messages are deleted, the rest
    // fetched, each Message-Id once.
    summary = pipeline->ReceiveAllMails({}, false);
    EXPECT_FALSE(summary.anyFailed()) << summary.accounts.at(0).errors.join(u'\n').toStdString();
    QList<QByteArray> ids;
    for (const QByteArray &text : inbox())
        ids << messageIdOf(text);
    EXPECT_EQ(sorted(ids), sorted(all));
    EXPECT_TRUE(mailboxMessages(servers, QStringLiteral("recv12")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("zwölf.stored"))));
}

TEST_F(ReceiveServer, ASilentServerEndsByTheReplyTimeOutAndTheNextAccountAndRunStillHappen)
{
    QTcpServer silent; // accepts and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // addAccount returns the account, which is pointed at the silent local port without TLS before
    // the run.
    TKonto &quiet = addAccount(QStringLiteral("still"), QStringLiteral("recv11"), false);
    quiet.Pop3Host = QStringLiteral("127.0.0.1");
    quiet.Pop3Port = QString::number(silent.serverPort());
    quiet.Pop3Security = ConnectionSecurity::None;
    // A second account for the same user on the real server, after the silent one.
    addAccount(QStringLiteral("elf"), QStringLiteral("recv11"), false);
    deliver(QStringLiteral("recv11"), message("t1", "da"));

    ReceiveContext c = context();
    // Short, yet long enough for Dovecot on a busy machine (the second account): its
    // mailbox updates wait for the disk.
    c.options.replyTimeoutMs = 5000;
    ReceivePipeline pipeline(c);
    ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
    ASSERT_EQ(summary.accounts.size(), 2);
    EXPECT_TRUE(summary.accounts[0].failed);
    // The reply time-out fails the account without cancelling it, unlike the connect time-out in
    // the next test.
    EXPECT_FALSE(summary.accounts[0].cancelled);
    // Only the silent account reports an error; its text is set and is not the cancel text.
    ASSERT_EQ(pipeline.errors().size(), 1) << pipeline.errors().last().text.toStdString();
    EXPECT_EQ(pipeline.errors()[0].account, QStringLiteral("still"));
    EXPECT_FALSE(pipeline.errors()[0].text.isEmpty());
    EXPECT_NE(pipeline.errors()[0].text, QStringLiteral("Userabbruch"));
    EXPECT_FALSE(summary.accounts[1].failed);
    // The second account still fetches t1.
    EXPECT_EQ(summary.accounts[1].fetched, 1);

    // The next run still happens.
    deliver(QStringLiteral("recv11"), message("t2", "noch"));
    // Naming "elf" limits the run to that account, so its entry is at(0).
    summary = pipeline.ReceiveAllMails({QStringLiteral("elf")}, false);
    ASSERT_TRUE(summary.started);
    EXPECT_EQ(summary.accounts.at(0).fetched, 1);
}

namespace {

// A connection whose connect hangs until it is aborted.
class HangingConnection : public LineConnection
{
public:
    // Blocks until abort sets the flag, then reports a failed connect; no other call succeeds
    // either.
    bool open(const QString &, quint16, bool, int) override
    {
        // std::atomic wait returns only once the value is no longer false and a notify wakes it;
        // abort does both.
        m_aborted.wait(false);
        return false;
    }
    bool startTls(int) override { return false; }
    Result readLine(QByteArray &, int) override { return Result::Aborted; }
    bool write(const QByteArray &, int) override { return false; }
    void close() override {}
    void abort() override
    {
        m_aborted = true;
        m_aborted.notify_all();
    }
    bool isEncrypted() const override { return false; }
    QString errorText() const override { return QStringLiteral("abgebrochen"); }

private:
    // Set by abort and waited on by open.
    std::atomic_bool m_aborted{false};
};

} // namespace

TEST_F(ReceiveServer, TheTimeOutCounterEndsAConnectThatHangsAndStopsTheRun)
{
    // No server is reached: the accounts need no mailbox of a test user.
    addAccount(QStringLiteral("hängt"), QStringLiteral("niemand"), false).Pop3Password = QStringLiteral("x");
    addAccount(QStringLiteral("danach"), QStringLiteral("niemand"), false).Pop3Password = QStringLiteral("x");
    ReceiveContext c = context();
    // A 1-second connect time-out, and every connection the pipeline makes is a HangingConnection.
    c.options.connectTimeoutSeconds = 1;
    c.options.connectionFactory = [] { return std::make_unique<HangingConnection>(); };
    ReceivePipeline pipeline(c);
    // The time-out counter aborts the hanging connect, marking the first account cancelled and
    // failed and ending the run before the second.
    const ReceiveSummary summary = pipeline.ReceiveAllMails({}, false);
    ASSERT_EQ(summary.accounts.size(), 2);
    EXPECT_TRUE(summary.accounts[0].cancelled);
    EXPECT_TRUE(summary.accounts[0].failed);
    EXPECT_FALSE(summary.accounts[1].started) << "a time-out ends the run";
    EXPECT_TRUE(pipeline.AbortRequested().load());
    EXPECT_TRUE(pipeline.mails().TimedOut);
    ASSERT_FALSE(view.timeouts.isEmpty());
    // The first value the view got is 1, equal to connectTimeoutSeconds here.
    EXPECT_EQ(view.timeouts.first(), 1);
    ASSERT_EQ(pipeline.errors().size(), 1);
    // The error's text names the time-out.
    EXPECT_TRUE(pipeline.errors()[0].text.contains(QStringLiteral("Zeitüberschreitung")))
        << pipeline.errors()[0].text.toStdString();
}
