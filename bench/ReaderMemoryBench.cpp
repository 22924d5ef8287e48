// bench_reader_memory: the peak memory of reading a message with a large attachment.
//
// What it measures: a message of the kind a user receives - a short quoted-printable text
// and a 20 MB attachment (random bytes, base64 in 76-character lines, CR LF) - lies in a
// file in the stored form of the mail files. The program's way of reading it is timed and
// its memory watched: the file's lines are read (ReadLines), then ReadMessageLines decodes
// the message, with the attachment streamed into its temporary file. Peak memory is the
// process's high-water mark (VmHWM) above the resident size just before reading (the
// high-water mark is reset there through /proc/self/clear_refs); the ratio to the message
// size has the goal < 3. The message is written in small blocks, so making it does not
// raise the mark. Afterwards the attachment's file must hold exactly the bytes encoded.
//
//   bench_reader_memory [--attachment-mb N] [--plain]
//     --attachment-mb N  attachment size in MB (10^6 bytes; default 20)
//     --plain            the message file in the plain form (an .eml file) instead
// Prints the figures, a "results-row:" line for bench/RESULTS.md (bench/run-benchmarks
// records it) and exits 1 when the attachment was not written right.

#include "mime/HeaderScan.h"
#include "mime/MsgClient.h"
#include "platform/TempDir.h"
#include "support/Figures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace tarvio;

namespace {

constexpr qint64 kBlock = 57 * 1024; // whole base64 lines of 57 bytes

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
std::optional<qint64> statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = QByteArray(field) + ':';
    const QList<QByteArray> lines = file.readAll().split('\n'); // a /proc file has no size
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const qint64 kb = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? std::optional(kb) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Sets the high-water mark back to the current resident size.
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

double mb(qint64 bytes)
{
    return double(bytes) / 1e6;
}

struct Written
{
    qint64 messageBytes = 0;
    QByteArray attachmentSha1;
};

// Writes the message block by block; the attachment's SHA-1 is taken on the way.
std::optional<Written> writeMessage(const QString &path, qint64 attachmentBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    const QByteArray head =
        "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>\r\n"
        "To: Anna Muster <anna@example.org>\r\n"
        "Subject: =?ISO-8859-1?Q?Die_Unterlagen_f=FCr_M=E4rz?=\r\n"
        "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\n"
        "Message-ID: <memory-bench@example.org>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"=_NextPart_3\"\r\n"
        "\r\n"
        "This is a multi-part message in MIME format\r\n"
        "\r\n"
        "--=_NextPart_3\r\n"
        "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Hallo Anna,\r\n"
        "\r\n"
        "anbei die Unterlagen f=FCr M=E4rz.\r\n"
        "\r\n"
        "Gr=FC=DFe\r\n"
        "J=F6rg\r\n"
        "\r\n"
        "--=_NextPart_3\r\n"
        "Content-Type: application/octet-stream;\r\n"
        "        name=\"daten.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment;\r\n"
        "        filename=\"daten.bin\"\r\n"
        "\r\n";
    Written written;
    written.messageBytes += file.write(head);

    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QRandomGenerator random(20240305);
    QByteArray block;
    QByteArray encoded;
    for (qint64 done = 0; done < attachmentBytes; done += block.size()) {
        block.resize(std::min(kBlock, attachmentBytes - done));
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char(random.generate() & 0xff);
        sha1.addData(block);
        encoded.clear();
        for (qsizetype pos = 0; pos < block.size(); pos += 57) {
            encoded += block.mid(pos, 57).toBase64();
            encoded += "\r\n";
        }
        written.messageBytes += file.write(encoded);
    }
    written.messageBytes += file.write("\r\n--=_NextPart_3--\r\n");
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return std::nullopt;
    written.attachmentSha1 = sha1.result();
    return written;
}

QByteArray fileSha1(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(&file);
    return sha1.result();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 attachmentMb = 20;
    LineForm form = LineForm::Stored;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--attachment-mb") == 0 && i + 1 < argc) {
            attachmentMb = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--plain") == 0) {
            form = LineForm::Plain;
        } else {
            std::fprintf(stderr, "usage: bench_reader_memory [--attachment-mb N] [--plain]\n");
            return 2;
        }
    }
    if (attachmentMb <= 0) {
        std::fprintf(stderr, "bench_reader_memory: --attachment-mb needs a positive number\n");
        return 2;
    }
    const qint64 attachmentBytes = attachmentMb * 1000 * 1000;

    // Everything the reader needs once per process is made before the baseline.
    ensureGMime();
    if (privateTempDir().isEmpty()) {
        std::fprintf(stderr, "bench_reader_memory: no private temporary directory\n");
        return 1;
    }
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("message.eml"));
    const std::optional<Written> written = writeMessage(path, attachmentBytes);
    if (!written) {
        std::fprintf(stderr, "bench_reader_memory: cannot write %s\n", qPrintable(path));
        return 1;
    }

    const bool reset = resetPeak();
    const std::optional<qint64> baselineKb = statusKb("VmRSS");
    const std::optional<qint64> peakBeforeKb = statusKb("VmHWM");
    if (!baselineKb || !peakBeforeKb) {
        std::fprintf(stderr, "bench_reader_memory: /proc/self/status has no VmRSS/VmHWM\n");
        return 1;
    }
    // Without the reset the mark so far counts as the baseline (the message was written in
    // small blocks, so it lies close to the resident size).
    const qint64 baseline = (reset ? *baselineKb : std::max(*baselineKb, *peakBeforeKb)) * 1024;

    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_reader_memory: cannot read %s\n", qPrintable(path));
        return 1;
    }
    QList<QByteArray> lines = ReadLines(file);
    file.close();
    const qint64 linesRss = statusKb("VmRSS").value_or(0) * 1024;
    const qint64 lineCount = lines.size();
    TIdMessage msg;
    const bool read = ReadMessageLines(lines, msg, form);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = statusKb("VmHWM").value_or(0) * 1024;

    // The attachment lies in its own temporary file with exactly the bytes encoded.
    const TIdAttachment *attachment = nullptr;
    for (const auto &part : msg.MessageParts) {
        if (part->AsAttachment())
            attachment = part->AsAttachment();
    }
    bool ok = read && msg.MessageParts.Count() == 3 && attachment;
    if (ok) {
        ok = attachment->FileName == QStringLiteral("daten.bin") && attachment->StoredPathName.startsWith(privateTempDir())
             && QFileInfo(attachment->StoredPathName).size() == attachmentBytes
             && fileSha1(attachment->StoredPathName) == written->attachmentSha1;
    }

    const double ratio = double(peak - baseline) / double(written->messageBytes);
    std::printf("message: %.1f MB in %lld lines (%s form), attachment %.1f MB\n", mb(written->messageBytes),
                static_cast<long long>(lineCount), form == LineForm::Stored ? "stored" : "plain", mb(attachmentBytes));
    std::printf("memory: baseline %.1f MB resident (%s); lines held: +%.1f MB; peak while reading: +%.1f MB above "
                "the baseline = %.2f x the message size (goal < 3: %s)\n",
                mb(baseline), reset ? "peak reset before reading" : "peak could not be reset",
                mb(linesRss - baseline), mb(peak - baseline), ratio, ratio < 3.0 ? "met" : "missed");
    std::printf("time: %.2f s for reading lines and message (%.0f MB/s)\n", seconds, mb(written->messageBytes) / seconds);
    std::printf("attachment: %s\n", ok ? "in its temporary file, every byte right"
                                       : "WRONG: missing, misnamed or with other bytes than encoded");
    if (attachment)
        QFile::remove(attachment->StoredPathName);

    // One table row for bench/RESULTS.md; none for a read that went wrong.
    if (!ok)
        return 1;
    tarvio::bench::printResultsRow(tarvio::bench::onlineCpus(), tarvio::bench::loadAverage(),
                                   "%s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |",
                                   form == LineForm::Stored ? "stored" : "plain", mb(written->messageBytes),
                                   mb(attachmentBytes), mb(linesRss - baseline), mb(peak - baseline), ratio, seconds);
    return 0;
}
