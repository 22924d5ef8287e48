#pragma once
// Runs the built tarvio-cli the way a script would and collects what it printed.

#include <QByteArray>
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

} // namespace tarvio::test
