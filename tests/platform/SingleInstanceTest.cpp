/*
 * Tests how a mailto argument is found and how text is handed to an already running instance over
 * a local socket. The server listens with owner-only write access and emits handOverReceived once
 * per hand-over, with line breaks flattened. A live socket is never taken over, while a leftover
 * file nobody answers on is.
 */
#include "platform/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <future>

using namespace tarvio;

namespace {

// Hands text over from another thread while this one runs the server's event loop.
bool handOverWhileServing(const QString &socket, const QString &text)
{
    // handOverToRunningInstance blocks, so it runs on another thread while this one processes
    // events in 5 ms slices; without that the server could never accept.
    auto result = std::async(std::launch::async, [&] { return handOverToRunningInstance(socket, text, 3000); });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}

} // namespace

TEST(SingleInstance, FindsTheMailtoArgument)
{
    EXPECT_EQ(mailtoArgument({"tarvio"}), QString());
    EXPECT_EQ(mailtoArgument({"tarvio", "-u", "Anna"}), QString());
    EXPECT_EQ(mailtoArgument({"tarvio", "-neustart", "MAILTO:anna@example.org"}), QStringLiteral("MAILTO:anna@example.org"));
    // An over-long argument comes back cut to kMaxHandOverLength. isMailtoText ignores the case of
    // the scheme, refuses other schemes, and refuses text longer than the limit.
    EXPECT_EQ(mailtoArgument({"tarvio", "x", QString(5000, u'a') + "mailto:"}).size(), kMaxHandOverLength);
    EXPECT_TRUE(isMailtoText(QStringLiteral("Mailto:x@y")));
    EXPECT_FALSE(isMailtoText(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(isMailtoText(QStringLiteral("mailto:") + QString(kMaxHandOverLength, u'a')));
}

TEST(SingleInstance, HandsOverToTheRunningInstance)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("t.sock"));
    // With nobody listening, the hand-over fails within its 200 ms time-out.
    EXPECT_FALSE(handOverToRunningInstance(socket, QStringLiteral("mailto:x@y"), 200)) << "nobody listens yet";

    SingleInstanceServer server;
    ASSERT_TRUE(server.listen(socket)) << server.errorString().toStdString();
    EXPECT_EQ(QFileInfo(socket).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0)
        << "only the user may connect";
    QSignalSpy spy(&server, &SingleInstanceServer::handOverReceived);

    EXPECT_TRUE(handOverWhileServing(socket, QStringLiteral("mailto:anna@example.org")));
    // An empty text is handed over too and arrives empty.
    EXPECT_TRUE(handOverWhileServing(socket, QString()));
    EXPECT_TRUE(handOverWhileServing(socket, QStringLiteral("mailto:a\nb@example.org")));
    // Emissions may still be queued after the hand-overs report success, so the spy gets one more
    // wait.
    if (spy.count() < 3)
        spy.wait(1000);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("mailto:anna@example.org"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QString());
    // The line break arrives as a space, so one hand-over stays one message.
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("mailto:a b@example.org")) << "one line, no injected second message";

    SingleInstanceServer second;
    EXPECT_FALSE(second.listen(socket)) << "a live instance is never taken over";
}

TEST(SingleInstance, TakesOverAStaleSocket)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("stale.sock"));
    {
        // A crashed instance leaves its socket file behind; nobody answers on it.
        QFile leftOver(socket);
        // A plain file at the socket path stands in for what a crashed instance leaves; listen()
        // must replace it.
        ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    }
    SingleInstanceServer server;
    EXPECT_TRUE(server.listen(socket));
}
