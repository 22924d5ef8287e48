#pragma once
// One-shot transfers of an account outside a receive or send run: checking the mailbox
// (login, STAT, QUIT) and sending one message. They run the same clients, connection and
// logs as the runs do, on the calling thread; tarvio-cli uses them.

#include "accounts/Accounts.h"

#include <QString>
#include <QStringList>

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
    QStringList refused;    // recipients the server refused
};

// Sends message through the account's SMTP server; the envelope sender is the account's
// address. password is the outgoing server's (ignored without SMTP authentication).
SendOutcome sendMessage(const TKonto &account, const QString &password, TIdMessage &message,
                        const TransferOptions &options);

// A message read from a file holds its single text in a part; the writer sends such a
// text as the message's own body: its lines quoted-printable with the part's content type.
void moveSingleTextIntoBody(TIdMessage &message);

// The port the account names for a server, or the usual one of its security.
quint16 pop3PortOf(const TKonto &account);
quint16 smtpPortOf(const TKonto &account);

} // namespace tarvio
