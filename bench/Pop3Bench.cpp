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
// no results row. mpop delivers into a maildir in memory (/dev/shm). The servers, the
// corpus and mpop's run are shared with bench_receive (bench/support/Pop3Fixture).
//
//   bench_pop3 [--messages=N] [--seed=S] [--repetitions=R] [--no-attachments] [--mpop=PATH]
//              [--python=PATH] [--pipeline-depth=D]
//
// Prints a "results-row:" line for bench/RESULTS.md (bench/run-benchmarks records it).

#include "support/Pop3Fixture.h"
#include "transport/net/SslLineConnection.h"
#include "transport/pop3/TkaPOP3.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace tarvio;
using namespace tarvio::bench;

namespace {

struct Options : Pop3Options
{
    int pipelineDepth = TkaPOP3::kDefaultPipelineDepth;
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
Fetch fetchOurs(const bench::MailServers &servers, int pipelineDepth)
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    OwnArguments own;
    options.addTo(own);
    own.number("pipeline-depth", "D", &options.pipelineDepth, 2);
    if (!own.takeAll(argc, argv))
        return 2;
    const Pop3Setup setup(options);
    const MailServers &servers = setup.servers;
    const MailboxCorpus &corpus = setup.corpus;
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
        servers.checkEmpty("ours");
        ours.push_back(a.seconds);

        // mpop.
        corpus.deliver(++round);
        const MpopRun mpopRun = fetchWithMpop(servers, options.mpop, work.path());
        if (mpopRun.delivered != corpus.count())
            die(QStringLiteral("mpop delivered %1 of %2 messages").arg(mpopRun.delivered).arg(corpus.count()));
        Fetch m;
        m.seconds = mpopRun.child.seconds;
        m.cpu = mpopRun.child.cpu;
        servers.checkEmpty("mpop");
        mpop.push_back(m.seconds);

        // Our client one command at a time, to show what pipelining brings.
        corpus.deliver(++round);
        const Fetch b = fetchOurs(servers, 1);
        if (b.count != corpus.count() || b.bytes != corpus.stuffedBytes)
            die(QStringLiteral("ours one by one: wrong count or bytes"));
        servers.checkEmpty("ours one by one");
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
    printResultsRow(onlineCpus(), setup.load, "%lld | %.1f | %s | %.2f | %.2f | %.2f | %.2f |",
                    qlonglong(corpus.count()), mb, options.attachments ? "yes" : "no", oursS, mpopS, oursS / mpopS,
                    oneS);
    return 0;
}
