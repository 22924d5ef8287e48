/*
 * Lists every account of the store with a check box for taking part and a leave-on-server mark,
 * lets the user change both, and on OK writes them back account by account through
 * SetAccountFlags. Rows are built by fillAccountItem and the mark is read back through
 * LeaveOnServerRole. "Nur Mailkopien" and "Zurücksetzen" act only on the current row while it is
 * selected, and updateButtons keeps them enabled only then. Resetting the fetched-message list
 * goes to the store at once, while the flags wait for OK; Cancel writes no flags.
 */
#include "accounts/dialogs/ChooseAccountsDialog.h"

#include "accounts/Accounts.h"
#include "accounts/dialogs/AccountListItems.h"
#include "platform/Interaction.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvio {

ChooseAccountsDialog::ChooseAccountsDialog(AccountStore &store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_list(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("chooseAccounts"));
    setWindowTitle(tr("Konten wählen"));

    m_list->setObjectName(QStringLiteral("accounts"));
    setUpAccountTree(m_list, {tr("Konto"), tr("Adresse")});
    m_list->header()->resizeSection(0, 170);
    // Sorting stays off while rows are appended, so each new item keeps its place while
    // fillAccountItem sets it up; turning it on afterwards sorts the finished list once.
    m_list->setSortingEnabled(false);
    for (int i = 0; i < store.Accounts.size(); ++i)
        fillAccountItem(new QTreeWidgetItem(m_list), store.Accounts[i], i, false);
    m_list->setSortingEnabled(true);
    // After sorting, row 0 is the first account in sorted order, not necessarily the store's first
    // account.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));

    auto *all = new QPushButton(tr("Alle"), this);
    all->setObjectName(QStringLiteral("all"));
    auto *none = new QPushButton(tr("Keine"), this);
    none->setObjectName(QStringLiteral("none"));
    auto *leave = new QPushButton(tr("Nur Mailkopien"), this);
    leave->setObjectName(QStringLiteral("leaveOnServer"));
    leave->setToolTip(tr("Beim gewählten Konto die Nachrichten auf dem Server belassen (ein/aus)"));
    auto *reset = new QPushButton(tr("Zurücksetzen"), this);
    reset->setObjectName(QStringLiteral("resetServerIds"));
    reset->setToolTip(tr("Die Liste der schon geholten Nachrichten des gewählten Kontos leeren"));
    // The buttons that need a selected row; updateButtons enables or disables exactly these.
    m_rowButtons = {leave, reset};

    auto *side = new QVBoxLayout;
    side->addWidget(all);
    side->addWidget(none);
    side->addSpacing(side->spacing() * 3);
    side->addWidget(leave);
    side->addWidget(reset);
    side->addStretch();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    // Routed to the overridden accept, which stores the flags before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &ChooseAccountsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *prompt = new QLabel(tr("Welche Konten sollen abgefragt werden?"), this);
    auto *top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);

    connect(all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(leave, &QPushButton::clicked, this, &ChooseAccountsDialog::toggleLeaveOnServer);
    connect(reset, &QPushButton::clicked, this, &ChooseAccountsDialog::resetServerIds);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &ChooseAccountsDialog::updateButtons);
    updateButtons();
    m_list->setFocus();
    resize(520, 340);
}

bool ChooseAccountsDialog::selectAccount(const QString &name)
{
    return selectAccountRow(m_list, name);
}

void ChooseAccountsDialog::checkAll(bool checked)
{
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        m_list->topLevelItem(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void ChooseAccountsDialog::toggleLeaveOnServer()
{
    // The current item can exist while unselected (for example after a Ctrl-click), so both
    // conditions are checked here and in updateButtons.
    QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    // Only flips the mark on the row; nothing reaches the store until OK.
    setLeaveOnServerMark(item, !item->data(0, LeaveOnServerRole).toBool());
}

void ChooseAccountsDialog::resetServerIds()
{
    QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString name = item->text(0);
    // Written to the store immediately, so a later Cancel does not undo it.
    if (!m_store.ResetServerIds(name))
        ShowErrorBox(tr("Die Liste der geholten Nachrichten von \u201E%1\u201C konnte nicht gelöscht werden.").arg(name));
}

void ChooseAccountsDialog::updateButtons()
{
    QTreeWidgetItem *item = m_list->currentItem();
    for (QWidget *button : std::as_const(m_rowButtons))
        button->setEnabled(item && item->isSelected());
}

void ChooseAccountsDialog::accept()
{
    struct Choice
    {
        QString name;
        bool autoReceive;
        bool leaveOnServer;
    };
    QList<Choice> choices;
    // All rows are read before any write, so the writes work from the dialog's final state.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = m_list->topLevelItem(row);
        choices << Choice{item->text(0), item->checkState(0) == Qt::Checked, item->data(0, LeaveOnServerRole).toBool()};
    }
    bool saved = true;
    for (const Choice &choice : std::as_const(choices))
        saved = m_store.SetAccountFlags(choice.name, choice.autoReceive, choice.leaveOnServer) && saved;
    if (!saved) {
        // Read once after all writes, so the message carries whatever the store reports last; an
        // empty reason adds no extra line.
        const QString reason = m_store.lastError();
        ShowErrorBox(tr("Die Auswahl der Konten konnte nicht gespeichert werden.")
                     + (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason));
    }
    // The dialog closes as accepted even when saving failed; the error box is the only sign.
    QDialog::accept();
}

} // namespace tarvio
