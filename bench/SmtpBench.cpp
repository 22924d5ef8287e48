// bench_smtp: the SMTP client sending corpus messages (seed 1) to Postfix's smtp-sink on
// a loopback port (plain TCP, no login; the sink is started here and throws the mail away).
//
// Measured, in seconds for the whole corpus:
//   Smtp/OursOneSession        one TkaSMTP session over SslLineConnection: Connect, then
//                              TransmitMail for every message (RSET, MAIL, RCPT for each
//                              recipient, DATA, the message in transmitted form as the
//                              MIME writer makes it from the message object), Disconnect
//   Smtp/SmtplibOneSession     Python's smtplib in one session: sendmail with the same
//                              envelope and the same bytes for every message (read into
//                              memory before the clock starts), QUIT; the script
//                              (bench/smtplib-send.py) times itself from connect to QUIT
//   Smtp/OursPerMessage        what the outbox does: for every message a new connection and
//                              client, Connect (greeting, EHLO), TransmitMail, Disconnect
//   Smtp/MsmtpPerMessage       msmtp started once per message (a process each, the message
//                              on its standard input, configured by a file in a temporary
//                              directory: no TLS, no login), each waited for
//
// The messages are the corpus read into message objects (as the outbox reads a stored
// message) outside the timing; the bytes given to smtplib and msmtp are the transmitted
// form our client sends (same X-Mailer), without the dot-stuffing they add themselves.
//
// Goals: one session within 1.5x of smtplib; one connection per message at most a fifth of
// msmtp's time per message.
//
//   bench_smtp [--messages=N] [--seed=S] [Google Benchmark flags]

#include "corpus/CorpusGenerator.h"
#include "support/BenchmarkMain.h"
#include "support/SmtpPeers.h"
#include "support/SummaryReporter.h"
#include "mime/MsgClient.h"
#include "platform/TempDir.h"
#include "transport/net/SslLineConnection.h"
#include "transport/smtp/TkaSMTP.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <vector>

using namespace tarvio;

namespace {

tarvio::bench::CorpusOptions g_corpus = [] {
    tarvio::bench::CorpusOptions options;
    options.count = 1000;
    return options;
}();
const QString kMailAgent = QStringLiteral("Tarvio Bench");
const QString kHelo = QStringLiteral("tarvio-bench");

struct Setup
{
    QString error;
    tarvio::bench::SmtpPeers peers;
    std::vector<TIdMessage> messages;
    std::vector<tarvio::bench::PeerMessage> files; // the same messages for smtplib and msmtp
    QString manifest;
    qint64 bytes = 0; // the DATA bytes of all messages, dot-stuffed, with the final ".\r\n"
    int recipients = 0;
    double writerSeconds = 0; // the MIME writer making the transmitted form of every message once
};

std::unique_ptr<Setup> g_setup; // made and filled by main before the benchmarks run, gone before it returns

Setup &setup()
{
    return *g_setup;
}

// Starts the sink, reads the corpus into message objects and writes the files for smtplib
// and msmtp; false with s.error.
bool prepare(Setup &s)
{
    if (!s.peers.start(kHelo.toUtf8(), &s.error))
        return false;
    if (privateTempDir().isEmpty()) {
        s.error = QStringLiteral("no temporary directory");
        return false;
    }
    QByteArray manifest;
    const bool read = tarvio::bench::readCorpus(
        g_corpus,
        [&](int index, const QByteArray &raw, TIdMessage &msg) {
            // A message of one text is held as the composer makes it: its encoded lines in
            // Body, its type and encoding on the message (the writer wants no parts or at
            // least two texts).
            const TIdMessageParts &parts = msg.MessageParts;
            if (parts.Count() == 1 && !parts[0].IsAttachment()) {
                msg = TIdMessage();
                msg.NoDecode = true;
                QList<QByteArray> lines = SplitLines(raw);
                ReadMessageLines(lines, msg, LineForm::Plain);
                msg.NoDecode = false;
            }
            msg.ExtraHeaders.SetValue("X-Mailer", kMailAgent.toUtf8());
            QString why;
            QElapsedTimer writing;
            writing.start();
            const std::optional<QByteArray> data = SmtpMessageData(msg, &why);
            s.writerSeconds += double(writing.nsecsElapsed()) / 1e9;
            if (!data) {
                s.error = QStringLiteral("message %1 cannot be written: %2").arg(index).arg(why);
                return false;
            }
            tarvio::bench::PeerMessage file;
            if (!s.peers.writeMessage(msg, msg.From.Address.toUtf8(), *data, index + 1, &file, &s.error))
                return false;
            s.bytes += data->size();
            s.recipients += int(file.recipients.size());
            manifest += file.file.toUtf8() + '\t' + file.sender + '\t' + file.recipients.join(' ') + '\n';
            s.messages.push_back(std::move(msg));
            s.files.push_back(std::move(file));
            return true;
        },
        &s.error);
    if (!read)
        return false;
    s.manifest = s.peers.filePath(QStringLiteral("manifest.tsv"));
    QFile file(s.manifest);
    if (!file.open(QIODevice::WriteOnly) || file.write(manifest) != manifest.size()) {
        s.error = QStringLiteral("cannot write %1").arg(s.manifest);
        return false;
    }
    return true;
}

// One session or one per message, through the real line connection.
bool sendOurs(Setup &s, bool sessionPerMessage, QString *error)
{
    std::unique_ptr<SslLineConnection> connection;
    std::unique_ptr<TkaSMTP> smtp;
    const auto open = [&] {
        connection = std::make_unique<SslLineConnection>();
        smtp = std::make_unique<TkaSMTP>(*connection);
        smtp->Host = QStringLiteral("127.0.0.1");
        smtp->Port = s.peers.port();
        smtp->HeloName = kHelo;
        smtp->MailAgent = kMailAgent;
        smtp->ReplyTimeoutMs = 30000;
        return smtp->Connect();
    };
    if (!sessionPerMessage && !open()) {
        *error = smtp->ReplyText();
        return false;
    }
    for (TIdMessage &msg : s.messages) {
        if (sessionPerMessage && !open()) {
            *error = smtp->ReplyText();
            return false;
        }
        // TransmitMail sets the X-Mailer the message already has, nothing else.
        if (!smtp->TransmitMail(msg) || smtp->LastCmdResult() != 250) {
            *error = smtp->ReplyText();
            return false;
        }
        if (sessionPerMessage)
            smtp->Disconnect();
    }
    if (!sessionPerMessage)
        smtp->Disconnect();
    return true;
}

// Ours in one session or with one per message.
void BM_Ours(benchmark::State &state, bool sessionPerMessage)
{
    tarvio::bench::timePasses(state, [&](QString *error) { return sendOurs(setup(), sessionPerMessage, error); });
}

void BM_MsmtpPerMessage(benchmark::State &state)
{
    tarvio::bench::timePasses(state,
                              [](QString *error) { return setup().peers.sendEachWithMsmtp(setup().files, error); });
}

void BM_SmtplibOneSession(benchmark::State &state)
{
    const Setup &s = setup();
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TARVIO_BENCH_DIR "/smtplib-send.py"), QStringLiteral("127.0.0.1"),
                      QString::number(s.peers.port()), s.manifest});
        if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
            state.SkipWithError(("smtplib-send.py failed: " + python.readAllStandardError()).constData());
            return;
        }
        const QByteArray out = python.readAllStandardOutput();
        const qsizetype at = out.indexOf("seconds ");
        const double seconds = at < 0 ? 0 : out.mid(at + 8).trimmed().toDouble();
        if (seconds <= 0) {
            state.SkipWithError(("smtplib-send.py printed no time: " + out).constData());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// One timed pass each: every pass sends the whole corpus.
BENCHMARK_CAPTURE(BM_Ours, OneSession, false)
    ->Name("Smtp/OursOneSession")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SmtplibOneSession)
    ->Name("Smtp/SmtplibOneSession")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Ours, PerMessage, true)
    ->Name("Smtp/OursPerMessage")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MsmtpPerMessage)
    ->Name("Smtp/MsmtpPerMessage")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    tarvio::bench::OwnArguments own;
    own.number("messages", "N", &g_corpus.count).number("seed", "S", &g_corpus.seed);
    if (const int code = tarvio::bench::startBenchmarks(argc, argv, own))
        return code;
    QCoreApplication app(argc, argv);

    g_setup = std::make_unique<Setup>();
    const Setup &s = setup();
    if (!prepare(*g_setup)) {
        std::fprintf(stderr, "bench_smtp: %s\n", qPrintable(s.error));
        g_setup.reset();
        return 1;
    }
    const double n = double(s.messages.size());
    const double megabytes = s.bytes / 1e6;
    std::printf("corpus: %lld messages, seed %llu, %.1f MB of DATA, %d recipients; smtp-sink on port %u\n"
                "the MIME writer alone makes the transmitted form of all of them in %.3f s\n",
                static_cast<long long>(n), static_cast<unsigned long long>(g_corpus.seed), s.bytes / 1e6, s.recipients,
                unsigned(s.peers.port()), s.writerSeconds);
    std::fflush(stdout);

    tarvio::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.seconds("Smtp/OursOneSession");
    const double smtplib = reporter.seconds("Smtp/SmtplibOneSession");
    const double oursEach = reporter.seconds("Smtp/OursPerMessage");
    const double msmtp = reporter.seconds("Smtp/MsmtpPerMessage");
    g_setup.reset(); // stops the sink
    removePrivateTempDir();
    if (ours <= 0 || smtplib <= 0 || oursEach <= 0 || msmtp <= 0) {
        std::printf("summary: not every benchmark ran (filter or failure), no ratio\n");
        benchmark::Shutdown();
        return 0;
    }
    const double sessionRatio = ours / smtplib;
    const double eachRatio = oursEach / msmtp;
    std::printf("summary: %lld messages in one session: ours %.2f s, smtplib %.2f s, ratio %.2f (goal <= 1.5: %s); "
                "one connection per message: ours %.2f ms, msmtp %.2f ms per message, ratio %.2f (goal <= 0.2: %s)\n",
                static_cast<long long>(n), ours, smtplib, sessionRatio, sessionRatio <= 1.5 ? "met" : "missed",
                oursEach * 1000 / n, msmtp * 1000 / n, eachRatio, eachRatio <= 0.2 ? "met" : "missed");
    // One table row for bench/RESULTS.md (bench/run-benchmarks picks it up).
    tarvio::bench::printRunResultsRow("%lld | %.1f | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f |",
                                      static_cast<long long>(n), megabytes, ours, smtplib, sessionRatio,
                                      oursEach * 1000 / n, msmtp * 1000 / n, eachRatio);
    benchmark::Shutdown();
    return 0;
}
