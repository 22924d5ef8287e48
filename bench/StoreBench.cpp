// bench_store: the mail file store on a folder of 100,000 messages from the corpus
// generator (seed 1, mixed: plain, text+HTML and 7 % with attachments).
//
// Measured, each in seconds per pass over the folder file, with the files in the page
// cache (every reader gets the same warm start):
//   Store/Scan         ReadFolder: the record walk with its checks, the header block of
//                      every message cut out and its list values kept (TMailsLocal)
//   Store/BareRead     the bare sequential read of the same file (like cat > /dev/null)
//   GMime/MboxScan     GMime 3 reading the same messages from an mbox: the parser in mbox
//                      mode constructs each message, and From, To, Subject, Date and
//                      Message-ID are taken from it
//   Store/Compact      CompactFolder of the file with every tenth message deleted (a fresh
//                      copy is put in place before each pass, outside the timing)
//   Store/CopyFile     copying that file the way compaction writes: into a new file that is
//                      flushed to the disk and renamed over the target (the baseline)
//   Store/UndeleteAll  UndeleteAll on the file with every tenth message deleted
// and, once, the scan's peak memory: the process's high-water resident size is reset
// before the scan and read after it, and given per message, in total and above the bytes
// of the header values the list keeps.
//
// Goals: scan/GMime <= 0.5, scan/bare read <= 3, compaction/copy <= 2.
//
//   bench_store [--messages=N] [--seed=S] [--dir=DIR] [Google Benchmark flags]

#include "corpus/CorpusGenerator.h"
#include "support/BenchmarkMain.h"
#include "support/SummaryReporter.h"
#include "mime/HeaderScan.h"
#include "store/MailStore.h"
#include "store/Maintenance.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

int g_messageCount = 100000;
quint64 g_seed = 1;
QString g_dir; // where the files go; a temporary directory by default

struct Setup
{
    std::unique_ptr<QTemporaryDir> temp;
    QString dir;             // with trailing "/"
    QString folderFile;      // "Bench.ms1"
    QString pristineDeleted; // the folder file with every tenth message deleted
    QString mbox;
    QString copyTarget;
    QList<qint64> deletedOffsets;
    qint64 bytes = 0;
    qint64 mboxBytes = 0;
    int messages = 0;
};

Setup &setup()
{
    static Setup s = [] {
        Setup s;
        if (g_dir.isEmpty()) {
            s.temp = std::make_unique<QTemporaryDir>();
            s.dir = s.temp->path() + u'/';
        } else {
            QDir().mkpath(g_dir);
            s.dir = QDir(g_dir).absolutePath() + u'/';
        }
        s.folderFile = s.dir + QStringLiteral("Bench.ms1");
        s.pristineDeleted = s.dir + QStringLiteral("Bench-deleted.orig");
        s.mbox = s.dir + QStringLiteral("bench.mbox");
        s.copyTarget = s.dir + QStringLiteral("Copy.ms1");

        QFile folder(s.folderFile);
        QFile mbox(s.mbox);
        if (!folder.open(QIODevice::WriteOnly | QIODevice::Truncate) || !mbox.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "bench_store: cannot write in %s\n", qPrintable(s.dir));
            std::exit(1);
        }
        tarvio::bench::CorpusOptions options;
        options.seed = g_seed;
        options.count = g_messageCount;
        const QString account = QStringLiteral("Bench-Konto");
        tarvio::bench::generateCorpus(options, [&](const QByteArray &message) {
            if (s.messages % 10 == 9)
                s.deletedOffsets.append(folder.pos());
            tarvio::MailStore::WriteRecord(folder, message, 0, account, nullptr);
            mbox.write(tarvio::bench::mboxEntry(message));
            ++s.messages;
        });
        s.bytes = folder.size();
        s.mboxBytes = mbox.size();
        folder.close();
        mbox.close();

        // The copy with deleted records, for compaction and undelete.
        QFile::remove(s.pristineDeleted);
        QFile::copy(s.folderFile, s.pristineDeleted);
        QFile pristine(s.pristineDeleted);
        pristine.open(QIODevice::ReadWrite);
        for (qint64 offset : std::as_const(s.deletedOffsets)) {
            pristine.seek(offset);
            pristine.write("\x01", 1);
        }
        return s;
    }();
    return s;
}

tarvio::TOrdnerData folderNamed(const QString &fileName)
{
    tarvio::TOrdnerData folder;
    folder.FileName = fileName;
    folder.Name = fileName;
    return folder;
}

// Copies from to to through a file that is flushed to the disk and renamed into place.
bool copyDurably(const QString &from, const QString &to)
{
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
    return out.commit();
}

// Puts the file with deleted records in place as folder file, outside the timing.
void restoreDeleted(benchmark::State &state, const QString &fileName)
{
    state.PauseTiming();
    const Setup &s = setup();
    const QString target = s.dir + fileName;
    QFile::remove(target);
    QFile::copy(s.pristineDeleted, target);
    state.ResumeTiming();
}

void BM_Scan(benchmark::State &state)
{
    const Setup &s = setup();
    tarvio::MailStore store(s.dir);
    store.AskEveryTime = false;
    tarvio::TOrdnerData folder = folderNamed(QStringLiteral("Bench"));
    for (auto _ : state) {
        tarvio::TMailsLocal mails;
        const int n = store.ReadFolder(mails, folder);
        if (n != s.messages || mails.Damage)
            state.SkipWithError("the scan did not list every message");
        benchmark::DoNotOptimize(mails);
    }
    state.SetItemsProcessed(state.iterations() * s.messages);
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void BM_BareRead(benchmark::State &state)
{
    const Setup &s = setup();
    QByteArray buffer(128 * 1024, Qt::Uninitialized);
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(s.folderFile).constData(), O_RDONLY);
        qint64 total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
            if (n <= 0)
                break;
            total += n;
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void BM_GMimeMbox(benchmark::State &state)
{
    const Setup &s = setup();
    tarvio::ensureGMime();
    GMimeParserOptions *options = g_mime_parser_options_new();
    static const char *fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(s.mbox).constData(), O_RDONLY);
        GMimeStream *stream = g_mime_stream_fs_new(fd); // owns fd
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
        int count = 0;
        while (!g_mime_parser_eos(parser)) {
            GMimeMessage *message = g_mime_parser_construct_message(parser, options);
            if (!message)
                break;
            InternetAddressList *from = g_mime_message_get_from(message);
            InternetAddressList *to = g_mime_message_get_to(message);
            char *fromText = from ? internet_address_list_to_string(from, nullptr, FALSE) : nullptr;
            char *toText = to ? internet_address_list_to_string(to, nullptr, FALSE) : nullptr;
            benchmark::DoNotOptimize(g_mime_message_get_subject(message));
            benchmark::DoNotOptimize(g_mime_message_get_date(message));
            benchmark::DoNotOptimize(g_mime_message_get_message_id(message));
            g_free(fromText);
            g_free(toText);
            g_object_unref(message);
            ++count;
        }
        g_object_unref(parser);
        g_object_unref(stream);
        if (count != s.messages)
            state.SkipWithError("GMime did not read every message");
    }
    g_mime_parser_options_free(options);
    state.SetItemsProcessed(state.iterations() * s.messages);
    state.SetBytesProcessed(state.iterations() * s.mboxBytes);
}

void BM_Compact(benchmark::State &state)
{
    const Setup &s = setup();
    tarvio::MailStore store(s.dir);
    tarvio::TOrdnerData folder = folderNamed(QStringLiteral("Compact"));
    for (auto _ : state) {
        restoreDeleted(state, QStringLiteral("Compact.ms1"));
        if (tarvio::CompactFolder(store, folder) != tarvio::CompactResult::Compacted)
            state.SkipWithError("compaction failed");
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void BM_CopyFile(benchmark::State &state)
{
    const Setup &s = setup();
    for (auto _ : state) {
        restoreDeleted(state, QStringLiteral("Compact.ms1"));
        if (!copyDurably(s.dir + QStringLiteral("Compact.ms1"), s.copyTarget))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void BM_UndeleteAll(benchmark::State &state)
{
    const Setup &s = setup();
    tarvio::MailStore store(s.dir);
    store.AskEveryTime = false;
    tarvio::TOrdnerData folder = folderNamed(QStringLiteral("Undelete"));
    for (auto _ : state) {
        restoreDeleted(state, QStringLiteral("Undelete.ms1"));
        if (!store.UndeleteAll(folder))
            state.SkipWithError("nothing restored");
    }
    state.SetItemsProcessed(state.iterations() * s.messages);
}

BENCHMARK(BM_Scan)->Name("Store/Scan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRead)->Name("Store/BareRead")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GMimeMbox)->Name("GMime/MboxScan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compact)->Name("Store/Compact")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CopyFile)->Name("Store/CopyFile")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UndeleteAll)->Name("Store/UndeleteAll")->Unit(benchmark::kMillisecond)->UseRealTime();

// Kilobytes of the process's resident high-water mark (or current size).
long statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Memory
{
    double bytesPerMessage = 0;
    double headerValuesPerMessage = 0;
};

// The scan's peak memory: the high-water mark is reset before and read after it.
Memory measureScanMemory()
{
    const Setup &s = setup();
    tarvio::MailStore store(s.dir);
    store.AskEveryTime = false;
    tarvio::TOrdnerData folder = folderNamed(QStringLiteral("Bench"));
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const long before = statusKilobytes("VmRSS");
    Memory m;
    {
        tarvio::TMailsLocal mails;
        store.ReadFolder(mails, folder);
        const long peak = statusKilobytes("VmHWM");
        qint64 values = 0;
        for (const tarvio::TOneMailLocal &mail : mails.Items) {
            const tarvio::ListHeaders &h = mail.Headers;
            values += h.from.size() + h.to.size() + h.cc.size() + h.subject.size() + h.date.size()
                + h.messageId.size() + h.contentType.size() + h.priority.size() + h.dispositionNotificationTo.size()
                + mail.Account.size() * 2;
        }
        if (!reset || before < 0 || peak < 0 || mails.Items.empty())
            return m;
        m.bytesPerMessage = double(peak - before) * 1024.0 / double(mails.Items.size());
        m.headerValuesPerMessage = double(values) / double(mails.Items.size());
    }
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    tarvio::bench::OwnArguments own;
    own.number("messages", "N", &g_messageCount).number("seed", "S", &g_seed).text("dir", "DIR", &g_dir);
    if (const int code = tarvio::bench::startBenchmarks(argc, argv, own))
        return code;
    const double load = tarvio::bench::loadAverage();
    const Setup &s = setup();
    std::printf("folder file: %d messages, seed %llu, %.1f MB; mbox %.1f MB\n", s.messages,
                static_cast<unsigned long long>(g_seed), s.bytes / 1e6, s.mboxBytes / 1e6);
    const Memory memory = measureScanMemory();
    std::printf("scan peak memory: %.0f bytes per message, of which header values %.0f, above them %.0f\n",
                memory.bytesPerMessage, memory.headerValuesPerMessage,
                memory.bytesPerMessage - memory.headerValuesPerMessage);
    std::fflush(stdout);

    tarvio::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double scan = reporter.seconds("Store/Scan");
    const double bare = reporter.seconds("Store/BareRead");
    const double gmime = reporter.seconds("GMime/MboxScan");
    const double compact = reporter.seconds("Store/Compact");
    const double copy = reporter.seconds("Store/CopyFile");
    const double undelete = reporter.seconds("Store/UndeleteAll");
    if (scan <= 0 || bare <= 0 || gmime <= 0 || compact <= 0 || copy <= 0 || undelete <= 0) {
        std::printf("summary: not every benchmark ran (filter?), no ratios\n");
        return 0;
    }
    std::printf("summary: scan %.2f s, bare read %.2f s, GMime mbox %.2f s; scan/GMime %.2f (goal <= 0.5), "
                "scan/bare %.2f (goal <= 3); compaction %.2f s, copy %.2f s, ratio %.2f (goal <= 2); "
                "undelete-all %.2f s\n",
                scan, bare, gmime, scan / gmime, scan / bare, compact, copy, compact / copy, undelete);
    tarvio::bench::printResultsRow(
        tarvio::bench::onlineCpus(), load,
        "%d | %.1f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f |", s.messages,
        s.bytes / 1e6, scan, gmime, scan / gmime, bare, scan / bare, compact, copy, compact / copy, undelete,
        memory.bytesPerMessage, memory.bytesPerMessage - memory.headerValuesPerMessage);
    return 0;
}
