#pragma once
// "Assistent neues Mailkonto anlegen": a new account, or a change of one, in six pages
// ("Konto", "Adresse", "Server", "Name", "Signatur", "Fertigstellen"). The assistant works on
// a list it is given (the accounts window's working list, or the store's accounts) and does
// not save it.

#include "accounts/Accounts.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QGroupBox;

namespace tarvio {

// Stores an account's signature; called on finish when the signature page has a text.
using SignatureStoreHook = std::function<void(const QString &account, const QString &text, bool autoAdd)>;

class AccountAssistant : public QDialog
{
    Q_OBJECT
public:
    enum Page { KontoPage, AddressPage, ServerPage, NamePage, SignaturePage, FinishPage, PageCount };

    // Edits accounts[index], or makes a new account (appended on finish) when index < 0.
    AccountAssistant(QList<TKonto> &accounts, int index, QWidget *parent = nullptr);

    bool isNewAccount() const { return m_new; }
    // After finishing: the index of the stored account in the list.
    int storedIndex() const { return m_index; }

    // Fills the signature page (the signature the account has now).
    void setSignature(const QString &text, bool autoAdd);
    SignatureStoreHook storeSignature;

    Page currentPage() const;
    void showPage(Page page);

    // Finish: checks the input (showing the first problem on its page) and stores the account.
    void accept() override;
    // Cancel: for a new account only after the user confirmed.
    void reject() override;

private:
    QWidget *makeKontoPage();
    QWidget *makeAddressPage();
    QWidget *makeServerPage();
    QWidget *makeNamePage();
    QWidget *makeSignaturePage();
    QWidget *makeFinishPage();
    QWidget *page(Page page, const QString &intro, QLayout *content);

    void load(const TKonto &account);
    TKonto collect() const;
    void updateButtons();
    void updateSummary();
    void proposeIncomingPort();
    void proposeOutgoingPort();
    void editSmtpLogin();
    // Shows the page of a field and puts the cursor there.
    void focusField(AccountInputProblem::Field field);
    bool confirmAddresses(const TKonto &account, const QString &warning);

    QList<TKonto> &m_accounts;
    int m_index;
    const bool m_new;
    TKonto m_original;
    bool m_smtpOwnLogin = false;
    QString m_smtpUser;
    QString m_smtpPassword;
    QString m_acceptedAddress;  // kept by the user after the address warning
    QString m_acceptedReplyTo;

    QList<QLabel *> m_steps;
    QStackedWidget *m_pages;
    QList<QWidget *> m_firstFields;

    QLineEdit *m_name;
    QCheckBox *m_autoReceive;
    QCheckBox *m_standard;
    QLineEdit *m_address;
    QLineEdit *m_senderName;
    QLineEdit *m_replyTo;
    QGroupBox *m_incoming;
    QComboBox *m_pop3Host;
    QComboBox *m_pop3Security;
    QLineEdit *m_pop3Port;
    QCheckBox *m_leaveOnServer;
    QComboBox *m_smtpHost;
    QComboBox *m_smtpSecurity;
    QLineEdit *m_smtpPort;
    QCheckBox *m_smtpAuth;
    QPushButton *m_smtpSettings;
    QLineEdit *m_login;
    QLineEdit *m_password;
    QPlainTextEdit *m_signature;
    QCheckBox *m_autoSignature;
    QFormLayout *m_summary;

    QPushButton *m_back;
    QPushButton *m_next;
    QPushButton *m_finish;
    QPushButton *m_cancel;
};

// "Postausgangsserver": log in at the outgoing server like at the incoming one, or with a
// name and password of its own.
class SmtpLoginDialog : public QDialog
{
    Q_OBJECT
public:
    SmtpLoginDialog(bool ownLogin, const QString &user, const QString &password, QWidget *parent = nullptr);

    bool ownLogin() const;
    QString user() const;
    QString password() const;

private:
    void update();

    QRadioButton *m_sameAsIncoming;
    QRadioButton *m_ownLogin;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QPushButton *m_ok;
};

// Runs the assistant for a new account on store.Accounts and saves the accounts when it
// finished. True when an account was made and saved (a failed save is shown).
bool runNewAccountAssistant(AccountStore &store, QWidget *parent, const SignatureStoreHook &storeSignature = {});

} // namespace tarvio
