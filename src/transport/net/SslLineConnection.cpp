/*
 * Provides a blocking, line-oriented client connection over QSslSocket for one worker thread.
 * open() resets all per-connection state, builds a socket that checks the peer against the system
 * CA store plus an optional PEM file, and connects either in clear or with TLS from the start;
 * startTls() upgrades a clear connection later. Connecting and handshakes wait in an event loop
 * cut into short slices, while readLine() and write() use the socket's own blocking waits, also in
 * slices of at most 100 ms, so the atomic flag set by abort() from another thread is noticed
 * quickly. Every failure leaves a German text in m_error, and fail() also marks the connection
 * dead so later calls return at once.
 */
#include "transport/net/SslLineConnection.h"

#include <optional>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace tarvio {

namespace {

// Translates under the class's context, so every message of this file shares one translation
// context.
QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::SslLineConnection", text);
}

// Longest single wait between two looks at the abort flag.
constexpr int kSliceMs = 100;
// Bytes handed to the socket at a time when writing: large enough for few system calls,
// small enough that a big message is not copied whole into the socket's buffer.
constexpr qint64 kWriteChunk = 256 * 1024;

// Caps one wait at kSliceMs: with 250 ms left it gives 100, with 40 ms left it gives 40, and with
// no deadline (remainingTime -1) it gives 100.
int sliceOf(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime(); // -1: no deadline
    if (left < 0)
        return kSliceMs;
    return int(std::min<qint64>(left, kSliceMs));
}

// The system's CA certificates, read once: needed when an extra CA file is added, because
// giving Qt a CA list of our own replaces the system store instead of adding to it.
const QList<QSslCertificate> &systemCaCertificates()
{
    // A function-local static is initialised once, on first use, and the language makes that
    // initialisation thread-safe; every later connection reuses the list.
    static const QList<QSslCertificate> certificates = QSslConfiguration::systemCaCertificates();
    return certificates;
}

// Wraps a name in German quotation marks for the messages below.
QString quoted(const QString &text)
{
    return QStringLiteral("„%1“").arg(text);
}

// The names a certificate is valid for: its alternative names, else its common names.
QStringList certificateNames(const QSslCertificate &certificate)
{
    QStringList names;
    // Alternative names of every kind are taken, not only DNS names; the common names are used
    // only when there are none.
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it)
        names << quoted(it.value());
    if (names.isEmpty()) {
        for (const QString &name : certificate.subjectInfo(QSslCertificate::CommonName))
            names << quoted(name);
    }
    return names;
}

// A duration for the user: "30", "0,5".
QString seconds(int ms)
{
    // The German locale gives a decimal comma and 'g' drops trailing zeros: 30000 ms gives "30",
    // 500 ms gives "0,5".
    return QLocale(QLocale::German).toString(ms / 1000.0, 'g', 6);
}

QString germanDate(const QDateTime &time)
{
    // Converted to local time first, so the date is the user's calendar day rather than the UTC
    // one.
    return time.toLocalTime().date().toString(u"dd.MM.yyyy");
}

} // namespace

// Maps each Qt certificate error to a German clause and drops a clause already present, so that,
// for example, UnableToGetLocalIssuerCertificate and CertificateUntrusted in one list give a
// single reason. The clauses are joined with "; " into one sentence, and an empty list still
// yields a sentence with a generic reason.
QString certificateErrorText(const QList<QSslError> &errors, const QString &host)
{
    QStringList reasons;
    for (const QSslError &error : errors) {
        QString reason;
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            reason = tr("es wurde nicht von einer bekannten Zertifizierungsstelle ausgestellt");
            break;
        case QSslError::SelfSignedCertificate:
            reason = tr("es ist selbst signiert und keiner bekannten Zertifizierungsstelle zugeordnet");
            break;
        case QSslError::SelfSignedCertificateInChain:
            reason = tr("es stammt von einer unbekannten Zertifizierungsstelle");
            break;
        // For a name mismatch, the names the certificate does cover are listed when it has any.
        case QSslError::HostNameMismatch: {
            const QStringList names = certificateNames(error.certificate());
            reason = names.isEmpty()
                ? tr("es gilt nicht für den Servernamen %1").arg(quoted(host))
                : tr("es gilt nicht für den Servernamen %1, sondern für %2")
                      .arg(quoted(host), names.join(QStringLiteral(", ")));
            break;
        }
        case QSslError::CertificateExpired: {
            const QDateTime expiry = error.certificate().expiryDate();
            reason = expiry.isValid() ? tr("es ist am %1 abgelaufen").arg(germanDate(expiry))
                                      : tr("es ist abgelaufen");
            break;
        }
        case QSslError::CertificateNotYetValid: {
            const QDateTime start = error.certificate().effectiveDate();
            reason = start.isValid() ? tr("es ist erst ab dem %1 gültig").arg(germanDate(start))
                                     : tr("es ist noch nicht gültig");
            break;
        }
        case QSslError::CertificateRevoked:
            reason = tr("es wurde widerrufen");
            break;
        case QSslError::CertificateBlacklisted:
            reason = tr("es steht auf einer Sperrliste");
            break;
        case QSslError::InvalidPurpose:
            reason = tr("es ist nicht für einen Server ausgestellt");
            break;
        case QSslError::CertificateRejected:
            reason = tr("die Zertifizierungsstelle lehnt diese Verwendung ab");
            break;
        case QSslError::NoPeerCertificate:
            reason = tr("der Server hat kein Zertifikat gesendet");
            break;
        case QSslError::CertificateSignatureFailed:
        case QSslError::UnableToDecryptCertificateSignature:
        case QSslError::UnableToDecodeIssuerPublicKey:
        case QSslError::InvalidNotBeforeField:
        case QSslError::InvalidNotAfterField:
        case QSslError::InvalidCaCertificate:
        case QSslError::PathLengthExceeded:
            // Structurally broken certificates share one clause; Qt's own text in brackets tells
            // them apart.
            reason = tr("es ist fehlerhaft (%1)").arg(error.errorString());
            break;
        // Errors without a German clause keep Qt's message.
        default:
            reason = error.errorString();
            break;
        }
        if (!reasons.contains(reason))
            reasons << reason;
    }
    if (reasons.isEmpty())
        reasons << tr("es wurde abgelehnt");
    return tr("Das Zertifikat des Servers ist nicht vertrauenswürdig: %1.").arg(reasons.join(QStringLiteral("; ")));
}

// Surrounding blanks are ignored. A text that toUInt rejects (letters, a sign, empty), as well as
// 0 and values above 65535, gives fallback: " 995 " gives 995, "70000" gives fallback.
quint16 parsePort(const QString &text, quint16 fallback)
{
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : fallback;
}

SslLineConnection::SslLineConnection(const QString &extraCaFile)
    : m_extraCaFile(extraCaFile)
{
}

// abort() drops the connection at once without sending pending data or a TLS close; the unique_ptr
// then deletes the socket.
SslLineConnection::~SslLineConnection()
{
    if (m_socket)
        m_socket->abort();
}

void SslLineConnection::setExtraCaFile(const QString &path)
{
    m_extraCaFile = path;
}

void SslLineConnection::setMaxLineLength(qsizetype bytes)
{
    // Clamped to at least 1, so 0 or a negative value still allows one-byte lines.
    m_maxLineLength = std::max<qsizetype>(bytes, 1);
}

// Records the text and marks the connection dead. After this, readLine, write and startTls return
// at once and isEncrypted reports false, until the next open() clears m_failed.
void SslLineConnection::fail(const QString &text)
{
    m_error = text;
    m_failed = true;
    if (m_socket)
        m_socket->abort();
}

QString SslLineConnection::socketErrorText() const
{
    // Turns the socket's last error into a German message that names the host and port where they
    // help; with no socket there is nothing to ask.
    if (!m_socket)
        return tr("Keine Verbindung zum Server.");
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return tr("Der Server %1 hat die Verbindung auf Port %2 abgelehnt.").arg(m_host).arg(m_port);
    case QAbstractSocket::HostNotFoundError:
        return tr("Der Server %1 wurde nicht gefunden.").arg(m_host);
    case QAbstractSocket::RemoteHostClosedError:
        return tr("Der Server hat die Verbindung beendet.");
    case QAbstractSocket::SocketTimeoutError:
        return tr("Zeitüberschreitung der Verbindung zu %1.").arg(m_host);
    case QAbstractSocket::NetworkError:
        return tr("Netzwerkfehler: %1").arg(m_socket->errorString());
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return tr("TLS-Fehler: %1").arg(m_socket->errorString());
    default:
        return tr("Verbindungsfehler: %1").arg(m_socket->errorString());
    }
}

// For the TLS errors only Qt's raw message is returned, because the caller wraps it in its own TLS
// sentence; other errors get the full message from socketErrorText. m_socket must exist.
QString SslLineConnection::tlsFailureText() const
{
    switch (m_socket->error()) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return m_socket->errorString();
    default:
        return socketErrorText();
    }
}

template<typename Done>
SslLineConnection::Wait SslLineConnection::waitInEventLoop(Done done, int timeoutMs)
{
    // Connecting (with the host lookup) and the TLS handshake run in the event loop: Qt's
    // blocking waitForConnected cannot be cut into slices (it gives up at its first
    // time-out), and the loop lets the abort flag be looked at every slice.
    const QDeadlineTimer deadline(timeoutMs);
    // Each socket signal below quits the loop so the checks run again at once, and the single-shot
    // timer ends every exec() after at most one slice even when nothing happens. All connections
    // use loop as context, so they are removed when it is destroyed on return.
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    QSslSocket *socket = m_socket.get();
    QObject::connect(socket, &QSslSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QSslSocket::stateChanged, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
    // The abort flag is checked first and done() before the state, so a finished step counts as
    // Done; an unconnected socket means that connecting or the handshake gave up.
    for (;;) {
        if (m_aborted)
            return Wait::Aborted;
        if (done())
            return Wait::Done;
        if (socket->state() == QAbstractSocket::UnconnectedState)
            return Wait::Failed;
        if (deadline.hasExpired())
            return Wait::Timeout;
        slice.start(sliceOf(deadline));
        loop.exec();
    }
}

// Turns a wait result into m_error through fail() and returns true for every result but Done. For
// a time-out, the text depends on whether TCP stood: ConnectedState means only the handshake was
// still pending.
bool SslLineConnection::handshakeFailed(Wait wait, int timeoutMs)
{
    switch (wait) {
    case Wait::Done:
        return false;
    case Wait::Aborted:
        fail(tr("Abgebrochen."));
        break;
    case Wait::Timeout:
        fail(m_socket->state() == QAbstractSocket::ConnectedState
                 ? tr("Zeitüberschreitung beim Aufbau der verschlüsselten Verbindung zu %1 (%2 Sekunden).")
                       .arg(m_host)
                       .arg(seconds(timeoutMs))
                 : tr("Zeitüberschreitung beim Verbindungsaufbau zu %1:%2 (%3 Sekunden).")
                       .arg(m_host)
                       .arg(m_port)
                       .arg(seconds(timeoutMs)));
        break;
    case Wait::Failed:
        // Certificate errors caught by the sslErrors handler explain a failed handshake best, so
        // they take precedence. Next, a failure after TCP stood and TLS began is reported as a TLS
        // failure; otherwise the connection itself failed.
        if (!m_certificateErrors.isEmpty())
            fail(certificateErrorText(m_certificateErrors, m_host));
        else if (m_tcpConnected && m_tlsStarted)
            fail(tr("Die verschlüsselte Verbindung zu %1 kam nicht zustande: %2").arg(m_host, tlsFailureText()));
        else
            fail(socketErrorText());
        break;
    }
    return true;
}

bool SslLineConnection::open(const QString &host, quint16 port, bool implicitTls, int timeoutMs)
{
    // Everything from a previous connection is dropped first, so one object can be opened again.
    // m_aborted is not cleared, so after abort() every later open() returns false below.
    if (m_socket)
        m_socket->abort();
    m_socket.reset();
    m_buffer.clear();
    m_pos = m_scanned = 0;
    m_failed = false;
    m_error.clear();
    m_certificateErrors.clear();
    m_tcpConnected = false;
    // With implicit TLS the handshake begins together with the connection, so a failure after TCP
    // stood counts as TLS's.
    m_tlsStarted = implicitTls;
    m_host = host;
    m_port = port;
    if (m_aborted) {
        m_error = tr("Abgebrochen.");
        return false;
    }
    // These early failures set m_error but not m_failed, since no socket exists yet.
    if (implicitTls && !QSslSocket::supportsSsl()) {
        m_error = tr("TLS wird auf diesem System nicht unterstützt.");
        return false;
    }

    // The socket's notifiers need an event dispatcher in this thread; a thread not started
    // by QThread gets one when its first event loop is made, which must be before the socket.
    if (!QAbstractEventDispatcher::instance())
        QEventLoop makesDispatcher;
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = socket->sslConfiguration();
    // VerifyPeer makes any certificate error end the handshake, since nothing here ignores SSL
    // errors; SecureProtocols leaves the protocol versions to Qt's secure default.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    if (!m_extraCaFile.isEmpty()) {
        QFile file(m_extraCaFile);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = tr("Die Zertifikatsdatei %1 kann nicht gelesen werden.").arg(m_extraCaFile);
            return false;
        }
        const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (extra.isEmpty()) {
            m_error = tr("Die Zertifikatsdatei %1 enthält kein Zertifikat im PEM-Format.").arg(m_extraCaFile);
            return false;
        }
        // The system list is prepended because a CA list set here replaces the default store.
        config.setCaCertificates(systemCaCertificates() + extra);
    }
    socket->setSslConfiguration(config);
    // The host name check uses the host exactly as passed in.
    socket->setPeerVerifyName(host);
    QSslSocket *raw = socket.get();
    // The lambdas take the socket as context object, so they are disconnected when it is deleted
    // and never run against a deleted socket.
    QObject::connect(raw, &QSslSocket::connected, raw, [this, raw] {
        m_tcpConnected = true;
        // Commands are small and answered one by one: no waiting for more data to send.
        raw->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    QObject::connect(raw, &QSslSocket::sslErrors, raw,
                     [this](const QList<QSslError> &errors) { m_certificateErrors = errors; });
    // Stored before connecting, because the wait's done() reads m_socket.
    m_socket = std::move(socket);

    if (implicitTls)
        m_socket->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
    // A plain connection is done once TCP stands; implicit TLS is done only once the handshake has
    // finished.
    const Wait wait = waitInEventLoop(
        [this, implicitTls] {
            return implicitTls ? m_socket->isEncrypted() : m_socket->state() == QAbstractSocket::ConnectedState;
        },
        timeoutMs);
    return !handshakeFailed(wait, timeoutMs);
}

bool SslLineConnection::startTls(int timeoutMs)
{
    // Abort is checked before the failed state, so an aborted connection reports the abort text.
    if (m_aborted) {
        m_error = tr("Abgebrochen.");
        return false;
    }
    if (m_failed)
        return false;
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        m_error = tr("Keine Verbindung zum Server.");
        return false;
    }
    // An already encrypted connection is left as it is and counts as success.
    if (m_socket->isEncrypted())
        return true;
    if (!QSslSocket::supportsSsl()) {
        fail(tr("TLS wird auf diesem System nicht unterstützt."));
        return false;
    }
    // Whatever the server sent in clear text after its go-ahead is dropped: it must never
    // pass for something received over the protected connection.
    m_buffer.clear();
    m_pos = m_scanned = 0;
    // readAll also empties the socket's own read buffer of clear-text bytes, not just m_buffer.
    m_socket->readAll();
    m_certificateErrors.clear();
    // Marks that a later failure belongs to TLS, for handshakeFailed.
    m_tlsStarted = true;
    m_socket->startClientEncryption();
    const Wait wait = waitInEventLoop([this] { return m_socket->isEncrypted(); }, timeoutMs);
    return !handshakeFailed(wait, timeoutMs);
}

// Returns the next line without its LF or CRLF; a bare LF also ends a line. A line already in
// m_buffer is handed out without touching the socket; otherwise all available bytes are appended
// and the search resumes where the last one stopped.
LineConnection::Result SslLineConnection::readLine(QByteArray &line, int timeoutMs)
{
    if (m_aborted) {
        m_error = tr("Abgebrochen.");
        return Result::Aborted;
    }
    if (m_failed)
        return Result::Error;
    if (!m_socket) {
        m_error = tr("Keine Verbindung zum Server.");
        return Result::Error;
    }
    // The clock is read only when the line is not in the buffer yet (most lines are).
    std::optional<QDeadlineTimer> deadline;
    const auto tooLong = [this] {
        fail(tr("Der Server hat eine zu lange Zeile gesendet (mehr als %1 Bytes).").arg(m_maxLineLength));
        return Result::Error;
    };
    for (;;) {
        // m_scanned skips bytes already searched, so a long line that arrives in many pieces is
        // not rescanned from its start.
        const qsizetype end = m_buffer.indexOf('\n', m_pos + m_scanned);
        if (end >= 0) {
            qsizetype length = end - m_pos;
            if (length > 0 && m_buffer.at(end - 1) == '\r')
                --length;
            if (length > m_maxLineLength)
                return tooLong();
            line = m_buffer.mid(m_pos, length);
            m_pos = end + 1;
            m_scanned = 0;
            // The consumed front is dropped when nothing is left, or once it is at least 64 KiB
            // and at least half the buffer. With m_pos at 70 KiB in a 100 KiB buffer it is
            // removed; in a 200 KiB buffer it stays for now.
            if (m_pos == m_buffer.size()) {
                m_buffer.clear();
                m_pos = 0;
            } else if (m_pos >= 64 * 1024 && m_pos * 2 >= m_buffer.size()) {
                m_buffer.remove(0, m_pos);
                m_pos = 0;
            }
            return Result::Ok;
        }
        m_scanned = m_buffer.size() - m_pos;
        // One byte more than the limit may be the CR of a line end still to come.
        if (m_scanned > m_maxLineLength + 1)
            return tooLong();
        if (m_socket->bytesAvailable() > 0) {
            m_buffer += m_socket->readAll();
            continue;
        }
        // With no data and no connection, an orderly end by the server (or the timeout and unknown
        // errors Qt reports with it) gives Closed; any other socket error ends the connection as a
        // failure.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            const QAbstractSocket::SocketError error = m_socket->error();
            if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::SocketTimeoutError
                || error == QAbstractSocket::UnknownSocketError) {
                m_error = tr("Der Server hat die Verbindung beendet.");
                return Result::Closed;
            }
            fail(socketErrorText());
            return Result::Error;
        }
        if (m_aborted) {
            m_error = tr("Abgebrochen.");
            return Result::Aborted;
        }
        // The deadline starts at the first real wait, not at the call.
        if (!deadline)
            deadline.emplace(timeoutMs);
        if (deadline->hasExpired()) {
            m_error = tr("Zeitüberschreitung: Der Server hat nicht innerhalb von %1 Sekunden geantwortet.")
                          .arg(seconds(timeoutMs));
            return Result::Timeout;
        }
        // The wait lasts at most one slice, so the abort flag is checked again within about 100
        // ms; its result is not needed because the loop checks data and state anew.
        m_socket->waitForReadyRead(sliceOf(*deadline));
    }
}

// Hands data to the socket in chunks of kWriteChunk, and only while less than kWriteChunk is
// queued (clear text plus encrypted), so the socket holds at most about two chunks. It returns
// true only once everything has left the socket's buffers. A 600 KiB message goes in as 256 KiB,
// then waits for the queue to drain, then takes the next chunk.
bool SslLineConnection::write(const QByteArray &data, int timeoutMs)
{
    if (m_aborted) {
        m_error = tr("Abgebrochen.");
        return false;
    }
    if (m_failed)
        return false;
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        m_error = tr("Keine Verbindung zum Server.");
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype offset = 0;
    for (;;) {
        const qint64 pending = m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
        if (offset < data.size() && pending < kWriteChunk) {
            const qint64 chunk = std::min<qint64>(data.size() - offset, kWriteChunk);
            // A short write means the socket refused data; the part already queued cannot be taken
            // back, so the connection is ended.
            if (m_socket->write(data.constData() + offset, chunk) != chunk) {
                fail(socketErrorText());
                return false;
            }
            offset += chunk;
            continue;
        }
        if (offset == data.size() && pending == 0)
            return true;
        if (m_aborted) {
            m_error = tr("Abgebrochen.");
            return false;
        }
        if (deadline.hasExpired()) {
            // Part of a command may have gone out: the dialogue cannot go on.
            fail(tr("Zeitüberschreitung beim Senden an den Server (%1 Sekunden).").arg(seconds(timeoutMs)));
            return false;
        }
        // A false result while still connected only means the slice ran out; the loop then checks
        // the abort flag and the deadline again.
        if (!m_socket->waitForBytesWritten(sliceOf(deadline))
            && m_socket->state() != QAbstractSocket::ConnectedState) {
            fail(socketErrorText());
            return false;
        }
    }
}

// A graceful disconnect is tried only on a healthy, unaborted connection and waits at most one
// second. Afterwards abort() drops whatever is left, and the socket is deleted in every case.
// m_failed and m_error stay until the next open().
void SslLineConnection::close()
{
    if (m_socket) {
        if (m_socket->state() == QAbstractSocket::ConnectedState && !m_aborted && !m_failed) {
            // Ends TLS properly (close_notify) once what is written has gone out.
            m_socket->disconnectFromHost();
            const QDeadlineTimer deadline(1000);
            while (m_socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired() && !m_aborted)
                m_socket->waitForDisconnected(sliceOf(deadline));
        }
        m_socket->abort();
        m_socket.reset();
    }
    m_buffer.clear();
    m_pos = m_scanned = 0;
}

// Only sets the atomic flag: the socket belongs to the opening thread and is not touched from
// here, and each wait in that thread notices the flag within one slice.
void SslLineConnection::abort()
{
    m_aborted = true;
}

bool SslLineConnection::isEncrypted() const
{
    // Reports false after a failure even if the socket still says it is encrypted.
    return m_socket && !m_failed && m_socket->isEncrypted();
}

QString SslLineConnection::errorText() const
{
    return m_error;
}

} // namespace tarvio
