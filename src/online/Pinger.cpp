/*
 * Sends a series of ICMP echo requests to one host and turns every outcome into one PingResult.
 * start checks the name and begins an asynchronous lookup. hostFound picks an address (the first
 * IPv4 one, else the first of any family) and a way to send. nextAttempt then sends each request
 * either over an IcmpEchoSocket watched by a QSocketNotifier or through one run of the ping
 * program, whose output parsePingOutput reads. Every path ends in deliver, which clears m_waiting,
 * stops the shared deadline timer, emits result and queues the next attempt; after m_attempts
 * results, finish frees everything and emits finished.
 */
#include "online/Pinger.h"

#include "online/IcmpEchoSocket.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tarvio {

namespace {

// The program gets this long beyond the time-out before it is stopped.
constexpr int kProgramGraceMs = 2000;
constexpr int kMaxHostNameLength = 253;
constexpr int kMaxLabelLength = 63;

QString trText(const char *text)
{
    // Uses the context "tarvio::Pinger" so these free functions share one translation context with
    // the Pinger class.
    return QCoreApplication::translate("tarvio::Pinger", text);
}

bool isHostNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isUnreachableErrno(int error)
{
    // Send errors and socket errors with either of these numbers become Unreachable rather than
    // Error.
    return error == ENETUNREACH || error == EHOSTUNREACH;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The result has no address, a ttl of -1 and a time of 0; code stays 0 unless it is given.
PingResult failure(PingResult::Status status, int code = 0)
{
    PingResult result;
    result.status = status;
    result.statusCode = code;
    return result;
}

} // namespace

bool isAcceptableHost(const QString &host)
{
    if (host.isEmpty() || host.startsWith(u'-'))
        return false;
    // Any string QHostAddress parses, IPv4 or IPv6, is accepted without the label checks below.
    if (QHostAddress().setAddress(host))
        return true;
    // toAce turns an international name into its ASCII form, so the checks below count and test
    // the encoded characters; one trailing dot of a fully qualified name is dropped, e.g.
    // "mail.example.com." is checked as "mail.example.com".
    QByteArray name = QUrl::toAce(host);
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > kMaxHostNameLength)
        return false;
    // split yields an empty label for "a..b" or for a leading dot, and an empty label is refused
    // here.
    for (const QByteArray &label : name.split('.')) {
        if (label.isEmpty() || label.size() > kMaxLabelLength || label.startsWith('-') || label.endsWith('-'))
            return false;
        if (!std::all_of(label.begin(), label.end(), isHostNameCharacter))
            return false;
    }
    return true;
}

QString pingTimeText(int ms)
{
    // Times below one whole millisecond arrive as 0, so a 0.4 ms round trip shows as "<1".
    return ms <= 0 ? QStringLiteral("<1") : QString::number(ms);
}

QString pingResultLine(const PingResult &result, const QString &host)
{
    // Echo gives an empty line because answers become rows of the result list; the TimeOut and
    // Unreachable texts name the host passed in, not result.address.
    switch (result.status) {
    case PingResult::Status::Echo:
        return {};
    case PingResult::Status::Error:
        return trText("Unbekannter Fehler");
    case PingResult::Status::TimeOut:
        return trText("TimeOut. Host %1").arg(host);
    case PingResult::Status::Unreachable:
        return trText("Host %1 berichtet: Server nicht erreichbar").arg(host);
    case PingResult::Status::Other:
        return trText("Status: %1").arg(result.statusCode);
    }
    return {};
}

PingResult parsePingOutput(const QByteArray &standardOutput, const QByteArray &standardError, int exitCode,
                           bool ipv6)
{
    // Static so the patterns compile once. A reply line such as "64 bytes from h: icmp_seq=1
    // ttl=57 time=12.7 ms" gives address "h", ttl 57 and timeMs 12.
    static const QRegularExpression reply(
        QStringLiteral("^\\d+ bytes from (\\S+): icmp_seq=\\d+ ttl=(\\d+)(?: time=(\\d+(?:\\.\\d+)?) ms)?"));
    // The lazy address capture followed by an optional colon leaves the colon out of the address
    // in "From h: icmp_seq=1 ...".
    static const QRegularExpression report(QStringLiteral("^From (\\S+?):? icmp_seq=\\d+ (.*)$"));

    const QStringList lines = QString::fromLocal8Bit(standardOutput).split(u'\n');
    // Lines are scanned in order and the first reply or report line decides the result; later
    // lines are ignored.
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (const auto match = reply.match(line); match.hasMatch()) {
            PingResult result;
            result.status = PingResult::Status::Echo;
            result.address = match.captured(1);
            result.ttl = match.captured(2).toInt();
            // A reply without a time leaves capture 3 empty, which converts to 0.
            result.timeMs = static_cast<int>(std::floor(match.captured(3).toDouble()));
            return result;
        }
        if (const auto match = report.match(line); match.hasMatch()) {
            const QString what = match.captured(2).toLower();
            PingResult result;
            result.address = match.captured(1);
            // The destination unreachable variants, including fragmentation needed and source
            // route failed, all count as Unreachable.
            if (what.contains(u"unreachable") || what.contains(u"frag needed") || what.contains(u"source route failed")) {
                result.status = PingResult::Status::Unreachable;
            } else {
                result.status = PingResult::Status::Other;
                // Other reports carry the ICMP type of the address family as statusCode, e.g. a
                // time exceeded line gives 11 over IPv4 and 3 over IPv6; an unrecognised report
                // keeps 0.
                if (what.contains(u"exceeded"))
                    result.statusCode = ipv6 ? 3 : 11;
                else if (what.contains(u"redirect"))
                    result.statusCode = ipv6 ? 137 : 5;
                else if (what.contains(u"parameter problem"))
                    result.statusCode = ipv6 ? 4 : 12;
                else if (what.contains(u"source quench"))
                    result.statusCode = 4;
            }
            return result;
        }
    }
    // With no reply or report line, exit code 1 is taken to mean the request went out and nothing
    // came back in time.
    if (exitCode == 1)
        return failure(PingResult::Status::TimeOut);
    // "ping: connect: Network is unreachable": no route to the host at all
    if (QString::fromLocal8Bit(standardError).toLower().contains(u"unreachable"))
        return failure(PingResult::Status::Unreachable);
    // Anything else is a plain Error; programFinished then shows the first line of standard error.
    return failure(PingResult::Status::Error);
}

QString findPingProgram()
{
    // The fixed directories are tried only when the search path has no ping.
    QString path = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("ping"),
                                              {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                               QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

QStringList pingArguments(const QString &address, int timeoutMs)
{
    // -W takes seconds with three decimals, e.g. 1500 ms gives "1.500" and 0 ms is raised to 1 ms,
    // giving "0.001"; "--" ends the options, so the address is never read as one.
    return {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
            QString::number(std::max(1, timeoutMs) / 1000.0, 'f', 3), QStringLiteral("--"), address};
}

// --- Pinger

Pinger::Pinger(QObject *parent)
    : QObject(parent)
{
    // The registration lets PingResult be carried by queued signal connections.
    qRegisterMetaType<tarvio::PingResult>();
    // One timer serves every attempt: each send restarts it and deliver stops it.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &Pinger::deadlineReached);
}

Pinger::~Pinger()
{
    // Stopping here kills a running ping program and aborts a pending lookup before the object
    // goes away.
    stop();
}

bool Pinger::start(const QString &host, int timeoutMs)
{
    // Refusing while running keeps one lookup and one request at a time; the host check applies
    // even when the caller has already checked.
    if (m_running || !isAcceptableHost(host))
        return false;
    m_running = true;
    m_waiting = false;
    m_failed = false;
    m_host = host;
    m_address.clear();
    // The lower bound of 1 ms keeps both the deadline timer and the -W argument positive.
    m_timeoutMs = std::max(1, timeoutMs);
    m_attempt = 0;
    // Reset so that methodInUse reports Automatic until hostFound decides.
    m_methodInUse = Method::Automatic;
    // The answer arrives later through hostFound. The id lets stop abort the lookup and lets
    // hostFound ignore answers that belong to an earlier run.
    m_lookupId = QHostInfo::lookupHost(host, this, &Pinger::hostFound);
    return true;
}

void Pinger::stop()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    // With m_running and m_waiting cleared, a late timer, notifier or queued nextAttempt call
    // returns without emitting anything.
    m_running = false;
    m_waiting = false;
    release();
}

void Pinger::release()
{
    m_deadline.stop();
    delete m_notifier;
    m_notifier = nullptr;
    m_socket.reset();
    if (m_process) {
        // Disconnecting first keeps the kill below from reaching programFinished or the error
        // handler.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            // Waits up to one second for the killed program to end before the object is handed to
            // deleteLater.
            m_process->waitForFinished(1000);
        }
        // deleteLater is used instead of delete because release can run inside the errorOccurred
        // signal of this very process.
        m_process->deleteLater();
        m_process = nullptr;
    }
}

void Pinger::hostFound(const QHostInfo &info)
{
    if (!m_running || info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            m_address = address;
            break;
        }
    }
    // Without an IPv4 address, the first address of any family is used.
    if (m_address.isNull() && !addresses.isEmpty())
        m_address = addresses.first();

    if (m_address.isNull()) {
        Q_EMIT statusText(trText("Der Server %1 wurde nicht gefunden.").arg(m_host));
        m_failed = true;
    } else {
        const auto family = m_address.protocol();
        m_methodInUse = m_method;
        if (m_method == Method::Automatic)
            m_methodInUse = IcmpEchoSocket::available(family) ? Method::IcmpSocket : Method::PingProgram;
        if (m_methodInUse == Method::IcmpSocket) {
            m_socket = std::make_unique<IcmpEchoSocket>();
            if (m_socket->open(family)) {
                // The notifier calls readSocket whenever the socket has data, including replies to
                // earlier attempts.
                m_notifier = new QSocketNotifier(m_socket->descriptor(), QSocketNotifier::Read, this);
                connect(m_notifier, &QSocketNotifier::activated, this, &Pinger::readSocket);
            } else {
                Q_EMIT statusText(trText("Kein ICMP-Socket: %1").arg(m_socket->errorText()));
                m_failed = true;
            }
        } else {
            // The found path is kept in m_programPath for later runs; a path set through
            // setPingProgram is never replaced.
            if (m_programPath.isEmpty())
                m_programPath = findPingProgram();
            if (m_programPath.isEmpty()) {
                Q_EMIT statusText(trText("Das Programm \"ping\" wurde nicht gefunden."));
                m_failed = true;
            }
        }
    }
    // A failed lookup or a failed setup still goes through every attempt, each one an Error
    // result, so listeners get their results and finished as usual.
    nextAttempt();
}

void Pinger::nextAttempt()
{
    if (!m_running)
        return;
    // m_attempt counts the requests sent; with the default of 4, the fifth call ends the run.
    if (m_attempt >= m_attempts) {
        finish();
        return;
    }
    ++m_attempt;
    m_waiting = true;
    // A failed run emits an Error result for each attempt without sending anything.
    if (m_failed)
        deliver(failure(PingResult::Status::Error));
    else if (m_methodInUse == Method::IcmpSocket)
        sendBySocket();
    else
        sendByProgram();
}

void Pinger::sendBySocket()
{
    // drop what is left of earlier requests (late answers carry their own sequence anyway)
    for (int i = 0; i < 64 && m_socket->read().kind != IcmpEchoSocket::Event::None; ++i) {
    }
    // The clock starts before send, so the measured round trip includes the send call.
    m_clock.start();
    // The attempt number serves as the sequence, so readSocket can match a reply to the current
    // request.
    const int error = m_socket->send(m_address, static_cast<quint16>(m_attempt));
    if (error == 0) {
        // Only a request that was sent waits for the deadline; an immediate failure is delivered
        // at once.
        m_deadline.start(m_timeoutMs);
        return;
    }
    if (isUnreachableErrno(error)) {
        deliver(failure(PingResult::Status::Unreachable));
        return;
    }
    Q_EMIT statusText(errnoText(error));
    deliver(failure(PingResult::Status::Error));
}

void Pinger::readSocket()
{
    if (!m_socket)
        return;
    // Reads until the socket has nothing more, so one notification handles every queued packet.
    for (;;) {
        const IcmpEchoSocket::Event event = m_socket->read();
        switch (event.kind) {
        case IcmpEchoSocket::Event::None:
            return;
        case IcmpEchoSocket::Event::Ignored:
            continue;
        case IcmpEchoSocket::Event::Reply: {
            // Replies to an earlier attempt, or replies that come after a time-out, are skipped
            // and reading goes on.
            if (!m_waiting || event.sequence != m_attempt)
                continue;
            PingResult result;
            result.status = PingResult::Status::Echo;
            result.address = event.from.toString();
            result.ttl = event.ttl;
            // The time is measured locally from the send, not taken from the packet.
            result.timeMs = static_cast<int>(m_clock.elapsed());
            deliver(result);
            return;
        }
        case IcmpEchoSocket::Event::IcmpError: {
            if (!m_waiting || event.sequence != m_attempt)
                continue;
            // IcmpEchoSocket decides which ICMP types mean unreachable; any other type is passed
            // on as the status code.
            PingResult result = m_socket->isUnreachableType(event.icmpType)
                ? failure(PingResult::Status::Unreachable)
                : failure(PingResult::Status::Other, event.icmpType);
            result.address = event.from.toString();
            deliver(result);
            return;
        }
        case IcmpEchoSocket::Event::SocketError:
            // A socket error that comes while no request is out is dropped.
            if (!m_waiting)
                continue;
            if (isUnreachableErrno(event.errorNumber)) {
                deliver(failure(PingResult::Status::Unreachable));
            } else {
                Q_EMIT statusText(errnoText(event.errorNumber));
                deliver(failure(PingResult::Status::Error));
            }
            return;
        }
    }
}

void Pinger::sendByProgram()
{
    // A new process for each attempt; every path that ends an attempt calls release before
    // deliver, so the previous process is already gone.
    m_process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The C locale: the output is parsed, and the time-out's decimal point must be a point.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // LANGUAGE is removed as well, so no message language setting is passed on to the program.
    environment.remove(QStringLiteral("LANGUAGE"));
    m_process->setProcessEnvironment(environment);
    // Standard input comes from the null device, so the program never waits for input.
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &Pinger::programFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here; a program that crashes reaches programFinished
        // instead.
        if (error != QProcess::FailedToStart || !m_waiting)
            return;
        Q_EMIT statusText(trText("Das Programm \"ping\" konnte nicht gestartet werden: %1").arg(m_process->errorString()));
        release();
        deliver(failure(PingResult::Status::Error));
    });
    m_clock.start();
    // The deadline allows 2 s beyond the program's own time-out; e.g. 5000 ms waits 7000 ms before
    // the program is killed and TimeOut is delivered.
    m_deadline.start(m_timeoutMs + kProgramGraceMs);
    m_process->start(m_programPath, pingArguments(m_address.toString(), m_timeoutMs), QIODevice::ReadOnly);
}

void Pinger::programFinished()
{
    if (!m_process || !m_waiting)
        return;
    // Output, exit status and exit code are read before release, which disconnects the process and
    // hands it to deleteLater.
    const QByteArray output = m_process->readAllStandardOutput();
    const QByteArray errors = m_process->readAllStandardError();
    const bool crashed = m_process->exitStatus() != QProcess::NormalExit;
    const int exitCode = m_process->exitCode();
    release();
    PingResult result = crashed ? failure(PingResult::Status::Error)
                                : parsePingOutput(output, errors, exitCode,
                                                  m_address.protocol() == QAbstractSocket::IPv6Protocol);
    // For an error, the first line of standard error, if there is one, goes out as a status text
    // before the result.
    if (result.status == PingResult::Status::Error) {
        const QString firstLine = QString::fromLocal8Bit(errors).section(u'\n', 0, 0).trimmed();
        if (!firstLine.isEmpty())
            Q_EMIT statusText(firstLine);
    }
    deliver(result);
}

void Pinger::deadlineReached()
{
    if (!m_waiting)
        return;
    // With the socket method the socket stays open for the next attempt; only a program is
    // stopped.
    if (m_process)
        release(); // the program did not end in time
    deliver(failure(PingResult::Status::TimeOut));
}

void Pinger::deliver(PingResult outcome)
{
    // m_waiting is cleared before the signal, so a second event for the same attempt is ignored.
    m_waiting = false;
    m_deadline.stop();
    // The sequence is set here for every path, 1 for the first request.
    outcome.sequence = m_attempt;
    // Slots run before the next request is sent; a slot that calls stop leaves m_running false, so
    // the queued nextAttempt does nothing.
    Q_EMIT result(outcome);
    // the next request after the window had its turn
    QTimer::singleShot(0, this, &Pinger::nextAttempt);
}

void Pinger::finish()
{
    // m_running goes false before finished is emitted, so a slot may start a new run right away.
    m_running = false;
    release();
    Q_EMIT finished();
}

} // namespace tarvio
