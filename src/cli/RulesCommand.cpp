// tarvio-cli rules: the rule table, what the rules decide for a message, and the junk and
// white list entries of the main window's actions.
//   rules list [--all] [--json]
//   rules check FILE --phase server|client|send [--account A] [--size BYTES] [--json]
//   rules junk add ADDRESS
//   rules white add ADDRESS

#include "cli/AccountsContext.h"
#include "cli/Commands.h"
#include "cli/ProfileContext.h"

#include "accounts/Accounts.h"
#include "mime/Message.h"
#include "mime/MsgClient.h"
#include "platform/Interaction.h"
#include "profile/SettingsStore.h"
#include "profile/UserSettings.h"
#include "rules/Rules.h"
#include "store/FolderOperations.h"
#include "store/MailStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace tarvio::cli {

namespace {

// Printed to standard output for --help and to standard error with every usage error detected in
// runRules and runCheck.
const char kUsage[] =
    "Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] rules list [--all] [--json]\n"
    "        tarvio-cli ... rules check DATEI --phase server|client|send [--account KONTO]\n"
    "                       [--size BYTES] [--json]\n"
    "        tarvio-cli ... rules junk add ADRESSE\n"
    "        tarvio-cli ... rules white add ADRESSE\n"
    "\n"
    "list   die wirksamen Regeln in der Reihenfolge, in der sie geprüft werden: zuerst die\n"
    "       Regeln der Junkliste (wenn sie auf dem Server löscht), dann die Zeilen von\n"
    "       \"Filter.da2\". Mit --all auch die inaktiven Regeln. Bei ausgeschalteten\n"
    "       Filterregeln ist die Liste leer.\n"
    "check  die erste passende Regel für die Nachricht in DATEI (gespeicherte Form wie\n"
    "       \"folder show\" sie ausgibt, oder eine .eml-Datei) und was daraus folgt:\n"
    "         server: fetch (abholen), leave (auf dem Server belassen), delete (auf dem\n"
    "                 Server löschen); die Whiteliste gilt\n"
    "         client: inbox, copy, move, trash (Ordner \"gelöschte Mails\")\n"
    "         send:   sent, copy, move\n"
    "       Die Größe ist die der Datei, wenn --size fehlt. Es wird nichts geschrieben:\n"
    "       kein Protokoll, kein Zähler der Junkliste.\n"
    "junk add   nimmt die Domain der Adresse (ab dem \"@\") in die Junkliste auf.\n"
    "white add  nimmt die Adresse in die Whiteliste auf.\n"
    "       Der Aufruf selbst ist die Bestätigung; es wird nicht nachgefragt.\n"
    "\n"
    "Ein geschütztes Profil braucht für check --profile-password-file DATEI.\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich (auch wenn der Eintrag schon vorhanden ist), 1 eine Datei\n"
    "ist nicht lesbar oder nicht schreibbar, 2 falscher Aufruf, unbekanntes Konto oder\n"
    "ungültige Adresse, 3 Profilpasswort fehlt oder ist falsch.";

// What the commands share: the profile, the settings, the folder tree and the engine.
struct Session
{
    // Members are destroyed in reverse order, so rules goes first, before the tree, store,
    // settings and profile it was built on. Keep rules declared last.
    std::unique_ptr<Profile> profile;
    UserSettings settings;
    std::unique_ptr<MailStore> store;
    TFolderTree tree;
    std::unique_ptr<THRules> rules;
};

// Returns null only when openProfile fails. Unlike receive, NoSave is never set back to the
// profile's value, so it stays on for the whole session.
std::unique_ptr<Session> openSession(Io &io)
{
    auto s = std::make_unique<Session>();
    s->profile = openProfile(io);
    if (!s->profile)
        return nullptr;
    const SettingsStore settingsStore(OptionsFilePath(*s->profile), s->profile->CurrentUserName);
    s->settings = LoadUserSettings(settingsStore, MakeSettingsEnvironment(*s->profile));
    s->store = std::make_unique<MailStore>(s->profile->UserDataPath());
    s->store->AskEveryTime = false;
    // io is captured by reference and must outlive the session's store.
    s->store->onStatusText = [&io](const QString &text) { io.error(text); };
    // Reading the tree writes nothing.
    s->store->NoSave = true;
    ReadOrdner0997(s->tree, *s->store);
    s->rules = std::make_unique<THRules>(*s->profile, s->settings, s->tree);
    s->rules->Store = s->store.get();
    return s;
}

// describeRule supplies the same readable text that list prints.
QJsonObject ruleJson(const TRules &r)
{
    return QJsonObject{
        {QStringLiteral("number"), r.Number},
        {QStringLiteral("text"), r.Text},
        {QStringLiteral("field"), r.Field},
        {QStringLiteral("action"), r.Action},
        {QStringLiteral("folderName"), r.FolderName},
        {QStringLiteral("folderPath"), r.FolderPath},
        {QStringLiteral("sizeKb"), r.Size},
        {QStringLiteral("active"), r.Active},
        {QStringLiteral("junkIndex"), r.JunkIndex},
        {QStringLiteral("description"), describeRule(r)},
    };
}

// The first argument of LoadRules follows --all, so inactive rules are loaded only then. Load
// problems go to standard error, yet the rules that were loaded are still listed; failure only
// changes the exit code.
int runList(Io &io, Session &s, bool all, bool json)
{
    const bool ok = s.rules->LoadRules(all, true);
    for (const QString &problem : s.rules->loadProblems())
        io.error(problem);
    if (json) {
        QJsonArray out;
        for (const TRules &r : std::as_const(s.rules->Rules))
            out.append(ruleJson(r));
        io.out().write(QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n');
    } else {
        for (const TRules &r : std::as_const(s.rules->Rules)) {
            QString line = QStringLiteral("%1 - %2").arg(r.Number).arg(describeRule(r));
            if (!r.FolderPath.isEmpty())
                line += QStringLiteral(" (%1)").arg(r.FolderPath);
            if (!r.Active)
                line += QStringLiteral(" [inaktiv]");
            io.printLine(line);
        }
    }
    return ok ? ExitOk : ExitFailure;
}

// Standard means the phase's default place: sent for send, inbox for client. The empty return
// after the switch covers a value outside the enum.
QString filingToken(FilingDecision::Target target, bool send)
{
    switch (target) {
    case FilingDecision::Target::Standard:
        return send ? QStringLiteral("sent") : QStringLiteral("inbox");
    case FilingDecision::Target::Copy:
        return QStringLiteral("copy");
    case FilingDecision::Target::Move:
        return QStringLiteral("move");
    case FilingDecision::Target::Trash:
        return QStringLiteral("trash");
    }
    return QString();
}

// Plain and junk deletion both map to delete. Every other action, including None, means fetch.
QString serverToken(int action)
{
    switch (action) {
    case RuleAction::LeaveOnServer:
        return QStringLiteral("leave");
    case RuleAction::DeleteOnServer:
    case RuleAction::JunkDeleteOnServer:
        return QStringLiteral("delete");
    default:
        return QStringLiteral("fetch");
    }
}

int runCheck(Io &io, Args &args, Session &s, const QString &file, const QString &phaseName,
             const std::optional<QString> &account, std::optional<qint64> size, bool json)
{
    // The phase name is checked before any account or file is read, so a wrong phase costs
    // nothing.
    RulePhase phase;
    if (phaseName == u"server")
        phase = RulePhase::Server;
    else if (phaseName == u"client")
        phase = RulePhase::Client;
    else if (phaseName == u"send")
        phase = RulePhase::Send;
    else {
        io.error(QStringLiteral("--phase erwartet server, client oder send."));
        return ExitUsage;
    }

    // The accounts' addresses decide the rules on "not one of my addresses".
    AccountStore accounts(*s.profile);
    // loadAccounts gets the rebuilt args holding the words, including any --profile-password-file
    // still among them.
    if (const std::optional<int> failed = loadAccounts(io, args, accounts))
        return *failed;
    // After loadAccounts, only "check" and the file may remain. A second file name, or a stray
    // option, is a usage error.
    if (args.positional().size() != 2) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    // --account only has to name a known account; an unknown one is ExitUsage.
    if (account && accounts.FindAccount(*account) < 0) {
        io.error(QStringLiteral("Unbekanntes Konto: %1").arg(*account));
        return ExitUsage;
    }
    QStringList addresses;
    for (const TKonto &a : std::as_const(accounts.Accounts))
        addresses << a.Address;
    s.rules->setAccountAddresses(addresses);

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        io.error(QStringLiteral("Kann %1 nicht lesen.").arg(file));
        return ExitFailure;
    }
    // The size on disk is taken before reading and is used when --size is absent.
    const qint64 bytes = in.size();
    QList<QByteArray> lines = ReadLines(in);
    TIdMessage message;
    TKaMsgClient reader(lines, LineForm::Stored);
    reader.ReadHeader(message, ".");

    // false loads only active rules, so check can never match an inactive rule.
    const bool loaded = s.rules->LoadRules(false, true);
    for (const QString &problem : s.rules->loadProblems())
        io.error(problem);
    if (!loaded)
        return ExitFailure;

    // --size wins over the file: a 2048-byte file checked with --size 10 is tested as 10 bytes.
    const qint64 messageSize = size.value_or(bytes);
    QJsonObject out;
    const TRules *matched = nullptr;
    QString decision;
    int action = RuleAction::None;
    QString description;
    QString folderPath;
    // Only the server phase applies the whitelist and reports whitelisted. The client and send
    // phases report the folder flags instead.
    if (phase == RulePhase::Server) {
        const RuleMessage rm(message, messageSize);
        const ServerDecision d = s.rules->decideServer(rm);
        matched = d.rule >= 0 ? &s.rules->Rules.at(d.rule) : nullptr;
        action = d.action;
        decision = serverToken(d.action);
        out.insert(QStringLiteral("whitelisted"), d.whitelisted);
    } else {
        // Send matches the sender as an address and client matches it as text, so the same file
        // can match different rules per phase.
        const RuleMessage rm(message, messageSize,
                             phase == RulePhase::Send ? RuleMessage::SenderForm::Address : RuleMessage::SenderForm::Text);
        const FilingDecision d = phase == RulePhase::Send ? s.rules->decideSend(rm) : s.rules->decideClient(rm);
        matched = d.rule >= 0 ? &s.rules->Rules.at(d.rule) : nullptr;
        action = d.action;
        decision = filingToken(d.target, phase == RulePhase::Send);
        // A junk match without a rule gets a fixed description and the found folder's file name.
        // If a rule matched, both are replaced by the rule's values below.
        if (d.junkIndex >= 0) {
            description = QStringLiteral("Junk in Ordner \"Gelöschte Mails\"");
            folderPath = d.folder ? d.folder->Data.FileName : QString();
        }
        out.insert(QStringLiteral("folderEncrypted"), d.folderEncrypted);
        out.insert(QStringLiteral("folderMissing"), d.folderMissing);
    }
    if (matched) {
        description = describeRule(*matched);
        folderPath = matched->FolderPath;
    }
    // rule is JSON null when nothing matched, not 0.
    out.insert(QStringLiteral("rule"), matched ? QJsonValue(matched->Number) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("action"), action);
    out.insert(QStringLiteral("description"), description);
    out.insert(QStringLiteral("folderPath"), folderPath);
    out.insert(QStringLiteral("decision"), decision);

    if (json) {
        io.out().write(QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n');
    } else {
        io.printLine(matched ? QStringLiteral("Regel %1: %2").arg(matched->Number).arg(description)
                             : (description.isEmpty() ? QStringLiteral("keine Regel") : description));
        // Keys the phase did not insert read as false here, so each line appears only for its
        // phase.
        if (out.value(QStringLiteral("whitelisted")).toBool())
            io.printLine(QStringLiteral("Absender in der Whiteliste"));
        if (out.value(QStringLiteral("folderEncrypted")).toBool())
            io.printLine(QStringLiteral("Ordner ist verschlüsselt"));
        if (out.value(QStringLiteral("folderMissing")).toBool())
            io.printLine(QStringLiteral("Ordner nicht gefunden: %1").arg(folderPath));
        io.printLine(decision);
    }
    // The check succeeds whatever the decision; only usage, file and rule-loading problems change
    // the code.
    return ExitOk;
}

// Present counts as success, as the usage text promises. Invalid is ExitUsage, and Declined,
// Failed and any value outside the enum give ExitFailure.
int exitCodeOf(THRules::AddResult result)
{
    switch (result) {
    case THRules::AddResult::Added:
    case THRules::AddResult::Present:
        return ExitOk;
    case THRules::AddResult::Invalid:
        return ExitUsage;
    case THRules::AddResult::Declined:
    case THRules::AddResult::Failed:
        break;
    }
    return ExitFailure;
}

} // namespace

int runRules(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kUsage));
        return ExitOk;
    }
    // All options and flags are taken before positional words are read, so the words hold only the
    // subcommand and its arguments.
    const bool json = args.takeFlag(QStringLiteral("--json"));
    const bool all = args.takeFlag(QStringLiteral("--all"));
    bool missingPhase = false;
    bool missingAccount = false;
    bool missingSize = false;
    const std::optional<QString> phase = args.takeOption(QStringLiteral("--phase"), &missingPhase);
    const std::optional<QString> account = args.takeOption(QStringLiteral("--account"), &missingAccount);
    const std::optional<QString> sizeText = args.takeOption(QStringLiteral("--size"), &missingSize);
    if (missingPhase || missingAccount || missingSize) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    std::optional<qint64> size;
    if (sizeText) {
        bool ok = false;
        size = sizeText->toLongLong(&ok);
        // Text that is not a number, or a negative value, is refused. "0" is accepted.
        if (!ok || *size < 0) {
            io.error(QStringLiteral("--size erwartet eine Zahl von Bytes."));
            return ExitUsage;
        }
    }
    const QStringList words = args.positional();
    const QString sub = words.value(0);
    // check takes --profile-password-file, which is left among the words until the
    // accounts are loaded.
    const bool isCheck = sub == u"check" && words.size() >= 2 && !words.at(1).startsWith(u"--");
    const bool isList = sub == u"list" && words.size() == 1;
    // Exactly three words, e.g. "junk add a@b". The address is not checked here; AddToJunkList or
    // AddToWhiteList decides.
    const bool isAdd = (sub == u"junk" || sub == u"white") && words.size() == 3 && words.at(1) == u"add";
    if (!isCheck && !isList && !isAdd) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    // --phase is required for check and refused elsewhere; --account and --size are check-only;
    // --all is list-only. --json is accepted for add and has no effect.
    if ((isCheck && !phase) || (!isCheck && (phase || account || size)) || (!isList && all)) {
        io.error(QString::fromUtf8(kUsage));
        return ExitUsage;
    }
    const auto session = openSession(io);
    // openSession fails only for an unknown "-u" user, which counts as a usage error.
    if (!session)
        return ExitUsage;
    if (isList)
        return runList(io, *session, all, json);
    if (isCheck) {
        // The words are wrapped in a fresh Args so that loadAccounts can take
        // --profile-password-file from them.
        Args rest(words);
        return runCheck(io, rest, *session, words.at(1), *phase, account, size, json);
    }

    // The command is the user's confirmation: the question is answered "Ja"; messages go
    // to standard error.
    HeadlessInteraction confirm;
    // One Yes is queued for the add's confirmation question. Question texts are not echoed, but
    // any other message goes to standard error.
    confirm.answers << Interaction::Answer::Yes;
    confirm.onMessage = [&io](const HeadlessInteraction::Shown &shown) {
        if (shown.icon != Interaction::Icon::Question)
            io.error(shown.text);
    };
    ScopedInteraction scope(confirm);
    THRules &rules = *session->rules;
    const THRules::AddResult result =
        sub == u"junk" ? rules.AddToJunkList(words.at(2)) : rules.AddToWhiteList(words.at(2));
    // An Invalid result that showed no message gets this command's own message, so the user always
    // sees why the address was refused.
    if (result == THRules::AddResult::Invalid && confirm.shown.isEmpty())
        io.error(QStringLiteral("Ungültige Adresse: %1").arg(words.at(2)));
    return exitCodeOf(result);
}

} // namespace tarvio::cli
