/*
 * Lets the user manage accounts in m_accounts, which starts from store.Accounts. Buttons, double
 * click and list keys open the assistant, delete accounts, set the standard account, toggle
 * leave-on-server, reset an account's list of fetched messages, and add or remove password
 * protection. After each change to the list, fill rebuilds the tree, and m_filling keeps that
 * rebuild from being written back. The list is written by saveNow, either right away in
 * toggleLeaveOnServer or when the window closes through done. A failed password removal closes the
 * window without saving and emits passwordRemovalFailed.
 */
#include "accounts/dialogs/AccountsWindow.h"

#include "accounts/dialogs/AccountListItems.h"
#include "platform/Interaction.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvio {

namespace {

QPushButton *sideButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

QString withReason(const QString &text, const QString &reason)
{
    // The reason, when there is one, goes on its own line under the text.
    return reason.isEmpty() ? text : text + QStringLiteral("\r\n") + reason;
}

} // namespace

AccountsWindow::AccountsWindow(AccountStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_accounts(store.Accounts)
    , m_list(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("accountsWindow"));
    setWindowTitle(tr("Konten bearbeiten"));

    m_list->setObjectName(QStringLiteral("accounts"));
    setUpAccountTree(m_list, {tr("Konto"), tr("Adresse"), tr("Posteingang"), tr("Postausgang")});
    // Only the first three columns get a width; the last one stretches.
    m_list->header()->resizeSection(0, 170);
    m_list->header()->resizeSection(1, 210);
    m_list->header()->resizeSection(2, 190);

    m_new = sideButton(tr("Neu"), QStringLiteral("newAccount"), this);
    m_new->setToolTip(tr("Neues Konto mit dem Assistenten anlegen (Einfg)"));
    m_edit = sideButton(tr("Bearbeiten"), QStringLiteral("editAccount"), this);
    m_edit->setToolTip(tr("Das gewählte Konto mit dem Assistenten ändern (Eingabe)"));
    m_delete = sideButton(tr("Löschen"), QStringLiteral("deleteAccount"), this);
    m_delete->setToolTip(tr("Das gewählte Konto löschen (Entf)"));
    m_standard = sideButton(tr("Standardkonto"), QStringLiteral("standardAccount"), this);
    m_standard->setToolTip(tr("Das gewählte Konto zum Standardkonto machen"));
    m_leaveOnServer = sideButton(tr("Nur Mailkopien"), QStringLiteral("leaveOnServer"), this);
    m_leaveOnServer->setToolTip(tr("Nachrichten auf dem Server belassen und nur Kopien holen (ein/aus)"));
    m_resetIds = sideButton(tr("Nur Mailkopien zurücksetzen"), QStringLiteral("resetServerIds"), this);
    m_resetIds->setToolTip(tr("Die Liste der schon geholten Nachrichten des Kontos leeren"));

    auto *side = new QVBoxLayout;
    side->addWidget(m_new);
    side->addWidget(m_edit);
    side->addWidget(m_delete);
    // A wider gap sets the add, edit and delete actions apart from the per-account settings.
    side->addSpacing(side->spacing() * 3);
    side->addWidget(m_standard);
    side->addWidget(m_leaveOnServer);
    side->addWidget(m_resetIds);
    side->addStretch();

    auto *protection = new QGroupBox(tr("Passwortschutz"), this);
    m_protection = new QLabel(protection);
    m_protection->setObjectName(QStringLiteral("protection"));
    m_protection->setWordWrap(true);
    m_newPassword = sideButton(tr("Neu"), QStringLiteral("newPassword"), protection);
    m_newPassword->setToolTip(tr("Neues Passwort"));
    m_newPassword->setAccessibleName(tr("Neues Passwort"));
    m_removePassword = sideButton(tr("Entfernen"), QStringLiteral("removePassword"), protection);
    m_removePassword->setToolTip(tr("Passwort entfernen"));
    m_removePassword->setAccessibleName(tr("Passwort entfernen"));
    auto *protectionLayout = new QHBoxLayout(protection);
    protectionLayout->addWidget(m_protection, 1);
    protectionLayout->addWidget(m_newPassword);
    protectionLayout->addWidget(m_removePassword);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Close)->setText(tr("Schließen"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(protection);
    layout->addWidget(buttons);

    connect(m_new, &QPushButton::clicked, this, &AccountsWindow::newAccount);
    connect(m_edit, &QPushButton::clicked, this, &AccountsWindow::editAccount);
    connect(m_delete, &QPushButton::clicked, this, &AccountsWindow::deleteAccount);
    connect(m_standard, &QPushButton::clicked, this, &AccountsWindow::makeStandard);
    connect(m_leaveOnServer, &QPushButton::clicked, this, &AccountsWindow::toggleLeaveOnServer);
    connect(m_resetIds, &QPushButton::clicked, this, &AccountsWindow::resetServerIds);
    connect(m_newPassword, &QPushButton::clicked, this, &AccountsWindow::newPassword);
    connect(m_removePassword, &QPushButton::clicked, this, &AccountsWindow::removePassword);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &AccountsWindow::editAccount);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &AccountsWindow::updateButtons);
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        const int index = accountIndexOf(item);
        // Only a change of the check box in column 0 is written back. m_filling skips the
        // itemChanged signals that fill itself causes when it sets check states, and the bounds
        // check skips rows whose index no longer fits the list.
        if (m_filling || column != 0 || index < 0 || index >= m_accounts.size())
            return;
        m_accounts[index].AutoReceive = item->checkState(0) == Qt::Checked;
    });
    // Keys of the list: Enter edits, Ins makes a new account, Del deletes.
    const struct
    {
        QKeySequence key;
        void (AccountsWindow::*action)();
    } keys[] = {{QKeySequence(Qt::Key_Return), &AccountsWindow::editAccount},
                {QKeySequence(Qt::Key_Enter), &AccountsWindow::editAccount},
                {QKeySequence(Qt::Key_Insert), &AccountsWindow::newAccount},
                {QKeySequence(QKeySequence::Delete), &AccountsWindow::deleteAccount}};
    for (const auto &key : keys) {
        // Bound to the list with WidgetShortcut, so Enter and Del work only while the list has
        // focus and do not affect the buttons or other widgets.
        auto *shortcut = new QShortcut(key.key, m_list);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, key.action);
    }

    fill();
    m_list->setFocus();
    resize(900, 440);
}

void AccountsWindow::fill(const QString &selectName, int fallbackRow)
{
    m_filling = true;
    // Sorting is off while rows are added and is applied once when turned back on. Each row keeps
    // its list index in its data, so the sorted order does not affect that index.
    m_list->setSortingEnabled(false);
    m_list->clear();
    QTreeWidgetItem *selected = nullptr;
    for (int i = 0; i < m_accounts.size(); ++i) {
        auto *item = new QTreeWidgetItem(m_list);
        fillAccountItem(item, m_accounts[i], i, true);
        if (!selectName.isEmpty() && m_accounts[i].Konto == selectName)
            selected = item;
    }
    m_list->setSortingEnabled(true);
    if (!selected && m_list->topLevelItemCount() > 0)
        selected = m_list->topLevelItem(qBound(0, fallbackRow, m_list->topLevelItemCount() - 1));
    if (selected)
        m_list->setCurrentItem(selected);
    m_filling = false;
    updateButtons();
}

bool AccountsWindow::selectAccount(const QString &name)
{
    return selectAccountRow(m_list, name);
}

int AccountsWindow::currentIndex() const
{
    QTreeWidgetItem *item = m_list->currentItem();
    // A current item that is not selected does not count as a choice.
    if (!item || !item->isSelected())
        return -1;
    const int index = accountIndexOf(item);
    // An index outside the list is treated like no selection.
    return index >= 0 && index < m_accounts.size() ? index : -1;
}

void AccountsWindow::updateButtons()
{
    const bool selected = currentIndex() >= 0;
    for (QPushButton *button : {m_edit, m_delete, m_standard, m_leaveOnServer, m_resetIds})
        button->setEnabled(selected);
    // Protection is judged only by whether the store holds a password.
    const bool protectedNow = !m_store.AccountsPassword.isEmpty();
    m_newPassword->setEnabled(!protectedNow);
    m_removePassword->setEnabled(protectedNow);
    m_protection->setText(protectedNow ? tr("Die Konten und das Profil sind durch ein Passwort geschützt.")
                                       : tr("Die Konten sind nicht durch ein Passwort geschützt."));
}

bool AccountsWindow::saveNow()
{
    if (!m_store.SaveAccounts(m_accounts)) {
        ShowErrorBox(withReason(tr("Die Konten konnten nicht gespeichert werden."), m_store.lastError()));
        return false;
    }
    // The file now knows every account under its present name.
    for (TKonto &account : m_accounts)
        account.LoadedName = account.Konto;
    return true;
}

void AccountsWindow::newAccount()
{
    // Index -1 makes the assistant append a new account on finish; storedIndex says where it went.
    AccountAssistant assistant(m_accounts, -1, this);
    assistant.storeSignature = storeSignature;
    if (assistant.exec() == QDialog::Accepted)
        fill(m_accounts[assistant.storedIndex()].Konto);
}

void AccountsWindow::editAccount()
{
    const int index = currentIndex();
    if (index < 0)
        return;
    AccountAssistant assistant(m_accounts, index, this);
    assistant.storeSignature = storeSignature;
    if (assistant.exec() == QDialog::Accepted)
        fill(m_accounts[index].Konto);
}

void AccountsWindow::deleteAccount()
{
    const int index = currentIndex();
    if (index < 0)
        return;
    if (interaction().ask(Interaction::Icon::Warning, windowTitle(), tr("Konto löschen?"), Interaction::Buttons::YesNo)
        != Interaction::Answer::Yes)
        return;
    // The row position is taken before removal. The row below the deleted one moves into that
    // place and becomes current.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    // Later accounts shift down by one. fill rebuilds every row, so the stored indices match the
    // list again.
    m_accounts.removeAt(index);
    fill(QString(), row);
}

void AccountsWindow::makeStandard()
{
    const int index = currentIndex();
    if (index < 0)
        return;
    for (int i = 0; i < m_accounts.size(); ++i)
        m_accounts[i].IsStandard = i == index;
    fill(m_accounts[index].Konto);
}

void AccountsWindow::toggleLeaveOnServer()
{
    const int index = currentIndex();
    if (index < 0)
        return;
    m_accounts[index].LeaveOnServer = !m_accounts[index].LeaveOnServer;
    // This change is saved at once. If the save fails an error is shown, but the toggled flag
    // stays in the list.
    saveNow();
    fill(m_accounts[index].Konto);
}

void AccountsWindow::resetServerIds()
{
    const int index = currentIndex();
    if (index < 0)
        return;
    // The list is kept under the name the file knows until the window saves a new one.
    const TKonto &account = m_accounts[index];
    // If "Privat" was renamed to "Home" but not yet saved, "Privat" is reset. An empty LoadedName
    // falls back to the current name.
    const QString name = account.LoadedName.isEmpty() ? account.Konto : account.LoadedName;
    if (!m_store.ResetServerIds(name))
        ShowErrorBox(tr("Die Liste der geholten Nachrichten von \u201E%1\u201C konnte nicht gelöscht werden.").arg(name));
}

void AccountsWindow::newPassword()
{
    // Only possible while there is no protection and a prompt is installed.
    if (!m_store.AccountsPassword.isEmpty() || !m_store.askAccountsPassword)
        return;
    const std::optional<QString> password = m_store.askAccountsPassword();
    // A cancel or an empty password leaves everything as it is.
    if (!password || password->isEmpty())
        return;
    if (!m_store.Protect(*password))
        ShowErrorBox(withReason(tr("Die Konten konnten nicht verschlüsselt gespeichert werden."), m_store.lastError()));
    // The buttons and text are refreshed whether Protect succeeded or not.
    updateButtons();
}

void AccountsWindow::removePassword()
{
    if (m_store.AccountsPassword.isEmpty())
        return;
    interaction().message(Interaction::Icon::Warning, windowTitle(), tr("Der Passwortschutz wird entfernt."));

    // The store asks for the password again. Cancelling that question leaves the protection
    // as it is; only a wrong password is a failure.
    bool cancelled = false;
    const auto ask = m_store.askAccountsPassword;
    // The store's prompt is wrapped for a moment to record whether the user cancelled. The wrapper
    // captures locals by reference, so the original prompt is put back right after Unprotect,
    // before anything can return.
    m_store.askAccountsPassword = [&ask, &cancelled]() -> std::optional<QString> {
        std::optional<QString> typed = ask ? ask() : std::nullopt;
        cancelled = !typed || typed->isEmpty();
        return typed;
    };
    const AccountStore::UnprotectResult result = m_store.Unprotect();
    m_store.askAccountsPassword = ask;

    switch (result) {
    case AccountStore::UnprotectResult::Done:
        break;
    case AccountStore::UnprotectResult::WrongPassword:
        // A WrongPassword result after a cancelled or empty prompt keeps the protection and leaves
        // the window open.
        if (cancelled)
            break;
        // QDialog::done is called directly, so the override's save is skipped. The flag also keeps
        // any later done from saving.
        m_passwordRemovalFailed = true;
        Q_EMIT passwordRemovalFailed();
        QDialog::done(Rejected);
        return;
    case AccountStore::UnprotectResult::SaveFailed:
        ShowErrorBox(withReason(tr("Der Passwortschutz konnte nicht entfernt werden."), m_store.lastError()));
        break;
    }
    updateButtons();
}

void AccountsWindow::done(int result)
{
    // On a normal close the given result is replaced: even the Close button's Rejected becomes
    // Accepted when the save succeeds, and Rejected when it fails. m_closing keeps a nested done
    // during this from saving again.
    if (!m_passwordRemovalFailed && !m_closing) {
        m_closing = true;
        result = saveNow() ? Accepted : Rejected;
        QDialog::done(result);
        m_closing = false;
        return;
    }
    // Reached after a failed password removal or from a nested call; the window closes without
    // saving.
    QDialog::done(result);
}

} // namespace tarvio
