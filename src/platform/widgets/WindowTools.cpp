/*
 * Brings windows to the front and keeps a window's QActions in a register keyed by name. Menus and
 * tool bars are then filled by looking names up in that register.
 */
#include "platform/widgets/WindowTools.h"

#include <QAction>
#include <QByteArrayView>
#include <QWidget>
#include <QtDebug>

namespace tarvio {

void PresentWindow(QWidget &window)
{
    // show alone would leave a minimized window minimized, so it is restored first; raise and
    // activate follow in both cases.
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

NamedActions::NamedActions(QWidget *owner)
    : m_owner(owner)
{
}

QAction *NamedActions::add(const QString &name, const QString &caption, const QIcon &icon,
                           std::function<void()> handler, const QKeySequence &shortcut)
{
    auto *a = new QAction(caption, m_owner);
    a->setObjectName(name);
    if (!icon.isNull())
        a->setIcon(icon);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    if (handler)
        QObject::connect(a, &QAction::triggered, m_owner, [handler = std::move(handler)] { handler(); });
    m_owner->addAction(a);
    // insert overwrites an earlier entry of the same name. The earlier action stays a child of the
    // window and keeps its short cut.
    m_actions.insert(name, a);
    return a;
}

void NamedActions::setEnabled(const char *name, bool enabled) const
{
    if (QAction *a = value(name))
        a->setEnabled(enabled);
}

void NamedActions::addTo(QWidget *target, std::initializer_list<const char *> names) const
{
    for (const char *name : names) {
        if (QByteArrayView(name) == "-") {
            // What QMenu::addSeparator and QToolBar::addSeparator do.
            auto *separator = new QAction(target);
            separator->setSeparator(true);
            target->addAction(separator);
        } else if (QAction *a = value(name)) {
            target->addAction(a);
        } else {
            qWarning("NamedActions: no action named %s", name);
        }
    }
}

} // namespace tarvio
