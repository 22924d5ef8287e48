#pragma once
// One-shot transfers of an account outside a receive or send run: checking the mailbox
// (login, STAT, QUIT) and sending one message. They run the same clients, connection and
// logs as the runs do, on the calling thread; tarvio-cli uses them.

#include "accounts/Accounts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvio {

class TransferLogs;
class TIdMessage;

// How to reach the servers: the settings "CA File", "Reply TimeOut", "Protocol CmdResults".
struct TransferOptions
{
    QString caFile;
    int replyTimeoutMs = 60000;
    bool protocolCmdResults = false;
    QString heloName = QStringLiteral("MyHost");
    QString mailAgent;
    TransferLogs *logs = nullptr; // the transfer and command-level logs, when written
    // Instead of logs (which belong to their own thread): where the log entries go, for a
    // transfer on a worker thread. server: an entry of the command-level log (source is
    // the direction), else of the transfer log (source is the account or the marker).
    std::function<void(bool server, const QString &source, const QString &text)> logTo;
};

struct MailboxCheck
{
    bool ok = false;
    int count = 0;
    qint64 size = 0;
    QString error; // the German status text of the failure
};

// Logs in to the account's POP3 server with password, reads STAT and LIST and leaves.
MailboxCheck checkMailbox(const TKonto &account, const QString &password, const TransferOptions &options);

struct SendOutcome
{
    bool ok = false;
    QString error;          // the server's reply or the connection's failure
    QStringList refused;    // recipients the server refused ("address: reply")
    int resultNumber = 0;   // the number of the server's last reply
};

class TkaSMTP;

// How one message goes out besides the account's settings.
struct SendRequest
{
    // Every member of the recipients gets its own RCPT; the transmitted "To" names the
    // sender (a mailing list).
    bool listMode = false;
    // Servers that take mail after a POP3 login: without SMTP authentication the account
    // logs in to its POP3 server first when this password is given. A failed login is
    // logged; the SMTP server decides.
    QString pop3Password;
    // Called with the client before it connects and with null when the send is over (on
    // the sending thread); another thread may Abort() the client in between.
    std::function<void(TkaSMTP *client)> onClient;
};

// Sends message through the account's SMTP server; the envelope sender is the account's
// address. password is the outgoing server's (ignored without SMTP authentication).
SendOutcome sendMessage(const TKonto &account, const QString &password, TIdMessage &message,
                        const TransferOptions &options, const SendRequest &request = {});

// A message read from a file holds its single text in a part; the writer sends such a
// text as the message's own body: its lines quoted-printable with the part's content type.
void moveSingleTextIntoBody(TIdMessage &message);

// The port the account names for a server, or the usual one of its security.
quint16 pop3PortOf(const TKonto &account);
quint16 smtpPortOf(const TKonto &account);

} // namespace tarvio
