/*
 * Reads the JSON file that describes the running test mail servers and keeps its values for tests.
 * load must succeed first, because ports, user, deliver and received only read the json object and
 * the paths it fills. deliver puts a message into a user's Maildir by writing it under tmp/ and
 * then renaming it into new/. received reads the records left in the SMTP store. SmtpSink owns one
 * smtp-sink process on a probed local port and ends it when it is restarted or destroyed.
 */
#include "servers/MailServers.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvio::test {

namespace {

// *ok reflects only whether the file opened. An empty file gives ok true with no bytes, so callers
// must test ok rather than whether the result is empty.
QByteArray readAll(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

QString MailServers::jsonPath()
{
    const QString fromEnvironment = qEnvironmentVariable("TARVIO_SERVERS_JSON");
    // A variable that is set but empty counts as unset.
    return fromEnvironment.isEmpty() ? QStringLiteral(TARVIO_SERVERS_JSON) : fromEnvironment;
}

bool MailServers::load(QString *error)
{
    const QString path = jsonPath();
    bool ok = false;
    const QByteArray data = readAll(path, &ok);
    QJsonParseError parseError;
    // Parsing runs even after a failed read, because empty data gives a non-object document; so
    // one check below covers a missing file, unreadable bytes and bad JSON alike.
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (!ok || !document.isObject()) {
        if (error) {
            *error = QStringLiteral("%1 is missing or unreadable: run the test through ctest (fixture "
                                    "\"mailservers\"), or start the servers with "
                                    "tests/servers/mailservers.py start DIR and set TARVIO_SERVERS_JSON")
                         .arg(path);
        }
        return false;
    }
    json = document.object();
    host = json.value(u"host").toString();
    tlsHost = json.value(u"tls_host").toString();
    wrongHostName = json.value(u"wrong_host_name").toString();
    caFile = json.value(u"ca_file").toString();
    otherCaFile = json.value(u"other_ca_file").toString();
    smtpStore = json.value(u"smtp_store").toString();
    const QJsonObject sink = json.value(u"smtp_sink").toObject();
    smtpSinkProgram = sink.value(u"program").toString();
    // Cleared so that a second load replaces the arguments instead of appending to those of the
    // first.
    smtpSinkArgs.clear();
    for (const QJsonValue &arg : sink.value(u"args").toArray())
        smtpSinkArgs << arg.toString();
    return true;
}

ServerPorts MailServers::ports(const QString &name) const
{
    const QJsonObject endpoint = json.value(name).toObject();
    // An unknown endpoint or a missing key reads as 0, so a server without TLS gets tlsPort 0
    // rather than an error.
    return {quint16(endpoint.value(u"port").toInt()), quint16(endpoint.value(u"tls_port").toInt())};
}

TestUser MailServers::user(const QString &name) const
{
    // The first entry with the name wins. No match returns a default user, and deliver reports its
    // empty maildir as an unknown user.
    for (const QJsonValue &value : json.value(u"users").toArray()) {
        const QJsonObject u = value.toObject();
        if (u.value(u"name").toString() == name)
            return {name, u.value(u"password").toString(), u.value(u"maildir").toString()};
    }
    return {};
}

bool MailServers::deliver(const QString &userName, const QByteArray &message, QString *error) const
{
    const TestUser u = user(userName);
    if (u.maildir.isEmpty()) {
        if (error)
            *error = QStringLiteral("no test user %1").arg(userName);
        return false;
    }
    // The name joins the milliseconds since the epoch, the process id and 64 random bits written
    // as 16 zero-padded hex digits. For example, pid 42 and random 0x2a give
    // "<ms>.P42R000000000000002a.tarvio", so two deliveries in the same millisecond still get
    // different names.
    const QString name = QStringLiteral("%1.P%2R%3.tarvio")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString temp = u.maildir + QStringLiteral("/tmp/") + name;
    QFile file(temp);
    // A short write fails too, since write then returns fewer bytes than message holds. flush
    // pushes the bytes out before the rename makes the message visible in new/.
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(temp, file.errorString());
        return false;
    }
    file.close();
    ::chmod(QFile::encodeName(temp).constData(), 0644);
    // If the maildir cannot be stat'ed, ownership stays as it is; only a failing chown stops the
    // delivery.
    if (::geteuid() == 0) {
        // As root the mailboxes belong to the user Dovecot's mail processes run as.
        struct stat owner;
        if (::stat(QFile::encodeName(u.maildir).constData(), &owner) == 0
            && ::chown(QFile::encodeName(temp).constData(), owner.st_uid, owner.st_gid) != 0) {
            if (error)
                *error = QStringLiteral("cannot hand %1 to the mailbox's owner").arg(temp);
            return false;
        }
    }
    if (!QFile::rename(temp, u.maildir + QStringLiteral("/new/") + name)) {
        if (error)
            *error = QStringLiteral("cannot move %1 into new/").arg(temp);
        return false;
    }
    return true;
}

QList<ReceivedMessage> MailServers::received() const
{
    QList<ReceivedMessage> messages;
    const QDir store(smtpStore);
    // NNNNNN.json is written last: a message whose .json exists is complete.
    for (const QString &entry : store.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        bool ok = false;
        const QJsonObject record = QJsonDocument::fromJson(readAll(store.filePath(entry), &ok)).object();
        if (!ok)
            continue;
        ReceivedMessage m;
        m.server = record.value(u"server").toString();
        m.mailFrom = record.value(u"mail_from").toString();
        for (const QJsonValue &to : record.value(u"rcpt_tos").toArray())
            m.rcptTos << to.toString();
        m.helo = record.value(u"helo").toString();
        m.authUser = record.value(u"auth_user").toString();
        m.tls = record.value(u"tls").toBool();
        // ok is not checked after these reads, so a missing content or wire file leaves that field
        // empty.
        m.content = readAll(store.filePath(record.value(u"content").toString()), &ok);
        m.wire = readAll(store.filePath(record.value(u"wire").toString()), &ok);
        messages << m;
    }
    return messages;
}

SmtpSink::~SmtpSink()
{
    stop();
}

bool SmtpSink::start(const MailServers &servers, const QStringList &flags, QString *error)
{
    stop();
    if (servers.smtpSinkProgram.isEmpty()) {
        if (error)
            *error = QStringLiteral("servers.json names no smtp-sink");
        return false;
    }
    QString output;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port that is free now; should another process take it before smtp-sink binds,
        // smtp-sink ends and another port is tried.
        quint16 port = 0;
        {
            // The probe closes at the end of this block, which frees the port just before
            // smtp-sink is started on it.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                if (error)
                    *error = QStringLiteral("no free port: %1").arg(probe.errorString());
                return false;
            }
            port = probe.serverPort();
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The arguments are those from servers.json, then the test's flags, then the listen
        // address and "100".
        m_process.start(servers.smtpSinkProgram,
                        servers.smtpSinkArgs + flags
                            << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("100"));
        // A program that does not start at all is not retried on another port.
        if (!m_process.waitForStarted(10000)) {
            if (error)
                *error = QStringLiteral("%1 does not start: %2").arg(servers.smtpSinkProgram, m_process.errorString());
            return false;
        }
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(1000)) {
                socket.abort();
                m_port = port;
                return true;
            }
            // Refused at once: smtp-sink is not listening yet; look again shortly.
            m_process.waitForFinished(10);
        }
        // The sink is still running but has accepted nothing for ten seconds, so another port
        // would not help.
        if (m_process.state() == QProcess::Running)
            break;
        // The sink exited, for example because another process took the port. Its output is kept
        // for the error message, and the next port is tried.
        output = QString::fromLocal8Bit(m_process.readAll());
    }
    stop();
    if (error)
        *error = QStringLiteral("smtp-sink does not listen: %1").arg(output);
    return false;
}

void SmtpSink::stop()
{
    // The process is killed only when it has not ended five seconds after terminate.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_port = 0;
}

} // namespace tarvio::test
