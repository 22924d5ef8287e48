#pragma once
// What the program's windows share: the hourglass while a longer step runs, bringing a
// window to the front, and a window's commands known by their names.

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QString>

#include <functional>
#include <initializer_list>

class QAction;
class QWidget;

namespace tarvio {

// The hourglass while a longer step runs.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Shows the window (restored when it is minimized), raises and activates it.
void PresentWindow(QWidget &window);

// The commands of one window: each a QAction owned by the window and added to it (so its
// short cut works anywhere in the window), known by its object name. Menus and tool bars
// are filled from the names.
class NamedActions
{
public:
    explicit NamedActions(QWidget *owner);

    // A new action named name: the icon and the short cut only when they are set; handler,
    // when set, runs at each trigger. A second action of the same name replaces the first
    // one in the register (both stay in the window).
    QAction *add(const QString &name, const QString &caption, const QIcon &icon, std::function<void()> handler,
                 const QKeySequence &shortcut = {});

    // The action of that name; null when there is none.
    QAction *value(const QString &name) const { return m_actions.value(name); }
    QAction *value(const char *name) const { return value(QString::fromLatin1(name)); }
    bool isEmpty() const { return m_actions.isEmpty(); }

    // Enables or disables the action of that name; a name without an action is passed over.
    void setEnabled(const char *name, bool enabled) const;

    // Appends the named actions to a menu or a tool bar in the order given; "-" appends a
    // separator. A name without an action is passed over with a warning.
    void addTo(QWidget *target, std::initializer_list<const char *> names) const;

private:
    QWidget *m_owner;
    QHash<QString, QAction *> m_actions;
};

} // namespace tarvio
