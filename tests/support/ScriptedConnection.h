#pragma once
// A mail server in memory for the client tests: it answers every written command from a
// responder function, records what the client wrote, and can fall silent or be aborted.

#include "transport/net/LineConnection.h"

#include <QByteArrayList>
#include <QList>

#include <atomic>
#include <functional>

namespace tarvio::test {

class ScriptedConnection : public LineConnection
{
public:
    // What the server sends right after the connection opened (e.g. "+OK ready\r\n").
    QByteArray greeting;
    // The server's answer to one write (the whole bytes written, e.g. "USER anna\r\n");
    // may hold several lines, or nothing (the server stays silent: the read times out).
    std::function<QByteArray(const QByteArray &written)> respond;
    // What the client wrote, one entry per write call.
    QByteArrayList written;
    // Settings of the scripted server.
    bool failOpen = false;         // open() fails ("Keine Verbindung")
    bool failStartTls = false;     // startTls() fails with a certificate error
    bool closeAfterReplies = false; // after the pending replies the server closes
    bool blockWhenSilent = false;   // a read with nothing to read waits until abort()
    QString host;
    quint16 port = 0;
    bool implicitTls = false;
    int readTimeouts = 0; // reads that ran into their deadline
    int lastReadTimeoutMs = -1; // the deadline the client gave its last read

    bool open(const QString &h, quint16 p, bool tls, int) override
    {
        host = h;
        port = p;
        implicitTls = tls;
        if (failOpen || m_aborted) {
            m_error = QStringLiteral("Verbindung abgelehnt");
            return false;
        }
        m_open = true;
        m_encrypted = tls;
        m_pending += greeting;
        return true;
    }
    bool startTls(int) override
    {
        if (failStartTls || m_aborted) {
            m_error = QStringLiteral("Das Zertifikat des Servers ist ungültig: unbekannte Zertifizierungsstelle");
            return false;
        }
        m_encrypted = true;
        return true;
    }
    Result readLine(QByteArray &line, int timeoutMs) override
    {
        lastReadTimeoutMs = timeoutMs;
        if (m_aborted)
            return Result::Aborted;
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0) {
            if (closeAfterReplies || !m_open)
                return Result::Closed;
            if (blockWhenSilent) {
                m_blocked = true;
                m_blocked.notify_all();
                m_aborted.wait(false);
                return Result::Aborted;
            }
            ++readTimeouts;
            return Result::Timeout;
        }
        line = m_pending.left(end);
        if (line.endsWith('\r'))
            line.chop(1);
        m_pending.remove(0, end + 1);
        return Result::Ok;
    }
    bool write(const QByteArray &data, int) override
    {
        if (m_aborted || !m_open)
            return false;
        written << data;
        if (respond)
            m_pending += respond(data);
        return true;
    }
    void close() override { m_open = false; }
    void abort() override
    {
        m_aborted = true;
        m_aborted.notify_all();
    }
    // For the test's own thread: returns once a read blocks (with blockWhenSilent).
    void waitUntilBlocked() const { m_blocked.wait(false); }
    bool isEncrypted() const override { return m_encrypted; }
    QString errorText() const override { return m_error; }

    // Every line the client wrote, split at CR LF.
    QByteArrayList writtenLines() const
    {
        QByteArrayList lines;
        for (const QByteArray &w : written) {
            QByteArrayList parts = w.split('\n');
            if (!parts.isEmpty() && parts.last().isEmpty())
                parts.removeLast();
            for (QByteArray &p : parts) {
                if (p.endsWith('\r'))
                    p.chop(1);
                lines << p;
            }
        }
        return lines;
    }

private:
    QByteArray m_pending;
    QString m_error;
    bool m_open = false;
    bool m_encrypted = false;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_blocked{false};
};

} // namespace tarvio::test
