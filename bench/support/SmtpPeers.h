#pragma once
// What the SMTP benchmarks share: Postfix's smtp-sink on a free loopback port, msmtp's
// configuration for it, msmtp started once for one message, and the message file made
// from the bytes our client sends after DATA (QtCore, QtNetwork).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tarvio::bench {

// smtp-sink on a free port of 127.0.0.1 (it takes every message and throws it away),
// stopped when the object goes.
class SmtpSinkProcess
{
public:
    SmtpSinkProcess() = default;
    SmtpSinkProcess(const SmtpSinkProcess &) = delete;
    SmtpSinkProcess &operator=(const SmtpSinkProcess &) = delete;
    ~SmtpSinkProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool start(QString *error)
    {
        QString program = QStandardPaths::findExecutable(QStringLiteral("smtp-sink"));
        if (program.isEmpty()) {
            program = QStandardPaths::findExecutable(QStringLiteral("smtp-sink"),
                                                     {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib/postfix/sbin")});
        }
        if (program.isEmpty()) {
            *error = QStringLiteral("smtp-sink not found (Debian package postfix)");
            return false;
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            quint16 port = 0;
            {
                QTcpServer probe;
                if (!probe.listen(QHostAddress::LocalHost, 0)) {
                    *error = probe.errorString();
                    return false;
                }
                port = probe.serverPort();
            }
            // As root smtp-sink wants a user to switch to after binding.
            QStringList args;
            if (::geteuid() == 0)
                args << QStringLiteral("-u") << QStringLiteral("nobody");
            args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(program, args);
            if (!m_process.waitForStarted(10000)) {
                *error = m_process.errorString();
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
                m_process.waitForFinished(10);
            }
            if (m_process.state() == QProcess::Running)
                break;
            // The port was taken between the probe and the start: another one.
            *error = QString::fromLocal8Bit(m_process.readAll());
        }
        *error = QStringLiteral("smtp-sink does not listen: ") + *error;
        return false;
    }

    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// msmtp's configuration for the sink: no TLS, no login, no syslog; account "sink" is the
// default. Written with mode 0600 (msmtp refuses a configuration others may read).
inline bool writeMsmtpConfig(const QString &path, quint16 port, const QByteArray &helo)
{
    const QByteArray config = "defaults\nauth off\ntls off\nsyslog off\n\naccount sink\nhost 127.0.0.1\nport "
                              + QByteArray::number(port) + "\ndomain " + helo + "\n\naccount default : sink\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config) != config.size())
        return false;
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Starts `msmtp -C config -f sender -- recipients...` with the file input on its standard
// input (standard output to /dev/null, standard error appended to log) and waits for it.
// True when it exited with 0; *status is what waitpid gave.
inline bool runMsmtp(const QString &msmtp, const QString &config, const QByteArray &sender,
                     const QList<QByteArray> &recipients, const QString &input, const std::string &log, int *status)
{
    std::vector<std::string> args = {msmtp.toStdString(), "-C", config.toStdString(), "-f", sender.toStdString(), "--"};
    for (const QByteArray &r : recipients)
        args.push_back(r.toStdString());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string inputPath = input.toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    while (::waitpid(pid, status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The DATA bytes of SmtpMessageData as a message file: without the dot-stuffing and the
// final ".\r\n" (smtplib and msmtp stuff the dots themselves).
inline QByteArray unstuffedData(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    qsizetype pos = 0;
    const qsizetype end = data.size() - 3; // without ".\r\n"
    while (pos < end) {
        qsizetype next = data.indexOf('\n', pos);
        next = next < 0 || next >= end ? end : next + 1;
        if (data[pos] == '.')
            ++pos;
        out.append(data.constData() + pos, next - pos);
        pos = next;
    }
    return out;
}

// The last bytes of a log file, for an error message.
inline QByteArray logTail(const std::string &log, int bytes = 500)
{
    QFile file(QString::fromStdString(log));
    return file.open(QIODevice::ReadOnly) ? file.readAll().right(bytes) : QByteArray();
}

} // namespace tarvio::bench
