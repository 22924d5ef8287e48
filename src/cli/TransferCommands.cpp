// tarvio-cli pop3-check and send-file: an account's servers from the command line, over
// the same clients, connections and logs as the program's runs.
//   pop3-check ACCOUNT [--ca-file F] [--password-file F]
//   send-file ACCOUNT FILE --to ADDR... [--cc ADDR...] [--bcc ADDR...] [--ca-file F] [--password-file F]

#include "cli/AccountsContext.h"
#include "cli/Commands.h"
#include "cli/ProfileContext.h"

#include "mime/Message.h"
#include "mime/MsgClient.h"
#include "profile/SettingsStore.h"
#include "profile/UserSettings.h"
#include "profile/Version.h"
#include "transport/log/TransferLog.h"
#include "transport/session/TransferChecks.h"

namespace tarvio::cli {

namespace {

// Help for pop3-check; shown for --help and on every wrong call.
const char kPop3Usage[] =
    "Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] pop3-check KONTO [--ca-file DATEI] [--password-file DATEI]\n"
    "\n"
    "Meldet sich am Posteingangsserver des Kontos an (mit der Verbindungssicherheit des\n"
    "Kontos), liest die Zahl und Größe der Nachrichten und meldet sich ab. Ausgabe:\n"
    "  count N\n"
    "  size BYTES\n"
    "--ca-file DATEI     Zertifikate (PEM), denen außer den Systemzertifikaten vertraut wird\n"
    "                    (Vorgabe: die Einstellung \"CA File\")\n"
    "--password-file DATEI  das Passwort (erste Zeile) statt des gespeicherten\n"
    "Ein geschütztes Profil braucht --profile-password-file DATEI.\n"
    "Rückgabewerte: 0 erfolgreich, 1 Verbindung oder Anmeldung gescheitert (Grund auf der\n"
    "Fehlerausgabe), 2 falscher Aufruf oder unbekanntes Konto, 3 Profilpasswort falsch.";

// Help for send-file; shown for --help, on a wrong call or when no --to is given.
const char kSendUsage[] =
    "Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] send-file KONTO DATEI --to ADRESSE... [--cc ADRESSE...]\n"
    "        [--bcc ADRESSE...] [--ca-file DATEI] [--password-file DATEI]\n"
    "\n"
    "Sendet eine Nachrichtendatei (gespeicherte Form, wie \"folder show\" sie ausgibt) über den\n"
    "Postausgangsserver des Kontos; Absender ist die Adresse des Kontos. Adressen nach --to,\n"
    "--cc und --bcc (die Option wiederholt oder durch Kommas getrennt) ersetzen die der Datei.\n"
    "Rückgabewerte: 0 der Server hat die Nachricht angenommen, 1 nicht (seine Antwort auf der\n"
    "Fehlerausgabe), 2 falscher Aufruf oder unbekanntes Konto, 3 Profilpasswort falsch.";

// The values of an option that may be repeated.
QStringList takeAll(Args &args, const QString &name, bool &missing)
{
    // Takes the option again and again until takeOption returns no value, so "--to a --to b"
    // yields ["a", "b"] in their order.
    QStringList values;
    while (const std::optional<QString> value = args.takeOption(name, &missing))
        values << *value;
    return values;
}

// What both commands share: the profile, the settings, the account and its password.
struct Session
{
    // profile and accounts are owned here; account is a copy of the chosen entry, not a reference
    // into the store.
    std::unique_ptr<Profile> profile;
    std::unique_ptr<AccountStore> accounts;
    UserSettings settings;
    TKonto account;
    QString password;
    TransferOptions options;
    std::unique_ptr<TransferLogs> logs;
};

// The account is the first positional argument; wordCount: the positional arguments the
// command takes.
std::optional<int> openSession(Io &io, Args &args, Session &s, qsizetype wordCount, bool forSmtp,
                               const std::optional<QString> &caFile, const std::optional<QString> &passwordFile,
                               const char *usage)
{
    // Profile and accounts are loaded before the arguments are checked, so a profile error is
    // reported ahead of a wrong call.
    s.profile = openProfile(io);
    if (!s.profile)
        return ExitUsage;
    s.accounts = std::make_unique<AccountStore>(*s.profile);
    if (const std::optional<int> failed = loadAccounts(io, args, *s.accounts))
        return failed;
    // pop3-check takes 1 word and send-file 2. A first word starting with "--" is an option
    // nothing took, so "pop3-check --foo" is refused as a wrong call.
    if (args.positional().size() != wordCount || args.positional().first().startsWith(u"--")) {
        io.error(QString::fromUtf8(usage));
        return ExitUsage;
    }
    const QString accountName = args.positional().first();
    // A negative index means the name matches no account, which gives ExitUsage.
    const int index = s.accounts->FindAccount(accountName);
    if (index < 0) {
        io.error(QStringLiteral("Unbekanntes Konto: %1").arg(accountName));
        return ExitUsage;
    }
    s.account = s.accounts->Accounts[index];
    // The settings are loaded from options.ini without checking that it is readable.
    const SettingsStore store(OptionsFilePath(*s.profile), s.profile->CurrentUserName);
    s.settings = LoadUserSettings(store, MakeSettingsEnvironment(*s.profile));

    // The stored password is chosen by protocol. A --password-file, when given, replaces it
    // completely, even with an empty first line.
    QString password = s.accounts->passwordFor(s.account, forSmtp);
    if (passwordFile) {
        QString error;
        // An unreadable password file gives ExitFailure, not ExitUsage.
        const std::optional<QString> read = readPasswordFile(*passwordFile, &error);
        if (!read) {
            io.error(error);
            return ExitFailure;
        }
        password = *read;
    }
    // POP3 always needs a password; SMTP needs one only when the account uses SMTP authentication.
    const bool needsPassword = !forSmtp || s.account.SmtpAuth;
    if (needsPassword && password.isEmpty()) {
        io.error(QStringLiteral("Für das Konto %1 ist kein Passwort gespeichert: --password-file DATEI.").arg(accountName));
        return ExitFailure;
    }
    s.password = password;
    // --ca-file wins over the "CA File" setting.
    s.options.caFile = caFile.value_or(s.settings.CaFile);
    // The setting is in seconds; for example 60 becomes 60000 ms.
    s.options.replyTimeoutMs = s.settings.ReplyTimeout * 1000;
    s.options.protocolCmdResults = s.settings.ProtocolCmdResults;
    s.options.heloName = s.settings.LocalnameHelo;
    s.options.mailAgent = MailAgentString();
    // options.logs is a raw pointer into s.logs, so the options are only usable while s lives.
    s.logs = std::make_unique<TransferLogs>(*s.profile, logSwitchesFrom(s.settings));
    s.options.logs = s.logs.get();
    return std::nullopt;
}

} // namespace

int runPop3Check(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kPop3Usage));
        return ExitOk;
    }
    bool missing = false;
    // Both options share one missing flag, which is checked only after both have been taken.
    const std::optional<QString> caFile = args.takeOption(QStringLiteral("--ca-file"), &missing);
    const std::optional<QString> passwordFile = args.takeOption(QStringLiteral("--password-file"), &missing);
    Session s;
    if (missing) {
        io.error(QString::fromUtf8(kPop3Usage));
        return ExitUsage;
    }
    // One positional word, the account, and the incoming-server password (forSmtp false).
    if (const std::optional<int> failed = openSession(io, args, s, 1, false, caFile, passwordFile, kPop3Usage))
        return *failed;
    const MailboxCheck check = checkMailbox(s.account, s.password, s.options);
    // The logs are written before the result is checked, so a failed login is logged too.
    s.logs->Close();
    if (!check.ok) {
        io.error(check.error);
        return ExitFailure;
    }
    // Two lines on standard output, count first and then size.
    io.printLine(QStringLiteral("count %1").arg(check.count));
    io.printLine(QStringLiteral("size %1").arg(check.size));
    return ExitOk;
}

int runSendFile(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kSendUsage));
        return ExitOk;
    }
    bool missing = false;
    const std::optional<QString> caFile = args.takeOption(QStringLiteral("--ca-file"), &missing);
    const std::optional<QString> passwordFile = args.takeOption(QStringLiteral("--password-file"), &missing);
    // --to, --cc and --bcc may each repeat; at least one --to is required.
    const QStringList to = takeAll(args, QStringLiteral("--to"), missing);
    const QStringList cc = takeAll(args, QStringLiteral("--cc"), missing);
    const QStringList bcc = takeAll(args, QStringLiteral("--bcc"), missing);
    Session s;
    if (missing || to.isEmpty()) {
        io.error(QString::fromUtf8(kSendUsage));
        return ExitUsage;
    }
    // Two positional words, the account and the file, and the outgoing-server password.
    if (const std::optional<int> failed = openSession(io, args, s, 2, true, caFile, passwordFile, kSendUsage))
        return *failed;
    // Index 0 is the account name, checked by openSession, and index 1 is the message file.
    QFile file(args.positional().at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        io.error(QStringLiteral("Kann %1 nicht lesen.").arg(file.fileName()));
        return ExitFailure;
    }
    QList<QByteArray> lines = ReadLines(file);
    TIdMessage message;
    // The file is read in its stored form, as "folder show" writes it.
    if (!ReadMessageLines(lines, message, LineForm::Stored)) {
        io.error(QStringLiteral("Kann die Nachricht in %1 nicht lesen.").arg(file.fileName()));
        return ExitFailure;
    }
    moveSingleTextIntoBody(message);
    // Repeated options are joined with commas and parsed as one header, so "--to a,b --to c" gives
    // three recipients. They replace the file's lists, and an empty --cc or --bcc clears that
    // list.
    message.Recipients = TIdEmailAddressList::FromHeader(to.join(u',').toUtf8());
    message.CCList = TIdEmailAddressList::FromHeader(cc.join(u',').toUtf8());
    message.BccList = TIdEmailAddressList::FromHeader(bcc.join(u',').toUtf8());
    const SendOutcome sent = sendMessage(s.account, s.password, message, s.options);
    s.logs->Close();
    // Refused addresses are reported even when the server accepted the message for the others.
    for (const QString &refused : sent.refused)
        io.error(QStringLiteral("abgelehnt: %1").arg(refused));
    if (!sent.ok) {
        io.error(sent.error);
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace tarvio::cli
