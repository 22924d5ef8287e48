// tarvio-cli compose: a message built by the composer's own code and stored into
// "Postausgang" or "Entwurf".
//   compose --from ACCOUNT [--to A] [--cc A] [--bcc A] [--subject S] [--body-file F]
//           [--html-file F] [--attach F]... [--format text|text+html|html]
//           [--priority low|normal|high] [--receipt] [--zip] --save outbox|drafts [--json]
//   compose --reply|--reply-all|--forward FOLDER NUMBER [--from ACCOUNT] --save outbox|drafts
//   ... --send [--ca-file F] instead of --save: sent at once (kept in "Postausgang" when not)

#include "cli/AccountsContext.h"
#include "cli/Commands.h"
#include "cli/FolderSession.h"
#include "cli/SendSession.h"

#include "addon/HeadlessAddOnServices.h"
#include "compose/Composition.h"
#include "htmltext/DecodeHtml.h"
#include "htmltext/HtmlFile.h"
#include "platform/TempDir.h"
#include "profile/Version.h"
#include "read/MessageDisplay.h"
#include "send/SendPipeline.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>

namespace tarvio::cli {

namespace {

// Usage text in German, printed to standard output with exit 0 for --help, and to standard error
// with exit 2 when the arguments fit neither form.
const char kHelp[] =
    "Aufruf: tarvio-cli compose --from KONTO [--to ADRESSEN] [--cc ADRESSEN] [--bcc ADRESSEN]\n"
    "                           [--subject BETREFF] [--body-file DATEI] [--html-file DATEI]\n"
    "                           [--attach DATEI]... [--format text|text+html|html]\n"
    "                           [--priority low|normal|high] [--receipt] [--zip]\n"
    "                           --save outbox|drafts [--json] [--password-file DATEI]\n"
    "        tarvio-cli compose --reply|--reply-all|--forward ORDNER NUMMER [--from KONTO]\n"
    "                           --save outbox|drafts [--json] [--password-file DATEI]\n"
    "        ... --send [--ca-file DATEI] statt --save: sofort senden\n"
    "\n"
    "Baut eine Nachricht wie das Fenster \"Nachricht bearbeiten\" und speichert sie in den\n"
    "Postausgang (outbox) oder unter Entwurf (drafts). Der Text kommt aus --body-file (UTF-8),\n"
    "der HTML-Teil aus --html-file; ohne --html-file wird er im Format text+html aus dem Text\n"
    "gemacht. --zip packt die Anlagen in eine ZIP-Datei. Antworten, allen antworten und\n"
    "weiterleiten nehmen die Nachricht NUMMER aus ORDNER (wie bei \"tarvio-cli folder list\")\n"
    "mit den Einstellungen des Benutzers. Nachrichten im Format html können nur sofort\n"
    "versendet werden. Ausgabe: der Ordner und die Position der gespeicherten Nachricht.\n"
    "--send sendet die Nachricht sofort wie \"Senden\" im Fenster (gesendete Mails, Filterregeln);\n"
    "geht sie nicht hinaus, liegt sie danach im Postausgang. --password-file gilt dann auch\n"
    "für ein Konto ohne gespeichertes Passwort. Ausgabe: \"gesendet\" oder der Fehler.\n"
    "\n"
    "Rückgabewerte: 0 gespeichert (gesendet), 1 Fehler (nicht gesendet), 2 falscher Aufruf, unbekanntes Konto, unbekannter\n"
    "Ordner oder unbekannte Nummer, 3 falsches oder fehlendes Passwort.";

// Its destructor calls removePrivateTempDir, so an object of this type removes the private
// temporary directory on every return after its construction, including the early error returns.
struct TempDirCleanUp
{
    ~TempDirCleanUp() { removePrivateTempDir(); }
};

// Reads a whole file as bytes. If the file cannot be opened, it reports the path and the reason on
// standard error and returns no value, and the callers then exit with ExitFailure.
std::optional<QByteArray> readFile(Io &io, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        io.error(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

int runCompose(Io &io, Args &args)
{
    // Checked before any option is removed, so help wins over every other argument.
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kHelp));
        return ExitOk;
    }
    // All flags and options are removed from args first. Afterwards positional() holds only FOLDER
    // and NUMBER for an answer, and nothing for a new message.
    const bool json = args.takeFlag(QStringLiteral("--json"));
    const bool reply = args.takeFlag(QStringLiteral("--reply"));
    const bool replyAll = args.takeFlag(QStringLiteral("--reply-all"));
    const bool forward = args.takeFlag(QStringLiteral("--forward"));
    const bool receipt = args.takeFlag(QStringLiteral("--receipt"));
    const bool zip = args.takeFlag(QStringLiteral("--zip"));
    const bool send = args.takeFlag(QStringLiteral("--send"));
    bool missing = false;
    // Wraps takeOption so that an option written last without its value sets missing. The check
    // further down turns that into a usage error instead of treating the option as absent.
    auto option = [&](const char *name) {
        bool noValue = false;
        std::optional<QString> value = args.takeOption(QString::fromLatin1(name), &noValue);
        missing = missing || noValue;
        return value;
    };
    const std::optional<QString> from = option("--from");
    const std::optional<QString> to = option("--to");
    const std::optional<QString> cc = option("--cc");
    const std::optional<QString> bcc = option("--bcc");
    const std::optional<QString> subject = option("--subject");
    const std::optional<QString> bodyFile = option("--body-file");
    const std::optional<QString> htmlFile = option("--html-file");
    const std::optional<QString> formatText = option("--format");
    const std::optional<QString> priorityText = option("--priority");
    const std::optional<QString> save = option("--save");
    QStringList attachments;
    // Each takeOption call removes one "--attach FILE" pair. The loop collects every repeated
    // --attach in the order given and stops at the first call that finds none.
    while (const std::optional<QString> attach = option("--attach"))
        attachments.append(*attach);
    SendOptions sendOptions;
    // Send-related options are removed even when --send is absent, so they never remain as stray
    // positional words. A returned code ends the command.
    if (const std::optional<int> failed = takeSendOptions(io, args, sendOptions, false))
        return *failed;
    std::optional<QString> password;
    // The same password serves the answered or target folder when it is encrypted, and, through
    // sendOptions, an account without a stored password.
    if (const std::optional<int> failed = readPassword(io, args, password))
        return *failed;
    sendOptions.password = password;

    // Counts the answer flags given. More than one, such as --reply together with --forward, is a
    // usage error below.
    const int answerKinds = int(reply) + int(replyAll) + int(forward);
    const QStringList words = args.positional();
    // With --send, --save must be absent; without it, --save must be "outbox" or "drafts". For
    // example, "--send --save drafts" and "--save inbox" both give saveOk false and exit 2.
    const bool saveOk = send ? !save : save && (*save == QLatin1String("outbox") || *save == QLatin1String("drafts"));
    // An answer needs exactly the two words FOLDER and NUMBER. A new message needs --from and no
    // positional words at all.
    if (missing || answerKinds > 1 || !saveOk || (answerKinds == 1 && words.size() != 2) ||
        (answerKinds == 0 && (!words.isEmpty() || !from))) {
        io.error(QString::fromUtf8(kHelp));
        return ExitUsage;
    }
    // Without --format the message is plain text. Any value other than the three listed is a usage
    // error.
    int format = sfText;
    if (formatText) {
        if (*formatText == QLatin1String("text+html"))
            format = sfTextAndHtml;
        else if (*formatText == QLatin1String("html"))
            format = sfHtml;
        else if (*formatText != QLatin1String("text")) {
            io.error(QStringLiteral("--format ist text, text+html oder html."));
            return ExitUsage;
        }
    }
    // Same pattern as --format: absent means normal, and an unknown word exits with 2.
    PriorityChoice priority = PriorityChoice::Normal;
    if (priorityText) {
        if (*priorityText == QLatin1String("high"))
            priority = PriorityChoice::High;
        else if (*priorityText == QLatin1String("low"))
            priority = PriorityChoice::Low;
        else if (*priorityText != QLatin1String("normal")) {
            io.error(QStringLiteral("--priority ist low, normal oder high."));
            return ExitUsage;
        }
    }

    // Declared before the add-on services, so by reverse destruction order the add-on scope and
    // services end before the temporary directory is removed.
    const TempDirCleanUp cleanUp;
    HeadlessAddOnServices addOns;
    const ScopedAddOnServices addOnScope(addOns);
    // Clears the shared composer state before anything is set. The answer mode and origin written
    // below for an answer, or left cleared for a new message, then carry no earlier values.
    composeGlobals().Clear();

    // The profile, and for an answer the answered message.
    NamedMessage named;
    // For an answer, the session comes from loadNamedMessage and lives inside named; otherwise own
    // opens and keeps it. session points at whichever one is in use for the rest of the function.
    std::unique_ptr<Session> own;
    Session *session = nullptr;
    if (answerKinds == 1) {
        if (const std::optional<int> failed = loadNamedMessage(io, password, words, named))
            return *failed;
        session = named.session.get();
    } else {
        own = openSession(io);
        if (!own)
            return ExitFailure;
        session = own.get();
    }
    Session &s = *session;
    AccountStore accounts(*s.profile);
    if (const std::optional<int> failed = loadAccounts(io, args, accounts))
        return *failed;
    // Composing needs some account, so an empty account list exits with 2.
    if (accounts.Accounts.isEmpty()) {
        io.error(QStringLiteral("Es gibt kein Konto."));
        return ExitUsage;
    }
    const UserSettings settings = settingsOf(*s.profile);
    // The composition options follow the user's settings, with the program version string added.
    ComposeOptions options = ComposeOptions::fromSettings(settings);
    options.programVersion = ProgramVersionString();

    ComposeFields fields;
    if (answerKinds == 1) {
        const TIdMessage &message = *named.data.Message;
        // Only one answer flag can be set here, so the chain maps --reply, --reply-all and
        // --forward to their modes in turn.
        const quint8 mode = reply ? amAnswer : replyAll ? amAnswerAll : amForward;
        auto &globals = composeGlobals();
        globals.AnswerMode = mode;
        // The origin records where the answered message lies. The folder pointer points into
        // named.node, so named must stay alive while the composer state is used.
        globals.ComposeOrigin.Position = named.mail.Position;
        globals.ComposeOrigin.Folder = &named.node->Data;
        AnswerOptions answerOptions;
        answerOptions.stripSign = settings.StripSign;
        answerOptions.showQuoted = settings.ShowQuoted;
        answerOptions.availReplyTo = settings.AvailReplyTo;
        // The body is rendered as the message view would show it, plain first when FirstShowPlain
        // is set. Its plain text is what SetAnswer receives as the answered body.
        const DisplayedBody shown = ShowMailBody(message, DisplayOptions{settings.FirstShowPlain});
        // The answered message's date is converted to local time and formatted in the system
        // locale's short format before being passed.
        const ComposeSetup setup =
            SetAnswer(mode, message, shown.plainText, named.mail.Account, accounts.Accounts, answerOptions,
                      QLocale::system().toString(message.Date.toLocalTime(), QLocale::ShortFormat));
        fields = fieldsFromSetup(setup);
        // In answer mode --from is the only message option applied, replacing the account chosen
        // by SetAnswer. --to, --subject, --body-file and the other content options are taken from
        // the arguments but not used.
        if (from)
            fields.account = *from;
    } else {
        fields.account = *from;
        fields.to = to.value_or(QString());
        fields.cc = cc.value_or(QString());
        fields.bcc = bcc.value_or(QString());
        fields.subject = subject.value_or(QString());
        fields.format = format;
        fields.priority = priorityValue(priority);
        fields.receipt = receipt;
        fields.zip = zip;
        // The body file is decoded as UTF-8. Without --body-file the text stays empty unless the
        // HTML file supplies it.
        if (bodyFile) {
            const std::optional<QByteArray> bytes = readFile(io, *bodyFile);
            if (!bytes)
                return ExitFailure;
            fields.text = QString::fromUtf8(*bytes);
        }
        if (htmlFile) {
            const std::optional<QByteArray> bytes = readFile(io, *htmlFile);
            if (!bytes)
                return ExitFailure;
            fields.htmlLines = htmlFileLines(*bytes);
            // Without a body file the plain text is derived from the HTML, so "--html-file F"
            // alone gives both parts.
            if (!bodyFile)
                fields.text = decodeHtmlFile(*bytes);
        } else if (format == sfHtml) {
            io.error(QStringLiteral("Das Format html braucht --html-file."));
            return ExitUsage;
        }
        // Each attachment must be an existing regular file. It is stored with its absolute path,
        // so a relative path given on the command line still resolves later, and with an empty
        // second field.
        for (const QString &path : std::as_const(attachments)) {
            if (!QFileInfo(path).isFile()) {
                io.error(QStringLiteral("Die Anlage %1 wurde nicht gefunden.").arg(path));
                return ExitFailure;
            }
            fields.attachments.append(ComposeAttachment{QFileInfo(path).absoluteFilePath(), QString()});
        }
    }
    // fields.account comes from --from or, in answer mode without --from, from SetAnswer. A name
    // that matches no account exits with 2.
    const TKonto *account = findAccount(accounts.Accounts, fields.account);
    if (!account) {
        io.error(QStringLiteral("Kein Konto %1.").arg(fields.account));
        return ExitUsage;
    }
    // A missing recipient stops sending and saving to the outbox, but a draft may be saved without
    // one. *save is only read when send is false, where saveOk has ensured it holds a value.
    if (const HeaderProblem problem = checkHeader(fields.to, fields.subject, false);
        (send || *save == QLatin1String("outbox")) && problem == HeaderProblem::NoRecipient) {
        io.error(QStringLiteral("Empfänger fehlt."));
        return ExitFailure;
    }
    if (send) {
        SendSession sending;
        // The send session is given the profile session and the loaded accounts, so it works on
        // the same account list that is checked for a password next.
        if (const std::optional<int> failed = openSendSession(io, args, sending, sendOptions, &s, &accounts))
            return *failed;
        // An account without a stored password can be satisfied here by --password-file. Otherwise
        // the command fails with 1 before anything is sent.
        if (!accounts.EnsurePassword(account->Konto, true)) {
            io.error(QStringLiteral("Für das Konto %1 ist kein Passwort gespeichert: --password-file DATEI.")
                         .arg(account->Konto));
            return ExitFailure;
        }
        // The account is looked up again after EnsurePassword and copied, so SendComposition gets
        // the entry as the accounts list holds it after that call.
        const TKonto withPassword = *findAccount(accounts.Accounts, account->Konto);
        const SendReport report = SendComposition(*sending.pipeline, fields, withPassword, options);
        // The send session is closed before any output is written.
        sending.close();
        // Each refused address is listed on standard error, whether or not the message went out.
        for (const QString &refused : report.refused)
            io.error(QStringLiteral("abgelehnt: %1").arg(refused));
        // JSON output always has sent and storedInOutbox, and has error only when sending failed.
        if (json) {
            QJsonObject out;
            out.insert(QStringLiteral("sent"), report.ok);
            if (!report.ok)
                out.insert(QStringLiteral("error"), report.error);
            out.insert(QStringLiteral("storedInOutbox"), report.storedInOutbox);
            io.print(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
        } else {
            io.printLine(report.ok ? QStringLiteral("gesendet") : report.error);
        }
        // A message that did not go out gives 1 even when it was kept in the outbox.
        return report.ok ? ExitOk : ExitFailure;
    }

    // Only reached without --send, so save holds "outbox" or "drafts" here. The tree may lack
    // either folder.
    TFolderNode *target = *save == QLatin1String("outbox") ? s.tree.OutboxFolder : s.tree.DraftsFolder;
    if (!target) {
        io.error(QStringLiteral("Der Ordner fehlt im Ordnerbaum."));
        return ExitFailure;
    }
    // An encrypted target folder needs the password from --password-file. unlock returns the exit
    // code when the folder cannot be opened.
    if (const std::optional<int> failed = unlock(io, *s.store, target, password))
        return *failed;
    TIdMessage message;
    // The outbox folder's data, when the tree has one, is passed along with the target, so a save
    // to drafts also receives the outbox.
    const SaveResult saved = SaveLocal(*s.store, target->Data, message, fields, *account, options,
                                       s.tree.OutboxFolder ? &s.tree.OutboxFolder->Data : nullptr, false);
    if (!saved.ok) {
        io.error(saved.error);
        return ExitFailure;
    }
    // The position printed is the record's offset, the same value "folder list" shows in its
    // second column.
    if (json) {
        QJsonObject out;
        out.insert(QStringLiteral("folder"), target->Data.Name);
        out.insert(QStringLiteral("position"), saved.where.offset);
        io.print(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
    } else {
        io.printLine(QStringLiteral("%1 %2").arg(target->Data.Name).arg(saved.where.offset));
    }
    return ExitOk;
}

} // namespace tarvio::cli
