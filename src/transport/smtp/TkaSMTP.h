#pragma once
// The SMTP client: one message through an SMTP server over a line connection.
//
//   SslLineConnection connection;                  // or any LineConnection
//   TkaSMTP smtp(connection);
//   smtp.Host = ...; smtp.Port = ...; smtp.Security = ...;
//   smtp.AuthenticationType = atLogin; smtp.UserId = ...; smtp.Password = ...;
//   smtp.HeloName = settings.LocalnameHelo; smtp.MailAgent = MailAgentString();
//   if (smtp.Connect())
//       smtp.TransmitMail(msg);                    // or TransmitMailingList(msg)
//   int result = smtp.LastCmdResult();             // 250: the server took the message
//   if (smtp.Connected())
//       smtp.Disconnect();
//
// The dialogue: greeting (220), EHLO (HELO when EHLO is refused), with STARTTLS when the
// account asks for it (EHLO again over TLS; a server that does not offer it gets QUIT and
// nothing else), AUTH LOGIN when asked for and offered (AUTH PLAIN when only PLAIN is
// offered; no AUTH otherwise), RSET, MAIL FROM, one RCPT per recipient (To, Cc, Bcc), DATA
// with the message in transmitted form (SmtpMessageData), QUIT.
//
// Every wait for the server has a deadline (ReplyTimeoutMs for one whole reply); a server
// that falls silent, closes or breaks the connection ends the dialogue with a German text
// in the reply lines and result 0. Names, passwords, addresses and the HELO name that hold
// CR, LF or NUL (addresses also "<" or ">") are refused before anything is written.
// Secrets never reach the status events: "PASS XXX", and the AUTH lines and their
// challenges as "XXX".
//
// Threads: every call runs on the send run's worker thread except Abort, which may come
// from any thread while the worker is blocked. The status event is raised on the thread
// that does the work (the worker; Abort's own statuses on the caller of Abort).

#include "accounts/Accounts.h"
#include "mime/Message.h"
#include "transport/net/LineConnection.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>

namespace tarvio {

enum TAuthenticationType { atNone, atLogin };

// One envelope recipient and the server's answer to its RCPT.
struct TSmtpRecipient
{
    QString Address;
    int Result = 0; // the reply code
    QString Reply;  // the reply's last line

    bool operator==(const TSmtpRecipient &) const = default;
};

class TkaSMTP
{
public:
    // The status kinds of OnkaSMTPStatus.
    enum StatusKind : int {
        smtpNoConnection = 0, // "Keine Verbindung zu %s."
        smtpEnded = 1,        // "Beendet." (never raised)
        smtpReply = 2,        // reply to MAIL FROM; in list mode the reply of a refused RCPT
        smtpCommandLog = 3,   // a command about to be sent (only with ProtocolCmdResults)
        smtpReplyLog = 4,     // a reply received (only with ProtocolCmdResults)
        smtpSending = 5,      // "Sende Nachricht." (list mode)
        smtpSent = 6,         // "Nachricht gesendet."
        smtpUserAbort = 7,    // "Userabbruch, kein Versand."
        smtpFailed = 8,       // the reply (or the reason) that made the send or the login fail
        smtpAborting = 9,     // "Timeout. Bitte warten..."
        smtpRecipient = 10,   // list mode: "to: " and the reply to each RCPT
    };
    using StatusEvent = std::function<void(TkaSMTP *sender, int statusKind, const QString &text)>;

    static constexpr int kDefaultPort = 25;
    static constexpr int kDefaultReplyTimeoutMs = 60000;

    // The client talks over connection, which the caller owns and keeps alive.
    TkaSMTP() = default;
    explicit TkaSMTP(LineConnection &connection) : m_conn(&connection) {}
    // The connection to talk over, set before Connect.
    void SetConnection(LineConnection &connection) { m_conn = &connection; }
    LineConnection *Connection() const { return m_conn; }
    TkaSMTP(const TkaSMTP &) = delete;
    TkaSMTP &operator=(const TkaSMTP &) = delete;

    QString Host;
    int Port = kDefaultPort;
    ConnectionSecurity Security = ConnectionSecurity::None;
    TAuthenticationType AuthenticationType = atNone;
    QString UserId;
    QString Password;
    QString MailAgent;                          // the "X-Mailer" value
    QString HeloName = QStringLiteral("MyHost"); // "Localname Helo"
    bool ProtocolCmdResults = false;            // "Protocol CmdResults": raise kinds 3 and 4
    int ReplyTimeoutMs = kDefaultReplyTimeoutMs; // for one reply; 0 or less: the default
    StatusEvent OnkaSMTPStatus;

    // Copies the authentication type, host, mail agent, password, port and user.
    void Assign(const TkaSMTP &other);

    // Connects, reads the greeting, says EHLO or HELO, and with StartTls security switches
    // to TLS and says EHLO again. False when not connected afterwards: when the connection
    // could not be made (status 0 with the host and the connection's error text; the reply
    // lines hold that text, then "Keine Verbindung zu <host> (<text>)."), when the server refused
    // (status 0 with its reply, QUIT), or when the server did not answer, closed, failed
    // TLS or did not offer STARTTLS that the account asks for (status 0 with the host,
    // status 8 with the reason).
    bool Connect();
    // Writes "Quit" (no reply awaited) when connected, and closes.
    void Disconnect();

    // Sends msg to its Recipients, CCList and BccList; every recipient must be accepted
    // (250 or 251). Sets msg's extra header "X-Mailer" to MailAgent. True when the server
    // accepted the message (status 6, LastCmdResult() 250). On false: status 8 with the
    // reply or the reason, ReplyText() tells it.
    bool TransmitMail(TIdMessage &msg);
    // List mode: every member of msg.Recipients gets its own RCPT; a member refused for
    // good (5xx) is skipped (RefusedRecipients()), any other refusal stops the send with
    // "Kann Liste an Server nicht übergeben". The transmitted "To" names the sender;
    // msg.Recipients is replaced by the sender once all RCPTs are through. False, with
    // ReplyText(), when the send failed.
    bool TransmitMailingList(TIdMessage &msg);

    // From any thread: ends a blocked command at once and every later one.
    // Status 9, then status 7; the reply lines end with "Zeitüberschreitung" and
    // "Userabbruch, kein Versand.", the result is 0.
    void Abort();

    bool Connected() const { return m_connected; }
    bool Authenticated() const { return m_authenticated; }
    // The SASL mechanisms of the last EHLO reply, upper case, without duplicates.
    QStringList Mechanisms() const { return m_mechanisms; }
    // Whether the last EHLO reply offered STARTTLS.
    bool StartTlsOffered() const { return m_startTlsOffered; }

    // The three-digit code of the last reply; 0 after a failure that had no reply (no
    // connection, time-out, closed, abort, a refused input).
    int LastCmdResult() const;
    // The lines of the last reply, followed by the texts of failures since.
    QStringList LastCmdResultDetails() const;
    // The last of those lines: what the send pipeline reports.
    QString ReplyText() const;

    // The recipients of the last send that the server accepted and refused, in the order
    // of their RCPT. After a successful list-mode send the refused ones did not get the
    // message and the accepted ones did.
    QList<TSmtpRecipient> AcceptedRecipients() const { return m_accepted; }
    QList<TSmtpRecipient> RefusedRecipients() const { return m_refused; }

    // The text of a status kind with its argument.
    static QString StatusText(int statusKind, const QString &argument = {});

private:
    enum class Outcome {
        Ok,      // the expected reply
        Refused, // another reply
        Failed,  // no usable reply: time-out, closed, network error, abort
    };
    enum class Secret {
        None,
        Challenge,  // the reply may be a "334" challenge of an AUTH exchange
        Credential, // the line is a credential: logged as "XXX"
        AuthPlain,  // logged as "AUTH PLAIN XXX"
    };

    Outcome command(const QByteArray &line, std::initializer_list<int> expected, Secret secret = Secret::None);
    Outcome awaitReply(std::initializer_list<int> expected, Secret secret = Secret::None);
    Outcome writeData(const QByteArray &data);
    Outcome failed(LineConnection::Result result);
    void failLocally(const QString &reason);
    void closeConnection();
    bool hello();
    Outcome authenticate();
    bool connectFailed(Outcome outcome);
    bool refuseSend(const QString &reason);
    bool notConnected();
    bool sendFailed(Outcome outcome);
    // The checks before a send (not aborted, connected, inputs without CR/LF/NUL); false
    // after reporting why not.
    bool beginTransmit(const TIdMessage &msg, bool listMode);
    // DATA and the message's bytes; the status "sent" when the server took them.
    bool transmitData(const QByteArray &data);
    std::optional<QString> checkInputs(const TIdMessage &msg, bool listMode) const;
    std::optional<QByteArray> buildData(TIdMessage &msg);
    Outcome recipient(const QString &address, TSmtpRecipient &answer);
    void setReply(const QList<QByteArray> &lines, int result);
    void addReplyLine(const QString &line, bool keepResult = false);
    void status(int kind, const QString &argument = {});
    int timeoutMs() const;

    LineConnection *m_conn = nullptr;
    mutable QMutex m_mutex; // the reply lines and result, shared with Abort
    QStringList m_replyLines;
    int m_result = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_authenticated{false};
    std::atomic<bool> m_aborted{false};
    QStringList m_mechanisms;
    bool m_startTlsOffered = false;
    QList<TSmtpRecipient> m_accepted;
    QList<TSmtpRecipient> m_refused;
};

// The bytes the client writes after DATA's 354: the message in transmitted form (without
// "Bcc:"), every line ended by CR LF, a bare CR or LF inside a line turned into CR LF, a
// line that begins with "." doubled (also a line made by such a break), then ".\r\n".
// No value (error in *error) when the message cannot be written.
std::optional<QByteArray> SmtpMessageData(TIdMessage &msg, QString *error = nullptr);

} // namespace tarvio
