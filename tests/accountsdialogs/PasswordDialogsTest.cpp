// The password prompts: "Passwort eingeben" for the accounts file, "Passwort für das Konto"
// for a server password of this run, both as the store asks them.

#include "AccountsDialogsTestSupport.h"

#include "accounts/dialogs/AccountPasswordDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Adds a shortcut to the OK button of a dialog's "buttons" box.
class PasswordDialogs : public AccountsFixture
{
protected:
    static QPushButton *ok(QDialog *dialog)
    {
        return child<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok);
    }
};

} // namespace

TEST_F(PasswordDialogs, AccountsPasswordRefusesAnEmptyFieldAndShowsPlainTextOnRequest)
{
    AccountsPasswordDialog dialog;
    dialog.show();
    auto *field = child<QLineEdit>(&dialog, "password");
    auto *showText = child<QCheckBox>(&dialog, "showText");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Passwort eingeben"));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The password field accepts at most 56 characters.
    EXPECT_EQ(field->maxLength(), 56);
    EXPECT_EQ(showText->text(), QStringLiteral("Klartext anzeigen"));

    // Empty: neither OK nor Enter closes the window.
    EXPECT_FALSE(ok(&dialog)->isEnabled());
    // With the field empty, both Return and a direct accept() are ignored, so the dialog stays
    // open.
    QTest::keyClick(field, Qt::Key_Return);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    QTest::keyClicks(field, QStringLiteral("geheim"));
    EXPECT_TRUE(ok(&dialog)->isEnabled());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The check box switches the field between hidden and plain text, and back again on the second
    // click.
    QTest::mouseClick(showText, Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(showText, Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // Clearing the field takes OK away again.
    field->clear();
    EXPECT_FALSE(ok(&dialog)->isEnabled());
    QTest::keyClicks(field, QStringLiteral("geheim"));
    // With text present, Return accepts the dialog.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.password(), QStringLiteral("geheim"));
}

TEST_F(PasswordDialogs, TheStoreAsksThroughTheInstalledWindows)
{
    // With the windows installed, askAccountsPassword opens an AccountsPasswordDialog instead of
    // using the headless prompts.
    installAccountDialogs(store, nullptr);

    // OK yields the typed text; Cancel yields nullopt even though text was typed.
    struct Case
    {
        QString typed;
        bool cancel;
        std::optional<QString> answer;
    } cases[] = {
        {QStringLiteral("geheim"), false, QStringLiteral("geheim")},
        {QStringLiteral("geheim"), true, std::nullopt},
    };
    for (const Case &c : cases) {
        // Reset for each case, because every case expects exactly one driven window.
        driven = 0;
        whenShown<AccountsPasswordDialog>(
            [&c](AccountsPasswordDialog *dialog) {
                QTest::keyClicks(child<QLineEdit>(dialog, "password"), c.typed);
                child<QDialogButtonBox>(dialog, "buttons")
                    ->button(c.cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)
                    ->click();
            },
            &driven);
        // The call blocks in the modal dialog until the driver set up above closes it.
        EXPECT_EQ(store.askAccountsPassword(), c.answer) << c.cancel;
        EXPECT_EQ(driven, 1);
    }
    EXPECT_TRUE(shown.shown.isEmpty()) << "the windows, not the headless prompts, asked";
}

TEST_F(PasswordDialogs, ASessionPasswordIsAskedPerAccountAndKeptForTheRun)
{
    TKonto web = completeAccount(QStringLiteral("Web"));
    // With no stored server password, EnsurePassword has to ask for one.
    web.Pop3Password.clear();
    saveAccounts({web});
    installAccountDialogs(store, nullptr);

    whenShown<AccountPasswordDialog>(
        [](AccountPasswordDialog *dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Passwort für das Konto"));
            EXPECT_EQ(child<QLabel>(dialog, "prompt")->text(), QStringLiteral("Passwort für Konto: Web"));
            EXPECT_EQ(child<QLineEdit>(dialog, "password")->echoMode(), QLineEdit::Password);
            QTest::keyClicks(child<QLineEdit>(dialog, "password"), QStringLiteral("sitzung"));
            QTest::keyClick(child<QLineEdit>(dialog, "password"), Qt::Key_Return);
        },
        &driven);
    ASSERT_TRUE(store.EnsurePassword(QStringLiteral("Web"), false));
    EXPECT_EQ(driven, 1);
    // The answer is kept as the account's SessionPassword for this run.
    EXPECT_EQ(store.Accounts[0].SessionPassword, QStringLiteral("sitzung"));
    // Known now: no second question.
    EXPECT_TRUE(store.EnsurePassword(QStringLiteral("Web"), false));
    EXPECT_EQ(driven, 1);
    EXPECT_TRUE(accountsOnDisk()[0].Pop3Password.isEmpty()) << "a session password is never stored";

    // Cancel: no password, and the caller stops.
    store.Accounts[0].SessionPassword.clear();
    whenShown<AccountPasswordDialog>([](AccountPasswordDialog *dialog) { dialog->reject(); }, &driven);
    EXPECT_FALSE(store.EnsurePassword(QStringLiteral("Web"), false));
    EXPECT_EQ(driven, 2);
}
