// Starts the real program twice: the second start hands its address to the first.

#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(TARVIO_BIN_DIR "/tarvio");

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

TEST(TwoProcesses, SecondStartHandsOverMailtoAndEnds)
{
    QTemporaryDir home;
    QProcess first;
    first.setProcessEnvironment(offscreen());
    first.start(kProgram, {QStringLiteral("--home"), home.path()});
    first.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(first.waitForStarted());

    // The first instance is ready once its socket exists.
    const QString socket = tarvio::singleInstanceSocketPath(home.path() + u'/');
    QDeadlineTimer ready(15000);
    while (!QFileInfo::exists(socket) && !ready.hasExpired() && first.state() == QProcess::Running)
        first.waitForReadyRead(20);
    ASSERT_TRUE(QFileInfo::exists(socket)) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(offscreen());
    QElapsedTimer clock;
    clock.start();
    second.start(kProgram, {QStringLiteral("--home"), home.path(), QStringLiteral("-neustart"), QStringLiteral("mailto:anna@example.org")});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // It ends at once (about 0.3 s here); the bound only catches a start that stays up,
    // with room for a loaded test machine.
    EXPECT_LT(clock.elapsed(), 3000) << "the hand-over ends the second start at once";

    QByteArray log;
    QDeadlineTimer received(5000);
    while (!log.contains("mailto:anna@example.org") && !received.hasExpired()) {
        first.waitForReadyRead(50);
        log += first.readAllStandardError();
    }
    EXPECT_TRUE(log.contains("mailto hand-over: mailto:anna@example.org")) << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

} // namespace
