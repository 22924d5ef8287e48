/*
 * Sends desktop notices as asynchronous Notify calls on the bus given at construction, after
 * available() finds the service registered. When a reply arrives, its id is kept in m_lastId and
 * passed as the replaces-id of the next call, so the service swaps the earlier notice for the new
 * one.
 */
#include "mainwindow/DesktopNotice.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tarvio {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kShownMs = 10000;
} // namespace

DesktopNotice::DesktopNotice(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

bool DesktopNotice::available() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QDBusReply<bool> registered = m_bus.interface()->isServiceRegistered(kService);
    return registered.isValid() && registered.value();
}

bool DesktopNotice::show(const QString &summary, const QString &body, const QString &icon)
{
    if (!available())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    // The arguments follow Notify's order: application name, replaced id (0 asks for a new
    // notice), icon, summary, body, no actions, hints, and expiry in ms.
    call << QStringLiteral("Tarvio") << m_lastId << icon << summary << body << QStringList() << hints
         << kShownMs;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isValid())
            m_lastId = reply.value();
        finished->deleteLater();
    });
    return true;
}

} // namespace tarvio
