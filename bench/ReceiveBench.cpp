// Receiving a whole mailbox into the inbox: tarvio-cli receive (the program's receive run:
// every message filed by the rules into its folder file and flushed before its DELE, the
// folder files synced before QUIT) against mpop fetching and deleting the same mailbox into
// a maildir (mpop fsyncs every message it delivers). Both write into the same file system
// (a temporary directory, on disk unless --dir says otherwise), so both pay for durability.
//
// The benchmark starts the test mail servers itself (tests/servers/mailservers.py) and,
// before every timed run, puts the corpus (bench/corpus) into the mailbox of the user
// "bench" with hard links (bench/support/Pop3Fixture). Ours runs on a new program
// directory per run with one account for that mailbox (tarvio-cli accounts add, plain POP3
// on loopback, nothing left on the server); its peak memory is the child's ru_maxrss from
// wait4. Each run is timed from the start to the exit of the process. Afterwards the inbox
// must hold every message, mpop's maildir too, and the mailbox must be empty, or the
// benchmark exits 1 and prints no results row.
//
//   bench_receive [--messages=N] [--seed=S] [--repetitions=R] [--no-attachments]
//                 [--mpop=PATH] [--python=PATH] [--dir=DIR] [--cli=PATH]
//
// Prints a "results-row:" line for bench/RESULTS.md (bench/run-benchmarks records it).

#include "support/Pop3Fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvio::bench;

namespace {

struct Options : Pop3Options
{
    QString dir = QDir::tempPath();
    QString cli = QStringLiteral(TARVIO_CLI);
};

// tarvio-cli on a program directory; exits the benchmark when it fails.
ChildRun runCli(const Options &options, const QString &home, const QStringList &args, const QString &work)
{
    const ChildRun run = runChild(options.cli, QStringList{QStringLiteral("--home"), home} + args, work);
    if (run.exitCode != 0)
        die(QStringLiteral("tarvio-cli %1 failed (%2): %3")
                .arg(args.join(u' '))
                .arg(run.exitCode)
                .arg(QString::fromLocal8Bit(run.output)));
    return run;
}

QByteArray cli(const Options &options, const QString &home, const QStringList &args, const QString &work)
{
    return runCli(options, home, args, work).output;
}

// A new program directory with the account "Bench" for the user "bench" of the servers.
// Returns the directory the folder files are written to.
QString makeProgramDirectory(const Options &options, const MailServers &servers, const QString &home,
                             const QString &work)
{
    QDir(home).removeRecursively();
    if (!QDir().mkpath(home))
        die(QStringLiteral("cannot make %1").arg(home));
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString passwordFile = work + QStringLiteral("/password");
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(servers.password.toUtf8() + '\n') < 0)
            die(QStringLiteral("cannot write %1").arg(passwordFile));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    cli(options, home,
        {QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Bench"), QStringLiteral("--address"),
         QStringLiteral("bench@example.org"), QStringLiteral("--pop3-host"), servers.host, QStringLiteral("--pop3-port"),
         QString::number(servers.port), QStringLiteral("--pop3-security"), QStringLiteral("none"),
         QStringLiteral("--pop3-user"), QStringLiteral("bench"), QStringLiteral("--pop3-password-file"), passwordFile,
         // Never used here, but an account needs one.
         QStringLiteral("--smtp-host"), servers.host, QStringLiteral("--smtp-security"), QStringLiteral("none"),
         QStringLiteral("--no-smtp-auth"), QStringLiteral("--no-leave-on-server"), QStringLiteral("--auto-receive"), QStringLiteral("--standard")},
        work);
    QFile::remove(passwordFile);
    for (const QString &line : QString::fromUtf8(cli(options, home, {QStringLiteral("paths")}, work)).split(u'\n')) {
        if (line.startsWith(u"user-data-dir: "))
            return line.mid(15).trimmed();
    }
    die(QStringLiteral("tarvio-cli paths names no user data directory"));
}

// The messages in the inbox ("Posteingang"), from tarvio-cli folders --json.
qint64 inboxCount(const Options &options, const QString &home, const QString &work)
{
    const QJsonDocument json = QJsonDocument::fromJson(cli(options, home, {QStringLiteral("folders"), QStringLiteral("--json")}, work));
    for (const QJsonValue &value : json.array()) {
        const QJsonObject folder = value.toObject();
        if (folder.value(u"caption").toString() == u"Posteingang")
            return folder.value(u"messages").toInteger(-1);
    }
    die(QStringLiteral("tarvio-cli folders lists no \"Posteingang\""));
}

struct Receive
{
    ChildRun child;
    qint64 fetched = 0;
    qint64 deleted = 0;
};

Receive receiveOurs(const Options &options, const QString &home, const QString &work)
{
    Receive receive;
    receive.child = runCli(options, home, {QStringLiteral("receive"), QStringLiteral("--json")}, work);
    // The JSON array follows whatever the run wrote on standard error.
    const QByteArray output = receive.child.output;
    const QJsonArray accounts = QJsonDocument::fromJson(output.mid(output.indexOf("[\n"))).array();
    if (accounts.size() != 1)
        die(QStringLiteral("tarvio-cli receive reported no account: %1").arg(QString::fromLocal8Bit(output)));
    const QJsonObject account = accounts.first().toObject();
    if (!account.value(u"errors").toArray().isEmpty())
        die(QStringLiteral("tarvio-cli receive reported errors: %1").arg(QString::fromLocal8Bit(output)));
    receive.fetched = account.value(u"fetched").toInteger();
    receive.deleted = account.value(u"deletedOnServer").toInteger();
    return receive;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    OwnArguments own;
    options.addTo(own);
    own.text("dir", "DIR", &options.dir).text("cli", "PATH", &options.cli);
    if (!own.takeAll(argc, argv))
        return 2;
    const Pop3Setup setup(options);
    const MailServers &servers = setup.servers;
    const MailboxCorpus &corpus = setup.corpus;

    QTemporaryDir work(options.dir + QStringLiteral("/bench-receive-XXXXXX"));
    if (!work.isValid())
        die(QStringLiteral("no temporary directory in %1").arg(options.dir));
    const QString home = work.filePath(QStringLiteral("program"));
    const QString mpopWork = work.filePath(QStringLiteral("mpop"));
    QDir().mkpath(mpopWork);
    std::printf("ours writes the inbox under %s/program, mpop a maildir under %s (%s)\n", qPrintable(work.path()),
                qPrintable(mpopWork), qPrintable(fileSystemType(work.path())));
    std::fflush(stdout);

    std::vector<double> ours, oursCpu, mpop, mpopCpu;
    long peakKb = 0, mpopPeakKb = 0;
    int round = 0;
    for (int r = 0; r < options.repetitions; ++r) {
        // Ours, on a new program directory.
        const QString dataDir = makeProgramDirectory(options, servers, home, work.path());
        corpus.deliver(++round);
        const Receive a = receiveOurs(options, home, work.path());
        if (a.fetched != corpus.count() || a.deleted != corpus.count())
            die(QStringLiteral("ours fetched %1 and deleted %2 of %3").arg(a.fetched).arg(a.deleted).arg(corpus.count()));
        servers.checkEmpty("ours");
        const qint64 inbox = inboxCount(options, home, work.path());
        if (inbox != corpus.count())
            die(QStringLiteral("the inbox holds %1 of %2 messages").arg(inbox).arg(corpus.count()));
        qint64 stored = 0;
        for (const QFileInfo &file : QDir(dataDir).entryInfoList(QDir::Files))
            stored += file.size();
        QDir(home).removeRecursively();
        ours.push_back(a.child.seconds);
        oursCpu.push_back(a.child.cpu);
        peakKb = std::max(peakKb, a.child.maxRssKb);

        // mpop.
        corpus.deliver(++round);
        const MpopRun m = fetchWithMpop(servers, options.mpop, mpopWork);
        if (m.delivered != corpus.count())
            die(QStringLiteral("mpop delivered %1 of %2 messages").arg(m.delivered).arg(corpus.count()));
        servers.checkEmpty("mpop");
        mpop.push_back(m.child.seconds);
        mpopCpu.push_back(m.child.cpu);
        mpopPeakKb = std::max(mpopPeakKb, m.child.maxRssKb);

        std::printf("run %d: ours %.2f s (CPU %.2f s, peak %.1f MB, %.1f MB of mail files), "
                    "mpop %.2f s (CPU %.2f s, peak %.1f MB)\n",
                    r + 1, a.child.seconds, a.child.cpu, a.child.maxRssKb / 1024.0, stored / 1e6, m.child.seconds,
                    m.child.cpu, m.child.maxRssKb / 1024.0);
        std::fflush(stdout);
    }

    const double oursS = median(ours), mpopS = median(mpop);
    const double mb = corpus.bytes / 1e6;
    const double peakMb = peakKb / 1024.0;
    std::printf("\n%lld messages, %.1f MB, median of %d runs:\n", qlonglong(corpus.count()), mb, options.repetitions);
    std::printf("  ours (tarvio-cli receive)  %7.2f s  %7.1f MB/s  CPU %.2f s  peak %.1f MB (goal < 150 MB)\n", oursS,
                mb / oursS, median(oursCpu), peakMb);
    std::printf("  mpop (maildir)             %7.2f s  %7.1f MB/s  CPU %.2f s  peak %.1f MB\n", mpopS, mb / mpopS,
                median(mpopCpu), mpopPeakKb / 1024.0);
    std::printf("  ratio ours/mpop            %.2f (goal <= 1.0)\n", oursS / mpopS);
    printResultsRow(onlineCpus(), setup.load, "%lld | %.1f | %s | %.2f | %.2f | %.2f | %.2f | %.1f |",
                    qlonglong(corpus.count()), mb, qPrintable(fileSystemType(work.path())), oursS, mpopS, oursS / mpopS,
                    median(oursCpu), peakMb);
    return 0;
}
