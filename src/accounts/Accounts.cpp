/*
 * Keeps a profile's mail accounts as rows of a record file, either plain (.kt1) or enciphered with
 * a profile password (.ktc). It turns rows into TKonto values and back, checks account names and
 * input, and maps connection security to tokens, texts and default ports. LoadAccounts picks the
 * file, asks for a password when needed, reads it through TdyRecords and keeps rows with a bad
 * name aside in m_skippedRows. writeFile writes the accounts and then those rows unchanged.
 * m_saveBlocked, set when the file could not be read or was damaged, stops every write until a
 * later load succeeds.
 */
#include "accounts/Accounts.h"

#include "platform/Interaction.h"
#include "platform/SafePath.h"
#include "platform/Text8Bit.h"
#include "profile/Profile.h"
#include "records/PasswordScrambler.h"
#include "records/TdyRecords.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tarvio {

namespace {

// The context is the class name, so these free helpers share their translations with
// AccountStore's own strings.
QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::AccountStore", text);
}

// Columns of a row: 0 the count, 1 the key, the data from 2 on.
enum Column {
    // The enumerators below number on from 2: UserDir 3, Konto 4, up to IsImap 21, Pop3Security
    // 22, SmtpSecurity 23 and FirstExtraColumn 24. The order must match the AddField calls in
    // addAccountFields, which append the fields one after another.
    UserNameColumn = 2,
    UserDirColumn,
    KontoColumn,
    SmtpHostColumn,
    SmtpPortColumn,
    Pop3HostColumn,
    Pop3PortColumn,
    AddressColumn,
    SenderNameColumn,
    Pop3UserColumn,
    Pop3PasswordColumn,
    IsStandardColumn,
    AutoReceiveColumn,
    SmtpAuthColumn,
    SmtpAuthOtherColumn,
    SmtpUserColumn,
    SmtpPasswordColumn,
    ReplyToColumn,
    LeaveOnServerColumn,
    IsImapColumn,
    // Ours, after the last column of the Windows program's files.
    Pop3SecurityColumn,
    SmtpSecurityColumn,
    // Columns from 24 on are not interpreted. They go into ExtraColumns and are written back after
    // the security columns, so trailing data survives a load and save.
    FirstExtraColumn,
};

// Applied after every save, because the file holds the account passwords, even though they are
// scrambled.
constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// A row shorter than the index gives a null array. A missing column therefore reads as empty text
// or a false flag, and securityBytes can tell it apart from a column that was present.
QByteArray column(const QList<QByteArray> &row, int index)
{
    return index < row.size() ? row[index] : QByteArray();
}

QString textColumn(const QList<QByteArray> &row, int index)
{
    return decode8Bit(column(row, index));
}

bool flagColumn(const QList<QByteArray> &row, int index)
{
    // Only the exact bytes "1" count as true; "0", an empty column or anything else is false.
    return column(row, index) == "1";
}

ConnectionSecurity securityColumn(const QByteArray &raw)
{
    // An empty, missing or unknown token falls back to None.
    return securityFromToken(QString::fromLatin1(raw)).value_or(ConnectionSecurity::None);
}

// The column as written: what was read when it still says the same, else our token.
QByteArray securityBytes(ConnectionSecurity security, const QByteArray &read)
{
    // Example: a column read as " TLS " still parses as Tls, because the token is trimmed and
    // lowercased, so " TLS " is written back byte for byte. If the user switched to StartTls, or
    // the row had no such column (null), the token "starttls" or "tls" is written instead.
    if (!read.isNull() && securityColumn(read) == security)
        return read;
    return securityToken(security).toLatin1();
}

// The passwords are unscrambled here and scrambled again in addAccountFields. LoadedName records
// the name the account had in the file; renameIdsFiles and checkAccountInput compare against it.
TKonto accountFromRow(const QList<QByteArray> &row)
{
    TKonto a;
    a.UserName = textColumn(row, UserNameColumn);
    a.UserDir = textColumn(row, UserDirColumn);
    a.Konto = textColumn(row, KontoColumn);
    a.SmtpHost = textColumn(row, SmtpHostColumn);
    a.SmtpPort = textColumn(row, SmtpPortColumn);
    a.Pop3Host = textColumn(row, Pop3HostColumn);
    a.Pop3Port = textColumn(row, Pop3PortColumn);
    a.Address = textColumn(row, AddressColumn);
    a.SenderName = textColumn(row, SenderNameColumn);
    a.Pop3User = textColumn(row, Pop3UserColumn);
    a.Pop3Password = UnscramblePassword(textColumn(row, Pop3PasswordColumn));
    a.IsStandard = flagColumn(row, IsStandardColumn);
    a.AutoReceive = flagColumn(row, AutoReceiveColumn);
    a.SmtpAuth = flagColumn(row, SmtpAuthColumn);
    a.SmtpAuthOther = flagColumn(row, SmtpAuthOtherColumn);
    a.SmtpUser = textColumn(row, SmtpUserColumn);
    a.SmtpPassword = UnscramblePassword(textColumn(row, SmtpPasswordColumn));
    a.ReplyTo = textColumn(row, ReplyToColumn);
    a.LeaveOnServer = flagColumn(row, LeaveOnServerColumn);
    a.IsImap = flagColumn(row, IsImapColumn);
    // A row from a file that ends before column 22 leaves the raw security column as constructed,
    // and it then parses as None.
    if (row.size() > Pop3SecurityColumn)
        a.Pop3SecurityColumn = row[Pop3SecurityColumn];
    if (row.size() > SmtpSecurityColumn)
        a.SmtpSecurityColumn = row[SmtpSecurityColumn];
    a.Pop3Security = securityColumn(a.Pop3SecurityColumn);
    a.SmtpSecurity = securityColumn(a.SmtpSecurityColumn);
    a.ExtraColumns = row.mid(FirstExtraColumn);
    a.LoadedName = a.Konto;
    return a;
}

// The user name and user directory come from the caller, which passes the current profile's
// values, not the account's fields. IsImap is written as "1" or an empty column; flagColumn reads
// the empty column back as false.
void addAccountFields(TdyRecords &records, const TKonto &a, const QString &userName, const QString &userDir)
{
    records.AddField(userName);
    records.AddField(userDir);
    records.AddField(a.Konto);
    records.AddField(a.SmtpHost);
    records.AddField(a.SmtpPort);
    records.AddField(a.Pop3Host);
    records.AddField(a.Pop3Port);
    records.AddField(a.Address);
    records.AddField(a.SenderName);
    records.AddField(a.Pop3User);
    records.AddField(ScramblePassword(a.Pop3Password));
    records.AddField(a.IsStandard ? "1" : "0");
    records.AddField(a.AutoReceive ? "1" : "0");
    records.AddField(a.SmtpAuth ? "1" : "0");
    records.AddField(a.SmtpAuthOther ? "1" : "0");
    records.AddField(a.SmtpUser);
    records.AddField(ScramblePassword(a.SmtpPassword));
    records.AddField(a.ReplyTo);
    records.AddField(a.LeaveOnServer ? "1" : "0");
    records.AddField(a.IsImap ? "1" : "");
    records.AddField(securityBytes(a.Pop3Security, a.Pop3SecurityColumn));
    records.AddField(securityBytes(a.SmtpSecurity, a.SmtpSecurityColumn));
    for (const QByteArray &extra : a.ExtraColumns)
        records.AddField(extra);
}

} // namespace

// --- connection security

QString securityText(ConnectionSecurity security)
{
    // Display text for the user; None, and any value not listed, gives the translated word for
    // none.
    switch (security) {
    case ConnectionSecurity::StartTls:
        return QStringLiteral("STARTTLS");
    case ConnectionSecurity::Tls:
        return QStringLiteral("SSL/TLS");
    case ConnectionSecurity::None:
        break;
    }
    return tr("keine");
}

QString securityToken(ConnectionSecurity security)
{
    switch (security) {
    case ConnectionSecurity::StartTls:
        return QStringLiteral("starttls");
    case ConnectionSecurity::Tls:
        return QStringLiteral("tls");
    case ConnectionSecurity::None:
        break;
    }
    return QStringLiteral("none");
}

// Case and surrounding blanks are ignored, so " StartTLS " gives StartTls. Any other text gives
// nullopt, and the caller chooses the fallback.
std::optional<ConnectionSecurity> securityFromToken(const QString &token)
{
    const QString t = token.trimmed().toLower();
    if (t == u"none")
        return ConnectionSecurity::None;
    if (t == u"starttls")
        return ConnectionSecurity::StartTls;
    if (t == u"tls")
        return ConnectionSecurity::Tls;
    return std::nullopt;
}

int defaultPop3Port(ConnectionSecurity security)
{
    // StartTls and None both use 110.
    return security == ConnectionSecurity::Tls ? 995 : 110;
}

int defaultSmtpPort(ConnectionSecurity security)
{
    switch (security) {
    case ConnectionSecurity::StartTls:
        return 587;
    case ConnectionSecurity::Tls:
        return 465;
    case ConnectionSecurity::None:
        break;
    }
    return 25;
}

// With Tls for incoming and StartTls for outgoing, the ports come out as 995 and 587. The new
// account becomes the standard one only when none of the others is standard, so the first account
// created is the default.
TKonto newAccountTemplate(const QList<TKonto> &others)
{
    TKonto a;
    a.Konto = QStringLiteral("Konto");
    a.Pop3Security = ConnectionSecurity::Tls;
    a.SmtpSecurity = ConnectionSecurity::StartTls;
    a.Pop3Port = QString::number(defaultPop3Port(a.Pop3Security));
    a.SmtpPort = QString::number(defaultSmtpPort(a.SmtpSecurity));
    a.AutoReceive = true;
    a.IsStandard = std::none_of(others.begin(), others.end(), [](const TKonto &o) { return o.IsStandard; });
    return a;
}

// --- names and input

bool isForbiddenAccountNameCharacter(QChar c)
{
    static const QString forbidden = QStringLiteral("\n\r\"*/:<>?\\|");
    // Besides the listed characters, any control character is refused.
    return forbidden.contains(c) || c.category() == QChar::Other_Control;
}

// The checks run in this order and only the first failure is reported. The length counts UTF-16
// code units, as QString::size does.
AccountNameProblem checkAccountName(const QString &name)
{
    if (name.isEmpty())
        return AccountNameProblem::Empty;
    if (name.size() > kMaxAccountNameLength)
        return AccountNameProblem::TooLong;
    if (std::any_of(name.begin(), name.end(), isForbiddenAccountNameCharacter))
        return AccountNameProblem::BadCharacter;
    // The name is also the file name of the account's server id list.
    if (safePathComponent(name) != name || safePathComponent(name + QStringLiteral(".ids")) != name + QStringLiteral(".ids"))
        return AccountNameProblem::NotAFileName;
    return AccountNameProblem::None;
}

QString accountNameProblemText(AccountNameProblem problem)
{
    switch (problem) {
    case AccountNameProblem::None:
        return {};
    case AccountNameProblem::Empty:
        return tr("Kontenname fehlt.");
    case AccountNameProblem::TooLong:
        return tr("Der Kontenname darf höchstens %1 Zeichen lang sein.").arg(kMaxAccountNameLength);
    case AccountNameProblem::BadCharacter:
        return tr("Der Kontenname darf keines der Zeichen \" * / : < > ? \\ | enthalten.");
    case AccountNameProblem::NotAFileName:
        return tr("Der Kontenname darf nicht mit einem Punkt beginnen und nicht mit einem Leerzeichen oder "
                  "Punkt enden.");
    }
    return {};
}

bool mailAddressesLookValid(const QString &addresses)
{
    // The pattern needs one '@', a dot after it and a last label without a dot, with no blanks,
    // angle brackets or commas anywhere.
    static const QRegularExpression address(QStringLiteral("^[^@\\s<>,]+@[^@\\s<>,]+\\.[^@\\s<>,.]+$"));
    const QStringList entries = addresses.split(u',');
    for (QString entry : entries) {
        entry = entry.trimmed();
        const qsizetype open = entry.lastIndexOf(u'<');
        if (open >= 0) {
            if (!entry.endsWith(u'>'))
                return false;
            entry = entry.mid(open + 1, entry.size() - open - 2).trimmed();
        }
        if (!address.match(entry).hasMatch())
            return false;
    }
    return true;
}

bool accountNameTaken(const QString &name, const QList<TKonto> &others)
{
    // Names are compared without regard to case, so "Post" and "post" collide.
    return std::any_of(others.begin(), others.end(),
                       [&name](const TKonto &o) { return o.Konto.compare(name, Qt::CaseInsensitive) == 0; });
}

// Returns the first problem found, in a fixed order: name, address, reply-to, incoming host and
// port, outgoing host and port, login. Only the two address format problems are built with true as
// a third member. withAddressWarnings switches them off, while a missing address is still
// reported.
std::optional<AccountInputProblem> checkAccountInput(const TKonto &a, const QList<TKonto> &others, bool isNew,
                                                     bool withAddressWarnings)
{
    using P = AccountInputProblem;
    const AccountNameProblem name = checkAccountName(a.Konto);
    if (name != AccountNameProblem::None)
        return P{P::Name, accountNameProblemText(name)};
    // An account edited under the name it already had keeps it (an older file may hold
    // names that differ only in case).
    const bool nameUnchanged = !isNew && !a.LoadedName.isEmpty() && a.Konto == a.LoadedName;
    // The unchanged test compares case exactly, so an edit that only changes the case of the name
    // is still checked against the other names.
    if (!nameUnchanged && accountNameTaken(a.Konto, others))
        return P{P::Name, tr("Kontennamen schon vorhanden.\r\nWählen Sie einen anderen Namen.")};
    if (a.Address.trimmed().isEmpty())
        return P{P::Address, tr("Die eMail-Adresse fehlt. Kein Eintrag.")};
    const QString warning = tr("Mailadressformat ist vermutlich falsch.\r\nGültige Adressen sind zum Beispiel: "
                               "Anna Beispiel <anna.beispiel@example.org>\r\nKommata dienen als Trennzeichen zwischen "
                               "mehreren eMail-Adressen\r\nund dürfen deshalb nicht Bestandteil des Names sein.\r\n"
                               "Wollen Sie den Eintrag korrigieren?");
    if (withAddressWarnings && !mailAddressesLookValid(a.Address))
        return P{P::Address, warning, true};
    if (withAddressWarnings && !a.ReplyTo.trimmed().isEmpty() && !mailAddressesLookValid(a.ReplyTo))
        return P{P::ReplyTo, warning, true};
    if (a.Pop3Host.trimmed().isEmpty())
        return P{P::Pop3Host, tr("Posteingangserver fehlt.")};
    if (a.Pop3Port.trimmed().isEmpty())
        return P{P::Pop3Port, tr("Posteingangserver Anschluss (Standard:110) fehlt.")};
    if (a.SmtpHost.trimmed().isEmpty())
        return P{P::SmtpHost, tr("Postausgangserver fehlt.")};
    if (a.SmtpPort.trimmed().isEmpty())
        return P{P::SmtpPort, tr("Postausgangserver Anschluß (Standard:25) fehlt.")};
    // An empty incoming login is reported under Login.
    if (a.Pop3User.trimmed().isEmpty())
        return P{P::Login, tr("Kontenname fehlt.")};
    return std::nullopt;
}

// --- the store

AccountStore::AccountStore(Profile &profile)
    : m_profile(profile)
{
    // An empty entry counts as cancelled, so LoadAccounts then reports the missing password
    // instead of trying an empty one.
    askAccountsPassword = [] {
        std::optional<QString> typed = interaction().askPassword(tr("Passwort eingeben"), tr("Passwort:"));
        return typed && !typed->isEmpty() ? typed : std::nullopt;
    };
    askAccountPassword = [](const QString &name) {
        // Unlike the profile prompt, an empty answer is passed on and is accepted by
        // EnsurePassword.
        return interaction().askPassword(tr("Passwort für das Konto"), tr("Passwort für Konto: ") + name);
    };
}

QString AccountStore::plainFilePath() const
{
    return m_profile.UserDataPath() + m_profile.DataFolderName + QStringLiteral(".kt1");
}

QString AccountStore::cipheredFilePath() const
{
    return m_profile.UserDataPath() + m_profile.DataFolderName + QStringLiteral(".ktc");
}

QString AccountStore::accountsFilePath() const
{
    const QString plain = plainFilePath();
    const QString ciphered = cipheredFilePath();
    // The enciphered file is used only when no plain file exists and it does. When both exist the
    // plain one wins, and when neither exists the plain path is returned.
    return !QFileInfo(plain).isFile() && QFileInfo::exists(ciphered) ? ciphered : plain;
}

QString AccountStore::idsFilePath(const QString &accountName) const
{
    return pathInside(m_profile.UserDataPath(), accountName + QStringLiteral(".ids"));
}

// Returns false only for a missing or wrong password, and in those cases Accounts is left as it
// was. An unreadable or damaged file gives true with an empty list and saves blocked; a successful
// read unblocks them.
bool AccountStore::LoadAccounts()
{
    AccountsProtected = false;
    const QString path = accountsFilePath();
    const bool ciphered = path == cipheredFilePath();
    if (ciphered) {
        // A password already set, for example from an earlier load, is reused without asking.
        if (AccountsPassword.isEmpty()) {
            if (askAccountsPassword)
                AccountsPassword = askAccountsPassword().value_or(QString());
            if (AccountsPassword.isEmpty()) {
                m_lastError = tr("Das Passwort fehlt.");
                return false;
            }
        }
        AccountsProtected = true;
    }

    TdyRecords records{QString()};
    records.Encrypted = ciphered;
    records.Password = ciphered ? AccountsPassword : QString();
    m_lastError.clear();
    m_loadProblems.clear();
    QFile file(path);
    bool readable = true;
    QByteArray data;
    // A file that does not exist leaves readable true and data empty, so loadBytes decides what an
    // empty file gives.
    if (file.exists()) {
        readable = file.open(QIODevice::ReadOnly);
        if (readable) {
            data = file.readAll();
            readable = file.error() == QFileDevice::NoError;
        }
    }
    if (!readable) {
        Accounts.clear();
        m_skippedRows.clear();
        m_saveBlocked = true;
        m_lastError = tr("Die Kontendatei %1 kann nicht gelesen werden.").arg(path);
        if (onAccountsLoaded)
            onAccountsLoaded(Accounts);
        return true;
    }
    const bool loaded = records.loadBytes(data);
    // The wrong password is dropped, so the next LoadAccounts asks again.
    if (!loaded && records.lastError() == TdyRecords::LoadError::WrongPassword) {
        AccountsPassword.clear();
        AccountsProtected = false;
        m_lastError = tr("Das Passwort ist falsch.");
        return false;
    }
    Accounts.clear();
    m_skippedRows.clear();
    if (!loaded) {
        // A damaged file: nothing of it is used, and nothing overwrites it.
        m_saveBlocked = true;
        m_lastError = tr("Die Kontendatei %1 ist beschädigt.").arg(path);
        if (onAccountsLoaded)
            onAccountsLoaded(Accounts);
        return true;
    }
    m_saveBlocked = false;
    // Rows with a bad name are kept byte for byte in m_skippedRows so that writeFile can put them
    // back. Only their name problem is reported in m_loadProblems.
    for (const QList<QByteArray> &row : std::as_const(records.Rows)) {
        if (!isLiveRow(row))
            continue;
        TKonto account = accountFromRow(row);
        const AccountNameProblem problem = checkAccountName(account.Konto);
        if (problem != AccountNameProblem::None) {
            m_loadProblems << tr("Konto \"%1\" übersprungen: %2").arg(account.Konto, accountNameProblemText(problem));
            m_skippedRows << row;
            continue;
        }
        Accounts << account;
    }
    if (onAccountsLoaded)
        onAccountsLoaded(Accounts);
    return true;
}

// A non-empty password selects the enciphered file; an empty one selects the plain file. Without a
// user data directory it fails without setting a message.
bool AccountStore::writeFile(const QList<TKonto> &list, const QString &password)
{
    if (m_saveBlocked) {
        m_lastError = tr("Die Konten werden nicht gespeichert: die Kontendatei konnte nicht gelesen werden.");
        return false;
    }
    if (m_profile.NoSave) {
        m_lastError = tr("Die Konten werden nicht gespeichert.");
        return false;
    }
    if (m_profile.UserDataDir().isEmpty())
        return false;
    const bool ciphered = !password.isEmpty();
    TdyRecords records{QString()};
    records.FileName = ciphered ? cipheredFilePath() : plainFilePath();
    records.Encrypted = ciphered;
    records.Password = password;
    // The store's accounts come first, each keyed by its 8-bit encoded name, and the skipped rows
    // follow.
    records.startNew();
    for (const TKonto &a : list) {
        records.Append();
        records.CurrentKey = encode8Bit(a.Konto);
        addAccountFields(records, a, m_profile.CurrentUserName, m_profile.UserDataPath());
        records.Post();
    }
    // Rows that were not loaded go back as they were read.
    for (const QList<QByteArray> &row : std::as_const(m_skippedRows)) {
        records.Append();
        records.CurrentKey = column(row, 1);
        // Column 0, the count, is not copied; the key is taken from column 1 and the data from
        // column 2 on.
        for (int i = UserNameColumn; i < row.size(); ++i)
            records.AddField(row[i]);
        records.Post();
    }
    if (!records.Save()) {
        m_lastError = tr("Die Kontendatei %1 kann nicht geschrieben werden.").arg(records.FileName);
        return false;
    }
    QFile::setPermissions(records.FileName, kOwnerOnlyFile);
    // A failure to delete the plain copy is only recorded in m_lastError. The save itself still
    // counts as done.
    if (ciphered && QFileInfo::exists(plainFilePath()) && !QFile::remove(plainFilePath()))
        m_lastError = tr("Die unverschlüsselte Kontendatei %1 kann nicht gelöscht werden.").arg(plainFilePath());
    return true;
}

// Only accounts renamed since loading are handled, and only when the old name still passes
// checkAccountName, so both paths are built from valid names.
void AccountStore::renameIdsFiles(const QList<TKonto> &list)
{
    for (const TKonto &a : list) {
        if (a.LoadedName.isEmpty() || a.LoadedName == a.Konto || checkAccountName(a.LoadedName) != AccountNameProblem::None)
            continue;
        // The list of fetched ids and the journal of stored, not yet deleted messages.
        for (const char *suffix : {".ids", ".stored"}) {
            const QString from = pathInside(m_profile.UserDataPath(), a.LoadedName + QLatin1String(suffix));
            const QString to = pathInside(m_profile.UserDataPath(), a.Konto + QLatin1String(suffix));
            if (!QFileInfo::exists(from))
                continue;
            // A list already there under the new name is not replaced.
            if (QFileInfo::exists(to) || !QFile::rename(from, to))
                m_loadProblems << tr("Die Liste der geholten Nachrichten von \"%1\" konnte nicht umbenannt werden.")
                                      .arg(a.LoadedName);
        }
    }
}

bool AccountStore::SaveAccounts()
{
    return SaveAccounts(Accounts);
}

// A protected profile without its password is refused before writeFile is called.
bool AccountStore::SaveAccounts(const QList<TKonto> &list)
{
    // A protected profile is never written in the clear for want of its password.
    if (AccountsProtected && AccountsPassword.isEmpty()) {
        m_lastError = tr("Die Konten werden nicht gespeichert: das Passwort des Profils fehlt.");
        return false;
    }
    if (!writeFile(list, AccountsPassword))
        return false;
    renameIdsFiles(list);
    // When the store's own list was saved, LoadedName is set to the saved name, so a later save
    // does not try the rename again.
    if (&list == &Accounts) {
        for (TKonto &a : Accounts)
            a.LoadedName = a.Konto;
        return true;
    }
    // Saved from the window's list: the accounts are loaded again; passwords typed in this
    // run stay with their accounts (also when renamed).
    const QList<TKonto> before = list;
    // The reload uses the password still held, so a protected profile is not asked again. Its
    // result is not checked.
    LoadAccounts();
    for (TKonto &a : Accounts) {
        for (const TKonto &b : before) {
            // Session passwords are matched by the name just saved, so they follow an account
            // through a rename.
            if (b.Konto == a.Konto) {
                a.SessionPassword = b.SessionPassword;
                a.SmtpSessionPassword = b.SmtpSessionPassword;
            }
        }
    }
    return true;
}

int AccountStore::FindAccount(const QString &name) const
{
    for (int i = 0; i < Accounts.size(); ++i) {
        if (Accounts[i].Konto == name)
            return i;
    }
    return -1;
}

// Names are compared exactly. Each later address that matches overwrites the result. Example: for
// addresses x and y, where x is the address of account 0 and y of account 2, the result is 2.
// Within one address the first matching account is taken.
int AccountStore::FindAccountByAddresses(const QStringList &addresses) const
{
    int found = -1;
    for (const QString &address : addresses) {
        for (int i = 0; i < Accounts.size(); ++i) {
            if (Accounts[i].Address == address) {
                found = i;
                break;
            }
        }
    }
    return found;
}

// Uses the first standard account, written as name<address> with no space between.
QString AccountStore::DefaultSender() const
{
    for (const TKonto &a : Accounts) {
        if (a.IsStandard)
            return a.Konto + u'<' + a.Address + u'>';
    }
    return {};
}

// For an outgoing server with login, the order is: its stored password; then, if it has a login of
// its own, only the session password typed for it; otherwise the incoming password. Every other
// case takes the stored incoming password and falls back to the one typed this session.
QString AccountStore::passwordFor(const TKonto &a, bool forSmtp) const
{
    if (forSmtp && a.SmtpAuth) {
        if (!a.SmtpPassword.isEmpty())
            return a.SmtpPassword;
        // An outgoing server with a login of its own never gets the incoming password.
        if (a.SmtpAuthOther)
            return a.SmtpSessionPassword;
        return a.Pop3Password.isEmpty() ? a.SessionPassword : a.Pop3Password;
    }
    return a.Pop3Password.isEmpty() ? a.SessionPassword : a.Pop3Password;
}

// A typed password is kept only in the session fields and is never saved. It goes to
// SmtpSessionPassword when smtpOwnLogin() holds, otherwise to SessionPassword. Returns false for
// an unknown account or a cancelled prompt.
bool AccountStore::EnsurePassword(const QString &accountName, bool forSmtp)
{
    const int index = FindAccount(accountName);
    if (index < 0)
        return false;
    TKonto &a = Accounts[index];
    if (!passwordFor(a, forSmtp).isEmpty())
        return true;
    const std::optional<QString> typed = askAccountPassword ? askAccountPassword(a.Konto) : std::nullopt;
    if (!typed)
        return false;
    if (forSmtp && a.smtpOwnLogin())
        a.SmtpSessionPassword = *typed;
    else
        a.SessionPassword = *typed;
    return true;
}

bool AccountStore::SetAccountFlags(const QString &accountName, bool autoReceive, bool leaveOnServer)
{
    const int index = FindAccount(accountName);
    if (index < 0)
        return false;
    // The whole list is saved, and its result is returned.
    Accounts[index].AutoReceive = autoReceive;
    Accounts[index].LeaveOnServer = leaveOnServer;
    return SaveAccounts();
}

// Returns true only when accounts already exist. Otherwise it offers the assistant and returns
// false, even after the assistant has run.
bool AccountStore::OfferAccountAssistant(const std::function<void(AccountStore &)> &runAssistant)
{
    if (!Accounts.isEmpty())
        return true;
    const Interaction::Answer answer = interaction().ask(
        Interaction::Icon::Information, QStringLiteral("Tarvio"),
        tr("Sie haben noch kein Internetkonto (eMail-Konto beim Provider) angelegt!\r\n\r\nWollen Sie den Assistenten "
           "für das Anlegen eines Internetkontos jetzt starten?"),
        Interaction::Buttons::YesNo);
    if (answer == Interaction::Answer::Yes && runAssistant)
        runAssistant(*this);
    return false;
}

// The current accounts are written enciphered with the new password. writeFile then also removes
// the plain file. The password and the protected state change only after that write succeeded.
bool AccountStore::Protect(const QString &password)
{
    if (password.isEmpty())
        return false;
    const QString before = AccountsPassword;
    if (!writeFile(Accounts, password)) {
        AccountsPassword = before;
        return false;
    }
    AccountsPassword = password;
    AccountsProtected = true;
    return true;
}

// Clearing the password forces LoadAccounts to ask again, so the user must know it before the
// protection is lifted. The reload also replaces Accounts with what the file holds.
AccountStore::UnprotectResult AccountStore::Unprotect()
{
    const QString before = AccountsPassword;
    const QList<TKonto> accountsBefore = Accounts;
    AccountsPassword.clear();
    // A wrong or cancelled password restores the earlier password, list and protected state.
    if (!LoadAccounts()) {
        AccountsPassword = before;
        Accounts = accountsBefore;
        AccountsProtected = !before.isEmpty();
        return UnprotectResult::WrongPassword;
    }
    const QString typed = AccountsPassword;
    AccountsPassword.clear();
    // The plain file is written first; the enciphered one goes only after that worked.
    if (!writeFile(Accounts, QString())) {
        AccountsPassword = typed;
        AccountsProtected = true;
        return UnprotectResult::SaveFailed;
    }
    if (QFileInfo::exists(cipheredFilePath()) && !QFile::remove(cipheredFilePath()))
        m_lastError = tr("Die verschlüsselte Kontendatei %1 kann nicht gelöscht werden.").arg(cipheredFilePath());
    AccountsProtected = false;
    return UnprotectResult::Done;
}

bool AccountStore::ResetServerIds(const QString &accountName)
{
    // Only a name that passes checkAccountName is turned into a path.
    if (checkAccountName(accountName) != AccountNameProblem::None)
        return false;
    const QString path = idsFilePath(accountName);
    // The callback runs before the file is removed. A file that does not exist counts as success.
    if (onServerIdsReset)
        onServerIdsReset(accountName);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace tarvio
