// tarvio-corpus: writes the benchmark corpus for scripted runs.
//   tarvio-corpus --count N --seed S --out DIR        one .eml file per message
//   tarvio-corpus --count N --seed S --mbox FILE      one mbox (mboxrd quoting)
//   tarvio-corpus --self-check [--seed S] [--count N] tests the generator

#include "corpus/CorpusGenerator.h"
#include "corpus/SelfCheck.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

using namespace tarvio::bench;

namespace {

// Prints the message on standard error under the program's name and returns 2, the exit code for
// bad arguments and write failures; a failed self-check returns 1 instead.
int fail(const QString &message)
{
    QTextStream(stderr) << "tarvio-corpus: " << message << Qt::endl;
    return 2;
}

// True only when a single write call wrote every byte.
bool writeAll(QFile &file, const QByteArray &data)
{
    return file.write(data) == data.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvio-corpus"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a deterministic corpus of raw mail (CR LF line ends) for the benchmarks."));
    parser.addHelpOption();
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Number of messages."),
                                         QStringLiteral("N"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed (default 1)."),
                                        QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Write one .eml file per message into DIR."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption mboxOption(QStringLiteral("mbox"), QStringLiteral("Write all messages into one mbox FILE."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption plainOption(QStringLiteral("no-attachments"),
                                         QStringLiteral("No message gets attachments."));
    const QCommandLineOption checkOption(QStringLiteral("self-check"),
                                         QStringLiteral("Check the generator (determinism and shape) and report."));
    parser.addOptions({countOption, seedOption, outOption, mboxOption, plainOption, checkOption});
    parser.process(app);

    CorpusOptions options;
    bool ok = false;
    // The seed option has a default of 1, so it always has a value; one that is not a whole number
    // fails.
    options.seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("--seed needs a whole number"));
    // count is read only when given; the self-check has its own default, while --out and --mbox
    // require it below.
    if (parser.isSet(countOption)) {
        options.count = parser.value(countOption).toInt(&ok);
        if (!ok || options.count < 0)
            return fail(QStringLiteral("--count needs a number of at least 0"));
    }
    options.withAttachments = !parser.isSet(plainOption);

    // Exactly one output mode must be given; giving none, two or three ends with this error.
    const int targets = int(parser.isSet(outOption)) + int(parser.isSet(mboxOption)) + int(parser.isSet(checkOption));
    if (targets != 1)
        return fail(QStringLiteral("give exactly one of --out DIR, --mbox FILE, --self-check"));

    QTextStream out(stdout);
    if (parser.isSet(checkOption)) {
        // Without --count the self-check uses 2000 messages; the exit code is 0 when every check
        // held and 1 otherwise.
        const int count = parser.isSet(countOption) ? options.count : 2000;
        return runSelfCheck(options.seed, count, out) ? 0 : 1;
    }
    if (!parser.isSet(countOption))
        return fail(QStringLiteral("--count N is needed"));

    qint64 bytes = 0;
    if (parser.isSet(outOption)) {
        const QString dir = parser.value(outOption);
        if (!QDir().mkpath(dir))
            return fail(QStringLiteral("cannot create %1").arg(dir));
        int index = 0;
        bool written = true;
        // Files are named by position from 1, zero-padded to six digits, as in 000001.eml. After
        // the first failed write, later messages are skipped, though generation still runs to the
        // end.
        generateCorpus(options, [&](const QByteArray &message) {
            if (!written)
                return;
            QFile file(QDir(dir).filePath(QStringLiteral("%1.eml").arg(++index, 6, 10, QChar(u'0'))));
            written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && writeAll(file, message);
            bytes += message.size();
        });
        if (!written)
            return fail(QStringLiteral("cannot write into %1").arg(dir));
        out << "wrote " << options.count << " messages (" << bytes << " bytes) into " << dir << Qt::endl;
    } else {
        QFile file(parser.value(mboxOption));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        bool written = true;
        generateCorpus(options, [&](const QByteArray &message) {
            const QByteArray entry = mboxEntry(message);
            // Once a write fails, written stays false and the short-circuit skips every later
            // write; bytes counts entry sizes, not message sizes.
            written = written && writeAll(file, entry);
            bytes += entry.size();
        });
        // Flushing reports errors on buffered data that the writes alone may not have shown.
        if (!written || !file.flush())
            return fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        out << "wrote " << options.count << " messages (" << bytes << " bytes) into " << file.fileName() << Qt::endl;
    }
    return 0;
}
