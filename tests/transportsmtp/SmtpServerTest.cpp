// The SMTP client over the real line connection against the servers of the "mailservers"
// fixture: aiosmtpd (STARTTLS, SMTPS, AUTH LOGIN and PLAIN, a server that wants a login,
// servers with bad certificates) and Postfix's smtp-sink with its failure flags. Each case
// finds what the server stored by recipient addresses of its own: the cases of all test
// programs run side by side against the same servers.

#include "SmtpTestServer.h"

#include "servers/MailServers.h"
#include "transport/net/SslLineConnection.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Default reply deadline of 10 seconds; fresh() restores it for every case, and the silent-sink
// test lowers it to one second.
constexpr int kTimeoutMs = 10000;
// The name sent with EHLO and HELO; the cases compare it with what the server stored as helo and
// with the command log.
const QString kHelo = QStringLiteral("tarvio-test.example");

// The DATA bytes the client sends as a server stores them: without the final ".\r\n" and
// the doubled dots taken back.
QByteArray unstuffed(const QByteArray &wire)
{
    // Worked example: wire "a\r\n..\r\n" splits at '\n' into "a\r", "..\r" and a trailing empty
    // piece, which gives "a\r\n.\r\n". The '\r' stays on each piece, so CRLF line ends survive.
    QByteArray out;
    for (const QByteArray &line : wire.split('\n')) {
        // Only an empty piece is skipped, such as the one after the final '\n'; a blank CRLF line
        // is "\r" and is kept.
        if (line.isEmpty())
            continue;
        // Exactly one leading dot is removed per line, so "...y" becomes "..y" and a lone "."
        // becomes an empty line.
        out += line.startsWith('.') ? line.mid(1) : line;
        out += '\n';
    }
    return out;
}

// Fixture shared by all cases: it loads the server list, wires the client to the line connection,
// and records every status the client reports so a case can inspect it afterwards.
class SmtpRealServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // An ASSERT in SetUp stops the test before any case runs when the fixture's server list
        // cannot be loaded.
        ASSERT_TRUE(servers.load(&error)) << error.toStdString();
        // The fixture's own CA file is added so that servers signed by it pass the certificate
        // check.
        connection.setExtraCaFile(servers.caFile);
        smtp.SetConnection(connection);
        smtp.HeloName = kHelo;
        smtp.MailAgent = QStringLiteral("Tarvio Test");
        // This turns on the command-level log that commandsSent() reads back.
        smtp.ProtocolCmdResults = true;
        // Each status is kept in arrival order together with its kind; textsOf() filters them by
        // kind.
        smtp.OnkaSMTPStatus = [this](TkaSMTP *sender, int kind, const QString &text) {
            EXPECT_EQ(sender, &smtp);
            statuses.append({kind, text});
        };
        // Host, port, security, login, deadline and token are then set as for a new case.
        fresh();
    }

    // The settings of a new case of a table: no login, the default deadline, new addresses.
    void fresh()
    {
        // The default endpoint is tlsHost on the default port with no encryption or login; tests
        // change this through useServer() or by setting Host and Port directly.
        smtp.Host = servers.tlsHost;
        smtp.Port = TkaSMTP::kDefaultPort;
        smtp.Security = ConnectionSecurity::None;
        smtp.AuthenticationType = atNone;
        smtp.UserId.clear();
        smtp.Password.clear();
        smtp.ReplyTimeoutMs = kTimeoutMs;
        statuses.clear();
        // A random 64-bit value written in base 36 makes this case's recipient addresses unique,
        // so the shared servers' stores can be searched for them.
        token = QString::number(QRandomGenerator::global()->generate64(), 36);
    }

    void useServer(const QString &endpoint, ConnectionSecurity security)
    {
        // ASSERT_NE fails the case with the endpoint's name if the chosen port is 0.
        const ServerPorts ports = servers.ports(endpoint);
        // SMTPS connects to the endpoint's TLS port; StartTls and None use the plain port, and
        // StartTls is upgraded inside the dialogue.
        smtp.Port = security == ConnectionSecurity::Tls ? ports.tlsPort : ports.port;
        ASSERT_NE(smtp.Port, 0) << endpoint.toStdString();
        smtp.Security = security;
    }

    void useLogin(const QString &userName, const QString &password = {})
    {
        // An empty user name from the lookup means the fixture has no such user; the ASSERT stops
        // the case.
        const TestUser u = servers.user(userName);
        ASSERT_FALSE(u.name.isEmpty()) << userName.toStdString();
        smtp.AuthenticationType = atLogin;
        smtp.UserId = u.name;
        // An empty password argument selects the fixture's password, so this helper cannot set an
        // empty password.
        smtp.Password = password.isEmpty() ? u.password : password;
    }

    // An address no other case uses.
    QString address(const char *local) const
    {
        return QStringLiteral("%1-%2@empfang.example").arg(QLatin1String(local), token);
    }

    // A message with To, Cc and Bcc of this case, umlauts, lines of dots and an attachment
    // whose text has lines of dots too.
    TIdMessage message()
    {
        TIdMessage msg;
        msg.From = {QStringLiteral("Anna Müller"), QStringLiteral("anna@absender.example")};
        msg.Recipients = {{QStringLiteral("Bert"), address("to")}};
        msg.CCList = {{QString(), address("cc")}};
        msg.BccList = {{QString(), address("bcc")}};
        msg.Subject = QStringLiteral("Grüße über SMTP");
        // A fixed date with a +01:00 offset; the exact bytes are still compared against
        // SmtpMessageData(msg) rather than a literal.
        msg.Date = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 0), QTimeZone(3600));
        // The lines ".", ".x" and "..y" exercise dot-stuffing, and the wire must show them as
        // "..", "..x" and "...y".
        msg.MessageParts.AddText("text/plain; charset=\"UTF-8\"", {"Hallo Bert,", ".", ".x", "..y", "Grüße", ""})
            .SetContentTransferEncoding("8bit");
        // The attachment is added only when the temporary directory exists and the file could be
        // written.
        if (attachments.isValid()) {
            QFile file(attachments.filePath(QStringLiteral("punkte.txt")));
            if (file.open(QIODevice::WriteOnly)) {
                // The attachment starts with a lone dot and a dot-prefixed line, which check
                // stuffing inside the attachment as well.
                file.write(".\r\n.Zeile\r\nEnde\r\n");
                file.close();
                msg.MessageParts.AddAttachment(file.fileName(), "text/plain").SetContentTransferEncoding("8bit");
            }
        }
        return msg;
    }

    // What the servers stored with one of this case's addresses among the recipients.
    QList<ReceivedMessage> receivedFor(const QString &recipient) const
    {
        QList<ReceivedMessage> out;
        for (const ReceivedMessage &m : servers.received()) {
            if (m.rcptTos.contains(recipient))
                out << m;
        }
        return out;
    }

    QStringList textsOf(int kind) const
    {
        QStringList out;
        for (const StatusRecord &r : statuses) {
            if (r.kind == kind)
                out << r.text;
        }
        return out;
    }

    // The commands of the command-level log (without the previous reply's code).
    QStringList commandsSent() const
    {
        QStringList out;
        // Worked example: "250 MAIL from:<a@b>" passes the test (size > 4, a digit first, a space
        // at index 3) and becomes "MAIL from:<a@b>".
        for (QString text : textsOf(TkaSMTP::smtpCommandLog)) {
            if (text.size() > 4 && text[0].isDigit() && text[3] == u' ')
                text = text.mid(4);
            out << text;
        }
        return out;
    }

    // connection is declared before smtp, so it is constructed first and destroyed after smtp.
    MailServers servers;
    SslLineConnection connection;
    TkaSMTP smtp;
    QList<StatusRecord> statuses;
    QString token;
    // The directory lives as long as the fixture, so the attachment file exists while the message
    // is sent.
    QTemporaryDir attachments;
};

// ---------------------------------------------------------------------------------------
// aiosmtpd

TEST_F(SmtpRealServer, ServerReceivesExactlyTheTransmittedFormAndTheEnvelope)
{
    struct Case
    {
        const char *name;
        const char *endpoint;
        ConnectionSecurity security;
        const char *user; // empty: no login
        QStringList mechanisms;
        QString authCommand; // as the command log shows it
        bool tls;
    } cases[] = {
        {"STARTTLS and AUTH LOGIN", "smtp", ConnectionSecurity::StartTls, "smtp1",
         {QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}, QStringLiteral("auth LOGIN"), true},
        {"only AUTH PLAIN offered", "smtp_plain_only", ConnectionSecurity::None, "smtp2", {QStringLiteral("PLAIN")},
         QStringLiteral("AUTH PLAIN XXX"), false},
        {"SMTPS and AUTH LOGIN", "smtp", ConnectionSecurity::Tls, "smtp2",
         {QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}, QStringLiteral("auth LOGIN"), true},
        {"no login", "smtp", ConnectionSecurity::None, "", {QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}, {},
         false},
    };
    // An ASSERT failing inside this loop returns from the whole test, so any remaining cases do
    // not run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        useServer(QString::fromLatin1(c.endpoint), c.security);
        // A non-empty user string selects a login; "" leaves the AUTH step out.
        if (*c.user)
            useLogin(QString::fromLatin1(c.user));
        TIdMessage msg = message();

        // Connect covers the greeting, EHLO and, for StartTls, the TLS upgrade; on failure the
        // reply text explains why.
        ASSERT_TRUE(smtp.Connect()) << smtp.ReplyText().toStdString();
        // Both StartTls and SMTPS must end up encrypted; None must stay plain.
        EXPECT_EQ(connection.isEncrypted(), c.tls);
        EXPECT_EQ(smtp.Mechanisms(), c.mechanisms);
        ASSERT_TRUE(smtp.TransmitMail(msg)) << smtp.ReplyText().toStdString();
        EXPECT_EQ(smtp.LastCmdResult(), 250);
        EXPECT_EQ(smtp.ReplyText(), QStringLiteral("250 2.0.0 Message accepted for delivery"));
        EXPECT_EQ(textsOf(TkaSMTP::smtpSent), QStringList{QStringLiteral("Nachricht gesendet.")});
        EXPECT_TRUE(textsOf(TkaSMTP::smtpFailed).isEmpty()) << textsOf(TkaSMTP::smtpFailed).join(u'|').toStdString();
        // Authenticated must be true exactly when a user was configured.
        EXPECT_EQ(smtp.Authenticated(), *c.user != 0);
        smtp.Disconnect();
        EXPECT_FALSE(smtp.Connected());

        // The login as chosen, and no secret in any status.
        const QStringList sent = commandsSent();
        // Without a login, no command in the log may contain AUTH, in any letter case.
        if (c.authCommand.isEmpty())
            EXPECT_FALSE(sent.join(u'|').contains(u"AUTH", Qt::CaseInsensitive)) << sent.join(u'|').toStdString();
        else
            EXPECT_TRUE(sent.contains(c.authCommand)) << sent.join(u'|').toStdString();
        // These are the Base64 forms that would carry the secret: the bare password for AUTH LOGIN
        // and "\0user\0password" for AUTH PLAIN. No status text may contain either form.
        const QString password64 = QString::fromLatin1(smtp.Password.toUtf8().toBase64());
        const QString plain64 = QString::fromLatin1(
            (QByteArray(1, '\0') + smtp.UserId.toUtf8() + QByteArray(1, '\0') + smtp.Password.toUtf8()).toBase64());
        for (const StatusRecord &r : std::as_const(statuses)) {
            if (*c.user) {
                EXPECT_FALSE(r.text.contains(password64)) << r.text.toStdString();
                EXPECT_FALSE(r.text.contains(plain64)) << r.text.toStdString();
            }
        }

        const QList<ReceivedMessage> received = receivedFor(address("to"));
        // Exactly one stored message carries this case's To address; a second one would mean a
        // duplicate delivery.
        ASSERT_EQ(received.size(), 1);
        const ReceivedMessage &m = received.first();
        EXPECT_EQ(m.server, QString::fromLatin1(c.endpoint));
        EXPECT_EQ(m.mailFrom, QStringLiteral("anna@absender.example"));
        // The envelope lists To, then Cc, then Bcc, in the order the message holds them.
        EXPECT_EQ(m.rcptTos, (QStringList{address("to"), address("cc"), address("bcc")}));
        EXPECT_EQ(m.helo, kHelo);
        // authUser must equal the configured user, or be empty when no login was used.
        EXPECT_EQ(m.authUser, QString::fromLatin1(c.user));
        EXPECT_EQ(m.tls, c.tls);

        // Byte for byte what the MIME writer makes of the message (with the X-Mailer the
        // send set), dot-stuffed on the wire and taken back by the server.
        EXPECT_EQ(msg.ExtraHeaders.Values("X-Mailer"), QByteArray("Tarvio Test"));
        const QByteArray data = SmtpMessageData(msg).value_or("<none>");
        ASSERT_TRUE(data.endsWith("\r\n.\r\n"));
        // chopped(3) drops only ".\r\n" and keeps the CRLF that ends the last line, which matches
        // what the server stores as wire.
        EXPECT_EQ(m.wire, data.chopped(3));
        // The server's content must equal its wire bytes after the unstuffed() transform above.
        EXPECT_EQ(m.content, unstuffed(m.wire));
        EXPECT_TRUE(m.wire.contains("\r\n..\r\n..x\r\n...y\r\n"));
        EXPECT_TRUE(m.wire.contains("\r\n..\r\n..Zeile\r\n"));
        EXPECT_TRUE(m.content.contains("\r\n.\r\n.x\r\n..y\r\n"));
        // Bcc only in the envelope.
        EXPECT_FALSE(m.content.contains(address("bcc").toUtf8()));
        EXPECT_FALSE(m.content.contains("\nBcc:"));
        EXPECT_TRUE(m.content.contains(address("cc").toUtf8()));
    }
}

TEST_F(SmtpRealServer, WrongPasswordEndsTheSendWithTheServersReply)
{
    struct Case
    {
        const char *name;
        const char *endpoint;
        const char *user;
    } cases[] = {
        {"AUTH LOGIN", "smtp", "smtp1"},
        {"AUTH PLAIN", "smtp_plain_only", "smtp2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        useServer(QString::fromLatin1(c.endpoint), ConnectionSecurity::None);
        // A fixed wrong password replaces the fixture's, so the server refuses the login.
        useLogin(QString::fromLatin1(c.user), QStringLiteral("falsch-Geheim"));
        TIdMessage msg = message();

        ASSERT_TRUE(smtp.Connect()) << smtp.ReplyText().toStdString();
        EXPECT_FALSE(smtp.TransmitMail(msg));
        // 535 is the server's refusal of the credentials; it must also be the single failure
        // status.
        EXPECT_EQ(smtp.LastCmdResult(), 535);
        EXPECT_TRUE(smtp.ReplyText().startsWith(u"535 ")) << smtp.ReplyText().toStdString();
        EXPECT_EQ(textsOf(TkaSMTP::smtpFailed), QStringList{smtp.ReplyText()});
        EXPECT_TRUE(textsOf(TkaSMTP::smtpSent).isEmpty());
        EXPECT_FALSE(smtp.Authenticated());
        // Disconnect is called only if the client is still connected after the refusal.
        if (smtp.Connected())
            smtp.Disconnect();
        // No MAIL after the refused login.
        EXPECT_FALSE(commandsSent().join(u'|').contains(u"Mail from", Qt::CaseInsensitive));
        EXPECT_TRUE(receivedFor(address("to")).isEmpty());
    }
}

TEST_F(SmtpRealServer, ServerThatWantsALogin)
{
    // StartTls on the endpoint that requires a login; fresh() in SetUp left AuthenticationType at
    // atNone.
    useServer(QStringLiteral("smtp_auth_required"), ConnectionSecurity::StartTls);
    TIdMessage msg = message();

    // Without a login the server refuses MAIL with 530: the send ends there.
    ASSERT_TRUE(smtp.Connect()) << smtp.ReplyText().toStdString();
    EXPECT_FALSE(smtp.TransmitMail(msg));
    EXPECT_EQ(smtp.LastCmdResult(), 530);
    EXPECT_TRUE(smtp.ReplyText().startsWith(u"530 ")) << smtp.ReplyText().toStdString();
    EXPECT_EQ(textsOf(TkaSMTP::smtpFailed), QStringList{smtp.ReplyText()});
    EXPECT_TRUE(textsOf(TkaSMTP::smtpSent).isEmpty());
    if (smtp.Connected())
        smtp.Disconnect();
    // No RCPT may follow the refused MAIL.
    EXPECT_FALSE(commandsSent().join(u'|').contains(u"RCPT", Qt::CaseInsensitive));
    EXPECT_TRUE(receivedFor(address("to")).isEmpty());

    // With it the same message goes through.
    statuses.clear();
    useLogin(QStringLiteral("smtp2"));
    ASSERT_TRUE(smtp.Connect()) << smtp.ReplyText().toStdString();
    ASSERT_TRUE(smtp.TransmitMail(msg)) << smtp.ReplyText().toStdString();
    smtp.Disconnect();
    // The first, refused send stored nothing, so exactly one message is found.
    const QList<ReceivedMessage> received = receivedFor(address("to"));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().authUser, QStringLiteral("smtp2"));
    EXPECT_EQ(received.first().server, QStringLiteral("smtp_auth_required"));
}

TEST_F(SmtpRealServer, RefusedCertificateStopsTheDialogueWithItsReason)
{
    struct Case
    {
        const char *endpoint;
        ConnectionSecurity security;
        QString reason;
    } cases[] = {
        {"smtp_wrong_host", ConnectionSecurity::StartTls,
         QStringLiteral("es gilt nicht für den Servernamen „localhost“, sondern für „wrong-host.invalid“")},
        {"smtp_wrong_host", ConnectionSecurity::Tls,
         QStringLiteral("es gilt nicht für den Servernamen „localhost“, sondern für „wrong-host.invalid“")},
        {"smtp_unknown_ca", ConnectionSecurity::StartTls, QStringLiteral("nicht von einer bekannten Zertifizierungsstelle")},
        {"smtp_unknown_ca", ConnectionSecurity::Tls, QStringLiteral("nicht von einer bekannten Zertifizierungsstelle")},
        {"smtp_expired", ConnectionSecurity::StartTls, QStringLiteral("es ist am 01.01.2021 abgelaufen")},
        {"smtp_expired", ConnectionSecurity::Tls, QStringLiteral("es ist am 01.01.2021 abgelaufen")},
    };
    for (const Case &c : cases) {
        // Only the STARTTLS cases send commands before the handshake; SMTPS handshakes first.
        const bool startTls = c.security == ConnectionSecurity::StartTls;
        SCOPED_TRACE(std::string(c.endpoint) + (startTls ? " STARTTLS" : " SMTPS"));
        fresh();
        useServer(QString::fromLatin1(c.endpoint), c.security);
        useLogin(QStringLiteral("smtp1"));
        TIdMessage msg = message();

        // Connect fails during the handshake, and no reply code is recorded for it, hence
        // LastCmdResult 0.
        EXPECT_FALSE(smtp.Connect());
        EXPECT_FALSE(smtp.Connected());
        EXPECT_EQ(smtp.LastCmdResult(), 0);
        // What the send reports names the certificate's fault.
        const QString reported = smtp.ReplyText();
        EXPECT_TRUE(reported.contains(QStringLiteral("Das Zertifikat des Servers ist nicht vertrauenswürdig")))
            << reported.toStdString();
        EXPECT_TRUE(reported.contains(c.reason)) << reported.toStdString();
        // Exactly one no-connection status; its text names the host the client tried.
        ASSERT_EQ(textsOf(TkaSMTP::smtpNoConnection).size(), 1);
        EXPECT_TRUE(textsOf(TkaSMTP::smtpNoConnection).first().startsWith(u"Keine Verbindung zu localhost"));

        // Nothing after the handshake: no EHLO over it, no QUIT in the clear, no message.
        EXPECT_EQ(commandsSent(), startTls ? QStringList({QStringLiteral("EHLO ") + kHelo, QStringLiteral("STARTTLS")})
                                           : QStringList());
        // Neither TransmitMail nor Disconnect after the failed connection may add a command to the
        // log.
        const QStringList before = commandsSent();
        EXPECT_FALSE(smtp.TransmitMail(msg));
        smtp.Disconnect();
        EXPECT_EQ(commandsSent(), before);
        EXPECT_TRUE(textsOf(TkaSMTP::smtpSent).isEmpty());
        EXPECT_FALSE(smtp.Authenticated());
        EXPECT_TRUE(receivedFor(address("to")).isEmpty());
    }
}

// ---------------------------------------------------------------------------------------
// smtp-sink with failure flags

TEST_F(SmtpRealServer, SinkFailuresEndTheSendWithoutCountingItAsSent)
{
    struct Case
    {
        const char *name;
        QStringList flags;
        bool listMode;
        bool connects;
        // With -1 the case only checks that the result is not 250.
        int result;          // LastCmdResult afterwards; -1: a refusal or a broken connection
        QString reply;       // what ReplyText starts with
        QString lastCommand; // how the last command before QUIT starts: nothing followed it
    } cases[] = {
        {"greeting refused", {"-f", "CONNECT"}, false, false, 500, "500 5.3.0", {}},
        {"EHLO and HELO refused", {"-f", "EHLO,HELO"}, false, false, 500, "500 5.3.0", "HELO " + kHelo},
        {"disconnect at EHLO", {"-q", "EHLO"}, false, false, 0, "Der Server hat die Verbindung beendet.",
         "EHLO " + kHelo},
        {"MAIL refused for good", {"-f", "MAIL"}, false, true, 500, "500 5.3.0", "Mail from:<anna@absender.example>"},
        {"MAIL refused with 421 and disconnect", {"-Q", "MAIL"}, false, true, 421, "421 ",
         "Mail from:<anna@absender.example>"},
        {"RCPT refused for good", {"-f", "RCPT"}, false, true, 500, "500 5.3.0", "RCPT to:<"},
        {"RCPT refused for now", {"-r", "RCPT"}, false, true, 450, "450 4.3.0", "RCPT to:<"},
        {"disconnect at RCPT", {"-q", "RCPT"}, false, true, 0, "Der Server hat die Verbindung beendet.",
         "RCPT to:<"},
        {"DATA refused", {"-f", "DATA"}, false, true, 500, "500 5.3.0", "DATA"},
        {"end of data refused for good", {"-f", "."}, false, true, 500, "500 5.3.0", "."},
        {"end of data refused for now", {"-r", "."}, false, true, 450, "450 4.3.0", "."},
        {"disconnect after the data", {"-q", "."}, false, true, 0, "Der Server hat die Verbindung beendet.", "."},
        {"abort after DATA with 550", {"-A", "0"}, false, true, -1, {}, {}},
        {"list mode: every member refused for good", {"-f", "RCPT"}, true, true, 503, "503 ", "DATA"},
        {"list mode: a member refused for now", {"-r", "RCPT"}, true, true, 450,
         "Kann Liste an Server nicht übergeben", "RCPT to:<"},
    };
    // Each case starts its own SmtpSink with its own failure flags; the sink lives only for one
    // loop iteration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        SmtpSink sink;
        QString error;
        ASSERT_TRUE(sink.start(servers, c.flags, &error)) << error.toStdString();
        // The sink is reached over servers.host without encryption, since fresh() set Security to
        // None.
        smtp.Host = servers.host;
        smtp.Port = sink.port();
        TIdMessage msg = message();

        const bool connected = smtp.Connect();
        // Failures at the greeting or at EHLO/HELO make Connect itself fail; later failures
        // surface in the send.
        EXPECT_EQ(connected, c.connects) << smtp.ReplyText().toStdString();
        if (connected) {
            // List mode goes through TransmitMailingList, whose refusals give 503 or the
            // list-specific text expected in the table.
            const bool sent = c.listMode ? smtp.TransmitMailingList(msg) : smtp.TransmitMail(msg);
            EXPECT_FALSE(sent);
            EXPECT_FALSE(textsOf(TkaSMTP::smtpFailed).isEmpty());
        } else {
            EXPECT_EQ(textsOf(TkaSMTP::smtpNoConnection).size(), 1);
        }
        if (c.result >= 0)
            EXPECT_EQ(smtp.LastCmdResult(), c.result);
        else
            EXPECT_NE(smtp.LastCmdResult(), 250);
        EXPECT_TRUE(smtp.ReplyText().startsWith(c.reply)) << smtp.ReplyText().toStdString();
        EXPECT_TRUE(textsOf(TkaSMTP::smtpSent).isEmpty());
        // The log is captured before this disconnect; the client may already have sent QUIT after
        // the failure.
        const QStringList before = commandsSent();
        if (smtp.Connected())
            smtp.Disconnect();
        EXPECT_FALSE(smtp.Connected());
        if (!c.lastCommand.isEmpty()) {
            ASSERT_FALSE(before.isEmpty());
            // Worked example: a log ending in "DATA", "QUIT" gives "DATA". With a one-entry log
            // ending in QUIT, value() returns an empty string and the check fails.
            const QString last = before.last() == QStringLiteral("QUIT") ? before.value(before.size() - 2) : before.last();
            EXPECT_TRUE(last.startsWith(c.lastCommand)) << before.join(u'|').toStdString();
        }
    }
}

TEST_F(SmtpRealServer, SinkThatRefusesEhloGetsHelo)
{
    SmtpSink sink;
    QString error;
    ASSERT_TRUE(sink.start(servers, {"-f", "EHLO"}, &error)) << error.toStdString();
    smtp.Host = servers.host;
    smtp.Port = sink.port();
    // The login is configured on purpose: after the HELO fallback no mechanisms are offered, so no
    // AUTH may be sent.
    useLogin(QStringLiteral("smtp1")); // no AUTH after HELO
    TIdMessage msg = message();
    ASSERT_TRUE(smtp.Connect()) << smtp.ReplyText().toStdString();
    ASSERT_TRUE(smtp.TransmitMail(msg)) << smtp.ReplyText().toStdString();
    EXPECT_EQ(smtp.LastCmdResult(), 250);
    EXPECT_TRUE(smtp.Mechanisms().isEmpty());
    smtp.Disconnect();
    const QStringList sent = commandsSent();
    // At least three commands must be logged, so mid(0, 3) has all three to compare.
    ASSERT_GE(sent.size(), 3);
    // The refused EHLO is followed by HELO and then RSET, before the MAIL that follows.
    EXPECT_EQ(sent.mid(0, 3), (QStringList{"EHLO " + kHelo, "HELO " + kHelo, "RSET"}));
    EXPECT_FALSE(sent.join(u'|').contains(u"auth", Qt::CaseInsensitive));
}

TEST_F(SmtpRealServer, SinkThatHangsUpAtQuitLeavesTheSendDone)
{
    SmtpSink sink;
    QString error;
    ASSERT_TRUE(sink.start(servers, {"-q", "QUIT"}, &error)) << error.toStdString();
    smtp.Host = servers.host;
    smtp.Port = sink.port();
    TIdMessage msg = message();
    ASSERT_TRUE(smtp.Connect()) << smtp.ReplyText().toStdString();
    ASSERT_TRUE(smtp.TransmitMail(msg)) << smtp.ReplyText().toStdString();
    smtp.Disconnect(); // QUIT is not answered; the client does not wait for it
    EXPECT_FALSE(smtp.Connected());
    EXPECT_EQ(smtp.LastCmdResult(), 250);
    EXPECT_EQ(textsOf(TkaSMTP::smtpSent), QStringList{QStringLiteral("Nachricht gesendet.")});
    EXPECT_TRUE(textsOf(TkaSMTP::smtpFailed).isEmpty());
}

TEST_F(SmtpRealServer, SilentSinkEndsTheDialogueAtTheDeadline)
{
    struct Case
    {
        const char *name;
        QStringList flags;
        bool connects;
    } cases[] = {
        {"slow greeting", {"-W", "CONNECT:60"}, false},
        {"slow answer to RCPT", {"-W", "RCPT:60"}, true},
        {"slow answer after the data", {"-W", ".:60"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        SmtpSink sink;
        QString error;
        ASSERT_TRUE(sink.start(servers, c.flags, &error)) << error.toStdString();
        smtp.Host = servers.host;
        smtp.Port = sink.port();
        // A one-second deadline against the sink's 60-second delay; the expected reason text says
        // "1 Sekunden".
        smtp.ReplyTimeoutMs = 1000;
        TIdMessage msg = message();

        // Only the slow greeting makes Connect itself fail; in the other cases the deadline is hit
        // during the send.
        EXPECT_EQ(smtp.Connect(), c.connects);
        EXPECT_FALSE(smtp.TransmitMail(msg));
        // After the deadline the client is no longer connected, in every case.
        EXPECT_FALSE(smtp.Connected());
        const QString reason = QStringLiteral("Der Server hat nicht innerhalb von 1 Sekunden geantwortet.");
        EXPECT_EQ(smtp.ReplyText(), reason);
        EXPECT_TRUE(textsOf(TkaSMTP::smtpFailed).contains(reason));
        EXPECT_EQ(smtp.LastCmdResult(), 0); // never an earlier reply's 250 or 354
        EXPECT_TRUE(textsOf(TkaSMTP::smtpSent).isEmpty());
        if (!c.connects) {
            // With Host set to servers.host, this case expects the no-connection status to name
            // 127.0.0.1.
            EXPECT_EQ(textsOf(TkaSMTP::smtpNoConnection), QStringList{QStringLiteral("Keine Verbindung zu 127.0.0.1.")});
        }
    }
}

} // namespace
