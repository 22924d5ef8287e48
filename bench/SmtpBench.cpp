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
#include "support/SmtpPeers.h"
#include "support/SummaryReporter.h"
#include "mime/MsgClient.h"
#include "platform/TempDir.h"
#include "transport/net/SslLineConnection.h"
#include "transport/smtp/TkaSMTP.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tarvio;

namespace {

int g_messageCount = 1000;
quint64 g_seed = 1;
const QString kMailAgent = QStringLiteral("Tarvio Bench");
const QString kHelo = QStringLiteral("tarvio-bench");

struct Message
{
    TIdMessage msg;
    QByteArray sender;
    QList<QByteArray> recipients;
    QString file; // the transmitted form without dot-stuffing, for smtplib and msmtp
};

struct Setup
{
    bool ok = false;
    QString error;
    tarvio::bench::SmtpSinkProcess sink;
    std::unique_ptr<QTemporaryDir> dir;
    std::vector<Message> messages;
    QString manifest;
    QString msmtpConfig;
    QString msmtp;
    qint64 bytes = 0; // the DATA bytes of all messages, dot-stuffed, with the final ".\r\n"
    int recipients = 0;
    double writerSeconds = 0; // the MIME writer making the transmitted form of every message once
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::unique_ptr<Setup> g_setup; // made by main before the benchmarks run, gone before it returns

Setup &setup()
{
    return *g_setup;
}

// Starts the sink, reads the corpus into message objects and writes the files for smtplib
// and msmtp; s.ok tells whether everything is ready.
void prepare(Setup &s)
{
    {
        if (!s.sink.start(&s.error))
            return;
        s.msmtp = QStandardPaths::findExecutable(QStringLiteral("msmtp"));
        s.dir = std::make_unique<QTemporaryDir>();
        if (!s.dir->isValid() || privateTempDir().isEmpty()) {
            s.error = QStringLiteral("no temporary directory");
            return;
        }
        tarvio::bench::CorpusOptions options;
        options.seed = g_seed;
        options.count = g_messageCount;
        QByteArray manifest;
        int index = 0;
        tarvio::bench::generateCorpus(options, [&](const QByteArray &raw) {
            if (!s.error.isEmpty())
                return;
            Message m;
            QList<QByteArray> lines = SplitLines(raw);
            if (!ReadMessageLines(lines, m.msg, LineForm::Plain)) {
                s.error = QStringLiteral("message %1 cannot be read").arg(index);
                return;
            }
            // A message of one text is held as the composer makes it: its encoded lines
            // in Body, its type and encoding on the message (the writer wants no parts or
            // at least two texts).
            const TIdMessageParts &parts = m.msg.MessageParts;
            if (parts.Count() == 1 && !parts[0].IsAttachment()) {
                m.msg = TIdMessage();
                m.msg.NoDecode = true;
                lines = SplitLines(raw);
                ReadMessageLines(lines, m.msg, LineForm::Plain);
                m.msg.NoDecode = false;
            }
            m.msg.ExtraHeaders.SetValue("X-Mailer", kMailAgent.toUtf8());
            QString why;
            QElapsedTimer writing;
            writing.start();
            const std::optional<QByteArray> data = SmtpMessageData(m.msg, &why);
            s.writerSeconds += double(writing.nsecsElapsed()) / 1e9;
            if (!data) {
                s.error = QStringLiteral("message %1 cannot be written: %2").arg(index).arg(why);
                return;
            }
            m.sender = m.msg.From.Address.toUtf8();
            for (const TIdEmailAddressList *list : {&m.msg.Recipients, &m.msg.CCList, &m.msg.BccList}) {
                for (const TIdEmailAddressItem &item : *list)
                    m.recipients << item.Address.toUtf8();
            }
            m.file = s.dir->filePath(QStringLiteral("%1.eml").arg(index + 1, 6, 10, QLatin1Char('0')));
            if (!writeFile(m.file, tarvio::bench::unstuffedData(*data))) {
                s.error = QStringLiteral("cannot write %1").arg(m.file);
                return;
            }
            s.bytes += data->size();
            s.recipients += int(m.recipients.size());
            manifest += m.file.toUtf8() + '\t' + m.sender + '\t' + m.recipients.join(' ') + '\n';
            s.messages.push_back(std::move(m));
            ++index;
        });
        if (!s.error.isEmpty())
            return;
        s.manifest = s.dir->filePath(QStringLiteral("manifest.tsv"));
        s.msmtpConfig = s.dir->filePath(QStringLiteral("msmtprc"));
        if (!writeFile(s.manifest, manifest)
            || !tarvio::bench::writeMsmtpConfig(s.msmtpConfig, s.sink.port(), kHelo.toUtf8())) {
            s.error = QStringLiteral("cannot write into %1").arg(s.dir->path());
            return;
        }
        s.ok = true;
    }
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
        smtp->Port = s.sink.port();
        smtp->HeloName = kHelo;
        smtp->MailAgent = kMailAgent;
        smtp->ReplyTimeoutMs = 30000;
        return smtp->Connect();
    };
    if (!sessionPerMessage && !open()) {
        *error = smtp->ReplyText();
        return false;
    }
    for (Message &m : s.messages) {
        if (sessionPerMessage && !open()) {
            *error = smtp->ReplyText();
            return false;
        }
        // TransmitMail sets the X-Mailer the message already has, nothing else.
        if (!smtp->TransmitMail(m.msg) || smtp->LastCmdResult() != 250) {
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

void BM_OursOneSession(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!sendOurs(s, false, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_OursPerMessage(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!sendOurs(s, true, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_SmtplibOneSession(benchmark::State &state)
{
    const Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TARVIO_BENCH_DIR "/smtplib-send.py"), QStringLiteral("127.0.0.1"),
                      QString::number(s.sink.port()), s.manifest});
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

void BM_MsmtpPerMessage(benchmark::State &state)
{
    const Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError(s.error.toUtf8().constData());
        return;
    }
    if (s.msmtp.isEmpty()) {
        state.SkipWithError("msmtp not found (Debian package msmtp)");
        return;
    }
    const std::string log = s.dir->filePath(QStringLiteral("msmtp.log")).toStdString();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const Message &m : s.messages) {
            int status = 0;
            if (!tarvio::bench::runMsmtp(s.msmtp, s.msmtpConfig, m.sender, m.recipients, m.file, log, &status)) {
                state.SkipWithError(("msmtp failed: " + tarvio::bench::logTail(log)).constData());
                return;
            }
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(BM_OursOneSession)->Name("Smtp/OursOneSession")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SmtplibOneSession)->Name("Smtp/SmtplibOneSession")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_OursPerMessage)->Name("Smtp/OursPerMessage")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MsmtpPerMessage)->Name("Smtp/MsmtpPerMessage")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Takes --messages=N and --seed=S out of the arguments before Google Benchmark sees them.
bool takeOwnArguments(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strncmp(arg, "--messages=", 11) == 0) {
            g_messageCount = std::atoi(arg + 11);
            if (g_messageCount <= 0)
                return false;
        } else if (std::strncmp(arg, "--seed=", 7) == 0) {
            g_seed = std::strtoull(arg + 7, nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!takeOwnArguments(argc, argv)) {
        std::fprintf(stderr, "bench_smtp: --messages needs a number above 0\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    g_setup = std::make_unique<Setup>();
    const Setup &s = setup();
    prepare(*g_setup);
    if (!s.ok) {
        std::fprintf(stderr, "bench_smtp: %s\n", qPrintable(s.error));
        g_setup.reset();
        return 1;
    }
    const double n = double(s.messages.size());
    const double megabytes = s.bytes / 1e6;
    std::printf("corpus: %lld messages, seed %llu, %.1f MB of DATA, %d recipients; smtp-sink on port %u\n"
                "the MIME writer alone makes the transmitted form of all of them in %.3f s\n",
                static_cast<long long>(n), static_cast<unsigned long long>(g_seed), s.bytes / 1e6, s.recipients,
                unsigned(s.sink.port()), s.writerSeconds);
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
    const benchmark::CPUInfo &cpu = benchmark::CPUInfo::Get();
    std::printf("results-row: | %s | %d | %.1f | %lld | %.1f | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f |\n",
                QDate::currentDate().toString(Qt::ISODate).toUtf8().constData(), cpu.num_cpus,
                cpu.load_avg.empty() ? 0.0 : cpu.load_avg.front(), static_cast<long long>(n), megabytes, ours,
                smtplib, sessionRatio, oursEach * 1000 / n, msmtp * 1000 / n, eachRatio);
    benchmark::Shutdown();
    return 0;
}
