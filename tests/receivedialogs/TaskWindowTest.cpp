// The task window "Postein-, ausgang" shows what a receive run reports and hands the
// cancel button to the run.

#include "receive/dialogs/TfmAufgabe.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tarvio;

// The steps follow the order in which a run reports. The first run ends with an error, and
// runFinished(true) must then leave the window visible on page index 1, which holds the error
// list. A second run checks that this state is reset.
TEST(TaskWindow, ARunWithAnErrorKeepsTheWindowOpenOnItsErrorPage)
{
    TfmAufgabe window;
    // runStarted shows the window only when mayShow returns true; the cancel test returns false to
    // keep it hidden.
    window.mayShow = [] { return true; };
    window.runStarted(false);
    EXPECT_TRUE(window.isVisible());
    // Only the first row has its second field set, and only that row is expected to carry an icon.
    window.rowsListed({TaskRow{QStringLiteral("Privat"), true, {}, false}, TaskRow{QStringLiteral("Arbeit"), false, {}, false}});
    ASSERT_EQ(window.accountList()->topLevelItemCount(), 2);
    EXPECT_FALSE(window.accountList()->topLevelItem(0)->icon(0).isNull()) << "leave-on-server mark";

    window.accountStarted(0);
    window.label(TaskLabel::MailIndex, QStringLiteral("3 von 12"));
    window.label(TaskLabel::MailboxSize, QStringLiteral("1.234.567"));
    window.progress(500, 1000);
    window.timeoutCounter(42);
    EXPECT_EQ(window.labelText(TaskLabel::MailIndex), QStringLiteral("3 von 12"));
    // The countdown goes to the status bar as "Timeout: " plus the seconds, not to a label.
    EXPECT_EQ(window.statusBarText(), QStringLiteral("Timeout: 42"));
    window.rowStatus(0, QStringLiteral("Mail(s) 12"));
    window.rowChecked(0);
    EXPECT_EQ(window.accountList()->topLevelItem(0)->checkState(0), Qt::Checked);

    window.accountStarted(1);
    window.rowStatus(1, QStringLiteral("Keine Verbindung"));
    window.errorAdded(TaskError{QStringLiteral("  16.12.2026 10:00"), QStringLiteral("Arbeit"), QStringLiteral("Keine Verbindung")});
    // With an error recorded and keep set, the window stays open, the hide button becomes the
    // close button, and cancel is hidden because there is nothing left to stop.
    window.runFinished(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pages()->currentIndex(), 1);
    EXPECT_EQ(window.hideButton()->text(), QStringLiteral("&Schließen"));
    EXPECT_FALSE(window.cancelButton()->isVisible());
    ASSERT_EQ(window.errorList()->topLevelItemCount(), 1);
    // Column 2 shows the message, the third field of the TaskError.
    EXPECT_EQ(window.errorList()->topLevelItem(0)->text(2), QStringLiteral("Keine Verbindung"));

    // The next run starts on a clean error page with the cancel button back.
    window.runStarted(false);
    EXPECT_EQ(window.errorList()->topLevelItemCount(), 0);
    EXPECT_EQ(window.hideButton()->text(), QStringLiteral("&Ausblenden"));
    // With keep false, the window hides itself.
    window.runFinished(false);
    EXPECT_FALSE(window.isVisible());
}

TEST(TaskWindow, CancelMarksTheCurrentRowAndAsksTheRunToStop)
{
    TfmAufgabe window;
    int cancelled = 0;
    window.onCancel = [&cancelled] { ++cancelled; };
    // The window starts hidden, yet cancelling must still show it so the wait text can be seen.
    window.mayShow = [] { return false; };
    window.runStarted(false);
    EXPECT_FALSE(window.isVisible()) << "only when the main window is the active one";
    window.rowsListed({TaskRow{QStringLiteral("Privat"), false, {}, false}});
    window.accountStarted(0);
    // click() works on a hidden button as long as it is enabled.
    window.cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(window.isVisible());
    // The wait text goes to column 1 of the row named by accountStarted. Because the button is
    // disabled afterwards, a second click does nothing and onCancel runs exactly once.
    EXPECT_EQ(window.accountList()->topLevelItem(0)->text(1), QStringLiteral("Userabbruch. Bitte warten..."));
    EXPECT_FALSE(window.cancelButton()->isEnabled());
}
