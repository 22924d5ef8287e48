// tarvio-cli send-outbox: the messages of "Postausgang" sent as "Alle senden" and "Einzeln
// senden" send them.
//   send-outbox [--all | NUMBER...] [--ca-file F] [--password-file F] [--json]

#include "cli/AccountsContext.h"
#include "cli/Commands.h"
#include "cli/FolderSession.h"
#include "cli/SendSession.h"

#include "accounts/Accounts.h"
#include "send/SendPipeline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvio::cli {

namespace {

// Printed to standard output for --help and to the error output when neither or both of --all and
// numbers are given.
const char kHelp[] =
    "Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] send-outbox [--all | NUMMER...] [--ca-file DATEI]\n"
    "                   [--password-file DATEI] [--json]\n"
    "\n"
    "Sendet Nachrichten aus dem Postausgang, die älteste zuerst: mit --all alle, sonst die\n"
    "genannten (Nummern wie bei \"tarvio-cli folder list Postausgang\"). Jede wird wie im\n"
    "Programm neu gebaut, versendet, unter \"gesendete Mails\" (und nach den Filterregeln)\n"
    "abgelegt und verlässt den Postausgang; der Lauf endet beim ersten Fehler. Ausgabe je\n"
    "Nachricht: Konto, Empfänger und \"gesendet\" oder die Antwort des Servers.\n"
    "--password-file DATEI  das Passwort für Konten ohne gespeichertes Passwort\n"
    "Ein geschütztes Profil braucht --profile-password-file DATEI.\n"
    "\n"
    "Rückgabewerte: 0 alle gesendet, 1 eine Nachricht wurde nicht gesendet, 2 falscher Aufruf\n"
    "oder unbekannte Nummer, 3 Profilpasswort falsch.";

} // namespace

int runSendOutbox(Io &io, Args &args)
{
    // Help is answered before any option is parsed or the profile is opened, and returns ExitOk.
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kHelp));
        return ExitOk;
    }
    const bool json = args.takeFlag(QStringLiteral("--json"));
    const bool all = args.takeFlag(QStringLiteral("--all"));
    SendOptions options;
    // A value means the option parsing already reported the problem; that code becomes the exit
    // code.
    if (const std::optional<int> failed = takeSendOptions(io, args, options))
        return *failed;
    SendSession s;
    // The session, including the report of left-over files, is opened before the argument check
    // below, so a wrong call still opens the profile first.
    if (const std::optional<int> failed = openSendSession(io, args, s, options))
        return *failed;
    const QStringList words = args.positional();
    // This one comparison catches both wrong calls: --all with numbers gives true == true, and
    // neither gives false == false.
    if (all == !words.isEmpty()) {
        io.error(QString::fromUtf8(kHelp));
        return ExitUsage;
    }
    TFolderNode *outbox = s.session->tree.OutboxFolder;
    QList<RecordRef> only;
    // Numbers are resolved against a fresh scan of the outbox, in the order the folder listing
    // uses.
    if (!all) {
        TMailsLocal mails;
        if (!scan(io, *s.session, outbox, mails))
            return ExitFailure;
        for (const QString &word : words) {
            // The first word that is not a valid number ends the run with ExitUsage before
            // anything is sent.
            const std::optional<qsizetype> index = parseIndex(io, word, mails);
            if (!index)
                return ExitUsage;
            // The record's Position is collected, not the number the user typed, so the pipeline
            // is told where each chosen message lies in the folder.
            only.append(mails.Items[static_cast<size_t>(*index)].Position);
        }
    }
    // nullptr asks for every outbox message; otherwise only the collected positions are sent.
    const QList<OutboxItem> items = s.pipeline->SendenPostAusgang(all ? nullptr : &only);
    // With no items the loop never runs, so an empty result still ends with ExitOk.
    bool allSent = true;
    QJsonArray rows;
    for (const OutboxItem &item : items) {
        const bool sent = item.report.ok;
        allSent = allSent && sent;
        // A non-empty skip reason is reported in place of the server's error.
        const QString error = !item.skipped.isEmpty() ? item.skipped : item.report.error;
        if (json) {
            QJsonObject row;
            row.insert(QStringLiteral("account"), item.account);
            row.insert(QStringLiteral("recipients"), item.recipients);
            row.insert(QStringLiteral("subject"), item.subject);
            row.insert(QStringLiteral("sent"), sent);
            // "error" appears only for unsent items, and "refused" only when the server refused
            // some addresses.
            if (!sent)
                row.insert(QStringLiteral("error"), error);
            if (!item.report.refused.isEmpty())
                row.insert(QStringLiteral("refused"), QJsonArray::fromStringList(item.report.refused));
            rows.append(row);
        } else {
            // Tab-separated, one line per message. The error is copied because replace() changes
            // the string in place, and its line breaks become spaces so one message stays on one
            // line.
            io.printLine(QStringLiteral("%1\t%2\t%3").arg(item.account, item.recipients,
                                                          sent ? QStringLiteral("gesendet")
                                                               : QString(error).replace(u'\n', u' ')));
        }
    }
    // The array is printed once after the loop, so an empty run prints an empty JSON array.
    if (json)
        io.print(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
    // The logs are written before the exit code is chosen, whether or not every message was sent.
    s.close();
    return allSent ? ExitOk : ExitFailure;
}

} // namespace tarvio::cli
