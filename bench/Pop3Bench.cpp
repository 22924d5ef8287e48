// Fetching and deleting a whole mailbox over POP3 on loopback: our client (TkaPOP3 over
// SslLineConnection, pipelined where the server offers it, messages only counted, not
// stored) against mpop fetching and deleting the same mailbox from the same Dovecot.
//
// The benchmark starts the test mail servers itself (tests/servers/mailservers.py), writes
// the corpus (bench/corpus, seed 1) once beside the mailboxes and, before every timed run,
// puts it into the mailbox of the user "bench" as new messages (hard links, so delivering
// costs next to nothing and every run sees the same bytes; the file names carry the sizes
// as Dovecot's delivery agent writes them). Each run is timed from the connection to the
// end of QUIT (ours) or from the start to the exit of the process (mpop); afterwards the
// mailbox must be empty and every byte accounted for, or the benchmark exits 1 and prints
// no results row. mpop delivers into a maildir in memory (/dev/shm).
//
//   bench_pop3 [--messages=N] [--seed=S] [--repetitions=R] [--pipeline-depth=D]
//              [--no-attachments] [--mpop=PATH] [--python=PATH]
//
// Prints a "results-row:" line for bench/RESULTS.md (bench/run-benchmarks records it).

#include "corpus/CorpusGenerator.h"
#include "transport/net/SslLineConnection.h"
#include "transport/pop3/TkaPOP3.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvio;

namespace {

struct Options
{
    int messages = 10000;
    quint64 seed = 1;
    int repetitions = 3;
    int pipelineDepth = TkaPOP3::kDefaultPipelineDepth;
    bool attachments = true;
    QString mpop = QStringLiteral("mpop");
    QString python = QStringLiteral("/usr/bin/python3");
};

[[noreturn]] void die(const QString &text)
{
    std::fprintf(stderr, "bench_pop3: %s\n", qPrintable(text));
    std::exit(1);
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// CPU seconds (user and system) of this process or of its ended children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The bytes of a message as a POP3 server sends them before the closing ".": its lines
// with CR LF, a leading dot doubled.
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
        if (length > 0 && message.at(end - 1) == '\r')
            --length;
        size += length + 2 + (message.at(start) == '.' ? 1 : 0);
        start = next;
    }
    return size;
}

// The test mail servers, started for this run and stopped at the end.
class Servers
{
public:
    Servers(const Options &options)
        : m_python(options.python)
    {
        if (!m_dir.isValid())
            die(QStringLiteral("no temporary directory"));
        m_script = QStringLiteral(TARVIO_SOURCE_DIR "/tests/servers/mailservers.py");
        run({QStringLiteral("start"), m_dir.path()}, 120000);
        QFile file(m_dir.filePath(QStringLiteral("servers.json")));
        if (!file.open(QIODevice::ReadOnly))
            die(QStringLiteral("the servers wrote no servers.json"));
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        host = json.value(u"host").toString();
        port = quint16(json.value(u"pop3").toObject().value(u"port").toInt());
        for (const QJsonValue &value : json.value(u"users").toArray()) {
            const QJsonObject user = value.toObject();
            if (user.value(u"name").toString() == u"bench") {
                password = user.value(u"password").toString();
                maildir = user.value(u"maildir").toString();
            }
        }
        if (port == 0 || maildir.isEmpty())
            die(QStringLiteral("servers.json has no POP3 server or no user \"bench\""));
        m_started = true;
    }
    ~Servers()
    {
        if (m_started)
            run({QStringLiteral("stop"), m_dir.path()}, 60000);
    }

    QString host;
    quint16 port = 0;
    QString password;
    QString maildir;

private:
    void run(const QStringList &args, int timeoutMs)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_python, QStringList{m_script} + args);
        if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            die(QStringLiteral("mailservers.py %1 failed: %2").arg(args.first(), QString::fromLocal8Bit(process.readAll())));
        }
    }

    QTemporaryDir m_dir;
    QString m_python;
    QString m_script;
    bool m_started = false;
};

// The corpus as files beside the mailbox (same file system: delivering is linking).
class Corpus
{
public:
    Corpus(const Options &options, const QString &maildir)
        : m_maildir(maildir)
    {
        // The mailboxes' runtime directory is removed when the servers stop.
        m_dir = QFileInfo(maildir).dir().absolutePath() + QStringLiteral("/../bench-corpus");
        m_dir = QDir::cleanPath(m_dir);
        if (!QDir().mkpath(m_dir))
            die(QStringLiteral("cannot make %1").arg(m_dir));
        struct stat owner;
        const bool chownToOwner = ::geteuid() == 0 && ::stat(QFile::encodeName(maildir).constData(), &owner) == 0;
        bench::CorpusOptions corpus;
        corpus.seed = options.seed;
        corpus.count = options.messages;
        corpus.withAttachments = options.attachments;
        int i = 0;
        bench::generateCorpus(corpus, [&](const QByteArray &message) {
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
            for (qsizetype at = message.indexOf('\n'); at >= 0; at = message.indexOf('\n', at + 1))
                bareLineFeeds += at == 0 || message.at(at - 1) != '\r';
            m_sizes << QStringLiteral(",S=%1,W=%2").arg(message.size()).arg(message.size() + bareLineFeeds);
            bytes += message.size();
            stuffedBytes += stuffedSize(message);
        });
    }

    // Puts every message into the mailbox as new (round makes the names unique).
    void deliver(int round) const
    {
        for (qsizetype i = 0; i < m_paths.size(); ++i) {
            const QString name = QStringLiteral("%1.R%2N%3.bench%4").arg(1700000000 + round).arg(round).arg(i).arg(m_sizes[i]);
            const QByteArray target = QFile::encodeName(m_maildir + QStringLiteral("/new/") + name);
            if (::link(QFile::encodeName(m_paths[i]).constData(), target.constData()) != 0)
                die(QStringLiteral("cannot link into %1").arg(m_maildir));
        }
    }
    qsizetype count() const { return m_paths.size(); }

    qint64 bytes = 0;        // as delivered
    qint64 stuffedBytes = 0; // as the server sends them (without the closing dots)

private:
    QString m_maildir;
    QString m_dir;
    QStringList m_paths;
    QStringList m_sizes; // the size part of each message's file name
};

struct Fetch
{
    double seconds = 0;
    double cpu = 0; // the client's CPU seconds
    int count = 0;
    qint64 bytes = 0;
    bool pipelined = false;
};

// Our client: login, STAT, LIST, every message fetched and deleted, QUIT.
Fetch fetchOurs(const Servers &servers, int pipelineDepth)
{
    Fetch fetch;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    SslLineConnection connection;
    TkaPOP3 pop(connection);
    pop.Host = servers.host;
    pop.Port = servers.port;
    pop.UserId = QStringLiteral("bench");
    pop.Password = servers.password;
    pop.PipelineDepth = pipelineDepth;
    if (!pop.Connect())
        die(QStringLiteral("our client cannot log in: %1").arg(pop.ReplyText()));
    const int count = pop.GetMailCount();
    if (count < 0 || pop.ListMailSizes() < 0)
        die(QStringLiteral("STAT or LIST failed: %1").arg(pop.ReplyText()));
    QList<int> numbers;
    numbers.reserve(count);
    for (int n = 1; n <= count; ++n)
        numbers << n;
    const TkaPOP3::BatchResult result = pop.RetrieveMails(numbers, true, [&](int, QList<QByteArray> &lines) {
        for (const QByteArray &line : lines)
            fetch.bytes += line.size() + 2;
        return true;
    });
    if (!result.ok || result.fetched != count || result.deleted != count)
        die(QStringLiteral("our client fetched %1 and deleted %2 of %3: %4")
                .arg(result.fetched)
                .arg(result.deleted)
                .arg(count)
                .arg(pop.ReplyText()));
    fetch.pipelined = pop.ServerPipelining() && pipelineDepth > 1;
    if (!pop.Disconnect())
        die(QStringLiteral("QUIT failed: %1").arg(pop.ReplyText()));
    fetch.seconds = timer.nsecsElapsed() / 1e9;
    fetch.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    fetch.count = count;
    return fetch;
}

// mpop with a configuration of its own: plain POP3, USER/PASS, into a maildir, nothing kept.
Fetch fetchMpop(const Servers &servers, const Options &options, const QString &work)
{
    const QString maildir = work + QStringLiteral("/maildir");
    QDir(maildir).removeRecursively();
    for (const char *sub : {"cur", "new", "tmp"})
        QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub));
    const QString config = work + QStringLiteral("/mpoprc");
    QFile::remove(work + QStringLiteral("/uidls"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write %1").arg(config));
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
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    process.start(options.mpop, {QStringLiteral("-C"), config, QStringLiteral("--keep=off"), QStringLiteral("--quiet"),
                                 QStringLiteral("bench")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        die(QStringLiteral("mpop failed (%1): %2").arg(process.exitCode()).arg(QString::fromLocal8Bit(process.readAll())));
    Fetch fetch;
    fetch.seconds = timer.nsecsElapsed() / 1e9;
    fetch.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    fetch.count = int(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size());
    QDir(maildir).removeRecursively();
    return fetch;
}

int mailboxCount(const Servers &servers)
{
    SslLineConnection connection;
    TkaPOP3 pop(connection);
    pop.Host = servers.host;
    pop.Port = servers.port;
    pop.UserId = QStringLiteral("bench");
    pop.Password = servers.password;
    if (!pop.Connect())
        die(QStringLiteral("cannot log in: %1").arg(pop.ReplyText()));
    const int count = pop.GetMailCount();
    pop.Disconnect();
    return count;
}

Options parseOptions(const QStringList &args)
{
    Options options;
    for (const QString &arg : args.mid(1)) {
        const QString value = arg.section(u'=', 1);
        if (arg.startsWith(u"--messages="))
            options.messages = value.toInt();
        else if (arg.startsWith(u"--seed="))
            options.seed = value.toULongLong();
        else if (arg.startsWith(u"--repetitions="))
            options.repetitions = std::max(1, value.toInt());
        else if (arg.startsWith(u"--pipeline-depth="))
            options.pipelineDepth = std::max(2, value.toInt());
        else if (arg == u"--no-attachments")
            options.attachments = false;
        else if (arg.startsWith(u"--mpop="))
            options.mpop = value;
        else if (arg.startsWith(u"--python="))
            options.python = value;
        else {
            std::fprintf(stderr,
                         "usage: bench_pop3 [--messages=N] [--seed=S] [--repetitions=R] [--pipeline-depth=D] "
                         "[--no-attachments] [--mpop=PATH] [--python=PATH]\n");
            std::exit(2);
        }
    }
    if (options.messages < 1)
        die(QStringLiteral("--messages must be at least 1"));
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());
    const double load = loadAverage();

    QElapsedTimer setup;
    setup.start();
    Servers servers(options);
    std::printf("servers started (%.1f s)\n", setup.nsecsElapsed() / 1e9);
    setup.restart();
    const Corpus corpus(options, servers.maildir);
    std::printf("corpus: %lld messages, %.1f MB (seed %llu%s), written in %.1f s\n", qlonglong(corpus.count()),
                corpus.bytes / 1e6, qulonglong(options.seed), options.attachments ? "" : ", no attachments",
                setup.nsecsElapsed() / 1e9);
    std::fflush(stdout);

    // mpop's maildir lies in memory (/dev/shm where there is one): mpop flushes every
    // message it delivers to the disk, and that wait is not what is compared here.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir work(QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
                           ? shm + QStringLiteral("/bench-pop3-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/bench-pop3-XXXXXX"));
    if (!work.isValid())
        die(QStringLiteral("no temporary directory"));
    std::printf("mpop delivers into a maildir under %s\n", qPrintable(work.path()));

    std::vector<double> ours, oneByOne, mpop;
    int round = 0;
    const auto checkEmpty = [&](const char *who) {
        const int left = mailboxCount(servers);
        if (left != 0)
            die(QStringLiteral("%1 left %2 messages on the server").arg(QLatin1String(who)).arg(left));
    };
    for (int r = 0; r < options.repetitions; ++r) {
        // Our client, pipelined (Dovecot offers PIPELINING).
        corpus.deliver(++round);
        const Fetch a = fetchOurs(servers, options.pipelineDepth);
        if (a.count != corpus.count() || a.bytes != corpus.stuffedBytes)
            die(QStringLiteral("ours: %1 messages, %2 bytes; expected %3, %4")
                    .arg(a.count)
                    .arg(a.bytes)
                    .arg(corpus.count())
                    .arg(corpus.stuffedBytes));
        if (!a.pipelined)
            die(QStringLiteral("the server did not offer PIPELINING"));
        checkEmpty("ours");
        ours.push_back(a.seconds);

        // mpop.
        corpus.deliver(++round);
        const Fetch m = fetchMpop(servers, options, work.path());
        if (m.count != corpus.count())
            die(QStringLiteral("mpop delivered %1 of %2 messages").arg(m.count).arg(corpus.count()));
        checkEmpty("mpop");
        mpop.push_back(m.seconds);

        // Our client one command at a time, to show what pipelining brings.
        corpus.deliver(++round);
        const Fetch b = fetchOurs(servers, 1);
        if (b.count != corpus.count() || b.bytes != corpus.stuffedBytes)
            die(QStringLiteral("ours one by one: wrong count or bytes"));
        checkEmpty("ours one by one");
        oneByOne.push_back(b.seconds);

        std::printf("run %d: ours %.2f s (CPU %.2f s), mpop %.2f s (CPU %.2f s), ours one by one %.2f s (CPU %.2f s)\n",
                    r + 1, a.seconds, a.cpu, m.seconds, m.cpu, b.seconds, b.cpu);
        std::fflush(stdout);
    }

    const double oursS = median(ours), mpopS = median(mpop), oneS = median(oneByOne);
    const double mb = corpus.bytes / 1e6;
    std::printf("\n%lld messages, %.1f MB, median of %d runs:\n", qlonglong(corpus.count()), mb, options.repetitions);
    std::printf("  ours (pipelined)  %7.2f s  %7.1f MB/s  %7.0f msgs/s\n", oursS, mb / oursS, corpus.count() / oursS);
    std::printf("  mpop              %7.2f s  %7.1f MB/s  %7.0f msgs/s\n", mpopS, mb / mpopS, corpus.count() / mpopS);
    std::printf("  ours one by one   %7.2f s  %7.1f MB/s  %7.0f msgs/s\n", oneS, mb / oneS, corpus.count() / oneS);
    std::printf("  ratio ours/mpop   %.2f (goal <= 0.8)\n", oursS / mpopS);
    std::printf("results-row: | %s | %ld | %.1f | %lld | %.1f | %s | %.2f | %.2f | %.2f | %.2f |\n",
                QDate::currentDate().toString(Qt::ISODate).toUtf8().constData(), sysconf(_SC_NPROCESSORS_ONLN), load,
                qlonglong(corpus.count()), mb, options.attachments ? "yes" : "no", oursS, mpopS, oursS / mpopS, oneS);
    return 0;
}
