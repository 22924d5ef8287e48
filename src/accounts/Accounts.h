#pragma once
// The user's mail accounts: the record, the accounts file (plain ".kt1" or enciphered
// ".ktc"), loading and saving, the password handling and the rules the windows and the
// command-line tool check an account against. QtCore only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvio {

class Profile;

// How a connection to a mail server is protected.
enum class ConnectionSecurity { None, StartTls, Tls };

// "keine", "STARTTLS", "SSL/TLS": as the windows show it.
QString securityText(ConnectionSecurity security);
// "none", "starttls", "tls": as the accounts file and the command-line tool write it.
QString securityToken(ConnectionSecurity security);
// The security of a token (without regard to case and surrounding blanks); none when the
// token is not one of the three.
std::optional<ConnectionSecurity> securityFromToken(const QString &token);
// The usual ports: POP3 110 (995 with SSL/TLS); SMTP 25, 587 with STARTTLS, 465 with SSL/TLS.
int defaultPop3Port(ConnectionSecurity security);
int defaultSmtpPort(ConnectionSecurity security);

// One account. All strings are 8-bit text in the file.
struct TKonto
{
    QString UserName;
    QString UserDir;
    QString Konto; // the account name; also a file name ("<Konto>.ids")
    QString SmtpHost;
    QString SmtpPort;
    QString Pop3Host;
    QString Pop3Port;
    QString Address;
    QString SenderName;
    QString Pop3User;
    QString Pop3Password;
    bool IsStandard = false;
    bool AutoReceive = false;
    bool SmtpAuth = false;
    bool SmtpAuthOther = false;
    QString SmtpUser;
    QString SmtpPassword;
    QString ReplyTo;
    bool LeaveOnServer = false;
    bool IsImap = false;
    ConnectionSecurity Pop3Security = ConnectionSecurity::None;
    ConnectionSecurity SmtpSecurity = ConnectionSecurity::None;

    // Memory only.
    QString SessionPassword;     // typed in this run for the incoming server (and for the
                                 // outgoing one when it logs in with the incoming login)
    QString SmtpSessionPassword; // typed in this run for an outgoing server with its own login
    QString LoadedName;          // the name the account had in the file; empty for a new one
    QList<QByteArray> ExtraColumns; // the file's columns after the last one we know, kept as read
    QByteArray Pop3SecurityColumn;  // the security columns as read (kept when we cannot read them)
    QByteArray SmtpSecurityColumn;

    // True when the outgoing server logs in with a name and password of its own.
    bool smtpOwnLogin() const { return SmtpAuth && SmtpAuthOther; }
};

// The fields of an account that the assistant starts a new one with: name "Konto", the
// usual ports of a protected connection (POP3 over SSL/TLS, SMTP with STARTTLS),
// automatic receive on, standard only when no account of others is standard.
TKonto newAccountTemplate(const QList<TKonto> &others);

// --- names and input checks

inline constexpr int kMaxAccountNameLength = 20;

enum class AccountNameProblem {
    None,
    Empty,
    TooLong,      // more than kMaxAccountNameLength characters
    BadCharacter, // LF, CR, '"', '*', '/', ':', '<', '>', '?', '\', '|' or a control character
    NotAFileName, // would not stay the same as one safe file name (leading dot, trailing blank ...)
};
AccountNameProblem checkAccountName(const QString &name);
// Characters the name field refuses as they are typed.
bool isForbiddenAccountNameCharacter(QChar c);
// The message of a name problem (German).
QString accountNameProblemText(AccountNameProblem problem);

// A loose check of an address list ("Name <a@b.c>, d@e.f"): every entry has an address
// with a local part, "@" and a domain with a dot, and no blank inside the address.
bool mailAddressesLookValid(const QString &addresses);

// What the assistant's finish checks found first, in the order the windows check.
struct AccountInputProblem
{
    enum Field { Name, Address, ReplyTo, Pop3Host, Pop3Port, SmtpHost, SmtpPort, Login };
    Field field;
    QString text;
    bool warningOnly = false; // an address that only looks wrong: the user may keep it
};
// Checks account as the assistant does on finish. others: every other account (for a new
// account all of them; when editing all but the one edited). Address warnings are
// reported only when withAddressWarnings.
std::optional<AccountInputProblem> checkAccountInput(const TKonto &account, const QList<TKonto> &others, bool isNew,
                                                     bool withAddressWarnings = true);
// True when name equals the name of one of others without regard to case.
bool accountNameTaken(const QString &name, const QList<TKonto> &others);

// --- the accounts of the user

class AccountStore
{
public:
    explicit AccountStore(Profile &profile);

    QList<TKonto> Accounts; // in file order
    QString AccountsPassword;
    bool AccountsProtected = false; // the file read last was enciphered

    // Hooks. Asks the accounts password ("Passwort eingeben"); none when cancelled.
    std::function<std::optional<QString>()> askAccountsPassword;
    // Asks a session password ("Passwort für das Konto", "Passwort für Konto: " + name).
    std::function<std::optional<QString>(const QString &accountName)> askAccountPassword;
    // Called after every load with the accounts (the server id lists follow them).
    std::function<void(const QList<TKonto> &accounts)> onAccountsLoaded;
    // Called when an account's server id list was reset (its list in memory goes too).
    std::function<void(const QString &accountName)> onServerIdsReset;

    QString plainFilePath() const;    // user data directory + data folder name + ".kt1"
    QString cipheredFilePath() const; // the same with ".ktc"
    // The file a load reads: the ".kt1" file, else the ".ktc" file when only that exists.
    QString accountsFilePath() const;
    // The server id file of an account.
    QString idsFilePath(const QString &accountName) const;

    // Loads the accounts. False when the file is enciphered and the password is missing,
    // cancelled or wrong (the accounts stay as they were). A file that cannot be read or
    // is damaged loads no accounts and blocks saving (lastError() tells why); rows whose
    // names break the rules are skipped and reported in loadProblems(), and written back
    // unchanged by the next save.
    bool LoadAccounts();
    // Writes list (the accounts of the window) or Accounts, in the file kind that
    // AccountsPassword asks for; a ".kt1" file is deleted after a ".ktc" file was written.
    // Accounts whose name changed take their server id files with them. The file is
    // written owner-only, aside and renamed. False when nothing could be written.
    bool SaveAccounts();
    bool SaveAccounts(const QList<TKonto> &list);

    int FindAccount(const QString &name) const;
    int FindAccountByAddresses(const QStringList &addresses) const;
    QString DefaultSender() const;

    // The password to use for the account's incoming server, or its outgoing server when
    // forSmtp: the stored one, else the one typed in this run; empty when there is none.
    QString passwordFor(const TKonto &account, bool forSmtp) const;
    // Makes sure a password is there, asking for the session password when needed. False
    // when the name is not an account or the question was cancelled.
    bool EnsurePassword(const QString &accountName, bool forSmtp);
    // Sets both flags and saves at once. False when unknown or the save failed.
    bool SetAccountFlags(const QString &accountName, bool autoReceive, bool leaveOnServer);
    // True when there is an account. Otherwise asks whether to start the assistant and
    // runs it on Yes (runAssistant gets this store and saves what it made); false then.
    bool OfferAccountAssistant(const std::function<void(AccountStore &)> &runAssistant);

    // Protecting the profile: the accounts are saved enciphered with password (the ".kt1"
    // file goes once the ".ktc" file is written). False when the save failed; the
    // files and AccountsPassword are then as before.
    bool Protect(const QString &password);
    enum class UnprotectResult { Done, WrongPassword, SaveFailed };
    // Removes the protection: the password is asked again (through askAccountsPassword),
    // the accounts are saved plain and only then the ".ktc" file is deleted. On failure
    // both files stay as they were.
    UnprotectResult Unprotect();

    // Empties the server id list of an account: its ".ids" file is deleted.
    bool ResetServerIds(const QString &accountName);

    QString lastError() const { return m_lastError; }
    QStringList loadProblems() const { return m_loadProblems; }
    // Saving is blocked after a load that could not read the file.
    bool saveBlocked() const { return m_saveBlocked; }

private:
    bool writeFile(const QList<TKonto> &list, const QString &password);
    void renameIdsFiles(const QList<TKonto> &list);

    Profile &m_profile;
    QString m_lastError;
    QStringList m_loadProblems;
    QList<QList<QByteArray>> m_skippedRows; // rows with names that break the rules, as read
    bool m_saveBlocked = false;
};

} // namespace tarvio
