#pragma once
// A notice on the desktop through its notification service (org.freedesktop.Notifications
// on the session bus), where the desktop runs one. A new notice replaces the one shown
// before, so a row of receives leaves one notice, not a stack.

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tarvio {

class DesktopNotice : public QObject
{
public:
    explicit DesktopNotice(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // The bus has a notification service running.
    bool available() const;
    // Sends the notice (without waiting for the service); false when there is no service.
    // icon: a freedesktop icon name.
    bool show(const QString &summary, const QString &body, const QString &icon);
    // The service's number of the notice shown last (0: none yet).
    uint lastId() const { return m_lastId; }

private:
    QDBusConnection m_bus;
    uint m_lastId = 0;
};

} // namespace tarvio
