/*
 * Starts benchmark child processes without a shell and collects how they ended. spawnAndWait
 * converts the command to a local 8-bit argv, sets up the standard streams as posix_spawn file
 * actions, starts the program and waits for it with wait4 to get both its status and its resource
 * use. runChild builds on it: it sends output to a file in the given directory, times the run on
 * the wall clock, and reads the file back into ChildRun before removing it.
 */
#include "support/ChildProcess.h"

#include "support/Figures.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tarvio::bench {

bool spawnAndWait(const QStringList &command, const ChildStreams &streams, int *status, rusage *usage,
                  QString *error)
{
    // words owns the bytes that argv points into, so it must live until posix_spawnp has returned.
    std::vector<QByteArray> words;
    words.reserve(size_t(command.size()));
    for (const QString &word : command)
        words.push_back(word.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray input = QFile::encodeName(streams.input);
    const QByteArray output = QFile::encodeName(streams.output);
    const QByteArray errors = QFile::encodeName(streams.errors);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The dup2 action runs after stdout is opened, so standard error lands in the same output
    // file.
    if (errors.isEmpty())
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno.
    if (spawned != 0) {
        *error = QStringLiteral("cannot start %1: %2")
                     .arg(command.first(), QString::fromLocal8Bit(std::strerror(spawned)));
        return false;
    }
    // A wait interrupted by a signal is retried; any other failure returns false with *error set.
    while (::wait4(pid, status, 0, usage) < 0) {
        if (errno != EINTR) {
            *error = QStringLiteral("wait4 failed for %1").arg(command.first());
            return false;
        }
    }
    return true;
}

ChildRun runChild(const QString &program, const QStringList &args, const QString &outputDir)
{
    ChildStreams streams;
    streams.output = outputDir + QStringLiteral("/child-output");
    ChildRun run;
    int status = 0;
    rusage usage{};
    QString error;
    QElapsedTimer timer;
    // The timer starts before the spawn, so seconds includes the cost of starting the process.
    timer.start();
    if (!spawnAndWait(QStringList{program} + args, streams, &status, &usage, &error)) {
        run.output = error.toLocal8Bit();
        return run;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds(usage);
    run.maxRssKb = usage.ru_maxrss;
    // -1 when the child ended by a signal rather than by exiting.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile output(streams.output);
    if (output.open(QIODevice::ReadOnly))
        run.output = output.readAll();
    // The file is removed whether or not it could be read, so the next run does not find it.
    output.remove();
    return run;
}

} // namespace tarvio::bench
