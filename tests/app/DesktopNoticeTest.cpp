// The desktop notice against a notification service of our own on a private session bus
// (a dbus-daemon the test starts): nothing is sent where no service runs; the notice
// carries the texts, the icon and the category; a second notice replaces the first.

#include "mainwindow/DesktopNotice.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace tarvio;

namespace {

// What a desktop's notification service is asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded Notify call, with every argument of the freedesktop method except the action
    // list.
    struct Call
    {
        QString app, icon, summary, body;
        uint replaces = 0;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;

public Q_SLOTS:
    // Exported over D-Bus under the Notifications interface; the parameter list must match the
    // freedesktop Notify method for the call to reach it. A replacement returns the id it
    // replaces, and any other call returns 40 plus the call count, so the first id is 41 and no id
    // is ever 0.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        (void)actions;
        calls.append({app, icon, summary, body, replaces, hints, timeout});
        return replaces ? replaces : 40 + static_cast<uint>(calls.size());
    }
};

// Runs its own session dbus-daemon, so the test neither needs nor touches the user's desktop bus.
// "--print-address=1" writes the bus address to standard output, which is read as its first line.
class PrivateBus
{
public:
    PrivateBus()
    {
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        daemon.start();
        // When the daemon does not start or prints nothing within 5 s, the address stays empty and
        // the test's assertion stops it.
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The named connections are dropped before the daemon is killed, so Qt keeps no connection
        // to a dead bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-client"));
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    // Each name gives its own connection, so the service and the client are separate peers on the
    // bus.
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(address, name); }

    QProcess daemon;
    QString address;
};

} // namespace

TEST(DesktopNotice, IsSentOnlyWhereTheDesktopRunsANotificationServiceAndReplacesTheLastOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection client = bus.connect(QStringLiteral("notice-client"));
    ASSERT_TRUE(client.isConnected());
    DesktopNotice notice(client);

    // No service: nothing is sent, the caller falls back to its tray balloon.
    EXPECT_FALSE(notice.available());
    EXPECT_FALSE(notice.show(QStringLiteral("Nachrichten empfangen"), QStringLiteral("x"), QStringLiteral("mail-message-new")));

    FakeNotifications service;
    QDBusConnection serviceBus = bus.connect(QStringLiteral("notice-service"));
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // The same notice turns available once the name is registered, so the service is looked up at
    // call time, not at construction.
    ASSERT_TRUE(notice.available());

    ASSERT_TRUE(notice.show(QStringLiteral("Nachrichten empfangen"), QStringLiteral("Es sind 3 neue Nachrichten eingetroffen"),
                            QStringLiteral("mail-message-new")));
    // show() returns before the service replies. lastId is set only when the answer arrives, so
    // the test waits for it while events are processed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.lastId() != 0; }, 5000));
    ASSERT_EQ(service.calls.size(), 1);
    const FakeNotifications::Call first = service.calls.first();
    EXPECT_EQ(first.app, QStringLiteral("Tarvio"));
    EXPECT_EQ(first.summary, QStringLiteral("Nachrichten empfangen"));
    EXPECT_EQ(first.body, QStringLiteral("Es sind 3 neue Nachrichten eingetroffen"));
    EXPECT_EQ(first.icon, QStringLiteral("mail-message-new"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.hints.value(QStringLiteral("category")).toString(), QStringLiteral("email.arrived"));
    EXPECT_GT(first.timeout, 0);

    const uint firstId = notice.lastId();
    ASSERT_TRUE(notice.show(QStringLiteral("Nachrichten empfangen"), QStringLiteral("Es ist 1 neue Nachricht eingetroffen"),
                            QStringLiteral("mail-message-new")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.calls.size() == 2; }, 5000));
    // The second notice passes the id it got back first, so the service replaces the earlier
    // notice instead of adding one.
    EXPECT_EQ(service.calls.at(1).replaces, firstId);
}

#include "DesktopNoticeTest.moc"
