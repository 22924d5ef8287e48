#pragma once
// The password prompts of the accounts: "Passwort eingeben" for the password that guards
// the accounts file and the profile, "Passwort für das Konto" for a server password that
// is not stored.

#include <QDialog>

#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tarvio {

class AccountStore;

inline constexpr int kMaxAccountsPasswordLength = 56;

// A password field with "Klartext anzeigen" and OK/Abbrechen.
class PasswordPromptDialog : public QDialog
{
    Q_OBJECT
public:
    QString password() const;

protected:
    PasswordPromptDialog(const QString &title, const QString &prompt, QWidget *parent);

    QLineEdit *m_password;
    QCheckBox *m_showText;
    QDialogButtonBox *m_buttons;
};

// "Passwort eingeben": stays on top of other windows; at most 56 characters; OK only
// with a password.
class AccountsPasswordDialog : public PasswordPromptDialog
{
    Q_OBJECT
public:
    explicit AccountsPasswordDialog(QWidget *parent = nullptr);

    void accept() override;
};

// "Passwort für das Konto" with "Passwort für Konto: " + the account name. An empty answer
// is allowed (some servers have no password).
class AccountPasswordDialog : public PasswordPromptDialog
{
    Q_OBJECT
public:
    explicit AccountPasswordDialog(const QString &accountName, QWidget *parent = nullptr);
};

// The prompts as the store asks them: the typed password, none when cancelled.
std::optional<QString> askAccountsPasswordWindow(QWidget *parent);
std::optional<QString> askAccountPasswordWindow(const QString &accountName, QWidget *parent);

// Makes the store ask its passwords with these windows, owned by parent (may be null, and
// may be deleted before the store: the windows then have no owner).
void installAccountDialogs(AccountStore &store, QWidget *parent);

} // namespace tarvio
