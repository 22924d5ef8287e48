// tarvio-cli folders / folder: the folder tree and the mail files of a profile.
//   folders [--json]
//   folder add PARENT NAME
//   folder list FOLDER [--json]
//   folder append FOLDER FILE [--status N] [--account A] [--raw]
//   folder show FOLDER INDEX
//   folder delete FOLDER INDEX
//   folder move FOLDER INDEX TARGET
//   folder copy FOLDER INDEX TARGET
//   folder flag FOLDER INDEX read|unread|marked|unmarked
//   folder undelete-all FOLDER
//   folder compact FOLDER | --all
//   folder rebuild FOLDER
//   folder encrypt FOLDER --password-file F
//   folder decrypt FOLDER --password-file F

#include "cli/Commands.h"
#include "cli/FolderSession.h"
#include "cli/ProfileContext.h"

#include "addon/HeadlessAddOnServices.h"
#include "mailview/ListOperations.h"
#include "mime/HeaderScan.h"
#include "platform/Interaction.h"
#include "store/FolderOperations.h"
#include "store/Maintenance.h"
#include "store/MailStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvio::cli {

namespace {

// Usage of "folders", printed for --help and, with exit 2, when any positional word follows.
const char kFoldersUsage[] =
    "Aufruf: tarvio-cli folders [--json]\n"
    "\n"
    "Zeigt die Ordner in Baumreihenfolge: Ebene, Name, Dateiname, Anzahl der Nachrichten,\n"
    "davon ungelesen, verschlüsselt.";

// Usage of "folder". It is printed for --help, and on error for a missing subcommand, an unknown
// subcommand or a wrong argument count.
const char kFolderUsage[] =
    "Aufruf: tarvio-cli folder UNTERBEFEHL ...\n"
    "\n"
    "  add ELTERNORDNER NAME          legt einen Ordner an (gibt den Dateinamen aus)\n"
    "  list ORDNER [--json]           Nachrichten: Nummer, Position, Status, Konto, Von, An,\n"
    "                                 Betreff, Datum, Größe\n"
    "  append ORDNER DATEI [--status N] [--account KONTO] [--raw]\n"
    "                                 hängt eine Nachricht an (gibt die Position aus); ohne\n"
    "                                 --raw werden Zeilenenden zu CR LF und führende Punkte\n"
    "                                 verdoppelt (die gespeicherte Form)\n"
    "  show ORDNER NUMMER             gibt die gespeicherte Nachricht unverändert aus\n"
    "  delete ORDNER NUMMER           löscht eine Nachricht (nur markiert)\n"
    "  move ORDNER NUMMER ZIELORDNER  verschiebt eine Nachricht in einen anderen Ordner\n"
    "  copy ORDNER NUMMER ZIELORDNER  kopiert eine Nachricht in einen anderen Ordner\n"
    "  flag ORDNER NUMMER read|unread|marked|unmarked\n"
    "                                 kennzeichnet eine Nachricht als gelesen, ungelesen,\n"
    "                                 markiert oder nicht markiert\n"
    "  undelete-all ORDNER            stellt alle gelöschten Nachrichten wieder her\n"
    "  compact ORDNER | --all         entfernt gelöschte Nachrichten aus der Datei\n"
    "  rebuild ORDNER                 stellt eine beschädigte Datei wieder her\n"
    "  encrypt ORDNER --password-file DATEI\n"
    "  decrypt ORDNER --password-file DATEI\n"
    "\n"
    "ORDNER ist ein Pfad aus Ordnernamen wie \"Posteingang\" oder \"Datensicherung/Projekte\",\n"
    "der Dateiname eines Ordners oder ein Name, den nur ein Ordner trägt. NUMMER zählt ab 0\n"
    "wie in \"list\".\n"
    "Verschlüsselte Ordner brauchen --password-file DATEI (Passwort in der ersten Zeile).\n"
    "\"move\" und \"copy\" nehmen als Ziel weder den Ordner selbst noch einen verschlüsselten\n"
    "Ordner, \"Notizen\" oder \"Posteingang Server\"; Nachrichten im \"Entwurf\" bleiben dort.\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf oder unbekannter Ordner oder\n"
    "unbekannte Nummer oder abgelehnter Zielordner, 3 falsches oder fehlendes Passwort.";

// Builds a five-character status column, one position per flag in the order read, answered,
// forwarded, attachments, marked. For example, a read message with attachments gives "R--@-".
QString statusText(const MailFlags &flags)
{
    QString out;
    out += flags.Read ? u'R' : u'-';
    out += flags.Answered ? u'A' : u'-';
    out += flags.Forwarded ? u'F' : u'-';
    out += flags.Attachments ? u'@' : u'-';
    out += flags.Marked ? u'*' : u'-';
    return out;
}

// A date header that parses is shown in ISO 8601 form; one that does not is shown as its decoded
// header text.
QString dateText(const QByteArray &raw)
{
    const QDateTime date = parseMessageDate(raw);
    return date.isValid() ? date.toString(Qt::ISODate) : decodeHeaderText(raw);
}

// Walks the tree in preorder, so each folder follows its parent, and prints one row per folder. A
// folder whose counts cannot be read shows zeros. Unread is messages minus read: 10 messages with
// 7 read give 3.
int runFoldersList(Io &io, Session &s, bool json)
{
    QJsonArray rows;
    for (TFolderNode *node : s.tree.preorder()) {
        const std::optional<FolderCounts> counts = s.store->countMessages(node->Data);
        const FolderCounts c = counts.value_or(FolderCounts{});
        // A folder counts as encrypted when the store finds it encrypted or when its tree entry is
        // flagged.
        const bool encrypted = isEncrypted(*s.store, node) || node->Data.Encrypted;
        if (json) {
            QJsonObject row;
            row[QStringLiteral("level")] = node->level();
            row[QStringLiteral("caption")] = node->Data.Name;
            row[QStringLiteral("fileName")] = node->Data.FileName;
            row[QStringLiteral("messages")] = c.messages;
            row[QStringLiteral("unread")] = c.messages - c.read;
            row[QStringLiteral("encrypted")] = encrypted;
            if (c.damaged)
                row[QStringLiteral("damaged")] = true;
            rows.append(row);
        } else {
            // In text output the name is indented two spaces per level. The encrypted and damaged
            // columns appear only when they apply, each with its own leading tab.
            io.printLine(QStringLiteral("%1%2\t%3\t%4\t%5%6%7")
                             .arg(QString(node->level() * 2, u' '), node->Data.Name, node->Data.FileName)
                             .arg(c.messages)
                             .arg(c.messages - c.read)
                             .arg(encrypted ? QStringLiteral("\tverschlüsselt") : QString())
                             .arg(c.damaged ? QStringLiteral("\tbeschädigt") : QString()));
        }
    }
    // JSON output is a single compact array on one line, written after all folders are counted.
    if (json)
        io.out().write(QJsonDocument(rows).toJson(QJsonDocument::Compact) + '\n');
    return ExitOk;
}

// Passes everything on to the interaction in force and counts what was shown.
class CountingInteraction : public Interaction
{
public:
    // inner must outlive this object, since only a reference is kept.
    explicit CountingInteraction(Interaction &inner)
        : m_inner(inner)
    {
    }
    void message(Icon icon, const QString &title, const QString &text) override
    {
        ++shown;
        m_inner.message(icon, title, text);
    }
    Answer ask(Icon icon, const QString &title, const QString &text, Buttons buttons) override
    {
        ++shown;
        return m_inner.ask(icon, title, text, buttons);
    }
    std::optional<QString> askPassword(const QString &title, const QString &prompt) override
    {
        ++shown;
        return m_inner.askPassword(title, prompt);
    }

    // Counts every message, question and password prompt passed through. runListOperation reads it
    // to avoid adding its own error when the operations already showed something.
    int shown = 0;

private:
    Interaction &m_inner;
};

// The only words "folder flag" accepts. runFolder checks against them before a session is opened.
const QStringList kFlagWords = {QStringLiteral("read"), QStringLiteral("unread"), QStringLiteral("marked"),
                                QStringLiteral("unmarked")};

// move, copy and flag: the message list operations of the main window on the row of the
// record that "list" numbers index.
int runListOperation(Io &io, Session &s, const QString &sub, TFolderNode *node, const TOneMailLocal &mail,
                     TFolderNode *target, const QString &flagWord)
{
    // The counting wrapper is installed as the interaction in force for the rest of this function.
    // Every dialog the list operations raise is counted and still forwarded to the previous
    // interaction.
    CountingInteraction counting(interaction());
    const ScopedInteraction scope(counting);
    TMailListModel model;
    BusyLock busy;
    // The operations work on a fresh model and busy lock of their own, not on any shared list.
    MailListOperations ops(*s.store, s.tree, model, busy);
    ops.ViewAllMails = true;

    // runFolder only calls this for move, copy and flag, so anything but flag is a move or a copy.
    const bool moving = sub != u"flag";
    // Messages in the drafts folder are refused for both move and copy.
    if (moving && node == s.tree.DraftsFolder) {
        io.error(QStringLiteral("Nachrichten im Entwurfsordner können nicht verschoben oder kopiert werden."));
        return ExitUsage;
    }
    // A target equal to the source is refused before the folder is read.
    if (moving && target == node) {
        io.error(QStringLiteral("Der Zielordner ist der gleiche wie der Quellordner"));
        return ExitUsage;
    }
    // Fills the model with the folder's list. A negative result is a read failure, reported with
    // the store's last error.
    if (ops.ReadMailsInFolder(node) < 0) {
        io.error(s.store->lastError());
        return ExitFailure;
    }
    // The list is sorted by date; "list" numbers the records in file order.
    const int row = model.findRowByOffset(mail.Position.offset);
    // The index was valid for the scanned file, so a missing row means the record is absent from
    // the operations' list; that is reported as a usage error.
    if (row < 0) {
        io.error(QStringLiteral("Die Nachricht steht nicht in der Liste des Ordners."));
        return ExitUsage;
    }

    if (moving) {
        const bool copy = sub == u"copy";
        // The record is passed as a one-element row list.
        switch (ops.MoveMails(target, {row}, copy)) {
        case MoveOutcome::Done:
            return ExitOk;
        case MoveOutcome::PartlyFailed:
            return ExitFailure; // reported through the interaction
        case MoveOutcome::Refused:
            // When MoveMails refused without showing anything, the command writes its own message
            // so the refusal is not silent.
            if (counting.shown == 0)
                io.error(copy ? QStringLiteral("Die Nachricht kann nicht kopiert werden.")
                              : QStringLiteral("Die Nachricht kann nicht verschoben werden."));
            return ExitUsage;
        }
        // Reached only for an outcome not listed in the switch.
        return ExitFailure;
    }

    // Flags are not set while the operations are in headers-only mode; that is a usage error.
    if (ops.HeadersOnlyMode) {
        io.error(QStringLiteral("Im Ordner %1 werden keine Kennzeichen gesetzt.").arg(node->Data.Name));
        return ExitUsage;
    }
    bool written = true;
    // read and unread are set directly. marked and unmarked exist only as a toggle, so the toggle
    // runs only when the current mark differs; "marked" on an already marked message writes
    // nothing and exits 0.
    if (flagWord == u"read") {
        written = ops.SetFlag({row}, FlagType::Read);
    } else if (flagWord == u"unread") {
        written = ops.SetFlag({row}, FlagType::Unread);
    } else {
        const bool marked = flagWord == u"marked";
        if (model.row(row).data.Flags.Marked != marked)
            written = ops.SetFlag({row}, FlagType::ToggleMark);
    }
    return written ? ExitOk : ExitFailure;
}

} // namespace

// "folders" takes only --json; any other word is a usage error.
int runFolders(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kFoldersUsage));
        return ExitOk;
    }
    const bool json = args.takeFlag(QStringLiteral("--json"));
    if (!args.positional().isEmpty()) {
        io.error(QString::fromUtf8(kFoldersUsage));
        return ExitUsage;
    }
    auto session = openSession(io);
    if (!session)
        return ExitFailure;
    return runFoldersList(io, *session, json);
}

int runFolder(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kFolderUsage));
        return ExitOk;
    }
    // --password-file is removed before everything else, so its file name is never taken for a
    // positional word. A returned code ends the command.
    std::optional<QString> password;
    if (const std::optional<int> code = readPassword(io, args, password))
        return *code;
    const bool json = args.takeFlag(QStringLiteral("--json"));
    const bool all = args.takeFlag(QStringLiteral("--all"));
    const bool raw = args.takeFlag(QStringLiteral("--raw"));
    bool missing = false;
    // --status and --account are accepted for every subcommand but used only by append.
    const std::optional<QString> statusOption = args.takeOption(QStringLiteral("--status"), &missing);
    bool missingAccount = false;
    const std::optional<QString> account = args.takeOption(QStringLiteral("--account"), &missingAccount);
    // An option written last without a value is a usage error rather than being ignored.
    if (missing || missingAccount) {
        io.error(QStringLiteral("--status und --account brauchen einen Wert."));
        return ExitUsage;
    }

    const QStringList words = args.positional();
    if (words.isEmpty()) {
        io.error(QString::fromUtf8(kFolderUsage));
        return ExitUsage;
    }
    const QString sub = words.first();
    // Number of words each subcommand takes after its name. For example, "folder move Posteingang
    // 3 Archiv" gives words of size 4, and 4 - 1 matches the 3 for move.
    struct Shape
    {
        const char *name;
        int arguments; // after the subcommand
    };
    static const Shape shapes[] = {{"add", 2},    {"list", 1},         {"append", 2},  {"show", 2},
                                   {"delete", 2}, {"undelete-all", 1}, {"compact", 1}, {"rebuild", 1},
                                   {"encrypt", 1}, {"decrypt", 1},      {"move", 3},    {"copy", 3},
                                   {"flag", 3}};
    const Shape *shape = nullptr;
    for (const Shape &s : shapes) {
        if (sub == QLatin1String(s.name))
            shape = &s;
    }
    if (!shape) {
        io.error(QStringLiteral("Unbekannter Unterbefehl: folder %1\n%2").arg(sub, QString::fromUtf8(kFolderUsage)));
        return ExitUsage;
    }
    // "compact --all" takes no folder, so the expected count drops to 0. --all has no effect on
    // the other subcommands.
    const int wanted = (sub == u"compact" && all) ? 0 : shape->arguments;
    if (words.size() - 1 != wanted) {
        io.error(QStringLiteral("folder %1: falsche Anzahl von Argumenten.\n%2").arg(sub, QString::fromUtf8(kFolderUsage)));
        return ExitUsage;
    }
    // Checked before the profile is opened, so a misspelt word costs no session.
    if (sub == u"flag" && !kFlagWords.contains(words.at(3))) {
        io.error(QStringLiteral("folder flag: unbekanntes Kennzeichen %1 (erlaubt: %2).")
                     .arg(words.at(3), kFlagWords.join(QStringLiteral(", "))));
        return ExitUsage;
    }
    int status = 0;
    // The status must fit in one byte since it is passed as quint8; "256" or "-1" is a usage
    // error.
    if (statusOption) {
        bool ok = false;
        status = statusOption->toInt(&ok);
        if (!ok || status < 0 || status > 255) {
            io.error(QStringLiteral("--status erwartet eine Zahl von 0 bis 255."));
            return ExitUsage;
        }
    }
    // The file is read before the session is opened. Without --raw, storedMessageForm converts it
    // into the stored form the usage text describes.
    QByteArray appendSource;
    if (sub == u"append") {
        QFile file(words.at(2));
        if (!file.open(QIODevice::ReadOnly)) {
            io.error(QStringLiteral("Kann die Datei %1 nicht lesen: %2").arg(words.at(2), file.errorString()));
            return ExitFailure;
        }
        appendSource = raw ? file.readAll() : storedMessageForm(file.readAll());
    }

    // Opened only after all checks on the arguments have passed.
    auto session = openSession(io);
    if (!session)
        return ExitFailure;
    Session &s = *session;
    MailStore &store = *s.store;
    HeadlessAddOnServices addOns;
    ScopedAddOnServices addOnScope(addOns);

    // Handled before any folder name is looked up, since words holds only the subcommand here. It
    // always exits 0 and prints the number CompactAllFolders returned.
    if (sub == u"compact" && all) {
        const int compacted = CompactAllFolders(s.tree, store, 0);
        io.printLine(QStringLiteral("%1 Ordner komprimiert.").arg(compacted));
        return ExitOk;
    }

    // The second word names the folder for every remaining subcommand; for add it names the
    // parent.
    TFolderNode *node = findFolder(s.tree, words.at(1));
    if (!node) {
        io.error(QStringLiteral("Unbekannter Ordner: %1").arg(words.at(1)));
        return ExitUsage;
    }
    TFolderNode *target = nullptr;
    // Only move and copy have a target folder. An unknown target is a usage error, checked before
    // anything is read.
    if (sub == u"move" || sub == u"copy") {
        target = findFolder(s.tree, words.at(3));
        if (!target) {
            io.error(QStringLiteral("Unbekannter Ordner: %1").arg(words.at(3)));
            return ExitUsage;
        }
    }

    if (sub == u"add") {
        // AddFolder is not given the parent, so the parent is selected in the tree first. The new
        // entry is then written to the folder list by SaveOrdner.
        s.tree.select(node);
        TFolderNode *added = AddFolder(s.tree, store, words.at(2));
        if (!added)
            return ExitFailure; // the message has gone to standard error
        if (!SaveOrdner(s.tree, store)) {
            io.error(QStringLiteral("Die Ordnerliste kann nicht gespeichert werden."));
            return ExitFailure;
        }
        io.printLine(added->Data.FileName);
        return ExitOk;
    }

    // Handled before unlock, because the folder is not encrypted yet and the password given is the
    // new one.
    if (sub == u"encrypt") {
        if (isEncrypted(store, node)) {
            io.error(QStringLiteral("Der Ordner ist schon verschlüsselt."));
            return ExitFailure;
        }
        if (!password) {
            io.error(QStringLiteral("folder encrypt braucht --password-file DATEI."));
            return ExitUsage;
        }
        // The password is passed as both entry and confirmation, so only the password rules
        // themselves can reject it.
        const NewPasswordProblem problem = checkNewFolderPassword(*password, *password);
        if (problem != NewPasswordProblem::None) {
            io.error(newPasswordProblemText(problem));
            return ExitUsage;
        }
        // The new password is handed to the headless add-on services, and NoSave is cleared,
        // before LockFolder runs.
        addOns.newFolderPasswords = {*password};
        store.NoSave = false;
        if (!LockFolder(s.tree, store, node)) {
            io.error(store.lastError());
            return ExitFailure;
        }
        return ExitOk;
    }

    // Every subcommand from here on reads or changes the folder, so an encrypted folder is opened
    // with the --password-file password first. A missing or wrong password ends with the returned
    // code.
    if (const std::optional<int> code = unlock(io, store, node, password))
        return *code;

    if (sub == u"decrypt") {
        if (!isEncrypted(store, node)) {
            io.error(QStringLiteral("Der Ordner ist schon entschlüsselt."));
            return ExitFailure;
        }
        // The tree entry is flagged as encrypted before UnlockFolder runs, whatever it held
        // before.
        node->Data.Encrypted = true;
        store.NoSave = false;
        if (!UnlockFolder(s.tree, store, node)) {
            io.error(store.lastError());
            return ExitFailure;
        }
        return ExitOk;
    }
    // The record is appended with the --account text (empty when absent) and --status (0 when
    // absent). A negative offset means failure; otherwise the offset is printed.
    if (sub == u"append") {
        const qint64 offset = store.AppendMessage(node->Data, appendSource, account.value_or(QString()),
                                                  static_cast<quint8>(status));
        if (offset < 0) {
            io.error(store.lastError());
            return ExitFailure;
        }
        io.printLine(QString::number(offset));
        return ExitOk;
    }
    if (sub == u"undelete-all") {
        // A false result is reported as a note, not an error; the command still exits 0.
        if (!store.UndeleteAll(node->Data))
            io.printLine(QStringLiteral("Keine gelöschten Nachrichten vorhanden"));
        return ExitOk;
    }
    if (sub == u"compact") {
        // A folder without a file, a compacted file and a removed file all count as success; only
        // Failed gives 1.
        switch (CompactFolder(store, node->Data)) {
        case CompactResult::NoFile:
        case CompactResult::Compacted:
        case CompactResult::Removed:
            return ExitOk;
        case CompactResult::Failed:
            break;
        }
        return ExitFailure;
    }
    if (sub == u"rebuild") {
        if (!store.RebuildFolderFile(node->Data)) {
            io.error(store.lastError());
            return ExitFailure;
        }
        return ExitOk;
    }

    // list, show, delete: the folder's list first.
    TMailsLocal mails;
    // scan fills mails in file order; a false result ends with 1.
    if (!scan(io, s, node, mails))
        return ExitFailure;
    if (sub == u"list") {
        QJsonArray rows;
        // i is the file-order index that show, delete, move, copy and flag accept as NUMBER.
        for (qsizetype i = 0; i < mails.size(); ++i) {
            const TOneMailLocal &mail = mails.Items[static_cast<size_t>(i)];
            const QString from = decodeHeaderText(mail.Headers.from);
            const QString to = decodeHeaderText(mail.Headers.to);
            const QString subject = decodeHeaderText(mail.Headers.subject);
            const QString date = dateText(mail.Headers.date);
            if (json) {
                QJsonObject row;
                row[QStringLiteral("index")] = i;
                row[QStringLiteral("offset")] = mail.Position.offset;
                row[QStringLiteral("status")] = mail.Flags.toStatus();
                row[QStringLiteral("account")] = mail.Account;
                row[QStringLiteral("from")] = from;
                row[QStringLiteral("to")] = to;
                row[QStringLiteral("subject")] = subject;
                row[QStringLiteral("date")] = date;
                row[QStringLiteral("size")] = mail.Size;
                rows.append(row);
            } else {
                // Nine tab-separated columns: index, offset, status letters, account, from, to,
                // subject, date, size.
                io.printLine(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9")
                                 .arg(i)
                                 .arg(mail.Position.offset)
                                 .arg(statusText(mail.Flags), mail.Account, from, to, subject, date)
                                 .arg(mail.Size));
            }
        }
        if (json)
            io.out().write(QJsonDocument(rows).toJson(QJsonDocument::Compact) + '\n');
        // All rows are printed even for a damaged file, but the exit code is then 1.
        return mails.Damage ? ExitFailure : ExitOk;
    }
    // NUMBER is parsed and checked against the scanned list; a bad one exits with 2.
    const std::optional<qsizetype> index = parseIndex(io, words.at(2), mails);
    if (!index)
        return ExitUsage;
    const RecordRef where = mails.Items[static_cast<size_t>(*index)].Position;
    // move, copy and flag continue with the main window's list operations on the scanned record.
    // The flag word is passed only for flag.
    if (sub == u"move" || sub == u"copy" || sub == u"flag")
        return runListOperation(io, s, sub, node, mails.Items[static_cast<size_t>(*index)], target,
                                sub == u"flag" ? words.at(3) : QString());
    if (sub == u"show") {
        // The stored text is written byte for byte, without decoding.
        const std::optional<QByteArray> text = store.ReadMessageText(node->Data, where);
        if (!text) {
            io.error(store.lastError());
            return ExitFailure;
        }
        io.out().write(*text);
        return ExitOk;
    }
    // delete
    if (!store.MarkDeleted(node->Data, where, false)) {
        io.error(store.lastError());
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace tarvio::cli
