#pragma once
// The line connection over QSslSocket: plain TCP, TLS from the start, or TLS after the
// server accepted STLS/STARTTLS. The server's certificate is checked against the system's
// CA store (and an extra CA file when one is given) and against the host name; a failure
// ends the connection. Blocking calls for a worker thread: open() makes the socket in the
// calling thread, so open, use, close and destroy the connection in that one thread; only
// abort() may be called from another thread.

#include "transport/net/LineConnection.h"

#include <QList>
#include <QSslError>

#include <atomic>
#include <memory>

class QSslSocket;

namespace tarvio {

class SslLineConnection : public LineConnection
{
public:
    // Longest line readLine accepts by default (without its line end).
    static constexpr qsizetype kDefaultMaxLineLength = 1024 * 1024;

    explicit SslLineConnection(const QString &extraCaFile = QString());
    ~SslLineConnection() override;
    SslLineConnection(const SslLineConnection &) = delete;
    SslLineConnection &operator=(const SslLineConnection &) = delete;

    // A PEM file whose certificates are trusted besides the system's (a private CA, the
    // test CA); empty for none. Takes effect at the next open().
    void setExtraCaFile(const QString &path);
    // A line longer than this (without its line end) makes readLine fail with Error, so a
    // server cannot make us buffer without bound.
    void setMaxLineLength(qsizetype bytes);

    bool open(const QString &host, quint16 port, bool implicitTls, int timeoutMs) override;
    bool startTls(int timeoutMs) override;
    Result readLine(QByteArray &line, int timeoutMs) override;
    bool write(const QByteArray &data, int timeoutMs) override;
    void close() override;
    void abort() override;
    bool isEncrypted() const override;
    QString errorText() const override;

private:
    enum class Wait { Done, Failed, Timeout, Aborted };
    template<typename Done>
    Wait waitInEventLoop(Done done, int timeoutMs);
    bool handshakeFailed(Wait wait, int timeoutMs);
    void fail(const QString &text);
    QString socketErrorText() const;
    QString tlsFailureText() const;

    QString m_extraCaFile;
    qsizetype m_maxLineLength = kDefaultMaxLineLength;
    std::unique_ptr<QSslSocket> m_socket;
    QString m_host;
    quint16 m_port = 0;
    bool m_failed = false;       // a TLS or network failure ended the connection
    bool m_tcpConnected = false; // the TCP connection stood (a later failure is TLS's)
    bool m_tlsStarted = false;   // a handshake was begun
    QList<QSslError> m_certificateErrors; // why the last handshake refused the certificate
    QByteArray m_buffer;    // received bytes not yet handed out as lines
    qsizetype m_pos = 0;    // start of the next line in m_buffer
    qsizetype m_scanned = 0; // bytes from m_pos on known to hold no line end
    QString m_error;
    std::atomic<bool> m_aborted{false};
};

// Why the server's certificate was refused, in German, naming each reason once.
QString certificateErrorText(const QList<QSslError> &errors, const QString &host);

// A port from a settings text; a text that is not a number from 1 to 65535 gives fallback.
quint16 parsePort(const QString &text, quint16 fallback);

} // namespace tarvio
