#pragma once
// Runs the built tarvio-cli the way a script would and collects what it printed, or kills
// it at a chosen moment.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace tarvio::test {

struct CliResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline CliResult runCli(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral(TARVIO_BIN_DIR "/tarvio-cli"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return CliResult{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Runs the built tarvio-cli and kills it (SIGKILL) as soon as file has grown by grow bytes
// (0: at once); true when it was killed, false when it ended first.
inline bool runCliKilledWhenGrown(const QStringList &arguments, const QString &file, qint64 grow)
{
    QProcess process;
    process.start(QStringLiteral(TARVIO_BIN_DIR "/tarvio-cli"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    const qint64 before = QFileInfo(file).size();
    QDeadlineTimer deadline(60000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (QFileInfo(file).size() - before >= grow) {
            process.kill();
            break;
        }
        process.waitForFinished(2);
    }
    EXPECT_TRUE(process.waitForFinished(30000));
    return process.exitStatus() == QProcess::CrashExit;
}

} // namespace tarvio::test
