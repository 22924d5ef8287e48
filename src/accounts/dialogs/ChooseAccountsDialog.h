#pragma once
// "Konten wählen": before a transfer, which accounts take part and which of them only fetch
// copies. OK stores both flags of every account.

#include <QDialog>

class QTreeWidget;

namespace tarvio {

class AccountStore;

class ChooseAccountsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ChooseAccountsDialog(AccountStore &store, QWidget *parent = nullptr);

    QTreeWidget *list() const { return m_list; }
    // Makes the account's row the current one; false when there is none.
    bool selectAccount(const QString &name);

    // Sets the flags of every account (each saves the accounts); a failed save is shown.
    void accept() override;

private:
    void checkAll(bool checked);
    void toggleLeaveOnServer();
    void resetServerIds();
    void updateButtons();

    AccountStore &m_store;
    QTreeWidget *m_list;
    QList<QWidget *> m_rowButtons;
};

} // namespace tarvio
