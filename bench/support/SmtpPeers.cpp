/*
 * Provides the peers that the SMTP benchmarks measure against: a smtp-sink process on a loopback
 * port, msmtp configured to send to it, and message files made from the bytes the client sends
 * after DATA. SmtpPeers::start has to come first. It starts the sink and writes msmtprc with the
 * sink's port, and sendEachWithMsmtp passes that file to every msmtp process. writeMessage puts
 * the message files into the same temporary directory. readCorpus parses the generated messages
 * one at a time and stops handing them on at the first failure.
 */
#include "support/SmtpPeers.h"

#include "corpus/CorpusGenerator.h"
#include "support/ChildProcess.h"

#include "mime/Message.h"
#include "mime/MsgClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/wait.h>
#include <unistd.h>

namespace tarvio::bench {

namespace {

// Opening truncates any earlier content. An empty permissions set leaves the file's default
// permissions as they are.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    return !permissions || file.setPermissions(permissions);
}

// The last bytes of a log file, for an error message.
QString logTail(const QString &log, int bytes = 500)
{
    QFile file(log);
    // The whole log is read and only its last bytes are kept. A log that cannot be opened gives an
    // empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(bytes)) : QString();
}

} // namespace

bool readCorpus(const CorpusOptions &options,
                const std::function<bool(int index, const QByteArray &raw, TIdMessage &msg)> &each, QString *error)
{
    int index = 0;
    bool ok = true;
    generateCorpus(options, [&](const QByteArray &raw) {
        // generateCorpus cannot be stopped, so after a failure the remaining messages are still
        // generated but neither parsed nor handed to each.
        if (!ok)
            return;
        TIdMessage msg;
        QList<QByteArray> lines = SplitLines(raw);
        if (!ReadMessageLines(lines, msg, LineForm::Plain)) {
            *error = QStringLiteral("corpus message %1 cannot be read").arg(index);
            ok = false;
            return;
        }
        // index advances only for messages that reached each, so it numbers them from 0 without
        // gaps.
        ok = each(index++, raw, msg);
    });
    return ok;
}

SmtpSinkProcess::~SmtpSinkProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // terminate() is tried first, and kill() follows only if the process has not ended within
        // 5 seconds.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool SmtpSinkProcess::start(QString *error)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("smtp-sink"));
    if (program.isEmpty()) {
        // PATH is searched first, then two sbin directories.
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
            // Binding port 0 lets the system pick a free port. The probe closes at the end of the
            // block so that smtp-sink can bind the same port.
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
        // smtp-sink takes the address to listen on and then its listen backlog.
        args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(10000);
        // Polls with real connections until one succeeds. waitForFinished(10) both pauses between
        // tries and notices a sink that has exited.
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
        // A sink that still runs but never accepts within 10 seconds ends the attempts. Only a
        // sink that exited is retried on another port, up to 5 times.
        if (m_process.state() == QProcess::Running)
            break;
        // The port was taken between the probe and the start: another one.
        *error = QString::fromLocal8Bit(m_process.readAll());
    }
    *error = QStringLiteral("smtp-sink does not listen: ") + *error;
    return false;
}

bool SmtpPeers::start(const QByteArray &helo, QString *error)
{
    if (!m_sink.start(error))
        return false;
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    // An empty result is not an error here. Only sendEachWithMsmtp reports a missing msmtp, so
    // start succeeds without it.
    m_msmtp = QStandardPaths::findExecutable(QStringLiteral("msmtp"));
    m_msmtpConfig = m_dir.filePath(QStringLiteral("msmtprc"));
    // msmtp refuses a configuration others may read.
    const QByteArray config = "defaults\nauth off\ntls off\nsyslog off\n\naccount sink\nhost 127.0.0.1\nport "
                              + QByteArray::number(port()) + "\ndomain " + helo + "\n\naccount default : sink\n";
    if (!writeFile(m_msmtpConfig, config, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1").arg(m_msmtpConfig);
        return false;
    }
    return true;
}

bool SmtpPeers::writeMessage(const TIdMessage &msg, const QByteArray &sender, const QByteArray &data, int number,
                             PeerMessage *out, QString *error) const
{
    // Built locally and moved into *out only at the end, so *out is left untouched when the file
    // cannot be written.
    PeerMessage m;
    m.sender = sender;
    // Recipients in the order To, Cc, Bcc; an address listed twice is kept twice.
    for (const TIdEmailAddressList *list : {&msg.Recipients, &msg.CCList, &msg.BccList}) {
        for (const TIdEmailAddressItem &item : *list)
            m.recipients << item.Address.toUtf8();
    }
    m.file = m_dir.filePath(QStringLiteral("%1.eml").arg(number, 6, 10, QLatin1Char('0')));
    const QByteArray plain = unstuffedData(data);
    if (!writeFile(m.file, plain)) {
        *error = QStringLiteral("cannot write %1").arg(m.file);
        return false;
    }
    m.fileBytes = plain.size();
    *out = std::move(m);
    return true;
}

bool SmtpPeers::sendEachWithMsmtp(const std::vector<PeerMessage> &messages, QString *error) const
{
    if (m_msmtp.isEmpty()) {
        *error = QStringLiteral("msmtp not found (Debian package msmtp)");
        return false;
    }
    ChildStreams streams;
    streams.errors = m_dir.filePath(QStringLiteral("msmtp.log"));
    for (const PeerMessage &m : messages) {
        // msmtp -C config -f sender -- recipients..., the message on its standard input.
        QStringList command{m_msmtp, QStringLiteral("-C"), m_msmtpConfig, QStringLiteral("-f"),
                            QString::fromUtf8(m.sender), QStringLiteral("--")};
        for (const QByteArray &r : m.recipients)
            command << QString::fromUtf8(r);
        streams.input = m.file;
        int status = 0;
        // Every run reads its message from m.file and sends its errors to the same msmtp.log.
        if (!spawnAndWait(command, streams, &status, nullptr, error))
            return false;
        // A run ended by a signal counts as a failure, as does any nonzero exit.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            *error = QStringLiteral("msmtp failed: ") + logTail(streams.errors);
            return false;
        }
    }
    return true;
}

// Expects data to end in ".\r\n". Example: "..a\r\nb\r\n.\r\n" (11 bytes, end 8) gives
// ".a\r\nb\r\n". Data shorter than 3 bytes gives an empty result.
QByteArray unstuffedData(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    qsizetype pos = 0;
    const qsizetype end = data.size() - 3; // without ".\r\n"
    while (pos < end) {
        qsizetype next = data.indexOf('\n', pos);
        // A line whose LF would lie in the final ".\r\n", or that has no LF at all, is cut at end.
        next = next < 0 || next >= end ? end : next + 1;
        // Only one leading dot is dropped, which undoes the doubling that dot-stuffing adds.
        if (data[pos] == '.')
            ++pos;
        out.append(data.constData() + pos, next - pos);
        pos = next;
    }
    return out;
}

} // namespace tarvio::bench
