#pragma once
// The POP3 client (RFC 1939) of a receive or delete run: login with USER/PASS (after STLS
// when the account asks for STARTTLS), STAT, LIST, TOP, RETR, DELE and QUIT over a
// LineConnection that the caller owns. Every operation runs on the run's worker thread and
// blocks until the server answered or the reply time-out ran out; Abort and TimeoutAbort
// may be called from any other thread and end a blocked operation.
//
// Errors. No operation throws. A refused command makes the operation fail with the
// server's reply as the last reply line (ReplyText); a connection that broke (time-out,
// closed by the server, aborted, TLS or network error) is closed at once, the reason is
// added to the reply lines, Connected() turns false and every later operation fails
// without writing anything.
//
// Status events. OnkaStatus gets the numbered status kinds below with their texts; kinds 4
// and 5 (the command-level log) only when ProtocolCmdResults is set. A password never
// reaches an event: the PASS command is logged as "PASS XXX". Events are raised on the
// thread that runs the operation (TimeoutAbort: the thread that calls it); receivers that
// touch windows or logs hand them over to the GUI thread themselves.
//
// Message lines. RetrieveMail keeps the lines as the server sent them: a line that begins
// with "." keeps its doubled dot (the stored form of mime/MsgClient.h); only the closing
// "." line is dropped.
//
// Pipelining. After the login the client asks for the server's capabilities (CAPA). When
// they hold PIPELINING, RetrieveMails sends its RETR commands ahead of the replies (up to
// PipelineDepth outstanding, several commands in one write) and a message's DELE only
// after the store callback accepted that message; the replies are read in the order the
// commands went out. Without PIPELINING it sends one command at a time.

#include "accounts/Accounts.h"
#include "mime/Message.h"
#include "transport/net/LineConnection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;

namespace tarvio {

class TkaPOP3
{
public:
    // The status kinds of OnkaStatus.
    enum StatusKind : int {
        ksNoConnection = 0,  // "Keine Verbindung zu %s."
        ksStarted = 1,       // "--- Gestartet"
        ksEnded = 2,         // "--- Beendet"
        ksHeaderError = 3,   // "Fehler!Kann Header nicht lesen."
        ksCommand = 4,       // a command about to be sent (log only)
        ksReply = 5,         // a reply received (log only)
        ksMailboxSize = 6,   // total size from LIST, or "Kann Mailgröße nicht lesen."
        ksMailSize = 7,      // size of the message about to be fetched
        ksMailNumber = 8,    // number of the message about to be fetched
        ksMailCount = 9,     // number of messages from STAT (not when 0)
        ksRetrieveError = 10, // "Fehler, kann Mail nicht lesen."
        ksHeaderInfo = 11,   // "von: %s Betreff: %s"
        ksTimeout = 12,      // "Timeout. Bitte warten... beende..."
    };
    // The connection's own status (the kinds of the platform's TCP client).
    enum TIdStatus : int { hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected, hsStatusText };

    using StatusEvent = std::function<void(int kind, const QString &text)>;
    using PlatformStatusEvent = std::function<void(TIdStatus status, const QString &text)>;
    // Bytes of the current reply read so far (raised while a message or header arrives).
    using WorkEvent = std::function<void(qint64 workCount)>;
    // Takes one fetched message (stored form) and returns whether it is safely stored.
    using MailSink = std::function<bool(int n, QList<QByteArray> &lines)>;

    static constexpr int kDefaultPort = 110;
    static constexpr int kDefaultReplyTimeoutMs = 60000;
    static constexpr int kDefaultPipelineDepth = 64;

    TkaPOP3() = default;
    explicit TkaPOP3(LineConnection &connection, int replyTimeoutMs = kDefaultReplyTimeoutMs);
    TkaPOP3(const TkaPOP3 &) = delete;
    TkaPOP3 &operator=(const TkaPOP3 &) = delete;

    // The connection to talk over; it must outlive the client. Set before Connect.
    void SetConnection(LineConnection &connection) { m_conn = &connection; }
    LineConnection *Connection() const { return m_conn; }

    QString Host;
    int Port = kDefaultPort;
    QString UserId;
    QString Password;
    ConnectionSecurity Security = ConnectionSecurity::None;
    // The deadline of every wait for the server (connect, each reply line, each write).
    int ReplyTimeoutMs = kDefaultReplyTimeoutMs;
    // The setting "Protocol CmdResults": raise kinds 4 and 5.
    bool ProtocolCmdResults = false;
    // How many bytes of a reply pass between two work events.
    int RecvBufferSize = 8192;
    // How many RETR commands RetrieveMails keeps outstanding when the server offers
    // PIPELINING; 1 or less sends one command at a time whatever the server offers.
    int PipelineDepth = kDefaultPipelineDepth;

    StatusEvent OnkaStatus;
    PlatformStatusEvent OnStatus;
    WorkEvent OnWork;

    // Connects and logs in, then asks for the capabilities (CAPA; a server without CAPA
    // is no failure). True when logged in. False when the connection could not be
    // made (status 0 with the host and the reason; the same text ends the reply lines),
    // when a user name or password holds CR, LF or NUL (refused before anything is sent),
    // when STARTTLS was asked for and the server does not offer STLS or TLS fails (no
    // login is attempted), or when the greeting, USER or PASS was refused (status 0 with
    // the server's reply, which stays the last reply line; the client disconnects).
    bool Connect();
    // Sends QUIT (the server deletes the messages marked with DELE only now) and closes.
    // Waits for the server's answer within the reply time-out; true when it confirmed.
    // Status 2 in any case.
    bool Disconnect();
    bool Connected() const { return m_connected.load(); }

    // STAT: the number of messages; -1 when refused or the reply holds no number.
    int GetMailCount();
    // LIST: the total size of the mailbox; -1 on failure. Keeps the lines for GetMailSize.
    qint64 ListMailSizes();
    // The size of message n from the last LIST; -1 when not listed or not a number.
    qint64 GetMailSize(int n);
    // The lines of the last LIST reply ("n size").
    const QList<QByteArray> &MailSizeLines() const { return m_sizes; }

    // TOP n 0: the header into msg.Headers and msg's fields.
    bool RetrieveHeader(int n, TIdMessage &msg);
    // TOP n lines: the header into msg, the body lines as received into msg.Body (with
    // msg.NoDecode set). With lines <= 0 only the header, false when the server sent more.
    bool RetrieveHeaderAndLines(int n, TIdMessage &msg, int lines);
    // RETR n: the message lines as received, without the closing "." line. lines is
    // replaced. False when refused (status 10) or when the connection broke (then lines
    // hold what arrived and must be thrown away).
    bool RetrieveMail(int n, QList<QByteArray> &lines);
    // The same into a byte stream, each line followed by CR LF. On false the device may
    // hold part of the message.
    bool RetrieveMail(int n, QIODevice &target);
    // DELE n. False when refused or the connection broke.
    bool DeleteMail(int n);

    // Fetches the messages numbers in their order and hands each to store; when
    // deleteStored, a message is deleted only after store returned true for it (never one
    // that store refused or that did not arrive whole). A refused RETR or DELE goes on with
    // the next message; a broken connection ends the call. Pipelined when the server
    // offers it (see above); the messages reach store in the order of numbers either way.
    struct BatchResult
    {
        int fetched = 0;   // messages that arrived whole
        int stored = 0;    // of these, the ones store accepted
        int deleted = 0;   // of these, the ones the server deleted
        bool ok = true;    // false when a RETR or DELE failed or the connection broke
    };
    BatchResult RetrieveMails(const QList<int> &numbers, bool deleteStored, const MailSink &store);

    // The header (lines 0, as RetrieveHeader) or the header and the first lines (as
    // RetrieveHeaderAndLines) of the messages numbers, in their order, each handed to sink;
    // a refused or unreadable TOP hands null (its error is the last reply line). sink
    // returning false stops the pass (replies already asked for are still read). Pipelined
    // like RetrieveMails where the server offers it. False when a TOP failed or the
    // connection broke.
    using HeaderSink = std::function<bool(int n, std::shared_ptr<TIdMessage> header)>;
    bool RetrieveHeaders(const QList<int> &numbers, int lines, const HeaderSink &sink);

    // From another thread: ends a blocked operation; later operations fail at once.
    void Abort();
    // The run's time-out: status 12, "Zeitüberschreitung" into the reply lines, the
    // connection aborted, status 0 with the host.
    void TimeoutAbort();

    // The lines of the last reply, with the client's own error texts appended.
    QStringList ReplyLines() const;
    // The last reply line: what the caller shows and logs after a failure.
    QString ReplyText() const;
    // The result of the last reply: 1 for "+OK", 0 for "-ERR", else the number its first
    // three characters hold (0 when none).
    int LastResult() const;
    // The lines of the last CAPA reply: the one after the login once logged in (before
    // it, the one that offered STLS); empty when the server knows no CAPA.
    const QList<QByteArray> &Capabilities() const { return m_capabilities; }
    // Whether those capabilities hold PIPELINING.
    bool ServerPipelining() const;

    // The result a reply line gives (see LastResult).
    static int ResultOf(QByteArrayView line);

private:
    enum class Expect { Any, Ok };
    bool sendCmd(const QByteArray &cmd, Expect expect);
    LineConnection::Result readReplyLines(QList<QByteArray> &lines);
    bool readReply();
    bool readDataLine(QByteArray &line);
    bool captureData(QList<QByteArray> &lines);
    bool retrieveInto(int n, const std::function<bool(const QByteArray &)> &put);
    bool retrieveData(const std::function<bool(const QByteArray &)> &put);
    bool readCapabilities();
    bool hasCapability(const QByteArray &name) const;
    BatchResult retrieveOneByOne(const QList<int> &numbers, bool deleteStored, const MailSink &store);
    BatchResult retrievePipelined(const QList<int> &numbers, bool deleteStored, const MailSink &store);
    bool retrieveHeadersPipelined(const QList<int> &numbers, int lines, const HeaderSink &sink);
    // The TOP reply's data lines read into msg; false (after failTop) when they are wrong.
    bool readTop(QList<QByteArray> &data, TIdMessage &msg, int lines);
    static QByteArray topCommand(int n, int lines);
    bool startTls();
    bool loginFailed();
    bool failTop();
    bool usable();
    bool connectionFailed(LineConnection::Result result);
    QString failureText(LineConnection::Result result) const;
    void setReply(QList<QByteArray> lines, int result);
    void addReplyLine(const QString &text);
    void noConnection(const QString &argument, bool addToReply);
    void status(int kind, const QString &text);
    void platformStatus(TIdStatus status, const QString &text);
    void logReply();
    void work(qint64 count);

    LineConnection *m_conn = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_aborted{false};
    mutable QMutex m_replyMutex;
    QStringList m_replyLines;   // guarded by m_replyMutex
    int m_result = 0;           // guarded by m_replyMutex
    QString m_abortText;        // guarded by m_replyMutex
    QList<QByteArray> m_lastReply; // the raw lines of the last reply (worker only)
    QList<QByteArray> m_sizes;
    QHash<int, qint64> m_sizeOf; // the sizes of m_sizes by message number
    QList<QByteArray> m_capabilities;
    qint64 m_workCount = 0;
    qint64 m_workReported = 0;
};

} // namespace tarvio
