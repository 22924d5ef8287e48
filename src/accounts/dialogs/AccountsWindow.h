#pragma once
// "Konten bearbeiten": the user's accounts in a working list, with the assistant for new
// and changed accounts, the standard account, the leave-on-server choice and the password
// that protects the accounts. Closing the window saves the working list.

#include "accounts/Accounts.h"
#include "accounts/dialogs/AccountAssistant.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tarvio {

class AccountsWindow : public QDialog
{
    Q_OBJECT
public:
    explicit AccountsWindow(AccountStore &store, QWidget *parent = nullptr);

    // The working list: what closing the window saves.
    const QList<TKonto> &accounts() const { return m_accounts; }
    QTreeWidget *list() const { return m_list; }
    // Makes the account's row the current one; false when there is none.
    bool selectAccount(const QString &name);

    // True after "Entfernen" of the password failed because the password was wrong: the
    // window closed without saving and the program must end without saving anything.
    bool passwordRemovalHasFailed() const { return m_passwordRemovalFailed; }

    // Passed to the assistant.
    SignatureStoreHook storeSignature;

    // Every way of closing saves the working list (the result is Rejected when that failed),
    // except after a failed password removal.
    void done(int result) override;

Q_SIGNALS:
    // "Entfernen": the password typed was wrong. Emitted before the window closes; the
    // caller shows "Das Passwort ist falsch. Programmende.", sets the no-save flag and ends.
    void passwordRemovalFailed();

private:
    void fill(const QString &selectName = QString(), int fallbackRow = 0);
    int currentIndex() const;
    void updateButtons();
    bool saveNow();

    void newAccount();
    void editAccount();
    void deleteAccount();
    void makeStandard();
    void toggleLeaveOnServer();
    void resetServerIds();
    void newPassword();
    void removePassword();

    AccountStore &m_store;
    QList<TKonto> m_accounts;
    bool m_filling = false;
    bool m_closing = false;
    bool m_passwordRemovalFailed = false;

    QTreeWidget *m_list;
    QPushButton *m_new;
    QPushButton *m_edit;
    QPushButton *m_delete;
    QPushButton *m_standard;
    QPushButton *m_leaveOnServer;
    QPushButton *m_resetIds;
    QLabel *m_protection;
    QPushButton *m_newPassword;
    QPushButton *m_removePassword;
};

} // namespace tarvio
