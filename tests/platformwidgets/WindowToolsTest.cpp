// A window's named commands, its menus and tool bars filled by name, bringing a window to
// the front and the hourglass.

#include "platform/widgets/WindowTools.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// The entries of a menu or tool bar: object names, "-" for a separator.
QStringList entriesOf(const QWidget &target)
{
    // Walks the target's actions in the order they were added, so the list mirrors what addTo
    // appended; separators become "-" so the expected lists read exactly like the name lists
    // handed to addTo.
    QStringList entries;
    for (const QAction *a : target.actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return entries;
}

// A function-local static gives collectWarning somewhere to store texts, because a plain message
// handler cannot capture; it outlives each test, so every user clears it before installing the
// handler.
QStringList &warnings()
{
    static QStringList collected;
    return collected;
}

// Only QtWarningMsg is kept, so debug or info output during the call cannot spoil the exact
// comparison of the collected list.
void collectWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings() << text;
}

} // namespace

TEST(NamedActions, AnActionBelongsToItsWindowAndRunsItsHandler)
{
    QMainWindow window;
    // The window is passed as owner; the checks below expect each action to be parented to it and
    // added to its action list.
    NamedActions actions(&window);
    EXPECT_TRUE(actions.isEmpty());
    int saved = 0;
    const QIcon icon = QIcon(QPixmap(16, 16));
    // The handler captures the counter by reference, so each trigger is counted: two triggers must
    // give exactly 2.
    QAction *save = actions.add(QStringLiteral("cSave"), QStringLiteral("Speichern"), icon, [&saved] { ++saved; },
                                QKeySequence::Save);
    // An empty handler and no shortcut argument: the action must still be created, with a null
    // icon and an empty shortcut.
    QAction *plain = actions.add(QStringLiteral("cPlain"), QStringLiteral("Ohne"), QIcon(), {});

    ASSERT_TRUE(save);
    EXPECT_FALSE(actions.isEmpty());
    EXPECT_EQ(save->objectName(), QStringLiteral("cSave"));
    EXPECT_EQ(save->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(save->parent(), &window);
    EXPECT_FALSE(save->icon().isNull());
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_TRUE(plain->icon().isNull());
    EXPECT_TRUE(plain->shortcut().isEmpty());
    // Added to the window, so that the short cuts work without a menu.
    EXPECT_TRUE(window.actions().contains(save));
    EXPECT_TRUE(window.actions().contains(plain));

    // value accepts both a C string and a QString, and an unknown name gives nullptr instead of
    // creating an action.
    EXPECT_EQ(actions.value("cSave"), save);
    EXPECT_EQ(actions.value(QStringLiteral("cPlain")), plain);
    EXPECT_EQ(actions.value("cMissing"), nullptr);

    save->trigger();
    save->trigger();
    EXPECT_EQ(saved, 2);
    // Triggering an action whose handler is empty must not crash.
    plain->trigger(); // no handler: nothing happens

    actions.setEnabled("cSave", false);
    EXPECT_FALSE(save->isEnabled());
    actions.setEnabled("cSave", true);
    EXPECT_TRUE(save->isEnabled());
    // An unknown name must simply be ignored.
    actions.setEnabled("cMissing", false); // passed over
}

TEST(NamedActions, MenusAndToolBarsAreFilledInOrderWithSeparators)
{
    QMainWindow window;
    NamedActions actions(&window);
    for (const char *name : {"cUndo", "cCut", "cCopy", "cClose"})
        actions.add(QString::fromLatin1(name), QString::fromLatin1(name), QIcon(), {});

    QMenu menu;
    actions.addTo(&menu, {"cUndo", "-", "cCut", "cCopy", "-", "cClose"});
    EXPECT_EQ(entriesOf(menu), (QStringList{"cUndo", "-", "cCut", "cCopy", "-", "cClose"}));
    // The menu holds the very QAction registered under the name, not a copy, so enabling or
    // triggering by name also affects the menu entry.
    EXPECT_EQ(menu.actions().at(0), actions.value("cUndo"));

    // A second call appends.
    QToolBar bar;
    actions.addTo(&bar, {"cCut", "-"});
    // Each call appends after the entries already there: two calls give cCut, a separator, then
    // cClose.
    actions.addTo(&bar, {"cClose"});
    EXPECT_EQ(entriesOf(bar), (QStringList{"cCut", "-", "cClose"}));

    // A name without an action leaves no hole, and a warning names it.
    QMenu other;
    warnings().clear();
    // qInstallMessageHandler returns the handler it replaces; it is put back straight after the
    // call so later output goes to the normal log again.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    actions.addTo(&other, {"cCopy", "cPaste", "cClose"});
    qInstallMessageHandler(previous);
    EXPECT_EQ(entriesOf(other), (QStringList{"cCopy", "cClose"}));
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("NamedActions: no action named cPaste")});
}

TEST(PresentWindow, AHiddenOrMinimizedWindowComesBackInFront)
{
    QWidget hidden;
    // The widget has never been shown; presenting it must make it visible and leave it not
    // minimized.
    PresentWindow(hidden);
    EXPECT_TRUE(hidden.isVisible());
    EXPECT_FALSE(hidden.isMinimized());

    QWidget minimized;
    minimized.showMinimized();
    // Guards the precondition: if the platform did not minimize the widget, the second half would
    // check nothing.
    ASSERT_TRUE(minimized.isMinimized());
    PresentWindow(minimized);
    EXPECT_TRUE(minimized.isVisible());
    EXPECT_FALSE(minimized.isMinimized());
}

TEST(WaitCursor, TheHourglassShowsWhileTheStepRuns)
{
    // Starts with no override cursor, so the final check can show the stack is back where it
    // began.
    ASSERT_FALSE(QApplication::overrideCursor());
    {
        WaitCursor wait;
        ASSERT_TRUE(QApplication::overrideCursor());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            // Qt keeps override cursors on a stack; the inner WaitCursor ends here, and the outer
            // one's hourglass must still be in place afterwards.
            WaitCursor inner;
        }
        EXPECT_TRUE(QApplication::overrideCursor());
    }
    EXPECT_FALSE(QApplication::overrideCursor());
}
