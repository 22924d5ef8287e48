// The SMTP dialogue against a scripted server: the commands in their order, every kind
// of refusal with its status and reply text, authentication, STARTTLS, list mode, the
// command-level log without secrets, and the failures without a reply (time-out, closed
// connection, abort, certificate).

#include "SmtpTestServer.h"

#include <thread>

using namespace tarvio;
using namespace tarvio::test;

namespace {

const QByteArray kUser64 = QByteArray("anna").toBase64();
const QByteArray kPassword64 = QByteArray("geheim").toBase64();

class SmtpDialogue : public SmtpFixture
{
};

} // namespace

TEST_F(SmtpDialogue, SendsWithAuthLoginToEveryRecipientAndKeepsBccOutOfTheData)
{
    useLogin();
    TIdMessage msg = message();
    msg.ExtraHeaders.SetValue("X-Mailer", "Tarvio Test");
    const std::optional<QByteArray> expectedData = SmtpMessageData(msg);
    ASSERT_TRUE(expectedData);

    ASSERT_TRUE(smtp.Connect());
    EXPECT_EQ(smtp.Mechanisms(), (QStringList{QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}));
    ASSERT_TRUE(smtp.TransmitMail(msg));
    EXPECT_EQ(smtp.LastCmdResult(), 250);
    EXPECT_EQ(smtp.ReplyText(), QStringLiteral("250 2.0.0 Ok: queued as 4711"));
    EXPECT_TRUE(smtp.Authenticated());
    smtp.Disconnect();
    EXPECT_FALSE(smtp.Connected());
    EXPECT_FALSE(smtp.Authenticated());

    EXPECT_EQ(commands(), (QByteArrayList{"EHLO MyHost", "RSET", "auth LOGIN", kUser64, kPassword64,
                                          "Mail from:<anna@example.org>", "RCPT to:<bert@example.org>",
                                          "RCPT to:<cc@example.org>", "RCPT to:<versteckt@example.org>", "DATA",
                                          "Quit"}));
    // The whole message in one write, exactly the transmitted form; Bcc only in the envelope.
    EXPECT_EQ(server.dataWrites, 1);
    EXPECT_EQ(server.data, *expectedData);
    EXPECT_FALSE(server.data.contains("Bcc")) << server.data.constData();
    EXPECT_FALSE(server.data.contains("versteckt")) << server.data.constData();
    EXPECT_TRUE(server.data.contains("\r\nX-Mailer: Tarvio Test\r\n"));
    EXPECT_EQ(msg.ExtraHeaders.Values("X-Mailer"), QByteArray("Tarvio Test"));

    EXPECT_EQ(textsOf(TkaSMTP::smtpReply), QStringList{QStringLiteral("250 2.0.0 Ok")});
    EXPECT_EQ(textsOf(TkaSMTP::smtpSent), QStringList{QStringLiteral("Nachricht gesendet.")});
    EXPECT_TRUE(statusesOf(TkaSMTP::smtpFailed).isEmpty());
    // Without "Protocol CmdResults" there is no command-level log.
    EXPECT_TRUE(statusesOf(TkaSMTP::smtpCommandLog).isEmpty());
    EXPECT_TRUE(statusesOf(TkaSMTP::smtpReplyLog).isEmpty());

    const QList<TSmtpRecipient> accepted = smtp.AcceptedRecipients();
    ASSERT_EQ(accepted.size(), 3);
    EXPECT_EQ(accepted[2].Address, QStringLiteral("versteckt@example.org"));
    EXPECT_EQ(accepted[2].Result, 250);
    EXPECT_TRUE(smtp.RefusedRecipients().isEmpty());
}

TEST_F(SmtpDialogue, MechanismsFromBothAuthFormsWithoutDuplicates)
{
    server.ehlo = "250-mail.example.org\r\n250-auth login plain\r\n250-AUTH=LOGIN CRAM-MD5\r\n250-AUTHX FOO\r\n"
                  "250-8BITMIME\r\n250 AUTH=PLAIN\r\n";
    ASSERT_TRUE(smtp.Connect());
    EXPECT_EQ(smtp.Mechanisms(),
              (QStringList{QStringLiteral("LOGIN"), QStringLiteral("PLAIN"), QStringLiteral("CRAM-MD5")}));
    EXPECT_FALSE(smtp.StartTlsOffered());
}

// Which login the client uses for what the server offers.
TEST_F(SmtpDialogue, AuthenticationByWhatTheServerOffers)
{
    const QByteArray plain64 = QByteArray("\0anna\0geheim", 12).toBase64();
    struct Case
    {
        const char *name;
        QByteArray ehlo;
        TAuthenticationType type;
        QByteArrayList expected; // the commands between RSET and MAIL
    } cases[] = {
        {"LOGIN and PLAIN", "250-x\r\n250-AUTH LOGIN PLAIN\r\n250 AUTH=LOGIN\r\n", atLogin,
         {"auth LOGIN", kUser64, kPassword64}},
        {"PLAIN only", "250-x\r\n250 AUTH PLAIN\r\n", atLogin, {"AUTH PLAIN " + plain64}},
        {"CRAM-MD5 only: no AUTH", "250-x\r\n250 AUTH CRAM-MD5\r\n", atLogin, {}},
        {"nothing offered", "250 x\r\n", atLogin, {}},
        {"no login asked for", "250-x\r\n250 AUTH LOGIN PLAIN\r\n", atNone, {}},
        {"EHLO refused: HELO, no AUTH", "500 5.5.1 Command unrecognized\r\n", atLogin, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        SmtpServer fake;
        fake.ehlo = c.ehlo;
        connection.greeting = "220 mail.example.org ESMTP\r\n";
        connection.respond = [&fake](const QByteArray &w) { return fake.respond(w); };
        TkaSMTP client(connection);
        client.Host = QStringLiteral("mail.example.org");
        client.AuthenticationType = c.type;
        client.UserId = QStringLiteral("anna");
        client.Password = QStringLiteral("geheim");
        TIdMessage msg = message();
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(client.TransmitMail(msg)) << client.ReplyText().toStdString();
        EXPECT_EQ(client.Authenticated(), !c.expected.isEmpty());

        const qsizetype rset = fake.commands.indexOf("RSET");
        const qsizetype mail = fake.commands.indexOf("Mail from:<anna@example.org>");
        ASSERT_GE(rset, 1);
        EXPECT_EQ(fake.commands.mid(rset + 1, mail - rset - 1), c.expected);
        const bool refusedEhlo = c.ehlo.startsWith("500");
        EXPECT_EQ(fake.commands.mid(0, rset),
                  refusedEhlo ? QByteArrayList({"EHLO MyHost", "HELO MyHost"}) : QByteArrayList{"EHLO MyHost"});
    }
}

TEST_F(SmtpDialogue, WrongPasswordEndsTheSendWithTheServersReply)
{
    useLogin(QStringLiteral("falsch"));
    TIdMessage msg = message();
    EXPECT_FALSE(send(msg));
    EXPECT_EQ(smtp.ReplyText(), QStringLiteral("535 5.7.8 Authentication failed"));
    EXPECT_EQ(smtp.LastCmdResult(), 535);
    EXPECT_EQ(textsOf(TkaSMTP::smtpFailed), QStringList{QStringLiteral("535 5.7.8 Authentication failed")});
    EXPECT_FALSE(smtp.Authenticated());
    EXPECT_EQ(commands().mid(5), QByteArrayList{"Quit"}); // nothing after the password
}

// Every refusal: the status it raises, the reply the pipeline reports, the last command
// the server saw before QUIT.
TEST_F(SmtpDialogue, RefusalsAndTheirReports)
{
    struct Case
    {
        const char *name;
        QList<std::pair<QByteArray, QByteArray>> replies;
        bool connects;
        int kind;            // the status that reports the failure
        QString text;        // its text
        QString replyText;   // the last reply line afterwards
        int result;
        QByteArray lastCommand; // before "Quit"
    } cases[] = {
        {"greeting refused", {}, false, TkaSMTP::smtpNoConnection, "Keine Verbindung zu 554 5.3.2 Nicht heute.",
         "554 5.3.2 Nicht heute", 554, ""},
        {"HELO refused after EHLO",
         {{"EHLO", "502 5.5.2 Error\r\n"}, {"HELO", "501 5.5.4 Syntax: HELO hostname\r\n"}},
         false, TkaSMTP::smtpNoConnection, "Keine Verbindung zu 501 5.5.4 Syntax: HELO hostname.",
         "501 5.5.4 Syntax: HELO hostname", 501, "HELO MyHost"},
        {"MAIL FROM refused", {{"Mail from:", "553 5.7.1 Sender address rejected\r\n"}}, true, TkaSMTP::smtpFailed,
         "553 5.7.1 Sender address rejected", "553 5.7.1 Sender address rejected", 553,
         "Mail from:<anna@example.org>"},
        {"Cc refused", {{"RCPT to:<cc@", "550 5.1.1 <cc@example.org>: Recipient address rejected\r\n"}}, true,
         TkaSMTP::smtpFailed, "550 5.1.1 <cc@example.org>: Recipient address rejected",
         "550 5.1.1 <cc@example.org>: Recipient address rejected", 550, "RCPT to:<cc@example.org>"},
        {"temporary RCPT failure", {{"RCPT to:<bert@", "451 4.3.0 Try again later\r\n"}}, true,
         TkaSMTP::smtpFailed, "451 4.3.0 Try again later", "451 4.3.0 Try again later", 451,
         "RCPT to:<bert@example.org>"},
        {"DATA refused", {{"DATA", "554 5.5.1 No valid recipients\r\n"}}, true, TkaSMTP::smtpFailed,
         "554 5.5.1 No valid recipients", "554 5.5.1 No valid recipients", 554, "DATA"},
        {"message refused", {{"<data end>", "552 5.3.4 Message too big\r\n"}}, true, TkaSMTP::smtpFailed,
         "552 5.3.4 Message too big", "552 5.3.4 Message too big", 552, "DATA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        SmtpServer fake;
        fake.replies = c.replies;
        connection.greeting = QByteArray(c.name) == "greeting refused" ? "554 5.3.2 Nicht heute\r\n"
                                                                       : "220 mail.example.org ESMTP\r\n";
        connection.respond = [&fake](const QByteArray &w) { return fake.respond(w); };
        TkaSMTP client(connection);
        client.Host = QStringLiteral("mail.example.org");
        QList<StatusRecord> events;
        client.OnkaSMTPStatus = [&events](TkaSMTP *, int kind, const QString &text) { events.append({kind, text}); };

        EXPECT_EQ(client.Connect(), c.connects);
        if (!c.connects) {
            EXPECT_EQ(client.LastCmdResult(), c.result);
        }
        TIdMessage msg = message();
        EXPECT_FALSE(client.TransmitMail(msg));
        if (client.Connected())
            client.Disconnect();

        EXPECT_TRUE(events.contains(StatusRecord{c.kind, c.text}));
        EXPECT_FALSE(events.contains(StatusRecord{TkaSMTP::smtpSent, QStringLiteral("Nachricht gesendet.")}));
        EXPECT_EQ(client.ReplyText(), c.replyText);
        // A send without connection has no server result of its own.
        EXPECT_EQ(client.LastCmdResult(), c.connects ? c.result : 0);
        // The refusal is answered with QUIT and nothing else.
        ASSERT_FALSE(fake.commands.isEmpty());
        EXPECT_EQ(fake.commands.last(), "Quit");
        EXPECT_EQ(fake.commands.value(fake.commands.size() - 2), c.lastCommand);
        EXPECT_EQ(fake.data.isEmpty(), QByteArray(c.name) != "message refused");
    }
}

TEST_F(SmtpDialogue, RefusedCcIsReportedAndNothingFollowsItsRcpt)
{
    server.replies = {{"RCPT to:<cc@", "550 5.1.1 unbekannt\r\n"}};
    TIdMessage msg = message();
    EXPECT_FALSE(send(msg));
    EXPECT_EQ(commands().mid(commands().indexOf("RCPT to:<cc@example.org>")),
              (QByteArrayList{"RCPT to:<cc@example.org>", "Quit"}));
    EXPECT_EQ(smtp.AcceptedRecipients(),
              QList<TSmtpRecipient>{(TSmtpRecipient{QStringLiteral("bert@example.org"), 250, "250 2.0.0 Ok"})});
    EXPECT_EQ(smtp.RefusedRecipients(),
              QList<TSmtpRecipient>{(TSmtpRecipient{QStringLiteral("cc@example.org"), 550, "550 5.1.1 unbekannt"})});
}

TEST_F(SmtpDialogue, RcptAcceptedWith251)
{
    server.replies = {{"RCPT to:<bert@", "251 2.1.5 User not local; will forward\r\n"}};
    TIdMessage msg = message();
    EXPECT_TRUE(send(msg));
    EXPECT_EQ(smtp.AcceptedRecipients().value(0).Result, 251);
}

TEST_F(SmtpDialogue, MultiLineRepliesEndAtTheLineWithTheCodeAndABlank)
{
    server.replies = {{"Mail from:", "250-Ok,\r\n250-still\r\n251-other code goes on\r\n250 Sender ok\r\n"}};
    TIdMessage msg = message();
    ASSERT_TRUE(send(msg));
    EXPECT_EQ(textsOf(TkaSMTP::smtpReply), QStringList{QStringLiteral("250 Sender ok")});
}

// List mode: a member refused for good is skipped, a temporary refusal stops the send.
TEST_F(SmtpDialogue, ListModeSkipsPermanentRefusals)
{
    server.replies = {{"RCPT to:<b@", "550 5.1.1 b unknown\r\n"}};
    TIdMessage msg = message();
    msg.CCList.clear();
    msg.BccList.clear();
    msg.Recipients = {{QString(), QStringLiteral("a@example.org")},
                      {QString(), QStringLiteral("b@example.org")},
                      {QString(), QStringLiteral("c@example.org")}};
    ASSERT_TRUE(send(msg, true)) << smtp.ReplyText().toStdString();

    EXPECT_EQ(server.envelope, (QByteArrayList{"Mail from:<anna@example.org>", "RCPT to:<a@example.org>",
                                               "RCPT to:<b@example.org>", "RCPT to:<c@example.org>"}));
    // The list is hidden behind the sender.
    EXPECT_TRUE(server.data.contains("\r\nTo: \"Anna\" <anna@example.org>\r\n")) << server.data.constData();
    EXPECT_FALSE(server.data.contains("c@example.org"));
    EXPECT_EQ(msg.Recipients, TIdEmailAddressList{msg.From});

    EXPECT_EQ(kinds(), (QList<int>{TkaSMTP::smtpSending, TkaSMTP::smtpReply, TkaSMTP::smtpRecipient,
                                   TkaSMTP::smtpReply, TkaSMTP::smtpRecipient, TkaSMTP::smtpRecipient,
                                   TkaSMTP::smtpSent}));
    EXPECT_EQ(textsOf(TkaSMTP::smtpSending), QStringList{QStringLiteral("Sende Nachricht.")});
    EXPECT_EQ(textsOf(TkaSMTP::smtpRecipient),
              (QStringList{QStringLiteral("to: 250 2.0.0 Ok"), QStringLiteral("to: 550 5.1.1 b unknown"),
                           QStringLiteral("to: 250 2.0.0 Ok")}));
    EXPECT_EQ(textsOf(TkaSMTP::smtpReply), (QStringList{QStringLiteral("250 2.0.0 Ok"), QStringLiteral("550 5.1.1 b unknown")}));

    EXPECT_EQ(smtp.RefusedRecipients(),
              QList<TSmtpRecipient>{(TSmtpRecipient{QStringLiteral("b@example.org"), 550, "550 5.1.1 b unknown"})});
    ASSERT_EQ(smtp.AcceptedRecipients().size(), 2);
    EXPECT_EQ(smtp.AcceptedRecipients()[1].Address, QStringLiteral("c@example.org"));
}

TEST_F(SmtpDialogue, ListModeStopsAtATemporaryRefusal)
{
    server.replies = {{"RCPT to:<b@", "451 4.7.1 Greylisted\r\n"}};
    TIdMessage msg = message();
    msg.Recipients = {{QString(), QStringLiteral("a@example.org")},
                      {QString(), QStringLiteral("b@example.org")},
                      {QString(), QStringLiteral("c@example.org")}};
    const TIdEmailAddressList members = msg.Recipients;
    EXPECT_FALSE(send(msg, true));
    EXPECT_EQ(smtp.ReplyText(), QStringLiteral("Kann Liste an Server nicht übergeben"));
    EXPECT_EQ(smtp.LastCmdResult(), 451);
    EXPECT_EQ(commands().mid(commands().indexOf("RCPT to:<b@example.org>")),
              (QByteArrayList{"RCPT to:<b@example.org>", "Quit"}));
    EXPECT_TRUE(server.data.isEmpty());
    // The members stay, so the send can be repeated.
    EXPECT_EQ(msg.Recipients, members);
    EXPECT_EQ(textsOf(TkaSMTP::smtpReply).last(), QStringLiteral("451 4.7.1 Greylisted"));
    EXPECT_TRUE(textsOf(TkaSMTP::smtpFailed).contains(QStringLiteral("Kann Liste an Server nicht übergeben")));
}

TEST_F(SmtpDialogue, ListModeGoesOnAfterARefusedLogin)
{
    useLogin(QStringLiteral("falsch"));
    TIdMessage msg = message();
    EXPECT_TRUE(send(msg, true));
    EXPECT_EQ(textsOf(TkaSMTP::smtpFailed), QStringList{QStringLiteral("535 5.7.8 Authentication failed")});
    EXPECT_FALSE(server.data.isEmpty());
}

// The command-level log: commands after the previous result, replies, and no secret.
TEST_F(SmtpDialogue, CommandLogShowsTheDialogueWithoutSecrets)
{
    smtp.ProtocolCmdResults = true;
    useLogin();
    TIdMessage msg = message();
    ASSERT_TRUE(send(msg));
    EXPECT_EQ(textsOf(TkaSMTP::smtpCommandLog),
              (QStringList{"EHLO MyHost", "RSET", "250 auth LOGIN", "334 XXX", "334 XXX",
                           "235 Mail from:<anna@example.org>", "250 RCPT to:<bert@example.org>",
                           "250 RCPT to:<cc@example.org>", "250 RCPT to:<versteckt@example.org>", "250 DATA", "354 .",
                           "QUIT"}));
    const QStringList replies = textsOf(TkaSMTP::smtpReplyLog);
    EXPECT_EQ(replies.value(0), QStringLiteral("220 mail.example.org ESMTP"));
    EXPECT_EQ(replies.value(1), QStringLiteral("250 AUTH=LOGIN"));
    EXPECT_EQ(replies.value(2), QStringLiteral("250-mail.example.org\r\n250-SIZE 10240000\r\n250-AUTH LOGIN PLAIN\r\n"
                                               "250 AUTH=LOGIN"));
    EXPECT_TRUE(replies.contains(QStringLiteral("334 XXX")));
    EXPECT_TRUE(replies.contains(QStringLiteral("235 2.7.0 Authentication successful")));

    QMutexLocker lock(&statusMutex);
    for (const StatusRecord &r : std::as_const(statuses)) {
        for (const QString &secret : {QStringLiteral("geheim"), QString::fromLatin1(kUser64),
                                      QString::fromLatin1(kPassword64), QStringLiteral("VXNlcm5hbWU6"),
                                      QStringLiteral("UGFzc3dvcmQ6")})
            EXPECT_FALSE(r.text.contains(secret)) << r.kind << ": " << r.text.toStdString();
    }
}

TEST_F(SmtpDialogue, CommandLogMasksAuthPlain)
{
    smtp.ProtocolCmdResults = true;
    useLogin();
    server.ehlo = "250-x\r\n250 AUTH PLAIN\r\n";
    TIdMessage msg = message();
    ASSERT_TRUE(send(msg));
    EXPECT_TRUE(textsOf(TkaSMTP::smtpCommandLog).contains(QStringLiteral("250 AUTH PLAIN XXX")));
    const QString blob = QString::fromLatin1(QByteArray("\0anna\0geheim", 12).toBase64());
    for (const QString &text : textsOf(TkaSMTP::smtpCommandLog))
        EXPECT_FALSE(text.contains(blob) || text.contains(u"geheim")) << text.toStdString();
}

// CR, LF and NUL (and angle brackets in addresses) never reach a command: refused
// before anything is written.
TEST_F(SmtpDialogue, LineBreaksInInputsAreRefusedBeforeWriting)
{
    struct Case
    {
        const char *name;
        std::function<void(TkaSMTP &, TIdMessage &)> spoil;
        bool inConnect; // refused by Connect, else by TransmitMail
    } cases[] = {
        {"HELO name", [](TkaSMTP &s, TIdMessage &) { s.HeloName = QStringLiteral("host\r\nMAIL FROM:<x@y>"); }, true},
        {"user name", [](TkaSMTP &s, TIdMessage &) { s.UserId = QStringLiteral("anna\nRSET"); }, true},
        {"password", [](TkaSMTP &s, TIdMessage &) { s.Password = QStringLiteral("gehe") + QChar(u'\0') + QStringLiteral("im"); },
         true},
        {"sender", [](TkaSMTP &, TIdMessage &m) { m.From.Address = QStringLiteral("anna@example.org>\r\nRCPT TO:<x@y"); },
         false},
        {"recipient", [](TkaSMTP &, TIdMessage &m) { m.Recipients[0].Address = QStringLiteral("bert@example.org\r"); },
         false},
        {"Cc", [](TkaSMTP &, TIdMessage &m) { m.CCList[0].Address = QStringLiteral("cc@example.org\n"); }, false},
        {"Bcc", [](TkaSMTP &, TIdMessage &m) { m.BccList[0].Address = QStringLiteral("x@y> NOTIFY=NEVER"); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        SmtpServer fake;
        connection.greeting = "220 mail.example.org ESMTP\r\n";
        connection.respond = [&fake](const QByteArray &w) { return fake.respond(w); };
        TkaSMTP client(connection);
        client.Host = QStringLiteral("mail.example.org");
        client.AuthenticationType = atLogin;
        client.UserId = QStringLiteral("anna");
        client.Password = QStringLiteral("geheim");
        QStringList failures;
        client.OnkaSMTPStatus = [&failures](TkaSMTP *, int kind, const QString &text) {
            if (kind == TkaSMTP::smtpFailed)
                failures << text;
        };
        TIdMessage msg = message();
        c.spoil(client, msg);

        if (c.inConnect) {
            EXPECT_FALSE(client.Connect());
            EXPECT_TRUE(connection.host.isEmpty()); // not even opened
            EXPECT_TRUE(connection.written.isEmpty());
        } else {
            ASSERT_TRUE(client.Connect());
            const qsizetype before = connection.written.size();
            EXPECT_FALSE(client.TransmitMail(msg));
            EXPECT_EQ(connection.written.size(), before);
        }
        EXPECT_EQ(client.LastCmdResult(), 0);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(client.ReplyText(), failures[0]);
        EXPECT_TRUE(failures[0].contains(u"unzulässiges Zeichen")) << failures[0].toStdString();
    }
}

TEST_F(SmtpDialogue, MessageThatCannotBeWrittenIsRefusedBeforeTheDialogue)
{
    TIdMessage msg = message();
    msg.MessageParts.AddText("text/plain", {"nur ein Teil"});
    ASSERT_TRUE(smtp.Connect());
    const QByteArrayList before = commands();
    EXPECT_FALSE(smtp.TransmitMail(msg));
    EXPECT_EQ(commands(), before); // not even RSET: the server never sees half a message
    EXPECT_EQ(smtp.LastCmdResult(), 0);
    EXPECT_EQ(textsOf(TkaSMTP::smtpFailed), QStringList{InvalidTextCountMessage()});
}

// ---------------------------------------------------------------------------------------
// Connection security

TEST_F(SmtpDialogue, StartTlsThenEhloAgainWithTheMechanismsOfTheSecondReply)
{
    smtp.Security = ConnectionSecurity::StartTls;
    useLogin();
    int ehlos = 0;
    conn.respond = [this, &ehlos](const QByteArray &w) {
        if (w.startsWith("EHLO"))
            server.ehlo = ++ehlos == 1 ? "250-x\r\n250-STARTTLS\r\n250 AUTH CRAM-MD5\r\n" : "250-x\r\n250 AUTH LOGIN\r\n";
        return server.respond(w);
    };
    TIdMessage msg = message();
    ASSERT_TRUE(send(msg)) << smtp.ReplyText().toStdString();
    EXPECT_FALSE(conn.implicitTls);
    EXPECT_TRUE(conn.isEncrypted());
    EXPECT_EQ(commands().mid(0, 5), (QByteArrayList{"EHLO MyHost", "STARTTLS", "EHLO MyHost", "RSET", "auth LOGIN"}));
}

TEST_F(SmtpDialogue, StartTlsAskedButNotOfferedSendsNothingButQuit)
{
    smtp.Security = ConnectionSecurity::StartTls;
    useLogin();
    TIdMessage msg = message();
    EXPECT_FALSE(smtp.Connect());
    EXPECT_FALSE(smtp.Connected());
    EXPECT_FALSE(smtp.TransmitMail(msg));
    EXPECT_EQ(commands(), (QByteArrayList{"EHLO MyHost", "Quit"}));
    EXPECT_EQ(smtp.LastCmdResult(), 0); // not the 250 of EHLO
    EXPECT_EQ(textsOf(TkaSMTP::smtpNoConnection), QStringList{QStringLiteral("Keine Verbindung zu mail.example.org.")});
    EXPECT_TRUE(smtp.ReplyText().contains(u"STARTTLS")) << smtp.ReplyText().toStdString();
}

TEST_F(SmtpDialogue, CertificateFailureStopsWithItsReason)
{
    smtp.Security = ConnectionSecurity::StartTls;
    server.ehlo = "250-x\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n";
    conn.failStartTls = true;
    useLogin();
    TIdMessage msg = message();
    EXPECT_FALSE(send(msg));
    // No QUIT in the clear over a failed handshake, and nothing else either.
    EXPECT_EQ(commands(), (QByteArrayList{"EHLO MyHost", "STARTTLS"}));
    const QString reason = QStringLiteral("Das Zertifikat des Servers ist ungültig: unbekannte Zertifizierungsstelle");
    EXPECT_EQ(smtp.ReplyText(), reason);
    EXPECT_EQ(smtp.LastCmdResult(), 0);
    EXPECT_TRUE(textsOf(TkaSMTP::smtpFailed).contains(reason));
    EXPECT_EQ(textsOf(TkaSMTP::smtpNoConnection), QStringList{QStringLiteral("Keine Verbindung zu mail.example.org.")});
}

TEST_F(SmtpDialogue, ImplicitTlsOpensEncrypted)
{
    smtp.Security = ConnectionSecurity::Tls;
    smtp.Port = 465;
    TIdMessage msg = message();
    ASSERT_TRUE(send(msg));
    EXPECT_TRUE(conn.implicitTls);
    EXPECT_EQ(conn.port, 465);
    EXPECT_FALSE(commands().contains("STARTTLS"));
}

TEST_F(SmtpDialogue, NoConnectionReportsTheHostAndTheReason)
{
    conn.failOpen = true;
    TIdMessage msg = message();
    EXPECT_FALSE(smtp.Connect());
    EXPECT_FALSE(smtp.Connected());
    EXPECT_TRUE(statusesOf(TkaSMTP::smtpFailed).isEmpty());
    EXPECT_FALSE(smtp.TransmitMail(msg));
    // The line the send reports names the host and why.
    const QString noConnection = QStringLiteral("Keine Verbindung zu mail.example.org (Verbindung abgelehnt).");
    EXPECT_EQ(smtp.ReplyText(), noConnection);
    EXPECT_TRUE(smtp.LastCmdResultDetails().contains(QStringLiteral("Verbindung abgelehnt")));
    EXPECT_EQ(smtp.LastCmdResult(), 0);
    EXPECT_EQ(textsOf(TkaSMTP::smtpNoConnection), QStringList{noConnection});
    // The send that follows fails because the client is not connected.
    EXPECT_EQ(textsOf(TkaSMTP::smtpFailed), QStringList{noConnection});
    EXPECT_TRUE(conn.written.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Failures without a reply

TEST_F(SmtpDialogue, SilentServerEndsTheDialogueAtTheDeadline)
{
    struct Case
    {
        const char *name;
        QByteArray silentAt; // the command the server does not answer; empty: no greeting
        bool connects;
    } cases[] = {
        {"greeting", "", false},
        {"EHLO", "EHLO", false},
        {"RCPT", "RCPT", true},
        {"end of data", "<data end>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        SmtpServer fake;
        if (c.silentAt.isEmpty())
            connection.greeting.clear();
        else
            connection.greeting = "220 mail.example.org ESMTP\r\n";
        fake.replies = {{c.silentAt.isEmpty() ? "x-none" : c.silentAt, ""}};
        connection.respond = [&fake](const QByteArray &w) { return fake.respond(w); };
        TkaSMTP client(connection);
        client.Host = QStringLiteral("mail.example.org");
        client.ReplyTimeoutMs = 1500;
        QStringList failures;
        client.OnkaSMTPStatus = [&failures](TkaSMTP *, int kind, const QString &text) {
            if (kind == TkaSMTP::smtpFailed)
                failures << text;
        };
        TIdMessage msg = message();
        EXPECT_EQ(client.Connect(), c.connects);
        EXPECT_FALSE(client.TransmitMail(msg));
        EXPECT_FALSE(client.Connected());

        EXPECT_EQ(connection.readTimeouts, 1); // one wait, then the dialogue ends
        EXPECT_GT(connection.lastReadTimeoutMs, 0);
        EXPECT_LE(connection.lastReadTimeoutMs, 1500);
        const QString reason = QStringLiteral("Der Server hat nicht innerhalb von 2 Sekunden geantwortet.");
        EXPECT_EQ(client.ReplyText(), reason);
        EXPECT_TRUE(failures.contains(reason));
        // Never the 354 or 250 of an earlier reply: the pipeline must not count this as sent.
        EXPECT_EQ(client.LastCmdResult(), 0);
        // After a time-out the dialogue is out of step: nothing more is written.
        EXPECT_NE(fake.commands.value(fake.commands.size() - 1), "Quit");
    }
}

TEST_F(SmtpDialogue, ServerThatClosesEndsTheSend)
{
    server.replies = {{"Mail from:", ""}};
    conn.closeAfterReplies = true;
    TIdMessage msg = message();
    ASSERT_TRUE(smtp.Connect());
    EXPECT_FALSE(smtp.TransmitMail(msg));
    EXPECT_FALSE(smtp.Connected());
    EXPECT_EQ(smtp.ReplyText(), QStringLiteral("Der Server hat die Verbindung beendet."));
    EXPECT_EQ(smtp.LastCmdResult(), 0);
}

TEST_F(SmtpDialogue, AbortDuringABlockedReadEndsTheSend)
{
    // The server takes the message and then falls silent: the client waits for its 250.
    server.replies = {{"<data end>", ""}};
    conn.blockWhenSilent = true;
    smtp.ReplyTimeoutMs = 600000;
    TIdMessage msg = message();
    ASSERT_TRUE(smtp.Connect());

    bool sent = true;
    std::thread worker([&] { sent = smtp.TransmitMail(msg); });
    conn.waitUntilBlocked();
    smtp.Abort();
    worker.join();

    EXPECT_FALSE(sent);
    EXPECT_FALSE(server.data.isEmpty());
    EXPECT_EQ(smtp.ReplyText(), QStringLiteral("Userabbruch, kein Versand."));
    EXPECT_TRUE(smtp.LastCmdResultDetails().contains(QStringLiteral("Zeitüberschreitung")));
    EXPECT_EQ(smtp.LastCmdResult(), 0);
    EXPECT_FALSE(smtp.Connected());
    EXPECT_FALSE(smtp.Authenticated());
    EXPECT_EQ(textsOf(TkaSMTP::smtpAborting), QStringList{QStringLiteral("Timeout. Bitte warten...")});
    EXPECT_EQ(textsOf(TkaSMTP::smtpUserAbort), QStringList{QStringLiteral("Userabbruch, kein Versand.")});
    EXPECT_TRUE(statusesOf(TkaSMTP::smtpSent).isEmpty());

    // Every later call fails at once, without writing.
    const qsizetype before = conn.written.size();
    EXPECT_FALSE(smtp.Connect());
    EXPECT_FALSE(smtp.TransmitMail(msg));
    smtp.Disconnect();
    EXPECT_EQ(conn.written.size(), before);
    EXPECT_EQ(smtp.ReplyText(), QStringLiteral("Userabbruch, kein Versand."));
}
