/*
 * Runs one receive check and one send for an account, and picks the ports and the body form they
 * need. checkMailbox and sendMessage each build their own SslLineConnection and client on the
 * stack. They route the client's status events either to the transfer and server logs or to a
 * logTo callback, and return a result struct that carries the server's last reply text on failure.
 * sendMessage runs checkMailbox first when the account needs a POP3 login before sending.
 */
#include "transport/session/TransferChecks.h"

#include "mime/Message.h"
#include "mime/TextCoding.h"
#include "transport/log/TransferLog.h"
#include "transport/net/SslLineConnection.h"
#include "transport/pop3/TkaPOP3.h"
#include "transport/smtp/TkaSMTP.h"

namespace tarvio {

quint16 pop3PortOf(const TKonto &account)
{
    // The security setting decides which default port parsePort gets as its fallback for the
    // account's port text.
    return parsePort(account.Pop3Port, static_cast<quint16>(defaultPop3Port(account.Pop3Security)));
}

quint16 smtpPortOf(const TKonto &account)
{
    return parsePort(account.SmtpPort, static_cast<quint16>(defaultSmtpPort(account.SmtpSecurity)));
}

void moveSingleTextIntoBody(TIdMessage &message)
{
    // Only a message whose single part is a TIdText is changed; anything else is left as it is.
    if (message.MessageParts.Count() != 1)
        return;
    auto *text = dynamic_cast<TIdText *>(&message.MessageParts[0]);
    if (!text)
        return;
    QList<QByteArray> body;
    // Each text line is encoded as quoted-printable on its own; this matches the transfer encoding
    // set just below.
    for (const QByteArray &line : std::as_const(text->Body))
        body += EncodeQuotedPrintableLine(line);
    message.ContentType = text->ContentType().isEmpty() ? QByteArray("text/plain") : text->ContentType();
    message.ContentTransferEncoding = "quoted-printable";
    message.Body = std::move(body);
    // Clearing the parts leaves a single-part message whose content lives in Body.
    message.MessageParts.Clear();
}

MailboxCheck checkMailbox(const TKonto &account, const QString &password, const TransferOptions &options)
{
    MailboxCheck result;
    SslLineConnection connection(options.caFile);
    TkaPOP3 pop3(connection, options.replyTimeoutMs);
    pop3.Host = account.Pop3Host;
    pop3.Port = pop3PortOf(account);
    pop3.UserId = account.Pop3User;
    pop3.Password = password;
    pop3.Security = account.Pop3Security;
    pop3.ProtocolCmdResults = options.protocolCmdResults;
    TransferLogs *logs = options.logs;
    // Captures logs and account by reference, which is fine because pop3 does not outlive this
    // function. Kinds 4 and 5 go to the server log and every other kind goes to the transfer log
    // under the account's name.
    pop3.OnkaStatus = [&](int kind, const QString &text) {
        if (!logs)
            return;
        if (kind == TkaPOP3::ksCommand)
            logs->WriteServerLog(QString::fromLatin1(kPop3Sent), text);
        else if (kind == TkaPOP3::ksReply)
            logs->WriteServerLog(QString::fromLatin1(kPop3Received), text);
        else
            logs->WriteTransferLog(account.Konto, text);
    };
    if (logs) {
        logs->WriteTransferLog(QStringLiteral(" "), QString());
        logs->WriteTransferLog(QString::fromLatin1(kReceiveStart), QStringLiteral(" "));
    }
    if (pop3.Connect()) {
        result.count = pop3.GetMailCount();
        // LIST runs only when there are messages. A count of 0 gives size 0 and ok true. A count
        // of -1 also gives size 0, but ok stays false because of the count.
        result.size = result.count > 0 ? pop3.ListMailSizes() : 0;
        result.ok = result.count >= 0 && result.size >= 0;
        if (!result.ok)
            result.error = pop3.ReplyText();
        // No DELE was sent, so QUIT deletes nothing.
        pop3.Disconnect();
    } else {
        result.error = pop3.ReplyText();
    }
    if (logs)
        logs->WriteTransferLog(QString::fromLatin1(kReceiveEnd), QStringLiteral(" "));
    return result;
}

SendOutcome sendMessage(const TKonto &account, const QString &password, TIdMessage &message,
                        const TransferOptions &options, const SendRequest &request)
{
    SendOutcome result;
    // The POP3 login before sending happens only when SMTP auth is off, a POP3 password was given
    // and a POP3 host is set. A failed login is only logged, and sending goes on.
    if (!account.SmtpAuth && !request.pop3Password.isEmpty() && !account.Pop3Host.isEmpty()) {
        // Some servers take mail only after a POP3 login from the same address.
        const MailboxCheck login = checkMailbox(account, request.pop3Password, options);
        const QString text = QStringLiteral("POP3-Anmeldung vor dem Senden: ") +
                             (login.ok ? QStringLiteral("OK") : login.error);
        if (options.logTo)
            options.logTo(false, account.Konto, text);
        else if (options.logs)
            options.logs->WriteTransferLog(account.Konto, text);
    }
    SslLineConnection connection(options.caFile);
    TkaSMTP smtp(connection);
    smtp.Host = account.SmtpHost;
    smtp.Port = smtpPortOf(account);
    smtp.Security = account.SmtpSecurity;
    smtp.ReplyTimeoutMs = options.replyTimeoutMs;
    smtp.ProtocolCmdResults = options.protocolCmdResults;
    smtp.HeloName = options.heloName;
    smtp.MailAgent = options.mailAgent;
    if (account.SmtpAuth) {
        smtp.AuthenticationType = atLogin;
        // With SmtpAuthOther the SMTP user name is used, otherwise the POP3 one; the password is
        // always this function's password argument.
        smtp.UserId = account.SmtpAuthOther ? account.SmtpUser : account.Pop3User;
        smtp.Password = password;
    }
    TransferLogs *logs = options.logs;
    // logTo, when set, takes every line; otherwise server lines go to the server log and the rest
    // to the transfer log.
    auto log = [&](bool server, const QString &source, const QString &text) {
        if (options.logTo)
            options.logTo(server, source, text);
        else if (logs && server)
            logs->WriteServerLog(source, text);
        else if (logs)
            logs->WriteTransferLog(source, text);
    };
    smtp.OnkaSMTPStatus = [&](TkaSMTP *, int kind, const QString &text) {
        if (kind == TkaSMTP::smtpCommandLog)
            log(true, QString::fromLatin1(kSmtpSent), text);
        else if (kind == TkaSMTP::smtpReplyLog)
            log(true, QString::fromLatin1(kSmtpReceived), text);
        else
            log(false, account.Konto, text);
    };
    // The envelope sender is the account's address.
    message.From.Address = account.Address;
    // A sender name already set on the message is kept.
    if (message.From.Name.isEmpty())
        message.From.Name = account.SenderName;
    log(false, QStringLiteral(" "), QString());
    log(false, QString::fromLatin1(kSendStart), QStringLiteral(" "));
    // The caller gets the client before Connect and nullptr after the send, so its pointer is
    // valid only while smtp exists.
    if (request.onClient)
        request.onClient(&smtp);
    if (smtp.Connect()) {
        const bool sent = request.listMode ? smtp.TransmitMailingList(message) : smtp.TransmitMail(message);
        result.resultNumber = smtp.LastCmdResult();
        // A send counts as ok only when the transmit call returned true and the last result is
        // 250.
        result.ok = sent && result.resultNumber == 250;
        if (!result.ok)
            result.error = smtp.ReplyText();
        // Refused recipients are reported as "address: reply" even when the send as a whole
        // succeeded.
        for (const TSmtpRecipient &refused : smtp.RefusedRecipients())
            result.refused << refused.Address + QStringLiteral(": ") + refused.Reply;
        // Disconnect is skipped when the connection already dropped during the transmit.
        if (smtp.Connected())
            smtp.Disconnect();
    } else {
        result.resultNumber = smtp.LastCmdResult();
        result.error = smtp.ReplyText();
    }
    if (request.onClient)
        request.onClient(nullptr);
    log(false, QString::fromLatin1(kSendEnd), QStringLiteral(" "));
    return result;
}

} // namespace tarvio
