// The account assistant driven through its fields and buttons: defaults, which buttons the
// input allows, the checks on finish (each problem shown on its page with the cursor in the
// field), the address warning, the port proposals, the outgoing login and what is stored.

#include "AccountsDialogsTestSupport.h"

#include "accounts/dialogs/AccountAssistant.h"
#include "accounts/dialogs/AccountInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Tests an AccountAssistant dialog by driving its named child widgets and reading back the account
// list it was built over. The second constructor argument is -1 for a new account or the position
// of the account being edited, and finishing writes into that same list. Messages and questions go
// to the fixture's shown recorder; its queued answers decide the address and cancel questions, and
// tests clear shown.shown wherever they count messages. Pages are chosen with showPage and read
// back with currentPage. Most tests loop over a table of cases against fresh assistants and name
// the current case with SCOPED_TRACE or a streamed message.
const QString kNameTaken = QStringLiteral("Kontennamen schon vorhanden.\r\nWählen Sie einen anderen Namen.");
// Compared in full in the cancel test, so the \r\n breaks must match the dialog's text exactly.
const QString kCancelQuestion = QStringLiteral(
    "Das neue Internetkonto wurde noch nicht erstellt.\r\n\r\nSind Sie sicher, das Sie den Assistenten beenden möchten?");

// Thin wrappers that pass the assistant's address to the generic helpers, so each test names a
// field only by its object name.
class Assistant : public AccountsFixture
{
protected:
    // Each lookup finds the child by object name and casts it to the type the field has in the
    // assistant; the port fields are line edits and the hosts are combos.
    static QLineEdit *edit(AccountAssistant &w, const char *name) { return child<QLineEdit>(&w, name); }
    static QComboBox *combo(AccountAssistant &w, const char *name) { return child<QComboBox>(&w, name); }
    static QCheckBox *box(AccountAssistant &w, const char *name) { return child<QCheckBox>(&w, name); }
    static QPushButton *button(AccountAssistant &w, const char *name) { return child<QPushButton>(&w, name); }

    // The typed text passes through the field's validator, so refused characters are dropped;
    // typing an empty QString clears the field, which the gate and problem tests rely on.
    static void type(AccountAssistant &w, const char *field, const QString &text) { typeInto(&w, field, text); }
    // Enters everything finish needs; the storing test shows which address, sender name and hosts
    // end up stored.
    static void fillIn(AccountAssistant &w, const QString &name) { fillInNewAccount(&w, name); }

    // Presses the finish button (nothing happens while it is disabled).
    static void finish(AccountAssistant &w) { button(w, "finish")->click(); }

    // True when the window's focus is in widget (an editable combo keeps it in its line).
    static bool hasFocusIn(AccountAssistant &w, const char *name)
    {
        // The reverse ancestor check also counts a focused container that holds the named widget;
        // a name with no match gives false.
        QWidget *target = w.findChild<QWidget *>(QString::fromLatin1(name));
        QWidget *focus = w.focusWidget();
        return target && focus && (focus == target || target->isAncestorOf(focus) || focus->isAncestorOf(target));
    }
};

} // namespace

// The standard box is preset only when no other account is the standard: no accounts gives
// checked, one standard account gives unchecked, one non-standard account gives checked again.
TEST_F(Assistant, ANewAccountStartsFromTheTemplate)
{
    struct Case
    {
        QList<TKonto> others;
        bool standard;
    } cases[] = {
        {{}, true},
        {{completeAccount(QStringLiteral("Web"), true)}, false},
        {{completeAccount(QStringLiteral("Web"), false)}, true},
    };
    for (Case &c : cases) {
        // Index -1 makes this a new account, so the finish button reads "Fertigstellen" rather
        // than the "Übernehmen" used when editing.
        AccountAssistant w(c.others, -1);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Assistent neues Mailkonto anlegen"));
        EXPECT_EQ(button(w, "finish")->text(), QStringLiteral("Fertigstellen"));
        EXPECT_EQ(button(w, "back")->text(), QStringLiteral("< &Zurück"));
        EXPECT_EQ(button(w, "next")->text(), QStringLiteral("&Weiter >"));
        EXPECT_EQ(w.currentPage(), AccountAssistant::KontoPage);
        EXPECT_EQ(edit(w, "accountName")->text(), QStringLiteral("Konto"));
        EXPECT_TRUE(combo(w, "pop3Host")->currentText().isEmpty());
        EXPECT_TRUE(combo(w, "smtpHost")->currentText().isEmpty());
        // The host combos start with empty text but already hold more than two provider entries to
        // pick from.
        EXPECT_GT(combo(w, "pop3Host")->count(), 2) << "provider host names are offered";
        EXPECT_EQ(combo(w, "pop3Security")->currentText(), QStringLiteral("SSL/TLS"));
        EXPECT_EQ(edit(w, "pop3Port")->text(), QStringLiteral("995"));
        EXPECT_EQ(combo(w, "smtpSecurity")->currentText(), QStringLiteral("STARTTLS"));
        EXPECT_EQ(edit(w, "smtpPort")->text(), QStringLiteral("587"));
        EXPECT_EQ(box(w, "autoReceive")->text(), QStringLiteral("Automatisch Konto  abfragen"));
        EXPECT_TRUE(box(w, "autoReceive")->isChecked());
        EXPECT_EQ(box(w, "standard")->isChecked(), c.standard);
        EXPECT_FALSE(box(w, "leaveOnServer")->isChecked());
        EXPECT_FALSE(box(w, "smtpAuth")->isChecked());
        EXPECT_FALSE(button(w, "smtpSettings")->isEnabled());
        EXPECT_EQ(child<QGroupBox>(&w, "incoming")->title(), QStringLiteral("PostEingang (POP3)"));
        EXPECT_EQ(edit(w, "password")->echoMode(), QLineEdit::Password);
    }
}

TEST_F(Assistant, NextAndFinishFollowTheFilledFields)
{
    QList<TKonto> accounts;
    AccountAssistant w(accounts, -1);
    w.show();
    QPushButton *next = button(w, "next");
    QPushButton *back = button(w, "back");

    // "Weiter" on the pages that need a field: enabled exactly while it is filled.
    const struct
    {
        AccountAssistant::Page page;
        const char *field;
    } gates[] = {
        {AccountAssistant::KontoPage, "accountName"},
        {AccountAssistant::AddressPage, "address"},
        {AccountAssistant::NamePage, "login"},
    };
    // For each gated page the field is cleared, and Weiter must be disabled, then given "x", and
    // it must be enabled; the "x" left in each field is what lets the page walk below advance.
    for (const auto &gate : gates) {
        w.showPage(gate.page);
        type(w, gate.field, QString());
        EXPECT_FALSE(next->isEnabled()) << gate.field;
        type(w, gate.field, QStringLiteral("x"));
        EXPECT_TRUE(next->isEnabled()) << gate.field;
    }
    // These pages have no required field, so Weiter stays enabled on them whatever is entered.
    for (auto page : {AccountAssistant::ServerPage, AccountAssistant::SignaturePage}) {
        w.showPage(page);
        EXPECT_TRUE(next->isEnabled()) << page;
    }
    // The last page has nothing after it and the first nothing before it, so Weiter and Zurück are
    // disabled there.
    w.showPage(AccountAssistant::FinishPage);
    EXPECT_FALSE(next->isEnabled());
    w.showPage(AccountAssistant::KontoPage);
    EXPECT_FALSE(back->isEnabled());

    // The buttons move through the pages in order, and back.
    for (int page = AccountAssistant::AddressPage; page <= AccountAssistant::SignaturePage; ++page) {
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(w.currentPage(), page);
    }
    // One step back from SignaturePage lands on NamePage, so NamePage sits directly before it.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(w.currentPage(), AccountAssistant::NamePage);

    // Finish for a new account: only with name, address, both hosts, both ports and login.
    fillIn(w, QStringLiteral("Web"));
    EXPECT_TRUE(button(w, "finish")->isEnabled());
    // Each required field is emptied alone and then restored, so a disabled finish button can only
    // come from that one field.
    const char *required[] = {"accountName", "address", "pop3Host", "pop3Port", "smtpHost", "smtpPort", "login"};
    for (const char *field : required) {
        // Hosts are editable combos and are cleared through their edit text; the ports are line
        // edits and go through type().
        if (auto *host = w.findChild<QComboBox *>(QString::fromLatin1(field))) {
            const QString before = host->currentText();
            host->setEditText(QString());
            EXPECT_FALSE(button(w, "finish")->isEnabled()) << field;
            host->setEditText(before);
        } else {
            const QString before = edit(w, field)->text();
            type(w, field, QString());
            EXPECT_FALSE(button(w, "finish")->isEnabled()) << field;
            type(w, field, before);
        }
        EXPECT_TRUE(button(w, "finish")->isEnabled()) << field;
    }
}

TEST_F(Assistant, TheNameAndPortFieldsRefuseWhatTheyCannotHold)
{
    QList<TKonto> accounts;
    AccountAssistant w(accounts, -1);
    w.show();

    QLineEdit *name = edit(w, "accountName");
    // The validator's refused signal counts each dropped keystroke; the spy is bound to this
    // field's own validator.
    QSignalSpy nameRefused(qobject_cast<const RefusingValidator *>(name->validator()), &RefusingValidator::refused);
    // Of the 12 characters typed, only W, e and b pass, so 9 are refused and the text becomes
    // "Web".
    type(w, "accountName", QStringLiteral("W:e/b*\"<>?\\|"));
    EXPECT_EQ(name->text(), QStringLiteral("Web"));
    EXPECT_EQ(nameRefused.count(), 9) << "every forbidden character beeps";
    // 22 characters are typed and the field keeps the first 20.
    type(w, "accountName", QStringLiteral("12345678901234567890XY"));
    EXPECT_EQ(name->text(), QStringLiteral("12345678901234567890"));

    QLineEdit *port = edit(w, "smtpPort");
    QSignalSpy portRefused(qobject_cast<const RefusingValidator *>(port->validator()), &RefusingValidator::refused);
    // The 7 keystrokes keep the digits 2, 5, 2 and 5 and refuse a, - and the space, giving "2525"
    // and 3 refusals.
    type(w, "smtpPort", QStringLiteral("2a5-2 5"));
    EXPECT_EQ(port->text(), QStringLiteral("2525"));
    EXPECT_EQ(portRefused.count(), 3);
    // Deleting still works, so the validator only filters what is added.
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), QStringLiteral("252"));
}

TEST_F(Assistant, ChoosingTheSecurityProposesTheUsualPortUnlessTheUserChoseOne)
{
    QList<TKonto> accounts;
    AccountAssistant w(accounts, -1);
    // The steps run in order on one assistant, so each starts from the state the previous step
    // left.
    const struct
    {
        const char *security;
        const char *port;
        QString typedPort; // typed before the choice; null: leave the field
        QString choice;
        QString expectedPort;
    } steps[] = {
        {"pop3Security", "pop3Port", {}, QStringLiteral("keine"), QStringLiteral("110")},
        {"pop3Security", "pop3Port", {}, QStringLiteral("STARTTLS"), QStringLiteral("110")},
        {"pop3Security", "pop3Port", {}, QStringLiteral("SSL/TLS"), QStringLiteral("995")},
        {"pop3Security", "pop3Port", QStringLiteral(""), QStringLiteral("keine"), QStringLiteral("110")},
        {"pop3Security", "pop3Port", QStringLiteral("1995"), QStringLiteral("SSL/TLS"), QStringLiteral("1995")},
        {"smtpSecurity", "smtpPort", {}, QStringLiteral("SSL/TLS"), QStringLiteral("465")},
        {"smtpSecurity", "smtpPort", {}, QStringLiteral("keine"), QStringLiteral("25")},
        {"smtpSecurity", "smtpPort", {}, QStringLiteral("STARTTLS"), QStringLiteral("587")},
        {"smtpSecurity", "smtpPort", QStringLiteral("2525"), QStringLiteral("SSL/TLS"), QStringLiteral("2525")},
    };
    for (const auto &step : steps) {
        // isNull tells "leave the field" ({}) apart from an empty string, which is typed and
        // clears the field.
        if (!step.typedPort.isNull())
            type(w, step.port, step.typedPort);
        QComboBox *security = combo(w, step.security);
        security->setCurrentIndex(security->findText(step.choice));
        EXPECT_EQ(edit(w, step.port)->text(), step.expectedPort) << step.security << " " << step.choice.toStdString();
    }

    // What was chosen is stored with the account.
    fillIn(w, QStringLiteral("Web"));
    finish(w);
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].Pop3Security, ConnectionSecurity::Tls);
    EXPECT_EQ(accounts[0].Pop3Port, QStringLiteral("1995"));
    EXPECT_EQ(accounts[0].SmtpSecurity, ConnectionSecurity::Tls);
    EXPECT_EQ(accounts[0].SmtpPort, QStringLiteral("2525"));
}

TEST_F(Assistant, FinishShowsTheFirstProblemOnItsPageWithTheCursorInTheField)
{
    // Editing index 1 ("Privat") while "web" exists lets the name check find a clash that differs
    // only in case.
    const QList<TKonto> before = {completeAccount(QStringLiteral("web")), completeAccount(QStringLiteral("Privat"))};
    const struct
    {
        const char *field;
        QString value;
        QString message;
        AccountAssistant::Page page;
    } cases[] = {
        {"accountName", QString(), QStringLiteral("Kontenname fehlt."), AccountAssistant::KontoPage},
        {"accountName", QStringLiteral("WEB"), kNameTaken, AccountAssistant::KontoPage},
        {"address", QString(), QStringLiteral("Die eMail-Adresse fehlt. Kein Eintrag."), AccountAssistant::AddressPage},
        {"pop3Host", QString(), QStringLiteral("Posteingangserver fehlt."), AccountAssistant::ServerPage},
        {"pop3Port", QString(), QStringLiteral("Posteingangserver Anschluss (Standard:110) fehlt."),
         AccountAssistant::ServerPage},
        {"smtpHost", QString(), QStringLiteral("Postausgangserver fehlt."), AccountAssistant::ServerPage},
        {"smtpPort", QString(), QStringLiteral("Postausgangserver Anschluß (Standard:25) fehlt."),
         AccountAssistant::ServerPage},
        {"login", QString(), QStringLiteral("Kontenname fehlt."), AccountAssistant::NamePage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        QList<TKonto> accounts = before;
        // Cleared on each pass so the size check sees only this case's messages.
        shown.shown.clear();
        // Editing "Privat": "Übernehmen" is always enabled, so every check is reached.
        AccountAssistant w(accounts, 1);
        w.show();
        EXPECT_EQ(button(w, "finish")->text(), QStringLiteral("Übernehmen"));
        if (auto *host = w.findChild<QComboBox *>(QString::fromLatin1(c.field)))
            host->setEditText(c.value);
        else
            type(w, c.field, c.value);
        // The assistant starts on the last page, so the page check proves finish moved it to the
        // problem's page.
        w.showPage(AccountAssistant::FinishPage);
        finish(w);

        // Exactly one message: checking stops at the first problem, and every other field still
        // holds a valid value.
        ASSERT_EQ(shown.shown.size(), 1);
        EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Error);
        EXPECT_EQ(shown.shown[0].text, c.message);
        EXPECT_EQ(w.currentPage(), c.page);
        EXPECT_TRUE(hasFocusIn(w, c.field));
        EXPECT_TRUE(w.isVisible());
        // A failed check writes nothing back, not even the fields that were valid.
        EXPECT_EQ(accounts[1].Konto, QStringLiteral("Privat")) << "nothing stored";
        EXPECT_EQ(accounts[1].Address, before[1].Address);
    }
}

TEST_F(Assistant, TwoAccountsNamedWebAndWebCannotBothBeCreated)
{
    QList<TKonto> accounts = {completeAccount(QStringLiteral("web"))};
    AccountAssistant w(accounts, -1);
    w.show();
    fillIn(w, QStringLiteral("Web"));
    finish(w);
    // The new account "Web" clashes with the existing "web", so it is refused and the list keeps
    // one entry.
    ASSERT_EQ(shownTexts(), QStringList{kNameTaken});
    EXPECT_EQ(w.currentPage(), AccountAssistant::KontoPage);
    EXPECT_EQ(accounts.size(), 1);

    // After renaming, finish accepts, appends at the end of the list, and storedIndex reports that
    // position.
    type(w, "accountName", QStringLiteral("Web 2"));
    finish(w);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[1].Konto, QStringLiteral("Web 2"));
    EXPECT_EQ(w.storedIndex(), 1);

    // Editing: the own name (also in another case) is fine, another account's name is not.
    for (const auto &[name, refused] :
         {std::pair{QStringLiteral("WEB 2"), false}, std::pair{QStringLiteral("WEB"), true}}) {
        shown.shown.clear();
        AccountAssistant editor(accounts, 1);
        type(editor, "accountName", name);
        finish(editor);
        EXPECT_EQ(shownTexts(), refused ? QStringList{kNameTaken} : QStringList{}) << name.toStdString();
    }
    // The accepted first pass renamed it; the refused second pass left it.
    EXPECT_EQ(accounts[1].Konto, QStringLiteral("WEB 2"));
}

TEST_F(Assistant, AnAddressThatLooksWrongIsCorrectedOrKept)
{
    const QString warningStart = QStringLiteral("Mailadressformat ist vermutlich falsch.\r\nGültige Adressen sind zum Beispiel: ");
    // Answers are used in order, one per question: Yes returns to the field for correction and
    // stores nothing, No keeps the entry. The address is questioned before the reply address, and
    // both sit on AddressPage.
    const struct
    {
        QString address;
        QString replyTo;
        QList<Interaction::Answer> answers;
        bool stored;
        const char *focus; // the field shown for correction
        qsizetype questions;
    } cases[] = {
        {QStringLiteral("anna(at)example"), QString(), {Interaction::Answer::Yes}, false, "address", 1},
        {QStringLiteral("anna(at)example"), QString(), {Interaction::Answer::No}, true, nullptr, 1},
        {QStringLiteral("anna@example.org"), QStringLiteral("antwort"), {Interaction::Answer::Yes}, false, "replyTo", 1},
        {QStringLiteral("anna"), QStringLiteral("antwort"), {Interaction::Answer::No, Interaction::Answer::No}, true,
         nullptr, 2},
        {QStringLiteral("anna"), QStringLiteral("antwort"), {Interaction::Answer::No, Interaction::Answer::Yes}, false,
         "replyTo", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " / " + c.replyTo.toStdString());
        QList<TKonto> accounts;
        shown.shown.clear();
        shown.answers = c.answers;
        AccountAssistant w(accounts, -1);
        w.show();
        fillIn(w, QStringLiteral("Web"));
        type(w, "address", c.address);
        type(w, "replyTo", c.replyTo);
        w.showPage(AccountAssistant::FinishPage);
        finish(w);

        ASSERT_EQ(shown.shown.size(), c.questions);
        for (const auto &question : shown.shown) {
            EXPECT_EQ(question.icon, Interaction::Icon::Warning);
            // Only the start and end of the warning are compared; the example addresses in between
            // are not checked.
            EXPECT_TRUE(question.text.startsWith(warningStart));
            EXPECT_TRUE(question.text.endsWith(QStringLiteral("Wollen Sie den Eintrag korrigieren?")));
        }
        ASSERT_EQ(accounts.size(), c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(accounts[0].Address, c.address);
            EXPECT_EQ(accounts[0].ReplyTo, c.replyTo);
        } else {
            // A Yes answer leaves the assistant on the address page, with the cursor in the field
            // that was questioned.
            EXPECT_EQ(w.currentPage(), AccountAssistant::AddressPage);
            EXPECT_TRUE(hasFocusIn(w, c.focus));
        }
    }
}

TEST_F(Assistant, AKeptAddressIsNotQuestionedAgainAfterAnotherProblem)
{
    QList<TKonto> accounts = {completeAccount(QStringLiteral("Web"))};
    AccountAssistant w(accounts, 0);
    w.show();
    type(w, "address", QStringLiteral("anna"));
    // Two problems at once: the warning for the address comes before the error for the missing
    // port.
    type(w, "pop3Port", QString());
    // No keeps "anna", then the port error moves the focus to the pop3 port.
    shown.answers = {Interaction::Answer::No};
    finish(w);
    ASSERT_EQ(shownTexts().size(), 2);
    EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Warning);
    EXPECT_EQ(shownTexts()[1], QStringLiteral("Posteingangserver Anschluss (Standard:110) fehlt."));
    EXPECT_TRUE(hasFocusIn(w, "pop3Port"));

    type(w, "pop3Port", QStringLiteral("995"));
    // The kept address is remembered, so this finish asks nothing more and stores "anna".
    finish(w);
    EXPECT_EQ(shownTexts().size(), 2) << "no second warning for the same address";
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(accounts[0].Address, QStringLiteral("anna"));

    // A different wrong address is questioned again.
    AccountAssistant again(accounts, 0);
    type(again, "address", QStringLiteral("anna2"));
    finish(again);
    EXPECT_EQ(shownTexts().size(), 3);
    EXPECT_EQ(accounts[0].Address, QStringLiteral("anna2"));
}

TEST_F(Assistant, TheOutgoingServerLogsInLikeTheIncomingOneOrWithItsOwnLogin)
{
    for (bool ownLogin : {false, true}) {
        SCOPED_TRACE(ownLogin);
        QList<TKonto> accounts;
        AccountAssistant w(accounts, -1);
        w.show();
        fillIn(w, QStringLiteral("Web"));
        // Turning on authentication enables the button for the outgoing login dialog.
        box(w, "smtpAuth")->click();
        ASSERT_TRUE(button(w, "smtpSettings")->isEnabled());

        // whenShown hands the SmtpLoginDialog to the lambda when it appears and counts the run in
        // driven. The click on the button below returns only after the lambda has pressed OK, so
        // driven must be 1.
        driven = 0;
        whenShown<SmtpLoginDialog>(
            [ownLogin](SmtpLoginDialog *dialog) {
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Postausgangsserver"));
                auto *user = child<QLineEdit>(dialog, "smtpUser");
                auto *password = child<QLineEdit>(dialog, "smtpPassword");
                QPushButton *ok = child<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok);
                EXPECT_TRUE(child<QRadioButton>(dialog, "sameAsIncoming")->isChecked());
                EXPECT_EQ(child<QRadioButton>(dialog, "sameAsIncoming")->text(), QStringLiteral("wie Posteingangsserver"));
                // With the incoming login chosen, the user and password fields are both read-only
                // and disabled.
                EXPECT_TRUE(user->isReadOnly() && !user->isEnabled());
                EXPECT_TRUE(password->isReadOnly() && !password->isEnabled());
                if (ownLogin) {
                    auto *own = child<QRadioButton>(dialog, "ownLogin");
                    EXPECT_EQ(own->text(), QStringLiteral("Anmeldung mit:"));
                    own->click();
                    EXPECT_FALSE(user->isReadOnly());
                    // Switching to an own login makes the fields editable, but OK waits until a
                    // user name is typed.
                    EXPECT_FALSE(ok->isEnabled()) << "an own login needs a name";
                    QTest::keyClicks(user, QStringLiteral("smtp-anna"));
                    QTest::keyClicks(password, QStringLiteral("smtp-geheim"));
                    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
                }
                ok->click();
            },
            &driven);
        QTest::mouseClick(button(w, "smtpSettings"), Qt::LeftButton);
        EXPECT_EQ(driven, 1);
        finish(w);

        ASSERT_EQ(accounts.size(), 1);
        const TKonto &a = accounts[0];
        // With the incoming login, the outgoing user and password are copied from the POP3 login;
        // with an own login the typed values are stored and SmtpAuthOther is set.
        EXPECT_TRUE(a.SmtpAuth);
        EXPECT_EQ(a.SmtpAuthOther, ownLogin);
        EXPECT_EQ(a.SmtpUser, ownLogin ? QStringLiteral("smtp-anna") : QStringLiteral("anna@example.org"));
        EXPECT_EQ(a.SmtpPassword, ownLogin ? QStringLiteral("smtp-geheim") : QStringLiteral("geheim"));
        EXPECT_EQ(a.Pop3User, QStringLiteral("anna@example.org"));
        EXPECT_EQ(a.Pop3Password, QStringLiteral("geheim"));
    }
}

TEST_F(Assistant, StoringTakesEveryPageAndMakesTheStandardAccountTheOnlyOne)
{
    QList<TKonto> accounts = {completeAccount(QStringLiteral("Alt"), true)};
    AccountAssistant w(accounts, -1);
    QList<std::tuple<QString, QString, bool>> signatures;
    // Records each call, so the test can check that a signature is stored once with the account
    // name, text and auto flag.
    w.storeSignature = [&](const QString &account, const QString &text, bool autoAdd) {
        signatures.append({account, text, autoAdd});
    };
    w.show();
    fillIn(w, QStringLiteral("Neu"));
    type(w, "replyTo", QStringLiteral("antwort@example.org"));
    // Checking the standard box on the new account takes the flag from "Alt".
    box(w, "standard")->setChecked(true);
    box(w, "autoReceive")->setChecked(false);
    box(w, "leaveOnServer")->setChecked(true);
    child<QPlainTextEdit>(&w, "signature")->setPlainText(QStringLiteral("Gruß\nAnna"));
    box(w, "autoSignature")->setChecked(true);
    finish(w);

    ASSERT_EQ(accounts.size(), 2);
    const TKonto &a = accounts[1];
    EXPECT_EQ(a.Konto, QStringLiteral("Neu"));
    EXPECT_EQ(a.Address, QStringLiteral("anna@example.org"));
    EXPECT_EQ(a.SenderName, QStringLiteral("Anna Beispiel"));
    EXPECT_EQ(a.ReplyTo, QStringLiteral("antwort@example.org"));
    EXPECT_EQ(a.Pop3Host, QStringLiteral("pop.gmx.net"));
    EXPECT_EQ(a.SmtpHost, QStringLiteral("mail.gmx.net"));
    EXPECT_TRUE(a.IsStandard);
    EXPECT_FALSE(a.AutoReceive);
    EXPECT_TRUE(a.LeaveOnServer);
    // Authentication was never switched on, so SmtpAuth stays false.
    EXPECT_FALSE(a.SmtpAuth);
    EXPECT_FALSE(accounts[0].IsStandard) << "the standard account is the new one only";
    ASSERT_EQ(signatures.size(), 1);
    EXPECT_EQ(signatures[0], std::make_tuple(QStringLiteral("Neu"), QStringLiteral("Gruß\nAnna"), true));

    // An empty signature leaves the signature store alone.
    AccountAssistant editor(accounts, 0);
    editor.storeSignature = w.storeSignature;
    finish(editor);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(signatures.size(), 1);
    EXPECT_FALSE(accounts[0].IsStandard);
    EXPECT_TRUE(accounts[1].IsStandard) << "editing another account without the flag leaves the standard";
}

TEST_F(Assistant, EditingKeepsWhatTheAssistantDoesNotShow)
{
    // These values have no field in the assistant; the edit must carry them through unchanged.
    TKonto imap = completeAccount(QStringLiteral("Imap"));
    imap.IsImap = true;
    imap.Pop3Port = QStringLiteral("993");
    imap.LoadedName = QStringLiteral("Imap");
    imap.SessionPassword = QStringLiteral("sitzung");
    imap.ExtraColumns = {QByteArray("spaeter")};
    imap.SmtpAuth = false;
    imap.SmtpAuthOther = true;
    imap.SmtpUser = QStringLiteral("eigener");
    QList<TKonto> accounts = {imap};

    AccountAssistant w(accounts, 0);
    EXPECT_EQ(child<QGroupBox>(&w, "incoming")->title(), QStringLiteral("PostEingang (IMAP)"));
    // IMAP has its own usual ports.
    QComboBox *security = combo(w, "pop3Security");
    security->setCurrentIndex(security->findText(QStringLiteral("keine")));
    EXPECT_EQ(edit(w, "pop3Port")->text(), QStringLiteral("143"));
    type(w, "accountName", QStringLiteral("Imap neu"));
    finish(w);

    ASSERT_EQ(accounts.size(), 1);
    const TKonto &a = accounts[0];
    EXPECT_EQ(a.Konto, QStringLiteral("Imap neu"));
    EXPECT_TRUE(a.IsImap);
    EXPECT_EQ(a.Pop3Port, QStringLiteral("143"));
    // Renaming the account leaves LoadedName at the old name.
    EXPECT_EQ(a.LoadedName, QStringLiteral("Imap")) << "the server id list follows the rename";
    EXPECT_EQ(a.SessionPassword, QStringLiteral("sitzung"));
    EXPECT_EQ(a.ExtraColumns, QList<QByteArray>{QByteArray("spaeter")});
    // SmtpAuth is off, so SmtpAuthOther and SmtpUser are stored as they were.
    EXPECT_EQ(a.SmtpUser, QStringLiteral("eigener")) << "without authentication the outgoing login stays";
}

TEST_F(Assistant, CancellingANewAccountAsksFirst)
{
    QList<TKonto> accounts;
    AccountAssistant w(accounts, -1);
    w.show();
    fillIn(w, QStringLiteral("Web"));

    // shown.answers is empty here; the question is still recorded, and the assistant stays open.
    QTest::mouseClick(button(w, "cancel"), Qt::LeftButton);
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Warning);
    EXPECT_EQ(shown.shown[0].text, kCancelQuestion);
    EXPECT_TRUE(w.isVisible()) << "No keeps the assistant open";

    shown.answers = {Interaction::Answer::Yes};
    // Escape goes through the same question; Yes closes the dialog with Rejected and adds nothing
    // to the list.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(shown.shown.size(), 2);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_TRUE(accounts.isEmpty());

    // Cancelling a change asks nothing and changes nothing.
    accounts = {completeAccount(QStringLiteral("Web"))};
    // Editing an existing account: cancel asks nothing, so the message count stays at 2, and the
    // typed name never reaches the list.
    AccountAssistant editor(accounts, 0);
    editor.show();
    type(editor, "accountName", QStringLiteral("Anders"));
    QTest::mouseClick(button(editor, "cancel"), Qt::LeftButton);
    EXPECT_EQ(shown.shown.size(), 2);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(accounts[0].Konto, QStringLiteral("Web"));
}
