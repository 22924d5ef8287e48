// The send run against aiosmtpd of the "mailservers" fixture: what the server receives
// (byte for byte, envelope, Bcc), the sent copy, failures that keep the message, the outbox
// run stopping at the first failure, "Send Copy", the send-phase rules, the mailing list,
// and the files a run that ended early leaves behind.

#include "receive/ReceiveTestSupport.h"
#include "support/TestFiles.h"

#include "compose/Composition.h"
#include "mime/MsgClient.h"
#include "platform/Interaction.h"
#include "profile/UserSettings.h"
#include "records/TdyRecords.h"
#include "rules/Rules.h"
#include "send/SendPipeline.h"

#include <QUuid>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Builds on the receive fixture's servers, accounts, store, tree, logs and view. The scope is
// created after the base SetUp and bound to shown, so texts the pipeline shows are recorded there
// for the tests to check.
class SendFixture : public ReceiveFixture
{
protected:
    void SetUp() override
    {
        ReceiveFixture::SetUp();
        interactionScope = std::make_unique<ScopedInteraction>(shown);
    }

    // An account on the aiosmtpd endpoint "smtp" (STARTTLS, AUTH LOGIN).
    TKonto &addSender(const QString &name, const QString &user, const QString &password = {})
    {
        TKonto account;
        account.Konto = name;
        account.Address = user + QStringLiteral("@example.org");
        account.SenderName = QStringLiteral("Erika Muster");
        account.SmtpHost = servers.tlsHost;
        account.SmtpPort = QString::number(servers.ports(QStringLiteral("smtp")).port);
        account.SmtpSecurity = ConnectionSecurity::StartTls;
        account.SmtpAuth = true;
        account.Pop3User = user;
        account.Pop3Password = password.isEmpty() ? servers.user(user).password : password;
        accounts->Accounts << account;
        return accounts->Accounts.last();
    }

    // Builds a new context on each call. Fields not set here, such as rules and sendCopy, keep
    // their defaults; tests change them on the returned copy. The mailAgent string comes back as
    // the X-Mailer header.
    SendContext sendContext()
    {
        SendContext c;
        c.accounts = accounts.get();
        c.store = store.get();
        c.tree = &tree;
        c.logs = logs.get();
        c.view = &view;
        c.transfer.caFile = servers.caFile;
        c.transfer.replyTimeoutMs = 10000;
        c.transfer.mailAgent = QStringLiteral("Tarvio Test");
        return c;
    }

    // A message built by the composer's code.
    TIdMessage compose(const TKonto &account, const QString &subject, const QString &bcc = {})
    {
        ComposeFields fields;
        fields.to = QStringLiteral("Bert <bert@example.org>");
        fields.cc = QStringLiteral("carla@example.org");
        fields.bcc = bcc;
        fields.subject = subject;
        fields.text = QStringLiteral("Hallo,\n.eine Zeile mit Punkt\n5 € und Grüße");
        TIdMessage msg;
        EXPECT_TRUE(BuildMessage(msg, fields, account, {}, false).ok);
        return msg;
    }

    // A unique subject, so that messages of earlier runs of the servers never count.
    static QString subject(const char *text)
    {
        return QString::fromUtf8(text) + u' ' + QUuid::createUuid().toString(QUuid::Id128).left(8);
    }

    // Collects every server message whose raw content contains the subject's UTF-8 bytes.
    QList<ReceivedMessage> receivedWith(const QString &subjectText)
    {
        QList<ReceivedMessage> out;
        for (const ReceivedMessage &m : servers.received()) {
            if (m.content.contains(subjectText.toUtf8()))
                out << m;
        }
        return out;
    }

    // The stored texts of a folder's present messages.
    QList<QByteArray> texts(TFolderNode *node)
    {
        QList<QByteArray> out;
        TMailsLocal mails;
        if (!QFileInfo::exists(store->FolderFilePath(node->Data)))
            return out;
        store->ReadFolder(mails, node->Data, ScanMode::Messages, -1, kFilterAll);
        for (const TOneMailLocal &mail : mails.Items)
            out << store->ReadMessageText(node->Data, mail.Position).value_or(QByteArray());
        return out;
    }
    int countWith(TFolderNode *node, const QString &subjectText)
    {
        int n = 0;
        for (const QByteArray &text : texts(node))
            n += text.contains(subjectText.toUtf8()) ? 1 : 0;
        return n;
    }
    // Returns bare file names, whereas settleLeftOverFiles returns full paths.
    QStringList leftOverFiles() const
    {
        return QDir(profile->UserDataDir()).entryList({QStringLiteral("*.send"), QStringLiteral("*.delivered")},
                                                     QDir::Files);
    }

    HeadlessInteraction shown;
    std::unique_ptr<ScopedInteraction> interactionScope;
};

} // namespace

TEST_F(SendFixture, TheServerReceivesTheStoredMessageAndTheSentCopyIsFiled)
{
    const TKonto &account = addSender(QStringLiteral("Privat"), QStringLiteral("send1"));
    SendPipeline pipeline(sendContext());
    const QString title = subject("Bericht");
    TIdMessage msg = compose(account, title, QStringLiteral("geheim@example.org"));
    const SendReport report = pipeline.SendMail(msg, account, nullptr, true);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_TRUE(report.filed);

    const QList<ReceivedMessage> got = receivedWith(title);
    ASSERT_EQ(got.size(), 1);
    const ReceivedMessage &m = got.first();
    EXPECT_EQ(m.mailFrom, QStringLiteral("send1@example.org"));
    // The Bcc address is in the envelope as a third RCPT but nowhere in the transmitted content.
    EXPECT_EQ(m.rcptTos, (QStringList{QStringLiteral("bert@example.org"), QStringLiteral("carla@example.org"),
                                      QStringLiteral("geheim@example.org")}));
    EXPECT_EQ(m.authUser, QStringLiteral("send1"));
    EXPECT_TRUE(m.tls);
    EXPECT_FALSE(m.content.contains("Bcc:"));
    EXPECT_FALSE(m.content.contains("geheim@example.org"));

    // The sent copy is the message; the server got its transmitted form byte for byte.
    const QList<QByteArray> sent = texts(tree.SentFolder);
    ASSERT_EQ(sent.size(), 1);
    // The sent copy keeps its Bcc line. Removal starts at the CRLF before "Bcc: " and ends before
    // the next CRLF, searched from two bytes on to skip the first one. So "A\r\nBcc: g\r\nB"
    // becomes "A\r\nB".
    QByteArray withoutBcc = sent.first();
    const qsizetype bcc = withoutBcc.indexOf("\r\nBcc: ");
    ASSERT_GE(bcc, 0);
    withoutBcc.remove(bcc, withoutBcc.indexOf("\r\n", bcc + 2) - bcc);
    EXPECT_EQ(m.wire, withoutBcc);
    EXPECT_TRUE(sent.first().contains("X-Mailer: Tarvio Test\r\n"));
    // The stored copy already holds the doubled dot, and the wire form equals it apart from Bcc.
    EXPECT_TRUE(sent.first().contains("\r\n..eine Zeile mit Punkt\r\n"));
    EXPECT_TRUE(texts(tree.OutboxFolder).isEmpty());
    EXPECT_TRUE(leftOverFiles().isEmpty());
}

TEST_F(SendFixture, AFailedSendKeepsTheMessageInTheOutboxOnce)
{
    // The wrong password makes the server refuse AUTH with 535.
    const TKonto &account = addSender(QStringLiteral("Privat"), QStringLiteral("send2"), QStringLiteral("falsch"));
    SendPipeline pipeline(sendContext());
    const QString title = subject("Falsches Passwort");
    TIdMessage msg = compose(account, title);
    const SendReport report = pipeline.SendMail(msg, account, nullptr, true);
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(report.storedInOutbox);
    EXPECT_EQ(countWith(tree.OutboxFolder, title), 1);
    EXPECT_EQ(countWith(tree.SentFolder, title), 0);
    EXPECT_TRUE(receivedWith(title).isEmpty());
    EXPECT_TRUE(leftOverFiles().isEmpty());
    ASSERT_FALSE(view.errors.isEmpty());
    // The error reaches both the view and the interaction layer, which records it in shown.
    EXPECT_TRUE(view.errors.last().text.contains(QStringLiteral("535"))) << view.errors.last().text.toStdString();
    EXPECT_TRUE(view.keepOpen);
    ASSERT_FALSE(shown.shown.isEmpty());
    EXPECT_TRUE(shown.shown.last().text.startsWith(QStringLiteral("Sendefehler: ")));
    EXPECT_TRUE(shown.shown.last().text.contains(QStringLiteral("Postausgang abgespeichert")));
}

TEST_F(SendFixture, TheOutboxRunStopsAtTheFirstFailure)
{
    // Copies, because the second addSender call may move the element the first returned.
    const TKonto good = addSender(QStringLiteral("Gut"), QStringLiteral("send3"));
    const TKonto bad = addSender(QStringLiteral("Schlecht"), QStringLiteral("send3"), QStringLiteral("falsch"));
    const QStringList titles = {subject("Eins"), subject("Zwei"), subject("Drei")};
    for (int i = 0; i < 3; ++i) {
        // Only the middle message uses the account with the wrong password.
        const TKonto &account = i == 1 ? bad : good;
        ComposeFields fields;
        fields.to = QStringLiteral("bert@example.org");
        fields.subject = titles[i];
        fields.text = QStringLiteral("Text %1 mit €").arg(i);
        TIdMessage msg;
        ASSERT_TRUE(SaveLocal(*store, tree.OutboxFolder->Data, msg, fields, account, {}, &tree.OutboxFolder->Data,
                              false)
                        .ok);
        composeGlobals().Clear();
    }
    SendPipeline pipeline(sendContext());
    const QList<OutboxItem> items = pipeline.SendenPostAusgang();
    // The first message is sent and the second fails. The run stops there, so the third gets no
    // item and is never sent.
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].report.ok);
    EXPECT_FALSE(items[1].report.ok);
    EXPECT_EQ(countWith(tree.OutboxFolder, titles[0]), 0);
    EXPECT_EQ(countWith(tree.OutboxFolder, titles[1]), 1);
    EXPECT_EQ(countWith(tree.OutboxFolder, titles[2]), 1);
    EXPECT_EQ(countWith(tree.SentFolder, titles[0]), 1);
    EXPECT_EQ(receivedWith(titles[0]).size(), 1);
    EXPECT_TRUE(receivedWith(titles[1]).isEmpty());
    EXPECT_TRUE(receivedWith(titles[2]).isEmpty());
    // "€" survived the rebuild from the outbox.
    EXPECT_TRUE(receivedWith(titles[0]).first().content.contains("charset=\"UTF-8\""));
    EXPECT_TRUE(receivedWith(titles[0]).first().content.contains("Text 0 mit \xE2\x82\xAC"));
    EXPECT_TRUE(leftOverFiles().isEmpty());
}

TEST_F(SendFixture, SendCopyRulesAndMailingList)
{
    const TKonto &account = addSender(QStringLiteral("Privat"), QStringLiteral("send4"));
    // "Send Copy" off: nothing is filed.
    {
        SendContext c = sendContext();
        c.sendCopy = false;
        SendPipeline pipeline(c);
        const QString title = subject("Ohne Kopie");
        TIdMessage msg = compose(account, title);
        ASSERT_TRUE(pipeline.SendMail(msg, account, nullptr, true).ok);
        EXPECT_EQ(countWith(tree.SentFolder, title), 0);
        EXPECT_EQ(receivedWith(title).size(), 1);
    }
    // Send-phase rules: "kopieren" files into the rule's folder and the sent folder,
    // "verschieben" into the rule's folder only.
    TFolderNode *copies = CreateImportFolder(tree, *store, QStringLiteral("Kopien"));
    TFolderNode *moved = CreateImportFolder(tree, *store, QStringLiteral("Verschoben"));
    {
        TdyRecords records(profile->UserDataDir() + QStringLiteral("Filter.da2"));
        ASSERT_TRUE(records.Load());
        // Columns in the rule file's order: text, field "0", action ("0" copy, "1" move, as the
        // cases below expect), folder name, folder file name, then an empty size and active "1".
        const QList<QStringList> rows = {
            {QStringLiteral("kopie@example.org"), QStringLiteral("0"), QStringLiteral("0"), copies->Data.Name, copies->Data.FileName},
            {QStringLiteral("weg@example.org"), QStringLiteral("0"), QStringLiteral("1"), moved->Data.Name, moved->Data.FileName}};
        for (const QStringList &row : rows) {
            records.Append();
            records.AddField(QStringLiteral("1.0"));
            for (const QString &column : row)
                records.AddField(column);
            records.AddField(QString());
            records.AddField(QStringLiteral("1"));
            for (int i = 0; i < 9; ++i)
                records.AddField(QString());
            records.Post();
        }
        ASSERT_TRUE(records.Save());
    }
    UserSettings settings;
    // A separate engine on the fixture's profile, which reads the Filter.da2 just saved.
    THRules rules(*profile, settings, tree);
    rules.Store = store.get();
    rules.Logs = logs.get();
    SendContext c = sendContext();
    c.rules = &rules;
    SendPipeline pipeline(c);
    struct Case
    {
        const char *to;
        int inRuleFolder; // 0 none, 1 copies, 2 moved
        bool inSent;
    };
    for (const Case &rule : {Case{"kopie@example.org", 1, true}, Case{"weg@example.org", 2, false}}) {
        const QString title = subject(rule.to);
        ComposeFields fields;
        fields.to = QString::fromUtf8(rule.to);
        fields.subject = title;
        fields.text = QStringLiteral("Text");
        TIdMessage msg;
        ASSERT_TRUE(BuildMessage(msg, fields, account, {}, false).ok);
        ASSERT_TRUE(pipeline.SendMail(msg, account, nullptr, true).ok) << rule.to;
        EXPECT_EQ(countWith(copies, title), rule.inRuleFolder == 1 ? 1 : 0) << rule.to;
        EXPECT_EQ(countWith(moved, title), rule.inRuleFolder == 2 ? 1 : 0) << rule.to;
        EXPECT_EQ(countWith(tree.SentFolder, title), rule.inSent ? 1 : 0) << rule.to;
    }

    // A mailing list: "To" names the sender, both list headers, one RCPT per member.
    const QString title = subject("Rundbrief");
    TIdMessage msg = compose(account, title);
    SendList list;
    list.group = QStringLiteral("Chor");
    // Three members give three RCPT commands in the listed order, while the To header names the
    // sender rather than the members.
    list.members = TIdEmailAddressList::FromText(QStringLiteral("a@example.org, b@example.org, c@example.org"));
    ASSERT_TRUE(pipeline.SendMail(msg, account, &list, true).ok);
    const QList<ReceivedMessage> got = receivedWith(title);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().rcptTos, (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org"),
                                                QStringLiteral("c@example.org")}));
    EXPECT_TRUE(got.first().content.contains("\r\nTo: \"Erika Muster\" <send4@example.org>\r\n")) << got.first().content.toStdString();
    EXPECT_TRUE(got.first().content.contains("\r\nX-ListId: Erika Muster <send4@example.org>\r\n"));
    EXPECT_TRUE(got.first().content.contains("\r\nX-ListGroup: Chor\r\n"));
}

TEST_F(SendFixture, LeftOverFilesAreSettledByTheirMessageId)
{
    const TKonto &account = addSender(QStringLiteral("Privat"), QStringLiteral("send1"));
    SendPipeline pipeline(sendContext());
    // Produces the serialized text the store holds for a composed message. Each call composes a
    // new message, so each has its own Message-ID.
    auto stored = [&](const QString &title) {
        TIdMessage msg = compose(account, title);
        QList<QByteArray> lines;
        TKaMsgClient writer(lines);
        EXPECT_TRUE(writer.WriteMessage(msg));
        return JoinLines(lines);
    };
    const QByteArray sentAlready = stored(QStringLiteral("schon gesendet"));
    const QByteArray waiting = stored(QStringLiteral("wartet im Postausgang"));
    // This one is appended to no folder, so nothing can claim its leftover file.
    const QByteArray unknown = stored(QStringLiteral("nirgends"));
    const QByteArray delivered = stored(QStringLiteral("angenommen"));
    ASSERT_GE(store->AppendMessage(tree.SentFolder->Data, sentAlready, QStringLiteral("Privat"), 1), 0);
    ASSERT_GE(store->AppendMessage(tree.OutboxFolder->Data, waiting, QStringLiteral("Privat"), 0), 0);
    ASSERT_GE(store->AppendMessage(tree.OutboxFolder->Data, delivered, QStringLiteral("Privat"), 0), 0);
    const QString dir = profile->UserDataDir();
    // A matches a sent message and B an outbox message, so both files go and the folders stay as
    // they are. C matches nothing and is kept and offered. D, already accepted by the server, has
    // its outbox message moved to the sent folder.
    writeFile(dir + QStringLiteral("A.send"), sentAlready);
    writeFile(dir + QStringLiteral("B.send"), waiting);
    writeFile(dir + QStringLiteral("C.send"), unknown);
    writeFile(dir + QStringLiteral("D.delivered"), delivered);

    // Full paths, compared with bare names from leftOverFiles.
    const QStringList offer = pipeline.settleLeftOverFiles();
    EXPECT_EQ(offer, QStringList{dir + QStringLiteral("C.send")});
    EXPECT_EQ(leftOverFiles(), QStringList{QStringLiteral("C.send")});
    EXPECT_EQ(countWith(tree.SentFolder, QStringLiteral("schon gesendet")), 1);
    EXPECT_EQ(countWith(tree.SentFolder, QStringLiteral("angenommen")), 1);
    EXPECT_EQ(countWith(tree.OutboxFolder, QStringLiteral("angenommen")), 0);
    EXPECT_EQ(countWith(tree.OutboxFolder, QStringLiteral("wartet im Postausgang")), 1);
    // Settling again changes nothing.
    EXPECT_EQ(pipeline.settleLeftOverFiles(), offer);
    EXPECT_EQ(countWith(tree.SentFolder, QStringLiteral("angenommen")), 1);
}

TEST_F(SendFixture, RefusedRecipientsAreNamedAndACancelledPasswordSendsNothing)
{
    // smtp-sink refusing every RCPT: nothing is transmitted, the refused address is named,
    // and the message waits in the outbox.
    SmtpSink sink;
    QString error;
    ASSERT_TRUE(sink.start(servers, {QStringLiteral("-f"), QStringLiteral("RCPT")}, &error)) << error.toStdString();
    // Edited in place through the reference, then copied before the accounts list is cleared,
    // which destroys the element this reference points to.
    TKonto &plain = addSender(QStringLiteral("Senke"), QStringLiteral("send1"));
    plain.SmtpHost = servers.host;
    plain.SmtpPort = QString::number(sink.port());
    plain.SmtpSecurity = ConnectionSecurity::None;
    plain.SmtpAuth = false;
    const TKonto account = plain;
    SendPipeline pipeline(sendContext());
    TIdMessage msg = compose(account, subject("Abgewiesen"));
    const SendReport report = pipeline.SendMail(msg, account, nullptr, true);
    EXPECT_FALSE(report.ok);
    ASSERT_FALSE(report.refused.isEmpty());
    EXPECT_TRUE(report.refused.first().startsWith(QStringLiteral("bert@example.org: ")));
    EXPECT_TRUE(report.error.contains(QStringLiteral("Abgewiesene Empfänger: bert@example.org")));
    EXPECT_TRUE(report.storedInOutbox);
    EXPECT_TRUE(leftOverFiles().isEmpty());

    // An account without a stored password whose question is cancelled: the outbox run
    // stops before anything is sent.
    accounts->Accounts.clear();
    TKonto &noPassword = addSender(QStringLiteral("Ohne"), QStringLiteral("send1"));
    // Cleared after addSender, because an empty argument there would have filled in the server's
    // password.
    noPassword.Pop3Password.clear();
    const QString title = subject("Ohne Passwort");
    ComposeFields fields;
    fields.to = QStringLiteral("bert@example.org");
    fields.subject = title;
    TIdMessage stored;
    composeGlobals().Clear();
    ASSERT_TRUE(SaveLocal(*store, tree.OutboxFolder->Data, stored, fields, noPassword, {}, &tree.OutboxFolder->Data, false).ok);
    int asked = 0;
    // Returning no value stands for a cancelled question, and the counter shows the account was
    // asked exactly once.
    accounts->askAccountPassword = [&asked](const QString &) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    // The refused message of the sink account is the oldest: only the new one is chosen.
    QList<RecordRef> only;
    TMailsLocal mails;
    store->ReadFolder(mails, tree.OutboxFolder->Data, ScanMode::Messages, -1, kFilterAll);
    // Picks the positions of the messages stored for the "Ohne" account, passing over the refused
    // sink message ahead of them.
    for (const TOneMailLocal &mail : mails.Items) {
        if (mail.Account == QLatin1String("Ohne"))
            only << mail.Position;
    }
    const QList<OutboxItem> items = pipeline.SendenPostAusgang(&only);
    ASSERT_EQ(items.size(), 1);
    // The report shows the send never started, and the message stays in the outbox unsent.
    EXPECT_FALSE(items.first().report.started);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(countWith(tree.OutboxFolder, title), 1);
    EXPECT_TRUE(receivedWith(title).isEmpty());
}
