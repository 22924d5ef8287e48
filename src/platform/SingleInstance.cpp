/*
 * Lets a second start pass a text to the running instance over a local socket named per user and
 * program directory. The client sends one newline-terminated UTF-8 line and waits for "ok\n". The
 * server gathers each connection's bytes in a buffer of its own until a newline or the byte cap,
 * then acknowledges and emits handOverReceived. listen probes the path first, so an instance that
 * answers is never displaced, and only then removes a leftover socket file.
 */
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace tarvio {

namespace {
// At most four UTF-8 bytes for each UTF-16 unit of the limit, plus two, so a full-length hand-over
// plus its newline fits.
constexpr qsizetype kMaxMessageBytes = kMaxHandOverLength * 4 + 2;
const QByteArray kAck = QByteArrayLiteral("ok\n");
} // namespace

QString singleInstanceSocketPath(const QString &programDir)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // The directory is cleaned first, so "/a/b/" and "/a/b" share one socket. Only 16 hex digits
    // of the hash are kept, and the user id in the name keeps users apart when the temp folder is
    // shared.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(programDir).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return dir + QStringLiteral("/tarvio-%1-%2.sock").arg(getuid()).arg(QString::fromLatin1(hash));
}

bool isMailtoText(const QString &text)
{
    // Matches "mailto:" anywhere in the text and in any case, not only at its start.
    return text.size() <= kMaxHandOverLength && text.toLower().contains(u"mailto:");
}

QString mailtoArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).toLower().contains(u"mailto:"))
            return arguments.at(i).left(kMaxHandOverLength);
    }
    return {};
}

bool handOverToRunningInstance(const QString &socketPath, const QString &text, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message = text.left(kMaxHandOverLength).toUtf8();
    // Newlines become blanks because the server ends the message at the first newline.
    message.replace('\n', ' ');
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    // Reads until a newline comes or a wait times out. Only the exact reply "ok\n" counts as
    // taken.
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            break;
        reply += socket.readAll();
    }
    socket.disconnectFromServer();
    return reply == kAck;
}

SingleInstanceServer::SingleInstanceServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    // Only the owning user may open the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::onNewConnection);
}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::listen(const QString &socketPath)
{
    // Only a socket nobody answers on is stale: never take over a live instance (a
    // listen with access options would silently replace its socket file).
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    // A connection within 300 ms means an instance is alive, so listen fails and leaves its socket
    // alone.
    if (probe.waitForConnected(300))
        return false;
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString SingleInstanceServer::errorString() const
{
    return m_server->errorString();
}

void SingleInstanceServer::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The buffer is held only by the lambda below, so it lives as long as this connection.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer]() {
            *buffer += socket->readAll();
            const qsizetype newline = buffer->indexOf('\n');
            // Waits for more data until a newline arrives or kMaxMessageBytes have come in; a
            // sender that never sends a newline is cut at the cap.
            if (newline < 0 && buffer->size() < kMaxMessageBytes)
                return;
            // "mailto:a@b\n" gives "mailto:a@b"; after decoding, the text is limited again to
            // kMaxHandOverLength characters.
            const QString text = QString::fromUtf8(buffer->left(newline < 0 ? kMaxMessageBytes : newline)).left(kMaxHandOverLength);
            // Cleared so that later bytes on the same connection start a new message.
            buffer->clear();
            socket->write(kAck);
            socket->flush();
            Q_EMIT handOverReceived(text);
        });
    }
}

} // namespace tarvio
