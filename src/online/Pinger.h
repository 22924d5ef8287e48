#pragma once
// ICMP echo requests to a host, one after the other, for the connection test window. Two
// ways to send them: an unprivileged ICMP socket where the system allows one (see
// IcmpEchoSocket), else the system's "ping" program, started once per request with an
// argument list. Host names are checked before anything is sent: a name that begins with
// "-" or holds anything but the characters of a host name or an address is refused, so no
// outside text can become an option of the program. Runs on the thread that owns the
// Pinger (the GUI thread) without blocking it. QtCore and QtNetwork.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QHostInfo;
class QProcess;
class QSocketNotifier;

namespace tarvio {

class IcmpEchoSocket;

struct PingResult
{
    enum class Status {
        Echo,        // the host answered
        Error,       // the request could not be sent or the host not be found
        TimeOut,     // no answer within the time-out
        Unreachable, // a router or the system reported the host unreachable
        Other,       // another ICMP answer (time exceeded, redirect ...): statusCode is its type
    };
    Status status = Status::Error;
    int sequence = 0;  // 1 for the first request
    QString address;   // the address that answered or reported
    int ttl = -1;      // of an answer; -1 when not reported
    int timeMs = 0;    // round trip of an answer in whole milliseconds
    int statusCode = 0;
};

// May host be pinged? Not empty, not beginning with "-", and either an IP address or a host
// name (also an international one): labels of letters, digits, "-" and "_", each 1 to 63
// characters and not beginning or ending with "-", at most 253 characters in all.
bool isAcceptableHost(const QString &host);

// The "Zeit" column: "<1" for 0, else the milliseconds.
QString pingTimeText(int ms);
// The status box line of a result that is not an answer: "Unbekannter Fehler",
// "TimeOut. Host <host>", "Host <host> berichtet: Server nicht erreichbar", "Status: <n>";
// empty for an answer (it becomes a row of the result list).
QString pingResultLine(const PingResult &result, const QString &host);

// What one run of "ping -n -c 1" (C locale) printed, as a result (sequence left 0).
PingResult parsePingOutput(const QByteArray &standardOutput, const QByteArray &standardError, int exitCode,
                           bool ipv6);
// The "ping" program on the search path (or in /usr/bin, /bin, /usr/sbin, /sbin); empty when
// there is none.
QString findPingProgram();
// The program's arguments for one request to address: numeric output, one request, the
// time-out in seconds, the address last.
QStringList pingArguments(const QString &address, int timeoutMs);

class Pinger : public QObject
{
    Q_OBJECT
public:
    enum class Method { Automatic, IcmpSocket, PingProgram };
    static constexpr int kDefaultAttempts = 4;

    explicit Pinger(QObject *parent = nullptr);
    ~Pinger() override;

    // Automatic (the default) takes the ICMP socket when the system allows one.
    void setMethod(Method method) { m_method = method; }
    Method method() const { return m_method; }
    // The way the current or last run sends: IcmpSocket or PingProgram (Automatic before
    // the host was found).
    Method methodInUse() const { return m_methodInUse; }
    // The program to start instead of the one on the search path.
    void setPingProgram(const QString &path) { m_programPath = path; }
    void setAttempts(int attempts) { m_attempts = attempts; }

    // Starts the requests to host, each waiting at most timeoutMs (at least 1) for its
    // answer. False, and nothing happens, when the host is refused or a run is going.
    bool start(const QString &host, int timeoutMs);
    // Ends a run at once; no more signals come from it.
    void stop();
    bool isRunning() const { return m_running; }
    QString host() const { return m_host; }

Q_SIGNALS:
    // A text of the client: why a request could not be sent, what the program reported.
    void statusText(const QString &text);
    // One result per request, in order.
    void result(const tarvio::PingResult &result);
    // After the last result.
    void finished();

private:
    void hostFound(const QHostInfo &info);
    void nextAttempt();
    void sendBySocket();
    void readSocket();
    void sendByProgram();
    void programFinished();
    void deadlineReached();
    void deliver(PingResult outcome);
    void finish();
    void release();

    Method m_method = Method::Automatic;
    Method m_methodInUse = Method::Automatic;
    QString m_programPath;
    int m_attempts = kDefaultAttempts;

    bool m_running = false;
    bool m_waiting = false;     // a request is out
    bool m_failed = false;      // the run cannot send: every request is an error
    QString m_host;
    QHostAddress m_address;
    int m_timeoutMs = 5000;
    int m_attempt = 0;
    int m_lookupId = -1;
    QElapsedTimer m_clock;
    QTimer m_deadline;
    std::unique_ptr<IcmpEchoSocket> m_socket;
    QSocketNotifier *m_notifier = nullptr;
    QProcess *m_process = nullptr;
};

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::PingResult)
