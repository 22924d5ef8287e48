/*
 * Starts the test mail servers through a Python script, reads where they listen and the mailbox of
 * the user "bench" from the JSON the script writes, and writes a generated corpus beside that
 * mailbox so that each round can hard-link it in as new mail. The file-scope pointer
 * runningServers ties die() to the one MailServers object that got as far as starting, so a fatal
 * error anywhere stops those servers before the exit. Pop3Setup builds its members in declaration
 * order: the load average first, then the servers, then the corpus, which needs servers.maildir.
 * fetchWithMpop runs mpop against the same servers and counts the messages it delivered.
 */
#include "support/Pop3Fixture.h"

#include "transport/net/SslLineConnection.h"
#include "transport/pop3/TkaPOP3.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStorageInfo>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvio::bench {

namespace {
// The servers of this run: a benchmark that gives up stops them before it exits.
MailServers *runningServers = nullptr;
} // namespace

void die(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
    // The pointer is cleared before stop() is called, so a die() reached from inside stop() (a
    // failing "stop" run) finds nothing to stop and cannot recurse.
    if (MailServers *servers = std::exchange(runningServers, nullptr))
        servers->stop();
    std::exit(1);
}

void Pop3Options::addTo(OwnArguments &own)
{
    // The flag is registered with set = false: giving --no-attachments makes attachments false.
    own.number("messages", "N", &messages)
        .number("seed", "S", &seed)
        .number("repetitions", "R", &repetitions)
        .flag("no-attachments", &attachments, false)
        .text("mpop", "PATH", &mpop)
        .text("python", "PATH", &python);
}

// Walks the message line by line, each line costing its length without any CR, plus 2 for CR LF,
// plus 1 when it starts with a dot. Example: "a\n.b" gives 1+2 for "a" and 2+2+1 for the
// unterminated ".b", 8 in all, the size of "a\r\n..b\r\n". An empty message gives 0.
qint64 stuffedSize(const QByteArray &message)
{
    qint64 size = 0;
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf('\n', start);
        const qsizetype next = end < 0 ? message.size() : end + 1;
        if (end < 0)
            end = message.size();
        qsizetype length = end - start;
        // A line already ending in CR LF counts its CR only once, so "a\r\n" and "a\n" both cost
        // 3.
        if (length > 0 && message.at(end - 1) == '\r')
            --length;
        size += length + 2 + (message.at(start) == '.' ? 1 : 0);
        start = next;
    }
    return size;
}

MailServers::MailServers(const QString &python)
    : m_python(python)
{
    if (!m_dir.isValid())
        die(QStringLiteral("no temporary directory"));
    m_script = QStringLiteral(TARVIO_SOURCE_DIR "/tests/servers/mailservers.py");
    // The "start" run writes servers.json into m_dir. If it fails, die() runs while runningServers
    // is still null, so no "stop" is attempted.
    run({QStringLiteral("start"), m_dir.path()}, 120000);
    QFile file(m_dir.filePath(QStringLiteral("servers.json")));
    if (!file.open(QIODevice::ReadOnly))
        die(QStringLiteral("the servers wrote no servers.json"));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    host = json.value(u"host").toString();
    // A missing "pop3" entry gives port 0, which the check below turns into an exit.
    port = quint16(json.value(u"pop3").toObject().value(u"port").toInt());
    for (const QJsonValue &value : json.value(u"users").toArray()) {
        const QJsonObject user = value.toObject();
        // When several users are named "bench", the last one read wins.
        if (user.value(u"name").toString() == u"bench") {
            password = user.value(u"password").toString();
            maildir = user.value(u"maildir").toString();
        }
    }
    // Marked as started before the check below, so the die() there stops the servers that did
    // start.
    m_started = true;
    runningServers = this;
    if (port == 0 || maildir.isEmpty())
        die(QStringLiteral("servers.json has no POP3 server or no user \"bench\""));
}

MailServers::~MailServers()
{
    // Does nothing when stop() already ran, because m_started is then false.
    stop();
}

void MailServers::stop()
{
    if (runningServers == this)
        runningServers = nullptr;
    // std::exchange makes the "stop" run and the removal of the directory happen at most once per
    // object.
    if (std::exchange(m_started, false)) {
        run({QStringLiteral("stop"), m_dir.path()}, 60000);
        m_dir.remove();
    }
}

void MailServers::run(const QStringList &args, int timeoutMs)
{
    QProcess process;
    // Merged channels let the failure message carry both the standard output and the standard
    // error of the script.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_python, QStringList{m_script} + args);
    // waitForFinished is false on a timeout or when the program cannot be started. A crash or a
    // nonzero exit also ends the benchmark.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        die(QStringLiteral("mailservers.py %1 failed: %2").arg(args.first(), QString::fromLocal8Bit(process.readAll())));
}

int MailServers::mailboxCount() const
{
    // Each call opens, logs into and closes a session of its own.
    SslLineConnection connection;
    TkaPOP3 pop(connection);
    pop.Host = host;
    pop.Port = port;
    pop.UserId = QStringLiteral("bench");
    pop.Password = password;
    if (!pop.Connect())
        die(QStringLiteral("cannot log in: %1").arg(pop.ReplyText()));
    const int count = pop.GetMailCount();
    pop.Disconnect();
    return count;
}

void MailServers::checkEmpty(const char *who) const
{
    const int left = mailboxCount();
    if (left != 0)
        die(QStringLiteral("%1 left %2 messages on the server").arg(QLatin1String(who)).arg(left));
}

namespace {
CorpusOptions corpusOptions(const Pop3Options &options)
{
    CorpusOptions corpus;
    corpus.count = options.messages;
    corpus.seed = options.seed;
    corpus.withAttachments = options.attachments;
    return corpus;
}
} // namespace

Pop3Setup::Pop3Setup(const Pop3Options &options)
    : load(loadAverage())
    , servers(options.python)
    , corpus(corpusOptions(options), servers.maildir)
{
    // corpus.bytes counts the delivered file sizes, here shown in MB.
    std::printf("servers started; corpus: %lld messages, %.1f MB (seed %llu%s)\n", qlonglong(corpus.count()),
                corpus.bytes / 1e6, qulonglong(options.seed), options.attachments ? "" : ", no attachments");
    std::fflush(stdout);
}

MailboxCorpus::MailboxCorpus(const CorpusOptions &options, const QString &maildir)
    : m_maildir(maildir)
{
    // The mailboxes' runtime directory is removed when the servers stop.
    m_dir = QDir::cleanPath(QFileInfo(maildir).dir().absolutePath() + QStringLiteral("/../bench-corpus"));
    // The path is the directory that holds maildir's parent, plus "bench-corpus": /t/mail/bench
    // gives /t/bench-corpus. mkpath also succeeds when the directory is already there.
    if (!QDir().mkpath(m_dir))
        die(QStringLiteral("cannot make %1").arg(m_dir));
    struct stat owner;
    // Files are handed over only when running as root and when maildir can be stat'ed, which fills
    // owner with its uid and gid.
    const bool chownToOwner = ::geteuid() == 0 && ::stat(QFile::encodeName(maildir).constData(), &owner) == 0;
    int i = 0;
    generateCorpus(options, [&](const QByteArray &message) {
        // Six-digit zero-padded names (000000, 000001, …) in generation order, which keeps m_paths
        // and m_sizes in step.
        const QString path = QStringLiteral("%1/%2").arg(m_dir).arg(i++, 6, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
            die(QStringLiteral("cannot write %1").arg(path));
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
        // As root the mailboxes belong to the user Dovecot's mail processes run as.
        if (chownToOwner && ::chown(QFile::encodeName(path).constData(), owner.st_uid, owner.st_gid) != 0)
            die(QStringLiteral("cannot hand %1 to the mailbox's owner").arg(path));
        m_paths << path;
        // The size and the size with CR LF line ends in the file name, as Dovecot's own
        // delivery writes them: the server need not read every message to answer STAT.
        qint64 bareLineFeeds = 0;
        // Counts the LFs without a CR before them. Example: "a\nb\r\n" has size 5 and one bare LF,
        // so it gets ",S=5,W=6".
        for (qsizetype at = message.indexOf('\n'); at >= 0; at = message.indexOf('\n', at + 1))
            bareLineFeeds += at == 0 || message.at(at - 1) != '\r';
        m_sizes << QStringLiteral(",S=%1,W=%2").arg(message.size()).arg(message.size() + bareLineFeeds);
        bytes += message.size();
        stuffedBytes += stuffedSize(message);
    });
}

void MailboxCorpus::deliver(int round) const
{
    for (qsizetype i = 0; i < m_paths.size(); ++i) {
        // Both the leading number and the R part change with round. link() fails when the name
        // already exists, so a round number must not repeat while its files are still in the
        // mailbox.
        const QString name = QStringLiteral("%1.R%2N%3.bench%4").arg(1700000000 + round).arg(round).arg(i).arg(m_sizes[i]);
        const QByteArray target = QFile::encodeName(m_maildir + QStringLiteral("/new/") + name);
        if (::link(QFile::encodeName(m_paths[i]).constData(), target.constData()) != 0)
            die(QStringLiteral("cannot link into %1").arg(m_maildir));
    }
}

MpopRun fetchWithMpop(const MailServers &servers, const QString &mpop, const QString &work)
{
    const QString maildir = work + QStringLiteral("/maildir");
    // A fresh maildir each time, and removing the uidls file below means mpop remembers no earlier
    // fetch.
    QDir(maildir).removeRecursively();
    for (const char *sub : {"cur", "new", "tmp"})
        QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub));
    const QString config = work + QStringLiteral("/mpoprc");
    QFile::remove(work + QStringLiteral("/uidls"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write %1").arg(config));
        // The permissions are set before anything is written to the file.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // mpop wants it private
        file.write(QStringLiteral("account bench\n"
                                  "host %1\n"
                                  "port %2\n"
                                  "user bench\n"
                                  "password %3\n"
                                  "auth user\n"
                                  "tls off\n"
                                  "delivery maildir %4\n"
                                  "uidls_file %5/uidls\n"
                                  "keep off\n")
                       .arg(servers.host)
                       .arg(servers.port)
                       .arg(servers.password, maildir, work)
                       .toUtf8());
    }
    MpopRun run;
    run.child = runChild(mpop, {QStringLiteral("-C"), config, QStringLiteral("--keep=off"), QStringLiteral("--quiet"),
                                QStringLiteral("bench")},
                         work);
    if (run.child.exitCode != 0)
        die(QStringLiteral("mpop failed (%1): %2").arg(run.child.exitCode).arg(QString::fromLocal8Bit(run.child.output)));
    // Only the count of delivered messages survives, because the maildir is removed on the next
    // line.
    run.delivered = int(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size());
    QDir(maildir).removeRecursively();
    return run;
}

QString fileSystemType(const QString &path)
{
    return QString::fromLatin1(QStorageInfo(path).fileSystemType());
}

} // namespace tarvio::bench
