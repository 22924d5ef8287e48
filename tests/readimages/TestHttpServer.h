#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the image tests: answers GET requests by path
// (query included) from a table of routes, one request per connection, and counts what it
// was asked and what it sent.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tarvio::test {

struct HttpRoute
{
    enum class Kind {
        Answer,  // status, headers and body
        Silent,  // reads the request and never answers
        Stream,  // streams streamBytes of zeros after the header, as fast as the client reads
    };
    Kind kind = Kind::Answer;
    int status = 200;
    QByteArray body;
    QByteArray contentType = "image/png";
    QByteArray location;      // a Location header (redirections)
    qint64 streamBytes = 0;   // Stream: bytes of the body
    bool sendLength = true;   // Stream: send Content-Length
    int delayMs = 0;          // Answer: answer after this time
};

inline HttpRoute silentRoute()
{
    HttpRoute route;
    route.kind = HttpRoute::Kind::Silent;
    return route;
}

inline HttpRoute streamRoute(qint64 bytes, bool sendLength)
{
    HttpRoute route;
    route.kind = HttpRoute::Kind::Stream;
    route.streamBytes = bytes;
    route.sendLength = sendLength;
    return route;
}

inline HttpRoute notFound()
{
    HttpRoute route;
    route.status = 404;
    route.body = "nicht da";
    route.contentType = "text/plain";
    return route;
}

class TestHttpServer : public QObject
{
public:
    TestHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void route(const QByteArray &path, const HttpRoute &route) { m_routes.insert(path, route); }

    // Requests by path, every request, the headers of the last request of a path.
    QMap<QByteArray, int> hits;
    int requests = 0;
    QHash<QByteArray, QByteArray> lastHeaders; // "user-agent" -> value, of the last request
    // The most requests that were ever waiting for their answer at the same time.
    int maxInFlight = 0;
    // Body bytes handed to the sockets of streaming routes.
    qint64 streamed = 0;

private:
    void accept(QTcpSocket *socket)
    {
        auto *buffer = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || buffer->startsWith("DONE"))
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            *buffer = "DONE";
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            const QByteArray path = requestLine.value(1);
            ++hits[path];
            ++requests;
            lastHeaders.clear();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    lastHeaders.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
            }
            answer(socket, m_routes.value(path, notFound()));
        });
    }

    void answer(QTcpSocket *socket, const HttpRoute &route)
    {
        if (route.kind == HttpRoute::Kind::Silent)
            return;
        ++m_inFlight;
        maxInFlight = std::max(maxInFlight, m_inFlight);
        if (route.kind == HttpRoute::Kind::Stream) {
            QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
            if (route.sendLength)
                header += "Content-Length: " + QByteArray::number(route.streamBytes) + "\r\n";
            socket->write(header + "\r\n");
            auto *left = new qint64(route.streamBytes);
            connect(socket, &QObject::destroyed, this, [left] { delete left; });
            auto pump = [this, socket, left] {
                const QByteArray chunk(64 * 1024, '\0');
                while (*left > 0 && socket->state() == QAbstractSocket::ConnectedState
                       && socket->bytesToWrite() < 256 * 1024) {
                    const qint64 n = std::min<qint64>(*left, chunk.size());
                    socket->write(chunk.constData(), n);
                    *left -= n;
                    streamed += n;
                }
                if (*left == 0)
                    socket->disconnectFromHost();
            };
            connect(socket, &QTcpSocket::bytesWritten, this, pump);
            connect(socket, &QTcpSocket::disconnected, this, [this] { --m_inFlight; });
            pump();
            return;
        }
        auto send = [this, socket = QPointer<QTcpSocket>(socket), route] {
            --m_inFlight;
            if (!socket)
                return;
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status < 400 ? " OK" : " Nicht gefunden")
                + "\r\nContent-Type: " + route.contentType + "\r\nContent-Length: " + QByteArray::number(route.body.size())
                + "\r\nConnection: close\r\n";
            if (!route.location.isEmpty())
                reply += "Location: " + route.location + "\r\n";
            socket->write(reply + "\r\n" + route.body);
            socket->disconnectFromHost();
        };
        if (route.delayMs > 0)
            QTimer::singleShot(route.delayMs, this, send);
        else
            send();
    }

    QTcpServer m_server;
    QMap<QByteArray, HttpRoute> m_routes;
    int m_inFlight = 0;
};

} // namespace tarvio::test
