// The windows of the add-on services, driven offscreen through the service object as the
// program calls it: type, press a button, check the answer.
#include "AddOnTestSupport.h"

#include "addon/FolderPassword.h"
#include "addon/dialogs/AddOnDialogs.h"
#include "addon/dialogs/WidgetAddOnServices.h"
#include "platform/Interaction.h"
#include "records/StringCipher.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Runs drive on the next modal window of type Dialog as soon as it is shown. A window
// that drive leaves open is rejected after a while, so a failing test cannot hang.
template <typename Dialog>
void whenShown(std::function<void(Dialog *)> drive, bool *driven)
{
    // Polls every 5 ms from the event loop. The service call that follows blocks in the window's
    // own modal loop, and that loop still fires this timer, so the timer must be started before
    // that call.
    auto *poll = new QTimer;
    poll->setInterval(5);
    // The timer has no parent. Once a matching window is found it stops itself and is deleted
    // later, so each whenShown drives exactly one window.
    QObject::connect(poll, &QTimer::timeout, [poll, drive, driven] {
        // Any other modal window, or none at all, is passed over until the next tick, so the
        // window may appear some time after the call starts.
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        *driven = true;
        // driven is set before drive runs, so a test can tell "never shown" apart from "shown but
        // the expectations failed".
        drive(dialog);
        // The window itself is the context of the single shot, so the pending reject is dropped if
        // the window is destroyed before three seconds pass.
        if (dialog->isVisible())
            QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
    });
    poll->start();
}

// Looks up a child by object name. A missing child is recorded as a non-fatal failure that carries
// the name, and the pointer is returned as found.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    // Object names such as "buttons", "name" or "password" are what the tests rely on, so they
    // must not be renamed without changing the tests.
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QPushButton *button(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    // Every dialog here is expected to hold its standard buttons in one box named "buttons".
    return child<QDialogButtonBox>(dialog, "buttons")->button(which);
}

void type(QWidget *dialog, const char *field, const QString &text)
{
    // The field is cleared first, so a second call replaces the text instead of appending, as the
    // mismatch and retry steps need.
    auto *edit = child<QLineEdit>(dialog, field);
    edit->clear();
    // Real key events are sent rather than setText, so any reaction the window has to typing runs
    // as it would for a user.
    QTest::keyClicks(edit, text);
}

void press(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    // A real mouse click goes through the button's clicked path, the same route a user takes,
    // instead of calling accept or reject directly.
    QTest::mouseClick(button(dialog, which), Qt::LeftButton);
}

// The members are built in order. shown exists before scopedInteraction refers to it, and
// scopedInteraction is destroyed first, so boxes shown during a test are collected in shown.shown.
class AddOnDialogs : public ::testing::Test
{
protected:
    // Tests that create folder files inside dir stop here if no temporary directory could be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    WidgetAddOnServices services;
    HeadlessInteraction shown;
    ScopedInteraction scopedInteraction{shown};
    QTemporaryDir dir;
    // Each test resets this before a second whenShown, so every ASSERT_TRUE(driven) checks its own
    // window.
    bool driven = false;
};

} // namespace

TEST_F(AddOnDialogs, InfoWindowShowsItsTextsAndHoldsOffClosing)
{
    // The flag can only be read while the window is open, so it is captured inside drive and
    // checked after the blocking call returns.
    bool showingWhileOpen = false;
    whenShown<InfoWindow>(
        [&](InfoWindow *window) {
            // infoWindowShowing reports the state while the window is open. The checks before and
            // after the call show that it is false on both sides.
            showingWhileOpen = infoWindowShowing();
            EXPECT_EQ(child<QLabel>(window, "caption")->text(), QStringLiteral("Tarvio"));
            // The four arguments of ShowInfoWindow must reach the caption, text, note1 and note2
            // labels in that order.
            EXPECT_EQ(child<QLabel>(window, "text")->text(), QStringLiteral("bedienerfreundlicher Mailclient"));
            EXPECT_EQ(child<QLabel>(window, "note1")->text(), QStringLiteral("Build 0.1.0.1"));
            EXPECT_EQ(child<QLabel>(window, "note2")->text(), QStringLiteral("8.0.25"));
            EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Tarvio")));
            press(window, QDialogButtonBox::Ok);
        },
        &driven);
    // Checked before the call, so the true value seen inside drive can only come from this window.
    EXPECT_FALSE(infoWindowShowing());
    const AddOnResult<> result = services.ShowInfoWindow(QStringLiteral("Tarvio"), QStringLiteral("bedienerfreundlicher Mailclient"),
                                                         QStringLiteral("Build 0.1.0.1"), QStringLiteral("8.0.25"));
    ASSERT_TRUE(driven);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(showingWhileOpen);
    EXPECT_FALSE(infoWindowShowing());
}

TEST_F(AddOnDialogs, NodeNameWindowGivesTheCleanedNameOrCancels)
{
    whenShown<NodeNameDialog>(
        [](NodeNameDialog *dialog) {
            // Blanks alone keep Ok disabled, because the name is judged after trimming.
            type(dialog, "name", QStringLiteral("   "));
            EXPECT_FALSE(button(dialog, QDialogButtonBox::Ok)->isEnabled()) << "blanks are no name";
            // Leading and trailing blanks are trimmed away, so "  Projekte 2024 " comes back as
            // "Projekte 2024".
            type(dialog, "name", QStringLiteral("  Projekte 2024 "));
            EXPECT_TRUE(button(dialog, QDialogButtonBox::Ok)->isEnabled());
            press(dialog, QDialogButtonBox::Ok);
        },
        &driven);
    const AddOnResult<QString> named = services.ShowNodeNameWindow();
    ASSERT_TRUE(driven);
    EXPECT_EQ(named.status(), AddOnStatus::Done);
    EXPECT_EQ(named.value(), QStringLiteral("Projekte 2024"));

    driven = false;
    whenShown<NodeNameDialog>(
        [](NodeNameDialog *dialog) {
            type(dialog, "name", QStringLiteral("Projekte"));
            // Cancel drops the typed name, and the result reports cancelled, not an empty name.
            press(dialog, QDialogButtonBox::Cancel);
        },
        &driven);
    EXPECT_TRUE(services.ShowNodeNameWindow().isCancelled());
    ASSERT_TRUE(driven);
}

TEST_F(AddOnDialogs, FolderPasswordWindowChecksTheTypedPasswordAgainstTheFile)
{
    const QString file = dir.filePath(QStringLiteral("Privat.msc"));
    ASSERT_TRUE(createEncryptedFolderFile(file, QStringLiteral("geheim")));

    // One row per outcome. The window is always opened with askEveryTime true, and drive unchecks
    // the box, so the row's final flag shows whether the box was written back.
    struct Case
    {
        QString typed;
        bool cancel;
        AddOnStatus status;
        bool askEveryTimeAfter; // the box is cleared in every case
    } cases[] = {
        {QStringLiteral("geheim"), false, AddOnStatus::Done, false},
        {QStringLiteral("falsch"), false, AddOnStatus::Failed, false},
        {QStringLiteral("geheim"), true, AddOnStatus::Cancelled, true}, // cancel changes nothing
    };
    for (const Case &c : cases) {
        driven = false;
        whenShown<FolderPasswordDialog>(
            [&](FolderPasswordDialog *dialog) {
                EXPECT_TRUE(child<QCheckBox>(dialog, "askEveryTime")->isChecked());
                // The field must hide its characters.
                EXPECT_EQ(child<QLineEdit>(dialog, "password")->echoMode(), QLineEdit::Password);
                child<QCheckBox>(dialog, "askEveryTime")->setChecked(false);
                type(dialog, "password", c.typed);
                press(dialog, c.cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
            },
            &driven);
        bool askEveryTime = true;
        const AddOnResult<QString> result = services.ShowPwOrdnerWindow(file, askEveryTime);
        ASSERT_TRUE(driven);
        EXPECT_EQ(result.status(), c.status) << c.typed.toStdString();
        EXPECT_EQ(askEveryTime, c.askEveryTimeAfter) << c.typed.toStdString();
        if (c.status == AddOnStatus::Done) {
            // Only a Done result carries a value, so the password is read only in that case.
            EXPECT_EQ(result.value(), c.typed);
        }
    }
    // A wrong password gives Failed with no box from the window, so the caller is left to say so.
    EXPECT_TRUE(shown.shown.isEmpty()) << "the caller reports a wrong password";
}

TEST_F(AddOnDialogs, NewFolderPasswordWindowInsistsOnTwoEqualEntriesThenCreatesTheFile)
{
    const QString file = dir.filePath(QStringLiteral("Privat.msc"));
    whenShown<NewFolderPasswordDialog>(
        [](NewFolderPasswordDialog *dialog) {
            auto *problem = child<QLabel>(dialog, "problem");
            // The problem label is hidden until the first failed attempt.
            EXPECT_TRUE(problem->isHidden());
            // 30 is the limit the window enforces while typing.
            EXPECT_EQ(child<QLineEdit>(dialog, "password")->maxLength(), 30);

            type(dialog, "password", QStringLiteral("geheim"));
            type(dialog, "repetition", QStringLiteral("geheimX"));
            press(dialog, QDialogButtonBox::Ok);
            // A mismatch is handled inside the window: it stays open, shows the text and empties
            // the repetition field so it can be typed again.
            EXPECT_TRUE(dialog->isVisible()) << "a mismatch keeps the window open";
            EXPECT_FALSE(problem->isHidden());
            EXPECT_EQ(problem->text(), QStringLiteral("Die beiden Passwörter stimmen nicht überein."));
            EXPECT_TRUE(child<QLineEdit>(dialog, "repetition")->text().isEmpty());

            type(dialog, "repetition", QStringLiteral("geheim"));
            press(dialog, QDialogButtonBox::Ok);
        },
        &driven);
    const AddOnResult<QString> result = services.ShowPwOrdnerNewWindow(file);
    ASSERT_TRUE(driven);
    ASSERT_EQ(result.status(), AddOnStatus::Done);
    EXPECT_EQ(result.value(), QStringLiteral("geheim"));
    QFile created(file);
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    // The new file holds exactly the header computed for the password, and nothing else.
    EXPECT_EQ(created.readAll(), passwordHeader(QStringLiteral("geheim")));

    // The same file again: the window accepts, the file is refused and reported.
    driven = false;
    whenShown<NewFolderPasswordDialog>(
        [](NewFolderPasswordDialog *dialog) {
            type(dialog, "password", QStringLiteral("anders"));
            type(dialog, "repetition", QStringLiteral("anders"));
            // Both entries match, so the window accepts. The refusal comes afterwards, when the
            // file would be created.
            press(dialog, QDialogButtonBox::Ok);
        },
        &driven);
    EXPECT_EQ(services.ShowPwOrdnerNewWindow(file).status(), AddOnStatus::Failed);
    ASSERT_TRUE(driven);
    // Exactly one box, with the error icon, reports the file that could not be created.
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Error);
    // The first file is untouched, so it still opens with the first password and not with
    // "anders".
    EXPECT_EQ(checkFolderPassword(file, QStringLiteral("geheim")), FolderPasswordCheck::Right);
}

TEST_F(AddOnDialogs, NewUserWindowRefusesTakenNamesAndGivesTheNewOne)
{
    whenShown<NewUserDialog>(
        [](NewUserDialog *dialog) {
            auto *problem = child<QLabel>(dialog, "problem");
            // "mails" counts as taken against the existing folder "Mails", so the comparison
            // ignores letter case.
            type(dialog, "name", QStringLiteral("mails"));
            press(dialog, QDialogButtonBox::Ok);
            // A taken name keeps the window open and puts "schon vorhanden" into the problem
            // label.
            EXPECT_TRUE(dialog->isVisible()) << "the main user's data folder is taken";
            EXPECT_TRUE(problem->text().contains(QStringLiteral("schon vorhanden")));

            // A name containing a slash is refused too, and the window stays open.
            type(dialog, "name", QStringLiteral("a/b"));
            press(dialog, QDialogButtonBox::Ok);
            EXPECT_TRUE(dialog->isVisible());

            type(dialog, "name", QStringLiteral("  Anna "));
            press(dialog, QDialogButtonBox::Ok);
        },
        &driven);
    // The first list holds the existing user names and the second their data folders. A new name
    // is checked against both.
    const AddOnResult<QString> result =
        services.ShowBenutzerAddWindow({QStringLiteral("Hauptbenutzer")}, {QStringLiteral("Mails")});
    ASSERT_TRUE(driven);
    ASSERT_EQ(result.status(), AddOnStatus::Done);
    EXPECT_EQ(result.value(), QStringLiteral("Anna"));

    driven = false;
    whenShown<NewUserDialog>([](NewUserDialog *dialog) { press(dialog, QDialogButtonBox::Cancel); }, &driven);
    // Cancel gives a cancelled result, even with an empty folder list.
    EXPECT_TRUE(services.ShowBenutzerAddWindow({QStringLiteral("Hauptbenutzer")}, {}).isCancelled());
    ASSERT_TRUE(driven);
}
