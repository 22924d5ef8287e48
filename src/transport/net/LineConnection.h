#pragma once
// A line-oriented connection to a mail server, as the POP3 and SMTP clients use it from
// their worker thread. SslLineConnection is the real one over QSslSocket; tests drive the
// clients through a scripted one.

#include <QByteArray>
#include <QString>

namespace tarvio {

class LineConnection
{
public:
    enum class Result {
        Ok,
        Timeout, // no complete line within the deadline
        Closed,  // the server closed the connection
        Aborted, // abort() was called
        Error,   // a network or TLS error (errorText() says which)
    };

    virtual ~LineConnection() = default;

    // Connects; with implicitTls the TLS handshake (certificate and host name checked)
    // follows at once. False with errorText() set when either fails.
    virtual bool open(const QString &host, quint16 port, bool implicitTls, int timeoutMs) = 0;
    // Starts TLS on the open connection (after the server accepted STLS or STARTTLS).
    virtual bool startTls(int timeoutMs) = 0;
    // The next line without its line end (CR LF or LF).
    virtual Result readLine(QByteArray &line, int timeoutMs) = 0;
    // Writes all of data; false when the connection failed or was aborted.
    virtual bool write(const QByteArray &data, int timeoutMs) = 0;
    virtual void close() = 0;
    // May be called from any thread: a blocked open, read or write returns Aborted within
    // about a second, and every later call fails at once.
    virtual void abort() = 0;
    virtual bool isEncrypted() const = 0;
    // Why the last call failed, in German (a certificate error names its reason).
    virtual QString errorText() const = 0;
};

} // namespace tarvio
