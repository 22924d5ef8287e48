#pragma once
// The mail servers of the transport tests as the CTest fixture "mailservers" started them
// (mailservers.py, see README.md): their ports, the test CA, the test users, delivery into
// a mailbox, the messages the SMTP servers received, and Postfix's smtp-sink started with a
// test's own flags.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarvio::test {

struct ServerPorts
{
    quint16 port = 0;    // plain TCP (STLS/STARTTLS offered where the server has TLS)
    quint16 tlsPort = 0; // TLS from the start (POP3S, SMTPS); 0 when the server has none
};

struct TestUser
{
    QString name;
    QString password;
    QString maildir; // the user's Maildir (cur/, new/, tmp/)
};

// One message as an SMTP server of the fixture stored it.
struct ReceivedMessage
{
    QString server;      // which endpoint took it, e.g. "smtp"
    QString mailFrom;    // envelope
    QStringList rcptTos; // envelope
    QString helo;        // the name given with EHLO/HELO
    QString authUser;    // empty when the client did not log in
    bool tls = false;    // whether the message came over TLS
    QByteArray content;  // the message as the server took it (dot-stuffing removed)
    QByteArray wire;     // the DATA bytes exactly as sent, without the final ".\r\n"
};

class MailServers
{
public:
    // Where servers.json is: $TARVIO_SERVERS_JSON, else the build tree's fixture directory.
    static QString jsonPath();

    // Reads servers.json; false with *error (which says how to start the servers) when the
    // fixture has not run.
    bool load(QString *error);

    // An endpoint by its name in servers.json: "pop3", "pop3_wrong_host", "pop3_unknown_ca",
    // "smtp", "smtp_plain_only", "smtp_auth_required", "smtp_wrong_host", "smtp_unknown_ca",
    // "smtp_expired". Zero ports when there is no such endpoint.
    ServerPorts ports(const QString &name) const;
    // A test user by name; empty when there is none.
    TestUser user(const QString &name) const;

    // Puts a message into the user's mailbox as a new message (written aside in tmp/,
    // then moved into new/), byte for byte.
    bool deliver(const QString &user, const QByteArray &message, QString *error = nullptr) const;
    // Every message the SMTP servers have stored so far, oldest first.
    QList<ReceivedMessage> received() const;

    QJsonObject json;         // the whole file
    QString host;             // "127.0.0.1"
    QString tlsHost;          // the name in the good certificate: "localhost"
    QString wrongHostName;    // the name in the certificate for the wrong host
    QString caFile;           // the test CA (PEM): pass it as the extra CA file
    QString otherCaFile;      // the CA of the "unknown CA" servers
    QString smtpStore;        // where the SMTP servers store what they receive
    QString smtpSinkProgram;  // Postfix's smtp-sink
    QStringList smtpSinkArgs; // to put before a test's own flags (e.g. "-u nobody" as root)
};

// Postfix's smtp-sink on a free port of 127.0.0.1, started with a test's flags (e.g.
// {"-f", "RCPT"}, {"-W", "CONNECT:30"}) and stopped when the object goes.
class SmtpSink
{
public:
    SmtpSink() = default;
    ~SmtpSink();
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    // Starts it and waits until it accepts connections; false with *error when it cannot.
    bool start(const MailServers &servers, const QStringList &flags, QString *error = nullptr);
    quint16 port() const { return m_port; }
    void stop();

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace tarvio::test
