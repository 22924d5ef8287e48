#pragma once
// Child processes of a benchmark: started without a shell by posix_spawn (the least a start
// can cost, as a shell script would start them), their standard streams on files, waited
// for with wait4 (QtCore).

#include <QByteArray>
#include <QString>
#include <QStringList>

struct rusage;

namespace tarvio::bench {

// Where a child's standard streams go.
struct ChildStreams
{
    QString input = QStringLiteral("/dev/null");
    QString output = QStringLiteral("/dev/null"); // truncated first
    QString errors;                               // appended to; empty: into the output
};

// Starts command (the program, found on PATH unless it has a slash, then its arguments)
// and waits for it. True when it ran; *status is what wait4 gave, *usage (if given) its
// resource use. False with *error when it could not be started or waited for.
bool spawnAndWait(const QStringList &command, const ChildStreams &streams, int *status, rusage *usage,
                  QString *error);

// A child process, timed from its start to its end.
struct ChildRun
{
    double seconds = 0;
    double cpu = 0;       // user and system seconds of the child
    long maxRssKb = 0;    // its peak resident memory (wait4's ru_maxrss)
    int exitCode = -1;    // -1: ended by a signal or not started
    QByteArray output;    // standard output and standard error, in one (or why it did not start)
};

// Runs program with args, its output into a file in outputDir (removed afterwards).
ChildRun runChild(const QString &program, const QStringList &args, const QString &outputDir);

} // namespace tarvio::bench
