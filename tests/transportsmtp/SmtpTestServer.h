/*
 * Turns each chunk the client writes into the reply bytes. SmtpServer keeps two pieces of state
 * between calls: a data mode and a two-step LOGIN exchange. SmtpFixture connects the scripted
 * connection's respond callback to that server and collects the client's status events into a list
 * guarded by a mutex. The fixture's accessors read that list filtered by kind, and send runs one
 * connect, transmit and disconnect cycle.
 */
#pragma once
// An SMTP server in memory for the client tests: answers like a willing server unless a
// reply is set for a command, keeps the envelope and the data it received, and records
// the client's status events.

#include "support/ScriptedConnection.h"
#include "mime/MsgClient.h"
#include "transport/smtp/TkaSMTP.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <utility>

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '"' << b.toStdString() << '"';
}

namespace tarvio::test {

struct SmtpServer
{
    // A multiline reply: each "250-" line continues it and the "250 " line ends it.
    QByteArray ehlo = "250-mail.example.org\r\n250-SIZE 10240000\r\n250-AUTH LOGIN PLAIN\r\n250 AUTH=LOGIN\r\n";
    QByteArray password = "geheim";
    // Replies for commands that start with the given text (compared without case), before
    // the default replies.
    QList<std::pair<QByteArray, QByteArray>> replies;

    // What arrived.
    QByteArrayList commands; // every command line, without CR LF
    QByteArrayList envelope; // MAIL and RCPT lines
    QByteArray data;         // the bytes after DATA's 354, ".\r\n" included
    // Counts every write taken in data mode, the closing one included, so one message written in
    // three chunks gives 3.
    int dataWrites = 0;

    // In data mode every write is appended, and no reply is sent until the bytes collected so far
    // end with CR LF "." CR LF. A test can replace that final answer with the "<data end>" key in
    // replies.
    QByteArray respond(const QByteArray &written)
    {
        if (inData) {
            data += written;
            ++dataWrites;
            if (!data.endsWith("\r\n.\r\n"))
                return {};
            inData = false;
            return reply("<data end>", "250 2.0.0 Ok: queued as 4711\r\n");
        }
        // Only one trailing CR LF is cut, so a single write holding several lines is recorded as
        // one command.
        const QByteArray line = written.endsWith("\r\n") ? written.chopped(2) : written;
        commands << line;
        // The LOGIN steps come before the replies list is checked, so they cannot be overridden.
        // The user name line is recorded and answered with the second 334, and the next line is
        // decoded from base64 and compared with password.
        if (authStep == 1) {
            authStep = 2;
            return "334 UGFzc3dvcmQ6\r\n";
        }
        if (authStep == 2) {
            authStep = 0;
            return QByteArray::fromBase64(line) == password ? "235 2.7.0 Authentication successful\r\n"
                                                           : "535 5.7.8 Authentication failed\r\n";
        }
        // Compared in upper case, so "mail from:" also counts. MAIL and RCPT are stored before any
        // scripted reply, even one that rejects them.
        const QByteArray upper = line.toUpper();
        if (upper.startsWith("MAIL ") || upper.startsWith("RCPT "))
            envelope << line;
        if (upper.startsWith("EHLO "))
            return reply(line, ehlo);
        if (upper.startsWith("HELO "))
            return reply(line, "250 mail.example.org\r\n");
        if (upper == "AUTH LOGIN") {
            const QByteArray answer = reply(line, "334 VXNlcm5hbWU6\r\n");
            // If a scripted reply replaces the 334, no LOGIN steps follow.
            authStep = answer.startsWith("334") ? 1 : 0;
            return answer;
        }
        if (upper.startsWith("AUTH PLAIN ")) {
            // mid(11) skips "AUTH PLAIN ". The decoded parts are split at NUL, and value(2) gives
            // an empty array when there are fewer than three parts.
            const QList<QByteArray> parts = QByteArray::fromBase64(line.mid(11)).split('\0');
            return reply(line, parts.value(2) == password ? "235 2.7.0 Authentication successful\r\n"
                                                          : "535 5.7.8 Authentication failed\r\n");
        }
        if (upper == "DATA") {
            const QByteArray answer = reply(line, "354 End data with <CR><LF>.<CR><LF>\r\n");
            // A scripted rejection of DATA leaves the server reading commands.
            inData = answer.startsWith("354");
            return answer;
        }
        if (upper == "STARTTLS")
            return reply(line, "220 2.0.0 Ready to start TLS\r\n");
        // QUIT ignores replies.
        if (upper == "QUIT")
            return "221 2.0.0 Bye\r\n";
        return reply(line, "250 2.0.0 Ok\r\n");
    }

    // Entries are tried in list order and the first whose text prefixes the line wins. For
    // example, a pair ("RCPT TO:<bert", "550 ...") rejects only that recipient.
    QByteArray reply(const QByteArray &line, const QByteArray &fallback) const
    {
        for (const auto &[start, answer] : replies) {
            if (line.toLower().startsWith(start.toLower()))
                return answer;
        }
        return fallback;
    }

    bool inData = false;
    int authStep = 0;
};

struct StatusRecord
{
    int kind;
    QString text;
    // Defaulted equality lets EXPECT_EQ compare whole status lists.
    bool operator==(const StatusRecord &) const = default;
};

inline void PrintTo(const StatusRecord &r, std::ostream *os)
{
    *os << r.kind << ":" << r.text.toStdString();
}

// The scripted connection, its server and a client with an account's settings.
class SmtpFixture : public ::testing::Test
{
protected:
    SmtpFixture()
    {
        conn.greeting = "220 mail.example.org ESMTP\r\n";
        // smtp is declared after conn and server, so it is built after them and destroyed before
        // them.
        conn.respond = [this](const QByteArray &w) { return server.respond(w); };
        smtp.SetConnection(conn);
        smtp.Host = QStringLiteral("mail.example.org");
        smtp.ReplyTimeoutMs = 1500;
        smtp.MailAgent = QStringLiteral("Tarvio Test");
        // Also checks that each event names this fixture's client.
        smtp.OnkaSMTPStatus = [this](TkaSMTP *sender, int kind, const QString &text) {
            EXPECT_EQ(sender, &smtp);
            QMutexLocker lock(&statusMutex);
            statuses.append({kind, text});
        };
    }

    void useLogin(const QString &password = QStringLiteral("geheim"))
    {
        smtp.AuthenticationType = atLogin;
        smtp.UserId = QStringLiteral("anna");
        smtp.Password = password;
    }

    static QDateTime fixedDate()
    {
        // A fixed offset of 3600 seconds keeps the date the client writes the same on every run.
        return QDateTime(QDate(2024, 3, 5), QTime(14, 3, 0), QTimeZone(3600));
    }

    static TIdMessage message()
    {
        TIdMessage msg;
        msg.From = {QStringLiteral("Anna"), QStringLiteral("anna@example.org")};
        msg.Recipients = {{QString(), QStringLiteral("bert@example.org")}};
        msg.CCList = {{QString(), QStringLiteral("cc@example.org")}};
        msg.BccList = {{QString(), QStringLiteral("versteckt@example.org")}};
        msg.Subject = QStringLiteral("Test");
        msg.Date = fixedDate();
        // Lines that are, or begin with, "." show in server.data how the client escapes them.
        msg.Body = {"Hallo", ".", ".x", "..y", "Ende"};
        return msg;
    }

    // Connect, the send, Disconnect: what the send pipeline's worker does.
    bool send(TIdMessage &msg, bool listMode = false)
    {
        // Connects only when needed, and returns false without sending if that fails. Disconnect
        // runs only if the link is still up after the send.
        if (!smtp.Connected() && !smtp.Connect())
            return false;
        const bool ok = listMode ? smtp.TransmitMailingList(msg) : smtp.TransmitMail(msg);
        if (smtp.Connected())
            smtp.Disconnect();
        return ok;
    }

    QList<StatusRecord> statusesOf(int kind)
    {
        QMutexLocker lock(&statusMutex);
        QList<StatusRecord> out;
        for (const StatusRecord &r : std::as_const(statuses)) {
            if (r.kind == kind)
                out.append(r);
        }
        return out;
    }
    // Takes no lock itself, because statusesOf already locks statusMutex and locking it twice
    // would block.
    QStringList textsOf(int kind)
    {
        QStringList out;
        for (const StatusRecord &r : statusesOf(kind))
            out.append(r.text);
        return out;
    }
    QList<int> kinds()
    {
        QMutexLocker lock(&statusMutex);
        QList<int> out;
        for (const StatusRecord &r : std::as_const(statuses))
            out.append(r.kind);
        return out;
    }

    // The command lines the client wrote (the message data left out).
    QByteArrayList commands() const { return server.commands; }

    ScriptedConnection conn;
    SmtpServer server;
    TkaSMTP smtp;
    QMutex statusMutex;
    QList<StatusRecord> statuses;
};

} // namespace tarvio::test
