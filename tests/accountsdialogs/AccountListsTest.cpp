// "Konten bearbeiten" and "Konten wählen" over accounts on disk: what the lists show, what
// each button changes in the working list, what is saved when, the password protection,
// and the assistant for the first account.

#include "AccountsDialogsTestSupport.h"

#include "accounts/dialogs/AccountAssistant.h"
#include "accounts/dialogs/AccountListItems.h"
#include "accounts/dialogs/AccountPasswordDialogs.h"
#include "accounts/dialogs/AccountsWindow.h"
#include "accounts/dialogs/ChooseAccountsDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Each test starts from three accounts saved in the file order Web, Arbeit, Privat. Privat is the
// standard account and keeps mail on the server. Web has automatic receiving off and an unsecured
// POP3 connection, so each of the marks the windows show differs on at least one row.
class AccountLists : public AccountsFixture
{
protected:
    void SetUp() override
    {
        // Web differs from a complete account in two ways. AutoReceive is off, so its row is
        // expected unchecked. Security is None on port 110, so its incoming column is expected to
        // read "pop.example.org (keine)".
        TKonto web = completeAccount(QStringLiteral("Web"));
        web.AutoReceive = false;
        web.Pop3Security = ConnectionSecurity::None;
        web.Pop3Port = QStringLiteral("110");
        // The second argument makes Privat the standard account, which the windows show in bold;
        // LeaveOnServer is expected back under LeaveOnServerRole.
        TKonto privat = completeAccount(QStringLiteral("Privat"), true);
        privat.LeaveOnServer = true;
        // File order differs from name order.
        saveAccounts({web, completeAccount(QStringLiteral("Arbeit")), privat});
    }

    // Collects the column-0 text of the top-level rows in display order, so comparing with a list
    // checks both the names and their order.
    static QStringList rows(const QTreeWidget *list)
    {
        QStringList names;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            names << list->topLevelItem(row)->text(0);
        return names;
    }

    // Searches the rows by column-0 text. A missing name records a non-fatal failure and yields
    // null, so callers that go on using the result depend on the name being present.
    static QTreeWidgetItem *row(const QTreeWidget *list, const QString &name)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == name)
                return list->topLevelItem(i);
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return nullptr;
    }

    // Keeps list order, so for accountsOnDisk it shows the order of the file rather than the
    // sorted order of the window.
    static QStringList namesOf(const QList<TKonto> &accounts)
    {
        QStringList names;
        for (const TKonto &a : accounts)
            names << a.Konto;
        return names;
    }

    // The button is found by object name; child records a failure if no such button exists.
    static void press(QWidget *window, const char *button) { child<QPushButton>(window, button)->click(); }

    // Closes through the Close button of the "buttons" box, as a user would.
    static void close(QDialog *window)
    {
        child<QDialogButtonBox>(window, "buttons")->button(QDialogButtonBox::Close)->click();
    }

    // Path of the file of server ids kept for the named account; the tests create it with
    // writeFile and check whether it exists.
    QString ids(const QString &name) const { return store.idsFilePath(name); }
};

} // namespace

TEST_F(AccountLists, TheWindowListsTheAccountsByNameWithTheirMarks)
{
    AccountsWindow w(store);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Konten bearbeiten"));
    const QTreeWidget *list = w.list();
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Konto"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Adresse"));
    // Rows come sorted by name although the file holds Web, Arbeit, Privat.
    ASSERT_EQ(rows(list), (QStringList{QStringLiteral("Arbeit"), QStringLiteral("Privat"), QStringLiteral("Web")}));

    // The check state mirrors AutoReceive and bold marks the standard account in both columns.
    // LeaveOnServer is stored as item data rather than shown as text.
    const struct
    {
        QString name;
        bool checked;
        bool bold;
        bool leaveOnServer;
        QString incoming;
    } expected[] = {
        {QStringLiteral("Arbeit"), true, false, false, QStringLiteral("pop.example.org (SSL/TLS)")},
        {QStringLiteral("Privat"), true, true, true, QStringLiteral("pop.example.org (SSL/TLS)")},
        {QStringLiteral("Web"), false, false, false, QStringLiteral("pop.example.org (keine)")},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        const QTreeWidgetItem *item = row(list, e.name);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->checkState(0) == Qt::Checked, e.checked);
        EXPECT_EQ(item->font(0).bold(), e.bold);
        EXPECT_EQ(item->font(1).bold(), e.bold);
        EXPECT_EQ(item->data(0, LeaveOnServerRole).toBool(), e.leaveOnServer);
        EXPECT_FALSE(item->icon(0).isNull());
        EXPECT_EQ(item->text(1), e.name.toLower() + QStringLiteral("@example.org"));
        // The incoming column is the host followed by the security in parentheses; Web's None
        // reads "keine".
        EXPECT_EQ(item->text(2), e.incoming);
        EXPECT_EQ(item->text(3), QStringLiteral("smtp.example.org (STARTTLS)"));
        EXPECT_TRUE(item->toolTip(0).contains(QStringLiteral("Postausgang: smtp.example.org:587, STARTTLS")));
    }
    // The fixture saved without a password, so only "new password" is offered.
    EXPECT_TRUE(child<QPushButton>(&w, "newPassword")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&w, "removePassword")->isEnabled());
    EXPECT_EQ(child<QPushButton>(&w, "newPassword")->toolTip(), QStringLiteral("Neues Passwort"));
    EXPECT_EQ(child<QPushButton>(&w, "removePassword")->toolTip(), QStringLiteral("Passwort entfernen"));
}

TEST_F(AccountLists, DeletingAsksAndClosingSavesTheWorkingList)
{
    AccountsWindow w(store);
    w.show();
    ASSERT_TRUE(w.selectAccount(QStringLiteral("Web")));
    press(&w, "deleteAccount");
    // No answer is queued, so the question is not answered Yes and the account stays.
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Warning);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("Konto löschen?"));
    EXPECT_EQ(rows(w.list()).size(), 3) << "No keeps the account";

    // The queued Yes answers the next question, so this press removes Web.
    shown.answers = {Interaction::Answer::Yes};
    press(&w, "deleteAccount");
    EXPECT_EQ(rows(w.list()), (QStringList{QStringLiteral("Arbeit"), QStringLiteral("Privat")}));
    EXPECT_EQ(accountsOnDisk().size(), 3) << "saved only when the window closes";

    close(&w);
    EXPECT_FALSE(w.isVisible());
    // Closing through the Close button counts as accepting the window.
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(namesOf(accountsOnDisk()), (QStringList{QStringLiteral("Arbeit"), QStringLiteral("Privat")}));
    EXPECT_EQ(namesOf(store.Accounts), namesOf(accountsOnDisk())) << "the store holds what was saved";
}

TEST_F(AccountLists, TheStandardAccountIsExclusiveAndCheckBoxesBecomeAutoReceive)
{
    AccountsWindow w(store);
    w.show();
    ASSERT_TRUE(w.selectAccount(QStringLiteral("Web")));
    // Making Web the standard account takes the mark from Privat, so exactly one row is bold
    // afterwards.
    press(&w, "standardAccount");
    for (const QString &name : rows(w.list()))
        EXPECT_EQ(row(w.list(), name)->font(0).bold(), name == QStringLiteral("Web")) << name.toStdString();
    // Check box changes become AutoReceive on save. Arbeit goes from on to off, Web from off to
    // on, and Privat stays on.
    row(w.list(), QStringLiteral("Arbeit"))->setCheckState(0, Qt::Unchecked);
    row(w.list(), QStringLiteral("Web"))->setCheckState(0, Qt::Checked);

    QTest::keyClick(&w, Qt::Key_Escape); // any way of closing saves
    const QList<TKonto> saved = accountsOnDisk();
    ASSERT_EQ(saved.size(), 3);
    // After saving, only Web is the standard account, and every account except Arbeit receives
    // automatically.
    for (const TKonto &a : saved) {
        EXPECT_EQ(a.IsStandard, a.Konto == QStringLiteral("Web")) << a.Konto.toStdString();
        EXPECT_EQ(a.AutoReceive, a.Konto != QStringLiteral("Arbeit")) << a.Konto.toStdString();
    }
}

TEST_F(AccountLists, LeaveOnServerIsSavedAtOnceAndTheServerIdsCanBeReset)
{
    // Two accounts get id files so the reset can be seen to touch only the selected one.
    ASSERT_TRUE(writeFile(ids(QStringLiteral("Web")), "id1\r\n"));
    ASSERT_TRUE(writeFile(ids(QStringLiteral("Privat")), "id2\r\n"));
    AccountsWindow w(store);
    w.show();
    ASSERT_TRUE(w.selectAccount(QStringLiteral("Web")));

    // Each press toggles the flag and writes the file at once. The first press turns it on and the
    // second press turns it back off.
    press(&w, "leaveOnServer");
    EXPECT_TRUE(find(accountsOnDisk(), QStringLiteral("Web"))->LeaveOnServer) << "saved while the window is open";
    EXPECT_TRUE(row(w.list(), QStringLiteral("Web"))->data(0, LeaveOnServerRole).toBool());
    press(&w, "leaveOnServer");
    EXPECT_FALSE(find(accountsOnDisk(), QStringLiteral("Web"))->LeaveOnServer);

    ASSERT_TRUE(w.selectAccount(QStringLiteral("Web")));
    // The reset deletes only the selected account's id file and asks no question.
    press(&w, "resetServerIds");
    EXPECT_FALSE(QFileInfo::exists(ids(QStringLiteral("Web"))));
    EXPECT_TRUE(QFileInfo::exists(ids(QStringLiteral("Privat"))));
    EXPECT_TRUE(shown.shown.isEmpty());
}

TEST_F(AccountLists, NewAndEditRunTheAssistantOnTheWorkingList)
{
    // Arbeit gets an id file so the rename can be seen to carry it to the new name.
    ASSERT_TRUE(writeFile(ids(QStringLiteral("Arbeit")), "id1\r\n"));
    AccountsWindow w(store);
    w.show();

    // The assistant is modal, so press blocks until it closes. The driver must be set up first;
    // its timer fires inside the modal loop.
    whenShown<AccountAssistant>(
        [](AccountAssistant *assistant) {
            EXPECT_TRUE(assistant->isNewAccount());
            fillInNewAccount(assistant, QStringLiteral("Neu"));
            child<QPushButton>(assistant, "finish")->click();
        },
        &driven);
    press(&w, "newAccount");
    ASSERT_EQ(driven, 1);
    EXPECT_EQ(rows(w.list()).size(), 4);
    // The new account becomes the current row.
    EXPECT_EQ(w.list()->currentItem()->text(0), QStringLiteral("Neu"));

    ASSERT_TRUE(w.selectAccount(QStringLiteral("Arbeit")));
    whenShown<AccountAssistant>(
        [](AccountAssistant *assistant) {
            EXPECT_FALSE(assistant->isNewAccount());
            typeInto(assistant, "accountName", QStringLiteral("Büro"));
            child<QPushButton>(assistant, "finish")->click();
        },
        &driven);
    press(&w, "editAccount");
    ASSERT_EQ(driven, 2);
    // Arbeit is now Büro and sorts first; Neu is listed although nothing has been saved yet.
    EXPECT_EQ(rows(w.list()), (QStringList{QStringLiteral("Büro"), QStringLiteral("Neu"), QStringLiteral("Privat"),
                                           QStringLiteral("Web")}));
    EXPECT_EQ(accountsOnDisk().size(), 3);

    close(&w);
    // The saved order keeps the file order. Büro takes Arbeit's place after Web, and the new
    // account comes last.
    EXPECT_EQ(namesOf(accountsOnDisk()), (QStringList{QStringLiteral("Web"), QStringLiteral("Büro"),
                                                      QStringLiteral("Privat"), QStringLiteral("Neu")}));
    EXPECT_TRUE(QFileInfo::exists(ids(QStringLiteral("Büro")))) << "the server id list went with the new name";
    EXPECT_FALSE(QFileInfo::exists(ids(QStringLiteral("Arbeit"))));
}

TEST_F(AccountLists, ANewPasswordReplacesThePlainFileByTheEncipheredOne)
{
    AccountsWindow w(store);
    // Makes the store ask for passwords through real dialog windows, which the driver below then
    // fills in.
    installAccountDialogs(store, &w);
    w.show();
    // Precondition: the fixture's accounts are stored unenciphered.
    ASSERT_TRUE(QFileInfo::exists(store.plainFilePath()));

    whenShown<AccountsPasswordDialog>(
        [](AccountsPasswordDialog *dialog) {
            typeInto(dialog, "password", QStringLiteral("geheim"));
            child<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok)->click();
        },
        &driven);
    press(&w, "newPassword");
    ASSERT_EQ(driven, 1);
    EXPECT_TRUE(QFileInfo::exists(store.cipheredFilePath()));
    EXPECT_FALSE(QFileInfo::exists(store.plainFilePath()));
    // Once the file is protected, the two password buttons swap their enabled states.
    EXPECT_FALSE(child<QPushButton>(&w, "newPassword")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&w, "removePassword")->isEnabled());
    // Reading with the password proves the file was enciphered with the typed text.
    EXPECT_EQ(accountsOnDisk(QStringLiteral("geheim")).size(), 3);

    close(&w);
    EXPECT_FALSE(QFileInfo::exists(store.plainFilePath())) << "closing saves enciphered too";
    EXPECT_EQ(accountsOnDisk(QStringLiteral("geheim")).size(), 3);
}

TEST_F(AccountLists, RemovingThePasswordNeedsTheRightOne)
{
    // A wrong password reports a failure and closes the window without saving. Cancelling changes
    // nothing and leaves the window open. The right password brings the plain file back.
    const struct
    {
        const char *what;
        std::optional<QString> typed;
        bool failed;    // reported to the caller, window closed
        bool removed;   // plain file back, enciphered one gone
    } cases[] = {
        {"wrong", QStringLiteral("falsch"), true, false},
        {"cancelled", std::nullopt, false, false},
        {"right", QStringLiteral("geheim"), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts protected with the same password; the enciphered bytes are kept to
        // prove later that nothing was written.
        ASSERT_TRUE(store.Protect(QStringLiteral("geheim")));
        const QByteArray ciphered = readFile(store.cipheredFilePath());
        shown.shown.clear();
        int asked = 0;
        // Stands in for the password question. It returns the case's answer, where nullopt means
        // cancel, and counts the calls, so the test can check that each removal asks exactly once.
        store.askAccountsPassword = [&]() {
            ++asked;
            return c.typed;
        };

        AccountsWindow w(store);
        QSignalSpy failures(&w, &AccountsWindow::passwordRemovalFailed);
        w.show();
        press(&w, "removePassword");

        // The warning comes first and the password is asked for after it; more messages may
        // follow, so only the first is checked.
        ASSERT_GE(shown.shown.size(), 1);
        EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Warning);
        EXPECT_EQ(shown.shown[0].text, QStringLiteral("Der Passwortschutz wird entfernt."));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(failures.count(), c.failed ? 1 : 0);
        EXPECT_EQ(w.passwordRemovalHasFailed(), c.failed);
        // Only a failed removal closes the window by itself.
        EXPECT_EQ(w.isVisible(), !c.failed);
        EXPECT_EQ(QFileInfo::exists(store.plainFilePath()), c.removed);
        if (c.removed) {
            EXPECT_FALSE(QFileInfo::exists(store.cipheredFilePath()));
            EXPECT_EQ(accountsOnDisk().size(), 3);
            EXPECT_TRUE(child<QPushButton>(&w, "newPassword")->isEnabled());
        } else {
            // On a wrong or cancelled password, the store keeps its password and all three
            // accounts.
            EXPECT_EQ(readFile(store.cipheredFilePath()), ciphered) << "the enciphered file is untouched";
            EXPECT_EQ(store.AccountsPassword, QStringLiteral("geheim"));
            EXPECT_EQ(store.Accounts.size(), 3);
        }
        // After a failure the window is already closed; otherwise closing saves as usual.
        if (w.isVisible())
            close(&w);
        if (c.failed) {
            EXPECT_EQ(readFile(store.cipheredFilePath()), ciphered) << "a failed removal closes without saving";
            EXPECT_FALSE(QFileInfo::exists(store.plainFilePath()));
        }
        // Start the next case plain again.
        store.askAccountsPassword = [] { return std::optional<QString>(QStringLiteral("geheim")); };
        // After the right case the password is already gone, so Unprotect runs only for the other
        // two cases.
        if (!store.AccountsPassword.isEmpty()) {
            ASSERT_EQ(store.Unprotect(), AccountStore::UnprotectResult::Done);
        }
    }
}

TEST_F(AccountLists, AFailedSaveIsShown)
{
    // With NoSave set, every save fails. Pressing leaveOnServer saves at once and closing saves
    // again, which gives the two error messages checked below.
    profile.NoSave = true;
    AccountsWindow w(store);
    w.show();
    ASSERT_TRUE(w.selectAccount(QStringLiteral("Web")));
    press(&w, "leaveOnServer");
    close(&w);
    ASSERT_EQ(shown.shown.size(), 2);
    for (const auto &s : shown.shown) {
        EXPECT_EQ(s.icon, Interaction::Icon::Error);
        EXPECT_TRUE(s.text.startsWith(QStringLiteral("Die Konten konnten nicht gespeichert werden.")));
    }
    // A failed save on close leaves the result Rejected, and the file keeps LeaveOnServer off for
    // Web.
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_FALSE(find(accountsOnDisk(), QStringLiteral("Web"))->LeaveOnServer);
}

TEST_F(AccountLists, ChoosingAccountsStoresBothFlagsOfEveryRowOnOk)
{
    ChooseAccountsDialog d(store);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Konten wählen"));
    QTreeWidget *list = d.list();
    ASSERT_EQ(rows(list), (QStringList{QStringLiteral("Arbeit"), QStringLiteral("Privat"), QStringLiteral("Web")}));
    // Web is unchecked because AutoReceive is off for it in the fixture.
    EXPECT_EQ(row(list, QStringLiteral("Web"))->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(row(list, QStringLiteral("Privat"))->data(0, LeaveOnServerRole).toBool());

    // Check states in row order, that is Arbeit, Privat, Web.
    auto checked = [&] {
        QList<bool> states;
        for (const QString &name : rows(list))
            states << (row(list, name)->checkState(0) == Qt::Checked);
        return states;
    };
    press(&d, "none");
    EXPECT_EQ(checked(), (QList<bool>{false, false, false}));
    press(&d, "all");
    EXPECT_EQ(checked(), (QList<bool>{true, true, true}));

    // Arbeit loses its check. Web's LeaveOnServer flag goes from off to on, and Privat's goes from
    // on to off. The expected table below follows from these steps.
    row(list, QStringLiteral("Arbeit"))->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(d.selectAccount(QStringLiteral("Web")));
    press(&d, "leaveOnServer");
    ASSERT_TRUE(d.selectAccount(QStringLiteral("Privat")));
    press(&d, "leaveOnServer");
    EXPECT_TRUE(row(list, QStringLiteral("Web"))->data(0, LeaveOnServerRole).toBool());
    EXPECT_FALSE(row(list, QStringLiteral("Privat"))->data(0, LeaveOnServerRole).toBool());
    // Unlike the window for editing accounts, this dialog saves LeaveOnServer only on OK.
    EXPECT_FALSE(find(accountsOnDisk(), QStringLiteral("Web"))->LeaveOnServer) << "nothing saved before OK";

    child<QDialogButtonBox>(&d, "buttons")->button(QDialogButtonBox::Ok)->click();
    const struct
    {
        QString name;
        bool autoReceive;
        bool leaveOnServer;
    } expected[] = {
        {QStringLiteral("Arbeit"), false, false},
        {QStringLiteral("Privat"), true, false},
        {QStringLiteral("Web"), true, true},
    };
    const QList<TKonto> saved = accountsOnDisk();
    for (const auto &e : expected) {
        const TKonto *a = find(saved, e.name);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->AutoReceive, e.autoReceive) << e.name.toStdString();
        EXPECT_EQ(a->LeaveOnServer, e.leaveOnServer) << e.name.toStdString();
    }
    // A successful OK shows no message.
    EXPECT_TRUE(shown.shown.isEmpty());
}

TEST_F(AccountLists, CancelledChoiceSavesNothingButResetWorksAtOnce)
{
    ASSERT_TRUE(writeFile(ids(QStringLiteral("Web")), "id1\r\n"));
    ASSERT_TRUE(writeFile(ids(QStringLiteral("Privat")), "id2\r\n"));
    // The file's bytes are kept to show that cancelling writes nothing at all.
    const QByteArray before = readFile(store.plainFilePath());
    ChooseAccountsDialog d(store);
    d.show();
    press(&d, "none");
    ASSERT_TRUE(d.selectAccount(QStringLiteral("Web")));
    press(&d, "leaveOnServer");
    // The reset takes effect at once, even though the dialog is cancelled afterwards.
    press(&d, "resetServerIds");
    EXPECT_FALSE(QFileInfo::exists(ids(QStringLiteral("Web"))));
    EXPECT_TRUE(QFileInfo::exists(ids(QStringLiteral("Privat"))));

    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Neither "none" nor the LeaveOnServer toggle reached the file.
    EXPECT_EQ(readFile(store.plainFilePath()), before);
}

// Uses its own empty directory, so no accounts file exists before the offer.
TEST(AccountAssistantOffer, TheFirstAccountIsMadeAndSavedWhenTheUserAgrees)
{
    const struct
    {
        const char *what;
        bool finish;
        qsizetype accounts;
    } cases[] = {{"finished", true, 1}, {"cancelled", false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        Profile profile(dir.path());
        AccountStore store(profile);
        HeadlessInteraction shown;
        ScopedInteraction scope(shown);
        // Yes to the offer; Yes to "really cancel?".
        shown.answers = {Interaction::Answer::Yes, Interaction::Answer::Yes};
        // Loading succeeds even though nothing has been saved in the new directory.
        ASSERT_TRUE(store.LoadAccounts());

        int driven = 0;
        whenShown<AccountAssistant>(
            [&c](AccountAssistant *assistant) {
                fillInNewAccount(assistant, QStringLiteral("Web"));
                if (c.finish)
                    child<QPushButton>(assistant, "finish")->click();
                else
                    child<QPushButton>(assistant, "cancel")->click();
            },
            &driven);
        bool made = false;
        // The callback runs the assistant without a parent, and made records whether it produced
        // an account. The offer returns false in both cases.
        EXPECT_FALSE(store.OfferAccountAssistant([&made](AccountStore &s) { made = runNewAccountAssistant(s, nullptr); }));
        EXPECT_EQ(driven, 1);
        EXPECT_EQ(made, c.finish);
        // Finishing saves exactly one account; cancelling leaves no file. A fresh store and the
        // offering store agree on the count.
        EXPECT_EQ(QFileInfo::exists(store.plainFilePath()), c.finish);
        AccountStore fresh(profile);
        ASSERT_TRUE(fresh.LoadAccounts());
        EXPECT_EQ(fresh.Accounts.size(), c.accounts);
        EXPECT_EQ(store.Accounts.size(), c.accounts);
    }
}
