// bench_header_scan: the header block of every message of a 10,000-message corpus,
// held in memory, read the way the folder scan reads it: scanListHeaders cuts out the
// raw fields in one pass, then From and To are parsed as address lists, the Subject
// decoded, the Date parsed, and the Message-ID, priority, receipt request and
// multipart/mixed type taken for the list's status columns. In the same run GMime's
// own parser does the same work on the same messages, once on the whole message (what
// a GMime-based scan would do) and once on the header block alone (the strict
// comparison). Prints messages/s for each and the ratio ours/GMime (time; goal <= 1.0).
//
//   bench_header_scan [--messages=N] [--seed=S] [Google Benchmark flags]

#include "corpus/CorpusGenerator.h"
#include "support/BenchmarkMain.h"
#include "support/SummaryReporter.h"
#include "mime/HeaderScan.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <QDateTime>
#include <QList>
#include <QString>


#include <cstdio>
#include <map>
#include <string>
#include <vector>

using tarvio::MailAddress;

namespace {

// Default for --messages. main overwrites it before corpus() first runs; corpus() caches its
// result, so a change after that first call has no effect.
int g_messageCount = 10000;
// Default for --seed, handed to the corpus generator. The same seed and count give the same corpus
// on every run.
quint64 g_seed = 1;

// What the message list keeps of one message.
struct ListEntry
{
    // Both readers fill one ListEntry per message, and compareReaders checks it field by field, so
    // every field here must be produced by both scanOurs and scanGMime.
    QList<MailAddress> from;
    QList<MailAddress> to;
    QString subject;
    QDateTime date;
    QByteArray messageId;
    int priority = 3;               // 1 highest .. 5 lowest
    bool receiptRequested = false;  // Disposition-Notification-To or Return-Receipt-To
    bool hasAttachments = false;    // multipart/mixed
};

// "1 (Highest)", "urgent", ...; the same rule for both readers.
int priorityOf(QByteArrayView raw)
{
    // Only the first character decides a number: "1 (Highest)" gives 1 and "12" gives 1. "0" or
    // "9" fall through to the word tests and then to 3. The words must match the whole trimmed
    // value, ignoring case: "Urgent" gives 1, but "urgent!" gives 3.
    raw = raw.trimmed();
    if (raw.isEmpty())
        return 3;
    if (raw.front() >= '1' && raw.front() <= '5')
        return raw.front() - '0';
    if (raw.compare("urgent", Qt::CaseInsensitive) == 0 || raw.compare("high", Qt::CaseInsensitive) == 0)
        return 1;
    if (raw.compare("non-urgent", Qt::CaseInsensitive) == 0 || raw.compare("low", Qt::CaseInsensitive) == 0)
        return 5;
    return 3;
}

QByteArray bareMessageId(QByteArrayView raw)
{
    // Strips the brackets only when both are present: "<a@b>" becomes "a@b", while "<a@b" stays as
    // it is. "<>" becomes empty.
    raw = raw.trimmed();
    if (raw.startsWith('<') && raw.endsWith('>'))
        raw = raw.sliced(1, raw.size() - 2);
    return raw.toByteArray();
}

// ---------------------------------------------------------------------------------------
// Ours.

ListEntry scanOurs(QByteArrayView message)
{
    // One scanListHeaders pass cuts out the raw fields; each raw field is then decoded on its own,
    // so the "raw fields only" benchmark times only the first step.
    const tarvio::ListHeaders h = tarvio::scanListHeaders(message);
    ListEntry e;
    e.from = tarvio::parseAddressList(h.from);
    e.to = tarvio::parseAddressList(h.to);
    e.subject = tarvio::decodeHeaderText(h.subject);
    e.date = tarvio::parseMessageDate(h.date);
    e.messageId = bareMessageId(h.messageId);
    e.priority = priorityOf(h.priority);
    // A receipt counts as requested when the field holds anything but blanks.
    e.receiptRequested = !h.dispositionNotificationTo.trimmed().isEmpty();
    const QByteArrayView type = QByteArrayView(h.contentType).trimmed();
    // A prefix test over the 15 characters of "multipart/mixed", ignoring case. "Multipart/Mixed;
    // boundary=x" matches, and "multipart/alternative" does not.
    e.hasAttachments = type.size() >= 15 && qstrnicmp(type.data(), 15, "multipart/mixed", 15) == 0;
    return e;
}

// ---------------------------------------------------------------------------------------
// GMime.

GMimeParserOptions *gmimeOptions()
{
    // The same leniency and fallback character sets our decoders use.
    static GMimeParserOptions *options = [] {
        // Runs once, on the first call, inside a function-local static. The options object is
        // shared by every scanGMime call and is never freed. GMime is set up before any of its
        // objects are made.
        tarvio::ensureGMime();
        GMimeParserOptions *o = g_mime_parser_options_new();
        // The array is static and null-terminated, so the list handed to GMime stays valid for the
        // life of the process.
        static const char *fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        return o;
    }();
    return options;
}

// GMime leaves the line breaks of a folded field in address names; the list shows
// them unfolded (RFC 5322 unfolding: the line breaks go, the blanks stay).
QString unfolded(const char *text)
{
    // A null name or address gives an empty string. "Anna\r\n Muster" becomes "Anna Muster".
    if (!text)
        return {};
    QString s = QString::fromUtf8(text);
    s.remove(QChar(u'\r'));
    s.remove(QChar(u'\n'));
    return s;
}

// Group members are flattened into out, in order, by recursion. Entries that are neither groups
// nor mailboxes are skipped. A null list appends nothing.
void collectAddresses(InternetAddressList *list, QList<MailAddress> &out)
{
    if (!list)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            collectAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            continue;
        const char *name = internet_address_get_name(address);
        const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        out.append(MailAddress{unfolded(name), unfolded(addr)});
    }
}

QByteArray headerOf(GMimeObject *object, const char *name)
{
    // An absent header and an empty one both give an empty array. priorityOf maps either to 3.
    const char *value = g_mime_object_get_header(object, name);
    return value ? QByteArray(value) : QByteArray();
}

ListEntry scanGMime(QByteArrayView message)
{
    // The stream reads the corpus buffer in place: the array only borrows the bytes and
    // is taken apart again without freeing them.
    GByteArray *array = g_byte_array_new_take(reinterpret_cast<guint8 *>(const_cast<char *>(message.data())),
                                              gsize(message.size()));
    // The memory stream wraps the borrowed array, so the parser reads the corpus bytes without a
    // copy.
    GMimeStream *stream = g_mime_stream_mem_new_with_byte_array(array);
    // With ownership off, unreferencing the stream leaves the array alone. The array is released
    // by hand below.
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The input is parsed as one message, not as an mbox with From_ lines.
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, gmimeOptions());

    ListEntry e;
    // A null message yields a default entry. compareReaders then reports every field that differs
    // from ours.
    if (msg) {
        collectAddresses(g_mime_message_get_from(msg), e.from);
        collectAddresses(g_mime_message_get_to(msg), e.to);
        e.subject = unfolded(g_mime_message_get_subject(msg));
        if (GDateTime *dt = g_mime_message_get_date(msg)) {
            // GTimeSpan counts microseconds. A +0100 zone gives 3600000000, divided down to 3600
            // seconds. Keeping the offset lets compareReaders compare zones as well as instants.
            const int offset = int(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
            e.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(dt), Qt::OffsetFromUTC, offset);
        }
        e.messageId = QByteArray(g_mime_message_get_message_id(msg));
        GMimeObject *object = GMIME_OBJECT(msg);
        // Priority is read only when X-Priority is absent or empty. This matches the two header
        // names the list column accepts.
        QByteArray priority = headerOf(object, "X-Priority");
        if (priority.isEmpty())
            priority = headerOf(object, "Priority");
        e.priority = priorityOf(priority);
        e.receiptRequested = !headerOf(object, "Disposition-Notification-To").trimmed().isEmpty()
            || !headerOf(object, "Return-Receipt-To").trimmed().isEmpty();
        if (GMimeObject *part = g_mime_message_get_mime_part(msg))
            e.hasAttachments = g_mime_content_type_is_type(g_mime_object_get_content_type(part), "multipart", "mixed");
        g_object_unref(msg);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    // Runs last, after the message, parser and stream are released. FALSE frees the GByteArray
    // wrapper but not the bytes, which still belong to the corpus QByteArray.
    g_byte_array_free(array, FALSE);
    return e;
}

// ---------------------------------------------------------------------------------------
// The corpus, made once.

struct Corpus
{
    QList<QByteArray> messages;
    // Each entry holds the size from headerBlockEnd for the message at the same index.
    // BM_GMimeHeaderBlock parses only that many leading bytes.
    QList<qsizetype> headerSizes; // bytes of each header block
    qint64 bytes = 0;
    qint64 headerBytes = 0;
};

const Corpus &corpus()
{
    // Built once, on the first call, so g_seed and g_messageCount must already be set by then.
    // main does this after startBenchmarks has parsed the flags.
    static const Corpus c = [] {
        Corpus c;
        tarvio::bench::CorpusOptions options;
        options.seed = g_seed;
        options.count = g_messageCount;
        c.messages = tarvio::bench::generateCorpus(options);
        for (const QByteArray &m : c.messages) {
            const qsizetype header = tarvio::headerBlockEnd(m);
            c.headerSizes.append(header);
            c.bytes += m.size();
            c.headerBytes += header;
        }
        return c;
    }();
    return c;
}

// Both readers must agree, or the figures compare different work.
void compareReaders()
{
    // Runs untimed, before the benchmarks. differ counts the messages with at least one differing
    // field, and fields counts each field name. std::map prints those names in sorted order.
    const Corpus &c = corpus();
    int differ = 0;
    std::map<std::string, int> fields;
    QString example;
    for (qsizetype i = 0; i < c.messages.size(); ++i) {
        const ListEntry a = scanOurs(c.messages[i]);
        const ListEntry b = scanGMime(c.messages[i]);
        QStringList d;
        if (a.from != b.from)
            d << QStringLiteral("From");
        if (a.to != b.to)
            d << QStringLiteral("To");
        if (a.subject != b.subject)
            d << QStringLiteral("Subject");
        // QDateTime equality compares instants, so 12:00 +0100 equals 11:00 +0000. The offset test
        // flags a zone that differs even when the instant matches.
        if (a.date != b.date || a.date.offsetFromUtc() != b.date.offsetFromUtc())
            d << QStringLiteral("Date");
        if (a.messageId != b.messageId)
            d << QStringLiteral("Message-ID");
        // The three status columns are counted together under the single name "status".
        if (a.priority != b.priority || a.receiptRequested != b.receiptRequested || a.hasAttachments != b.hasAttachments)
            d << QStringLiteral("status");
        if (d.isEmpty())
            continue;
        ++differ;
        for (const QString &f : d)
            ++fields[f.toStdString()];
        if (example.isEmpty()) {
            auto show = [&](const ListEntry &e) {
                QStringList parts;
                if (d.contains(QStringLiteral("From")) || d.contains(QStringLiteral("To"))) {
                    // When both From and To differ, only the From list is shown.
                    for (const MailAddress &m : d.contains(QStringLiteral("From")) ? e.from : e.to)
                        parts << m.name + QStringLiteral(" <") + m.address + u'>';
                }
                if (d.contains(QStringLiteral("Subject")))
                    parts << e.subject;
                if (d.contains(QStringLiteral("Date")))
                    parts << e.date.toString(Qt::ISODate);
                if (d.contains(QStringLiteral("Message-ID")))
                    parts << QString::fromLatin1(e.messageId);
                return parts.join(QStringLiteral(" | "));
            };
            // Only the first differing message is described. .arg(i) fills %1, and the remaining
            // placeholders take the three strings in order.
            example = QStringLiteral("message %1 (%2): ours \"%3\", GMime \"%4\"")
                          .arg(i)
                          .arg(d.join(u','), show(a), show(b));
        }
    }
    std::printf("readers agree on %lld of %lld messages", static_cast<long long>(c.messages.size() - differ),
                static_cast<long long>(c.messages.size()));
    for (const auto &[field, n] : fields)
        std::printf("; %s differs in %d", field.c_str(), n);
    std::printf("\n");
    if (!example.isEmpty())
        std::printf("first difference: %s\n", example.toUtf8().constData());
}

// ---------------------------------------------------------------------------------------
// Benchmarks. One iteration reads the whole corpus.

void finish(benchmark::State &state)
{
    // Items per iteration equal the corpus size, so Google Benchmark's items/s reads as
    // messages/s.
    state.SetItemsProcessed(state.iterations() * corpus().messages.size());
}

void BM_Ours(benchmark::State &state)
{
    const Corpus &c = corpus();
    // One iteration reads the whole corpus. DoNotOptimize keeps each result from being discarded.
    for (auto _ : state) {
        for (const QByteArray &m : c.messages) {
            ListEntry e = scanOurs(m);
            benchmark::DoNotOptimize(e);
        }
    }
    finish(state);
}

void BM_OursRawFieldsOnly(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state) {
        for (const QByteArray &m : c.messages) {
            tarvio::ListHeaders h = tarvio::scanListHeaders(m);
            benchmark::DoNotOptimize(h);
        }
    }
    finish(state);
}

void BM_GMimeWholeMessage(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state) {
        for (const QByteArray &m : c.messages) {
            ListEntry e = scanGMime(m);
            benchmark::DoNotOptimize(e);
        }
    }
    finish(state);
}

void BM_GMimeHeaderBlock(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state) {
        for (qsizetype i = 0; i < c.messages.size(); ++i) {
            // The view covers only the first headerSizes[i] bytes of the stored message, with no
            // copy. GMime therefore sees the header block alone.
            ListEntry e = scanGMime(QByteArrayView(c.messages[i]).first(c.headerSizes[i]));
            benchmark::DoNotOptimize(e);
        }
    }
    finish(state);
}

// Real time is used, not CPU time. These names are the keys main passes to reporter.seconds.
BENCHMARK(BM_Ours)->Name("HeaderScan/Ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursRawFieldsOnly)->Name("HeaderScan/OursRawFieldsOnly")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GMimeWholeMessage)->Name("HeaderScan/GMimeWholeMessage")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GMimeHeaderBlock)->Name("HeaderScan/GMimeHeaderBlock")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    tarvio::bench::OwnArguments own;
    // Both flags write into the globals read by corpus(). A nonzero code from startBenchmarks ends
    // the program with that code.
    own.number("messages", "N", &g_messageCount).number("seed", "S", &g_seed);
    if (const int code = tarvio::bench::startBenchmarks(argc, argv, own))
        return code;

    // Building the corpus here keeps its generation out of the first timed benchmark.
    const Corpus &c = corpus();
    std::printf("corpus: %lld messages, seed %llu, %.1f MB, header blocks %.1f MB\n",
                static_cast<long long>(c.messages.size()), static_cast<unsigned long long>(g_seed), c.bytes / 1e6,
                c.headerBytes / 1e6);
    compareReaders();
    // The flush makes the corpus and agreement lines appear before the reporter's own output.
    std::fflush(stdout);

    tarvio::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double n = double(c.messages.size());
    const double ours = reporter.seconds("HeaderScan/Ours");
    const double whole = reporter.seconds("HeaderScan/GMimeWholeMessage");
    const double header = reporter.seconds("HeaderScan/GMimeHeaderBlock");
    const double raw = reporter.seconds("HeaderScan/OursRawFieldsOnly");
    // Without the three compared timings no ratio is printed. The raw-fields timing is optional
    // and shows as 0 when filtered out.
    if (ours <= 0 || whole <= 0 || header <= 0) {
        std::printf("summary: not every benchmark ran (filter?), no ratio\n");
        benchmark::Shutdown();
        return 0;
    }
    // A ratio of times, each taken as one pass over the corpus. With ours at 0.5 s and GMime at
    // 1.0 s, the ratio is 0.50 and ours runs at 20000 msgs/s for 10000 messages. The goal counts
    // as met only when both ratios are at most 1.0.
    const double ratioWhole = ours / whole;
    const double ratioHeader = ours / header;
    std::printf("summary: header scan of %lld messages: ours %.0f msgs/s (raw fields only %.0f msgs/s); "
                "GMime whole message %.0f msgs/s, ratio %.2f; GMime header block only %.0f msgs/s, ratio %.2f "
                "(goal <= 1.0: %s)\n",
                static_cast<long long>(n), n / ours, raw > 0 ? n / raw : 0.0, n / whole, ratioWhole, n / header,
                ratioHeader, ratioWhole <= 1.0 && ratioHeader <= 1.0 ? "met" : "missed");
    // One table row for bench/RESULTS.md (bench/run-benchmarks picks it up).
    tarvio::bench::printRunResultsRow("%lld | %.0f | %.0f | %.0f | %.2f | %.0f | %.2f |", static_cast<long long>(n),
                                      n / ours, raw > 0 ? n / raw : 0.0, n / whole, ratioWhole, n / header,
                                      ratioHeader);
    // Google Benchmark is shut down on this path as well as on the early return above.
    benchmark::Shutdown();
    return 0;
}
