// tarvio-cli receive: the receive run of the program, headless, over the profile's
// accounts, ids, logs and folders.
//   receive [ACCOUNT...] [--headers-only] [--yes] [--ca-file F] [--password-file F] [--json]

#include "cli/AccountsContext.h"
#include "cli/Commands.h"
#include "receive/engine/EngineReceiveRules.h"
#include "rules/Rules.h"
#include "cli/ProfileContext.h"

#include "platform/Interaction.h"
#include "platform/TerminationSignals.h"
#include "profile/SettingsStore.h"
#include "profile/UserSettings.h"
#include "receive/ReceivePipeline.h"
#include "store/FolderOperations.h"
#include "store/MailStore.h"
#include "transport/ids/ServerIds.h"
#include "transport/log/TransferLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace tarvio::cli {

namespace {

// Printed to standard output for --help. It goes to standard error, as the whole message, when an
// option lacks its value or a leftover positional word starts with "--".
const char kUsage[] =
    "Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] receive [KONTO...] [--headers-only] [--yes]\n"
    "        [--ca-file DATEI] [--password-file DATEI] [--json]\n"
    "\n"
    "Empfängt die Nachrichten der Konten wie \"Alle empfangen\": ohne KONTO die Konten mit\n"
    "automatischem Empfang, sonst die genannten. Die Nachrichten kommen nach den Regeln in\n"
    "ihre Ordner; auf dem Server gelöscht wird eine Nachricht erst, wenn sie gespeichert ist\n"
    "(nicht bei Konten, die ihre Nachrichten auf dem Server belassen). Protokolle und die\n"
    "Listen der abgeholten Nachrichten werden geschrieben wie im Programm.\n"
    "Ausgabe je Konto: abgeholt, auf dem Server gelöscht, auf dem Server geblieben, je Ordner\n"
    "die abgelegten Nachrichten und die Fehler. Mit --json ein Feld von Objekten mit den\n"
    "Schlüsseln account, fetched, deletedOnServer, leftOnServer, filed {Ordner: Anzahl},\n"
    "errors [Text] (mit --headers-only zusätzlich headers).\n"
    "--headers-only        nur die Kopfzeilen (und \"Body Lines\" Zeilen) aller Nachrichten,\n"
    "                      nichts wird gespeichert oder gelöscht\n"
    "--yes                 Fragen werden mit Ja beantwortet (sonst gilt die Vorgabe)\n"
    "--ca-file DATEI       Zertifikate (PEM), denen außer den Systemzertifikaten vertraut wird\n"
    "                      (Vorgabe: die Einstellung \"CA File\")\n"
    "--password-file DATEI das Passwort (erste Zeile) für die Konten statt des gespeicherten\n"
    "Ein geschütztes Profil braucht --profile-password-file DATEI.\n"
    "Ctrl+C bricht ab wie \"Abbruch\": Gespeichertes bleibt gespeichert.\n"
    "Rückgabewerte: 0 alle Konten ohne Fehler, 1 ein Konto hatte einen Fehler (oder es gab\n"
    "nichts zu empfangen), 2 falscher Aufruf oder unbekanntes Konto, 3 Profilpasswort falsch.";

// Questions get Yes (--yes) or their default answer; messages go to standard error.
class CliInteraction : public HeadlessInteraction
{
public:
    // Set by runReceive from --yes before the interaction is installed. While false, every
    // question goes to HeadlessInteraction::ask unchanged.
    bool yes = false;
    // With yes, the question is recorded in shown and answered by its button set: Ok for Ok and
    // OkCancel, Yes for any other set. So a Yes/No question becomes Yes and an Ok/Cancel question
    // becomes Ok.
    Answer ask(Icon icon, const QString &title, const QString &text, Buttons buttons) override
    {
        if (!yes)
            return HeadlessInteraction::ask(icon, title, text, buttons);
        shown << Shown{icon, title, text};
        return buttons == Buttons::Ok || buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
    }
};

// A progress line per account on standard error, when it is a terminal.
class ProgressLine : public ReceiveView
{
public:
    // Holds a reference only to look up a row's account name. In runReceive both objects are
    // locals and the pipeline is declared first, so it outlives the view.
    explicit ProgressLine(const ReceivePipeline &pipeline)
        : m_pipeline(pipeline)
    {
    }

    // QList::value gives a default row for an index outside rows(). Its empty account name then
    // makes later label calls print nothing until the next account starts.
    void accountStarted(int row) override
    {
        m_account = m_pipeline.rows().value(row).account;
        m_index.clear();
        show(QStringLiteral("verbinde..."));
    }
    // Only a non-empty mail index while an account is running changes the line. Every other label
    // is ignored.
    void label(TaskLabel which, const QString &text) override
    {
        if (which == TaskLabel::MailIndex && !text.isEmpty() && !m_account.isEmpty()) {
            m_index = text;
            show(QStringLiteral("Mail %1").arg(text));
        }
    }
    // The result overwrites the progress text, and the newline keeps it visible while the next
    // account starts a fresh line. Clearing the account stops any late label from printing.
    void accountFinished(int, const AccountReceipt &receipt) override
    {
        show(receipt.failed ? QStringLiteral("Fehler") : QStringLiteral("%1 abgeholt").arg(receipt.fetched));
        write("\n");
        m_account.clear();
    }

private:
    // The carriage return goes back to the start of the line, and the padding to the widest line
    // so far covers longer earlier text. E.g. "a: verbinde..." (14 characters) followed by "a:
    // Mail 3" (9) is padded with 5 spaces.
    void show(const QString &text)
    {
        const QString line = QStringLiteral("%1: %2").arg(m_account, text);
        write("\r" + line.leftJustified(m_width).toUtf8());
        m_width = std::max(m_width, int(line.size()));
    }
    // Writes straight to descriptor 2 and loops over partial writes. A write that returns zero or
    // an error drops the rest of the bytes without a message.
    static void write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }

    const ReceivePipeline &m_pipeline;
    QString m_account;
    QString m_index;
    // Widest line written so far, over all accounts. It only grows, so later short lines are
    // padded to an earlier account's length.
    int m_width = 0;
};

// Builds one object per receipt. The headers array takes only the server rows of this receipt's
// account, so with several accounts each object lists its own rows. Each such row's message is
// dereferenced.
QJsonObject receiptJson(const AccountReceipt &receipt, const QList<ServerHeaderRow> &rows, bool headersOnly)
{
    QJsonObject filed;
    // QJsonObject keeps its keys sorted, so the folders come out in key order.
    for (auto it = receipt.filed.constBegin(); it != receipt.filed.constEnd(); ++it)
        filed.insert(it.key(), it.value());
    QJsonObject object{
        {QStringLiteral("account"), receipt.account},
        {QStringLiteral("fetched"), receipt.fetched},
        {QStringLiteral("deletedOnServer"), receipt.deletedOnServer},
        {QStringLiteral("leftOnServer"), receipt.leftOnServer},
        {QStringLiteral("filed"), filed},
        {QStringLiteral("errors"), QJsonArray::fromStringList(receipt.errors)},
    };
    if (headersOnly) {
        QJsonArray headers;
        for (const ServerHeaderRow &row : rows) {
            if (row.account != receipt.account)
                continue;
            headers.append(QJsonObject{
                {QStringLiteral("number"), row.number},
                {QStringLiteral("size"), row.size},
                {QStringLiteral("from"), row.message->From.Text()},
                {QStringLiteral("subject"), row.message->Subject},
                {QStringLiteral("date"), row.message->Date.toString(Qt::ISODate)},
                {QStringLiteral("messageId"), QString::fromLatin1(row.message->MsgId)},
                {QStringLiteral("bodyLines"), int(row.message->Body.size())},
            });
        }
        object.insert(QStringLiteral("headers"), headers);
    }
    return object;
}

// Text form of receiptJson. With --headers-only it prints each of the account's server rows as
// number, sender, subject and size text; otherwise it prints the count per folder. Both end with
// the server counts and one line per error.
void printReceipt(Io &io, const AccountReceipt &receipt, const QList<ServerHeaderRow> &rows, bool headersOnly)
{
    io.printLine(receipt.account);
    if (headersOnly) {
        // In headers-only mode the fetched count is the number of header sets read.
        io.printLine(QStringLiteral("  Kopfzeilen: %1").arg(receipt.fetched));
        for (const ServerHeaderRow &row : rows) {
            if (row.account == receipt.account)
                io.printLine(QStringLiteral("    %1  %2 | %3 | %4")
                                 .arg(row.number)
                                 .arg(row.message->From.Text(), row.message->Subject, row.sizeText));
        }
    } else {
        io.printLine(QStringLiteral("  abgeholt: %1").arg(receipt.fetched));
        for (auto it = receipt.filed.constBegin(); it != receipt.filed.constEnd(); ++it)
            io.printLine(QStringLiteral("    %1: %2").arg(it.key()).arg(it.value()));
    }
    io.printLine(QStringLiteral("  auf dem Server gelöscht: %1").arg(receipt.deletedOnServer));
    io.printLine(QStringLiteral("  auf dem Server geblieben: %1").arg(receipt.leftOnServer));
    for (const QString &error : receipt.errors)
        io.printLine(QStringLiteral("  Fehler: %1").arg(error));
}

} // namespace

// Options and flags are taken from args first. The positional words read afterwards are then only
// account names, and any word still starting with "--" is a usage error.
int runReceive(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kUsage));
        return ExitOk;
    }
    bool missingCa = false;
    bool missingPassword = false;
    const std::optional<QString> caFile = args.takeOption(QStringLiteral("--ca-file"), &missingCa);
    const std::optional<QString> passwordFile = args.takeOption(QStringLiteral("--password-file"), &missingPassword);
    const bool headersOnly = args.takeFlag(QStringLiteral("--headers-only"));
    const bool yes = args.takeFlag(QStringLiteral("--yes"));
    const bool json = args.takeFlag(QStringLiteral("--json"));
    // Only an option given without its value fails here. An option left out keeps nullopt and its
    // setting or stored password is used.
    if (missingCa || missingPassword) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }

    // The interaction is installed before the profile and accounts are opened. Any question raised
    // while loading then already gets the --yes answer, and every message goes to standard error.
    CliInteraction questions;
    questions.yes = yes;
    questions.onMessage = [&io](const HeadlessInteraction::Shown &shown) { io.error(shown.text); };
    ScopedInteraction scopedQuestions(questions);

    std::unique_ptr<Profile> profile = openProfile(io);
    if (!profile)
        return ExitUsage;
    AccountStore accounts(*profile);
    // A returned value is the exit code to end with; nullopt means the accounts are loaded.
    if (const std::optional<int> failed = loadAccounts(io, args, accounts))
        return *failed;
    QStringList names;
    for (const QString &word : args.positional()) {
        if (word.startsWith(u"--")) {
            io.error(QString::fromUtf8(kUsage));
            return ExitUsage;
        }
        names << word;
    }
    // Every name is checked before anything is received, so one unknown name ends the run with
    // ExitUsage and no account is fetched.
    for (const QString &name : std::as_const(names)) {
        if (accounts.FindAccount(name) < 0) {
            io.error(QStringLiteral("Unbekanntes Konto: %1").arg(name));
            return ExitUsage;
        }
    }
    std::optional<QString> filePassword;
    if (passwordFile) {
        QString error;
        // A password file that cannot be read ends with ExitFailure before any connection is made.
        filePassword = readPasswordFile(*passwordFile, &error);
        if (!filePassword) {
            io.error(error);
            return ExitFailure;
        }
        // Every password request is answered with the file's password, whichever account is asked
        // for.
        accounts.askAccountPassword = [filePassword](const QString &) { return filePassword; };
    }

    const SettingsStore settingsStore(OptionsFilePath(*profile), profile->CurrentUserName);
    const UserSettings settings = LoadUserSettings(settingsStore, MakeSettingsEnvironment(*profile));
    // An empty directory means the mail directory is unavailable. The store cannot be built on it.
    const QString dir = profile->UserDataDir();
    if (dir.isEmpty()) {
        io.error(QStringLiteral("Das Verzeichnis der Mails kann nicht angelegt werden."));
        return ExitFailure;
    }
    MailStore store(dir);
    store.AskEveryTime = false;
    store.onStatusText = [&io](const QString &text) { io.error(text); };
    TFolderTree tree;
    // The folder tree is read with NoSave on so that reading it writes nothing. NoSave then goes
    // back to the profile's value, so received mail is saved unless the profile itself forbids it.
    store.NoSave = true;
    ReadOrdner0997(tree, store);
    store.NoSave = profile->NoSave;

    TServerIds ids(*profile);
    // Every loaded account is registered, including those not named for this run.
    for (const TKonto &account : std::as_const(accounts.Accounts))
        ids.RegisterAccount(account.Konto);
    TransferLogs logs(*profile, logSwitchesFrom(settings));

    // The rules file what arrives, as in the program.
    THRules rules(*profile, settings, tree);
    rules.Store = &store;
    rules.Logs = &logs;
    QStringList addresses;
    for (const TKonto &account : std::as_const(accounts.Accounts))
        addresses << account.Address;
    // All accounts' addresses go to the rules, because rules on "not one of my addresses" compare
    // against them.
    rules.setAccountAddresses(addresses);
    EngineReceiveRules engineRules(rules, &logs);

    ReceiveContext context;
    context.rules = &engineRules;
    context.accounts = &accounts;
    context.ids = &ids;
    context.store = &store;
    context.tree = &tree;
    context.logs = &logs;
    // Only the CA file can be overridden from the command line. Every other receive option comes
    // from the user's settings.
    context.options = receiveOptionsFrom(settings);
    if (caFile)
        context.options.caFile = *caFile;
    // Precedence: the password file, then the account's session password if not empty, then the
    // stored POP3 password.
    context.passwordOf = [filePassword](const TKonto &account) {
        if (filePassword)
            return *filePassword;
        return account.SessionPassword.isEmpty() ? account.Pop3Password : account.SessionPassword;
    };
    ReceivePipeline pipeline(context);
    ProgressLine progress(pipeline);
    // Progress lines appear only when standard error is a terminal, so redirected output gets no
    // carriage-return lines.
    if (::isatty(STDERR_FILENO))
        pipeline.context().view = &progress;
    // Ctrl+C, the end of the session: as the cancel button.
    TerminationSignals termination;
    // A termination signal calls Cancel, as the cancel button would. Messages already stored stay
    // stored, and the summary below is still printed.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&pipeline](int) { pipeline.Cancel(); });

    // An empty names list selects the accounts with automatic receive, as the usage text states.
    const ReceiveSummary summary = pipeline.ReceiveAllMails(names, headersOnly);
    // The ids and logs are saved whether or not receiving started or an account failed. A failed
    // log close is reported but does not change the exit code.
    ids.SaveAll();
    if (!logs.Close())
        io.error(logs.lastError());
    // Nothing started gives ExitFailure. The extra "no accounts" message appears only when no
    // names were given and the profile has no accounts.
    if (!summary.started) {
        if (names.isEmpty() && accounts.Accounts.isEmpty())
            io.error(QStringLiteral("Es gibt keine Konten."));
        return ExitFailure;
    }
    if (json) {
        QJsonArray array;
        for (const AccountReceipt &receipt : summary.accounts)
            array.append(receiptJson(receipt, summary.serverRows, headersOnly));
        io.print(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    } else {
        for (const AccountReceipt &receipt : summary.accounts)
            printReceipt(io, receipt, summary.serverRows, headersOnly);
    }
    // Any failed receipt gives ExitFailure even though all receipts were printed.
    return summary.anyFailed() ? ExitFailure : ExitOk;
}

} // namespace tarvio::cli
