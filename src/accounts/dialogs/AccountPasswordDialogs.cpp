/*
 * Implements the password prompts. A base dialog builds the label, the masked field, the show-text
 * box and OK/Abbrechen. The accounts-password variant allows OK only with text; the account
 * variant takes any answer. The ask functions run a dialog modally and turn a cancel into nullopt,
 * and installAccountDialogs hooks them into the store's two ask callbacks.
 */
#include "accounts/dialogs/AccountPasswordDialogs.h"

#include "accounts/Accounts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

PasswordPromptDialog::PasswordPromptDialog(const QString &title, const QString &prompt, QWidget *parent)
    : QDialog(parent)
    , m_password(new QLineEdit(this))
    , m_showText(new QCheckBox(tr("Klartext anzeigen"), this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(title);
    auto *label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("prompt"));
    label->setTextFormat(Qt::PlainText);
    // With the buddy set, the label's mnemonic puts focus on the field.
    label->setBuddy(m_password);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    // Wide enough for about 40 average characters.
    m_password->setMinimumWidth(m_password->fontMetrics().averageCharWidth() * 40);
    m_showText->setObjectName(QStringLiteral("showText"));
    m_buttons->setObjectName(QStringLiteral("buttons"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_password);
    layout->addWidget(m_showText);
    layout->addSpacing(layout->spacing());
    layout->addWidget(m_buttons);
    // The dialog's size follows its layout and cannot be changed by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_showText, &QCheckBox::toggled, this,
            [this](bool show) { m_password->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password); });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_password->setFocus();
}

QString PasswordPromptDialog::password() const
{
    return m_password->text();
}

AccountsPasswordDialog::AccountsPasswordDialog(QWidget *parent)
    : PasswordPromptDialog(tr("Passwort eingeben"), tr("Passwort:"), parent)
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Longer input is cut at the limit as it is typed.
    m_password->setMaxLength(kMaxAccountsPasswordLength);
    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    // The field starts empty, so OK starts disabled; textChanged enables it once there is text.
    ok->setEnabled(false);
    connect(m_password, &QLineEdit::textChanged, ok, [ok](const QString &text) { ok->setEnabled(!text.isEmpty()); });
}

void AccountsPasswordDialog::accept()
{
    // Enter in the field reaches here even while OK is disabled.
    if (m_password->text().isEmpty()) {
        m_password->setFocus();
        return;
    }
    PasswordPromptDialog::accept();
}

AccountPasswordDialog::AccountPasswordDialog(const QString &accountName, QWidget *parent)
    : PasswordPromptDialog(tr("Passwort für das Konto"), tr("Passwort für Konto: ") + accountName, parent)
{
}

std::optional<QString> askAccountsPasswordWindow(QWidget *parent)
{
    AccountsPasswordDialog dialog(parent);
    // A cancel and an empty password both count as no answer.
    if (dialog.exec() != QDialog::Accepted || dialog.password().isEmpty())
        return std::nullopt;
    return dialog.password();
}

std::optional<QString> askAccountPasswordWindow(const QString &accountName, QWidget *parent)
{
    AccountPasswordDialog dialog(accountName, parent);
    // Unlike the accounts password, an accepted empty text is returned as a password.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.password();
}

void installAccountDialogs(AccountStore &store, QWidget *parent)
{
    // A QPointer becomes null when the parent is deleted, so the prompts then get a null owner
    // instead of a dangling pointer.
    const QPointer<QWidget> owner(parent);
    store.askAccountsPassword = [owner] { return askAccountsPasswordWindow(owner.data()); };
    store.askAccountPassword = [owner](const QString &name) { return askAccountPasswordWindow(name, owner.data()); };
}

} // namespace tarvio
