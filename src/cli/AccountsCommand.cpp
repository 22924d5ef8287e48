// tarvio-cli accounts: the user's mail accounts, with the rules of the account windows.
//   accounts list [--json]
//   accounts add NAME --address A --pop3-host H --pop3-user U [options]
//   accounts set NAME [options]
//   accounts remove NAME
//   accounts rename OLD NEW
//   accounts protect --password-file F
//   accounts unprotect
// A protected profile needs --profile-password-file F for every one of them.

#include "cli/AccountsContext.h"
#include "cli/Commands.h"
#include "cli/ProfileContext.h"

#include "accounts/Accounts.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tarvio::cli {

namespace {

// Printed to standard output for --help and to the error stream on most usage errors.
const char kUsage[] =
    "Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] accounts list [--json]\n"
    "        tarvio-cli ... accounts add NAME --address A --pop3-host H --pop3-user U [OPTIONEN]\n"
    "        tarvio-cli ... accounts set NAME [OPTIONEN]\n"
    "        tarvio-cli ... accounts remove NAME\n"
    "        tarvio-cli ... accounts rename ALT NEU\n"
    "        tarvio-cli ... accounts protect --password-file DATEI\n"
    "        tarvio-cli ... accounts unprotect\n"
    "\n"
    "Die Internetkonten des Benutzers. Passwörter werden nie ausgegeben; sie stehen in der\n"
    "ersten Zeile einer Datei.\n"
    "\n"
    "OPTIONEN:\n"
    "  --address A  --sender-name S  --reply-to R\n"
    "  --pop3-host H  --pop3-port P  --pop3-security none|starttls|tls\n"
    "  --pop3-user U  --pop3-password-file DATEI\n"
    "  --smtp-host H  --smtp-port P  --smtp-security none|starttls|tls\n"
    "  --smtp-auth | --no-smtp-auth    Anmeldung am Postausgangsserver (mit der des\n"
    "                                  Posteingangsservers)\n"
    "  --smtp-user U --smtp-password-file DATEI   eigene Anmeldung am Postausgangsserver\n"
    "  --leave-on-server | --no-leave-on-server\n"
    "  --auto-receive | --no-auto-receive\n"
    "  --standard | --no-standard\n"
    "Ohne Anschluss gilt der übliche der Verbindungssicherheit (POP3 110/995, SMTP\n"
    "25/587/465). Neue Konten: POP3 über SSL/TLS, SMTP mit STARTTLS.\n"
    "\n"
    "Ein geschütztes Profil braucht --profile-password-file DATEI.\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 Kontendatei nicht lesbar oder nicht schreibbar,\n"
    "2 falscher Aufruf, ungültiger oder doppelter Name, unbekanntes Konto,\n"
    "3 Profilpasswort fehlt oder ist falsch.";

// No password is ever put into the output. smtpUser is emptied while SMTP login is off, so a
// leftover user name of a switched-off login is not shown.
QJsonObject accountJson(const TKonto &a)
{
    return QJsonObject{
        {QStringLiteral("name"), a.Konto},
        {QStringLiteral("address"), a.Address},
        {QStringLiteral("senderName"), a.SenderName},
        {QStringLiteral("replyTo"), a.ReplyTo},
        {QStringLiteral("pop3Host"), a.Pop3Host},
        {QStringLiteral("pop3Port"), a.Pop3Port},
        {QStringLiteral("pop3Security"), securityToken(a.Pop3Security)},
        {QStringLiteral("pop3User"), a.Pop3User},
        {QStringLiteral("smtpHost"), a.SmtpHost},
        {QStringLiteral("smtpPort"), a.SmtpPort},
        {QStringLiteral("smtpSecurity"), securityToken(a.SmtpSecurity)},
        {QStringLiteral("smtpAuth"), a.SmtpAuth},
        {QStringLiteral("smtpAuthOther"), a.SmtpAuthOther},
        {QStringLiteral("smtpUser"), a.SmtpAuth ? a.SmtpUser : QString()},
        {QStringLiteral("leaveOnServer"), a.LeaveOnServer},
        {QStringLiteral("autoReceive"), a.AutoReceive},
        {QStringLiteral("standard"), a.IsStandard},
    };
}

// One line per account; the marks after the SMTP part appear only when they apply, e.g. "Standard"
// only for the standard account and "nicht automatisch" only when AutoReceive is off.
QString accountLine(const TKonto &a)
{
    QString line = QStringLiteral("%1 <%2>  POP3 %3@%4:%5 (%6)  SMTP %7:%8 (%9)")
                       .arg(a.Konto, a.Address, a.Pop3User, a.Pop3Host, a.Pop3Port, securityText(a.Pop3Security),
                            a.SmtpHost, a.SmtpPort, securityText(a.SmtpSecurity));
    // An own SMTP login names its user, a login shared with POP3 just says so, and no SMTP login
    // adds nothing.
    if (a.smtpOwnLogin())
        line += QStringLiteral(" Anmeldung %1").arg(a.SmtpUser);
    else if (a.SmtpAuth)
        line += QStringLiteral(" Anmeldung wie POP3");
    if (a.IsStandard)
        line += QStringLiteral("  Standard");
    if (a.LeaveOnServer)
        line += QStringLiteral("  Nur Mailkopien");
    if (!a.AutoReceive)
        line += QStringLiteral("  nicht automatisch");
    return line;
}

// A switch with its negative form: true, false, or none when neither was given; both
// together are a usage error (reported through conflict).
std::optional<bool> takeSwitch(Args &args, const QString &yes, const QString &no, bool &conflict)
{
    // Both forms are always taken out of args, so neither is left over to be reported as an
    // unknown argument.
    const bool on = args.takeFlag(yes);
    const bool off = args.takeFlag(no);
    // On a conflict the positive form still comes back, but the caller rejects the call through
    // conflict before using it.
    if (on && off)
        conflict = true;
    if (on)
        return true;
    if (off)
        return false;
    return std::nullopt;
}

// The options of add and set, applied to an account. An exit code on a bad option.
std::optional<int> applyOptions(Io &io, Args &args, TKonto &a, bool &standardChosen)
{
    bool missing = false;
    const auto text = [&](const char *name) { return args.takeOption(QString::fromLatin1(name), &missing); };
    // An absent option leaves into untouched and succeeds. An unreadable file prints its reason
    // and fails, which the caller turns into ExitFailure rather than ExitUsage.
    const auto password = [&](const char *name, QString &into) -> bool {
        const std::optional<QString> file = text(name);
        if (!file)
            return true;
        QString error;
        const std::optional<QString> read = readPasswordFile(*file, &error);
        if (!read) {
            io.error(error);
            return false;
        }
        into = *read;
        return true;
    };
    const auto security = [&](const char *name, ConnectionSecurity &into) -> bool {
        const std::optional<QString> value = text(name);
        if (!value)
            return true;
        const std::optional<ConnectionSecurity> parsed = securityFromToken(*value);
        if (!parsed) {
            io.error(QStringLiteral("%1 erwartet none, starttls oder tls.").arg(QString::fromLatin1(name)));
            return false;
        }
        into = *parsed;
        return true;
    };
    // Accepts 1 to 65535 and stores the number back in plain form, so "0110" becomes "110". A
    // leading plus is refused because toInt would accept it.
    const auto port = [&](const char *name, QString &into) -> bool {
        const std::optional<QString> value = text(name);
        if (!value)
            return true;
        bool ok = false;
        const int number = value->toInt(&ok);
        if (!ok || number < 1 || number > 65535 || value->contains(u'+')) {
            io.error(QStringLiteral("%1 erwartet einen Anschluss von 1 bis 65535.").arg(QString::fromLatin1(name)));
            return false;
        }
        into = QString::number(number);
        return true;
    };

    // Text fields take any value, even an empty one; accepted checks them later.
    const auto set = [&](const char *name, QString &into) {
        if (const std::optional<QString> value = text(name))
            into = *value;
    };
    set("--address", a.Address);
    set("--sender-name", a.SenderName);
    set("--reply-to", a.ReplyTo);
    set("--pop3-host", a.Pop3Host);
    set("--pop3-user", a.Pop3User);
    set("--smtp-host", a.SmtpHost);

    // A port that was the usual one of the old security follows a change of security.
    const ConnectionSecurity pop3Before = a.Pop3Security;
    const ConnectionSecurity smtpBefore = a.SmtpSecurity;
    // Security is read before the ports so that a default port can follow the new security.
    if (!security("--pop3-security", a.Pop3Security) || !security("--smtp-security", a.SmtpSecurity))
        return ExitUsage;
    // An empty port, which is always the case for add, or a port equal to the old security's usual
    // one moves to the new security's usual port. Any other port, such as 1110, is kept, and an
    // explicit --pop3-port below overrides both.
    if (a.Pop3Port.isEmpty() || a.Pop3Port == QString::number(defaultPop3Port(pop3Before)))
        a.Pop3Port = QString::number(defaultPop3Port(a.Pop3Security));
    if (a.SmtpPort.isEmpty() || a.SmtpPort == QString::number(defaultSmtpPort(smtpBefore)))
        a.SmtpPort = QString::number(defaultSmtpPort(a.SmtpSecurity));
    // Ports given on the command line are applied after the defaults, so they always win.
    if (!port("--pop3-port", a.Pop3Port) || !port("--smtp-port", a.SmtpPort))
        return ExitUsage;
    // The POP3 password is read before the SMTP block, so a login shared with POP3 copies the new
    // one.
    if (!password("--pop3-password-file", a.Pop3Password))
        return ExitFailure;

    bool conflict = false;
    const std::optional<bool> smtpAuth = takeSwitch(args, QStringLiteral("--smtp-auth"), QStringLiteral("--no-smtp-auth"), conflict);
    const std::optional<QString> smtpUser = text("--smtp-user");
    QString smtpPassword;
    // Looks for the option word before password() consumes it, because takeOption removes the
    // words it takes from args.
    const bool smtpPasswordGiven = args.positional().contains(QStringLiteral("--smtp-password-file"));
    if (!password("--smtp-password-file", smtpPassword))
        return ExitFailure;
    const std::optional<bool> leave = takeSwitch(args, QStringLiteral("--leave-on-server"), QStringLiteral("--no-leave-on-server"), conflict);
    const std::optional<bool> autoReceive = takeSwitch(args, QStringLiteral("--auto-receive"), QStringLiteral("--no-auto-receive"), conflict);
    const std::optional<bool> standard = takeSwitch(args, QStringLiteral("--standard"), QStringLiteral("--no-standard"), conflict);
    if (missing || conflict) {
        io.error(QStringLiteral("Eine Option fehlt ihr Wert oder steht mit ihrer Verneinung zusammen."));
        return ExitUsage;
    }
    // An own SMTP login needs both the user and the password file; giving only one of them is a
    // usage error.
    if (smtpUser.has_value() != smtpPasswordGiven) {
        io.error(QStringLiteral("--smtp-user und --smtp-password-file stehen nur zusammen."));
        return ExitUsage;
    }
    if (smtpUser && smtpAuth == false) {
        io.error(QStringLiteral("--smtp-user passt nicht zu --no-smtp-auth."));
        return ExitUsage;
    }
    // An own user turns the login on as a separate login. Otherwise an explicit switch sets the
    // login, and switching it on falls back to the POP3 login. With neither, the SMTP settings are
    // kept.
    if (smtpUser) {
        a.SmtpAuth = true;
        a.SmtpAuthOther = true;
        a.SmtpUser = *smtpUser;
        a.SmtpPassword = smtpPassword;
    } else if (smtpAuth) {
        a.SmtpAuth = *smtpAuth;
        if (*smtpAuth)
            a.SmtpAuthOther = false;
    }
    // Runs even when no SMTP option was given, so a changed POP3 user or password carries over to
    // a shared SMTP login.
    if (a.SmtpAuth && !a.SmtpAuthOther) {
        // The outgoing server logs in as the incoming one.
        a.SmtpUser = a.Pop3User;
        a.SmtpPassword = a.Pop3Password;
    }
    // Switching the login off also drops the own login data, so none of it is kept for a later
    // switch-on.
    if (!a.SmtpAuth) {
        a.SmtpAuthOther = false;
        a.SmtpUser.clear();
        a.SmtpPassword.clear();
    }
    if (leave)
        a.LeaveOnServer = *leave;
    if (autoReceive)
        a.AutoReceive = *autoReceive;
    // standardChosen only tells the caller to clear the mark on the other accounts; --no-standard
    // clears this account's mark alone.
    if (standard) {
        a.IsStandard = *standard;
        standardChosen = *standard;
    }
    // Every known option has been taken out by now, so any word left is unknown or extra. Example:
    // "set Home --pop3-host mail x" leaves "x" and ends with ExitUsage.
    if (!args.positional().isEmpty()) {
        io.error(QStringLiteral("Unbekannte Option oder überzähliges Argument: %1").arg(args.positional().first()));
        return ExitUsage;
    }
    return std::nullopt;
}

// Checks an account as the assistant's finish does; an address that only looks wrong
// is kept with a warning.
bool accepted(Io &io, const TKonto &a, const QList<TKonto> &others, bool isNew)
{
    // The check runs first with the last argument true. A problem marked warningOnly is printed as
    // a warning naming the reply-to or main address, and the check runs again with false. Only a
    // problem that the second run still reports refuses the account.
    std::optional<AccountInputProblem> problem = checkAccountInput(a, others, isNew, true);
    if (problem && problem->warningOnly) {
        io.error(QStringLiteral("Warnung: die Adresse \"%1\" sieht nicht wie eine eMail-Adresse aus.")
                     .arg(problem->field == AccountInputProblem::ReplyTo ? a.ReplyTo : a.Address));
        problem = checkAccountInput(a, others, isNew, false);
    }
    if (problem) {
        // Multi-line texts of the window rules are joined into one line for the terminal.
        io.error(problem->text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        return false;
    }
    return true;
}

// The account being edited or renamed is left out of the comparison, so it is not counted as a
// duplicate of itself.
QList<TKonto> allBut(const QList<TKonto> &accounts, int index)
{
    QList<TKonto> others = accounts;
    others.removeAt(index);
    return others;
}

// On failure the store's own error text is printed.
int save(Io &io, AccountStore &store)
{
    if (!store.SaveAccounts()) {
        io.error(store.lastError());
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace

int runAccounts(Io &io, Args &args)
{
    // Help is checked before anything else, so --help works without opening the profile or reading
    // a password.
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kUsage));
        return ExitOk;
    }
    bool missing = false;
    // --password-file and --json are taken from the whole command line first, so they may stand
    // anywhere. What stays positional is the subcommand and its words.
    const std::optional<QString> newPasswordFile = args.takeOption(QStringLiteral("--password-file"), &missing);
    const bool json = args.takeFlag(QStringLiteral("--json"));
    if (missing) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    const auto profile = openProfile(io);
    if (!profile)
        return ExitUsage;
    AccountStore store(*profile);
    // loadAccounts takes --profile-password-file out of args before the positional words are read
    // below.
    if (const std::optional<int> failed = loadAccounts(io, args, store))
        return *failed;
    const QString sub = args.positional().value(0);
    if (sub.isEmpty()) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }

    const QStringList words = args.positional();
    // The count includes the subcommand: list takes 1 word, remove 2 and rename 3.
    const auto needWords = [&](qsizetype count) {
        if (words.size() == count)
            return true;
        io.error(QString::fromUtf8(kUsage));
        return false;
    };

    if (sub == u"list") {
        if (!needWords(1))
            return ExitUsage;
        // A blocked store stops even list; loadAccounts has already printed the reason.
        if (store.saveBlocked())
            return ExitFailure;
        if (json) {
            QJsonArray out;
            for (const TKonto &a : std::as_const(store.Accounts))
                out.append(accountJson(a));
            io.out().write(QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n');
        } else {
            for (const TKonto &a : std::as_const(store.Accounts))
                io.printLine(accountLine(a));
        }
        return ExitOk;
    }
    if (store.saveBlocked())
        return ExitFailure;

    if (sub == u"add" || sub == u"set") {
        const QString name = words.value(1);
        // Options must follow the name; an option word in the name position is caught just below.
        Args options(words.mid(2));
        const bool isNew = sub == u"add";
        // A negative index means an unknown name, which set refuses. For add, a name already in
        // use is refused later by the duplicate check in accepted.
        const int index = store.FindAccount(name);
        if (name.isEmpty() || name.startsWith(u"--")) {
            io.error(QString::fromUtf8(kUsage));
            return ExitUsage;
        }
        if (!isNew && index < 0) {
            io.error(QStringLiteral("Unbekanntes Konto: %1").arg(name));
            return ExitUsage;
        }
        // A new account starts from the template built from the existing accounts. set edits a
        // copy, so a failed check leaves the store untouched.
        TKonto account = isNew ? newAccountTemplate(store.Accounts) : store.Accounts[index];
        if (isNew) {
            account.Konto = name;
            account.Pop3Port.clear(); // the usual port of the chosen security
            account.SmtpPort.clear();
        }
        bool standardChosen = false;
        if (const std::optional<int> failed = applyOptions(io, options, account, standardChosen))
            return *failed;
        // add compares the account with all accounts, set with all but the edited one.
        const QList<TKonto> others = isNew ? store.Accounts : allBut(store.Accounts, index);
        if (!accepted(io, account, others, isNew))
            return ExitUsage;
        // Clearing every mark before storing leaves the chosen account as the only standard one.
        if (standardChosen) {
            for (TKonto &other : store.Accounts)
                other.IsStandard = false;
        }
        if (isNew)
            store.Accounts.append(account);
        else
            store.Accounts[index] = account;
        // Nothing is written before this point, so every earlier failure returns with the stored
        // accounts unchanged.
        return save(io, store);
    }
    if (sub == u"remove") {
        if (!needWords(2))
            return ExitUsage;
        const int index = store.FindAccount(words[1]);
        if (index < 0) {
            io.error(QStringLiteral("Unbekanntes Konto: %1").arg(words[1]));
            return ExitUsage;
        }
        // No other account is made the standard one in its place.
        store.Accounts.removeAt(index);
        return save(io, store);
    }
    if (sub == u"rename") {
        if (!needWords(3))
            return ExitUsage;
        const int index = store.FindAccount(words[1]);
        if (index < 0) {
            io.error(QStringLiteral("Unbekanntes Konto: %1").arg(words[1]));
            return ExitUsage;
        }
        // Rename applies only the name rules and the duplicate check, not the full account check
        // of add and set.
        const AccountNameProblem problem = checkAccountName(words[2]);
        if (problem != AccountNameProblem::None) {
            io.error(accountNameProblemText(problem));
            return ExitUsage;
        }
        if (accountNameTaken(words[2], allBut(store.Accounts, index))) {
            io.error(QStringLiteral("Kontennamen schon vorhanden. Wählen Sie einen anderen Namen."));
            return ExitUsage;
        }
        store.Accounts[index].Konto = words[2];
        return save(io, store);
    }
    // --password-file was taken at the start, so apart from it protect accepts only the subcommand
    // word.
    if (sub == u"protect") {
        if (!needWords(1) || !newPasswordFile) {
            io.error(QStringLiteral("protect braucht --password-file DATEI."));
            return ExitUsage;
        }
        QString error;
        const std::optional<QString> password = readPasswordFile(*newPasswordFile, &error);
        // An unreadable file returns ExitFailure with the read error, and an empty password
        // returns ExitUsage.
        if (!password || password->isEmpty()) {
            io.error(password ? QStringLiteral("Das Passwort ist leer.") : error);
            return password ? ExitUsage : ExitFailure;
        }
        if (!store.Protect(*password)) {
            io.error(store.lastError());
            return ExitFailure;
        }
        return ExitOk;
    }
    if (sub == u"unprotect") {
        if (!needWords(1))
            return ExitUsage;
        // The profile password that loadAccounts stored answers the password question that
        // removing the protection asks again.
        switch (store.Unprotect()) {
        case AccountStore::UnprotectResult::Done:
            return ExitOk;
        case AccountStore::UnprotectResult::WrongPassword:
            io.error(QStringLiteral("Das Profilpasswort ist falsch."));
            return ExitWrongPassword;
        case AccountStore::UnprotectResult::SaveFailed:
            io.error(store.lastError());
            return ExitFailure;
        }
    }
    // Reached by any subcommand not matched above.
    io.error(QString::fromUtf8(kUsage));
    return ExitUsage;
}

} // namespace tarvio::cli
