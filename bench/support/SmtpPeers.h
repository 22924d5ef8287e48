#pragma once
// What the SMTP benchmarks send and send to: the corpus read into message objects,
// Postfix's smtp-sink on a free loopback port, msmtp configured for it and started once for
// each message, and the message files smtplib and msmtp get, made from the bytes our
// client sends after DATA.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace tarvio {
class TIdMessage;
}

namespace tarvio::bench {

struct CorpusOptions;

// Every message of the corpus read into a message object, as the outbox reads a stored
// message, and handed to each with its index and its bytes. False at the first message
// that cannot be read (*error says which) or that each refuses (each sets *error).
bool readCorpus(const CorpusOptions &options,
                const std::function<bool(int index, const QByteArray &raw, TIdMessage &msg)> &each, QString *error);

// smtp-sink on a free port of 127.0.0.1 (it takes every message and throws it away),
// stopped when the object goes.
class SmtpSinkProcess
{
public:
    SmtpSinkProcess() = default;
    SmtpSinkProcess(const SmtpSinkProcess &) = delete;
    SmtpSinkProcess &operator=(const SmtpSinkProcess &) = delete;
    ~SmtpSinkProcess();

    bool start(QString *error);
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// One message as smtplib and msmtp get it: the bytes our client sends after DATA in a file,
// without the dot-stuffing and the final ".\r\n" (they add those themselves), and its
// envelope.
struct PeerMessage
{
    QString file;
    QByteArray sender;
    QList<QByteArray> recipients; // every To, Cc and Bcc address
    qint64 fileBytes = 0;
};

// The sink, msmtp's configuration for it and a temporary directory for the message files.
class SmtpPeers
{
public:
    // Starts the sink and writes msmtp's configuration (no TLS, no login, no syslog; helo
    // as its domain); false with *error when either fails.
    bool start(const QByteArray &helo, QString *error);

    quint16 port() const { return m_sink.port(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // msg's envelope (sender, every To, Cc and Bcc address) and data, SmtpMessageData's
    // bytes for it, as message file number (from 1) in the temporary directory; false
    // with *error when the file cannot be written.
    bool writeMessage(const TIdMessage &msg, const QByteArray &sender, const QByteArray &data, int number,
                      PeerMessage *out, QString *error) const;

    // Sends every message with msmtp, a process each, each waited for; false with *error
    // (the end of msmtp's log) at the first that fails, or when there is no msmtp.
    bool sendEachWithMsmtp(const std::vector<PeerMessage> &messages, QString *error) const;

private:
    SmtpSinkProcess m_sink;
    QTemporaryDir m_dir;
    QString m_msmtp;
    QString m_msmtpConfig;
};

// The DATA bytes of SmtpMessageData as a message file: without the dot-stuffing and the
// final ".\r\n".
QByteArray unstuffedData(const QByteArray &data);

} // namespace tarvio::bench
