// tarvio-cli message: one message as the program shows it.
//   message view FOLDER NUMBER [--json] [--render FILE.png] [--width PX] [--password-file F]

#include "cli/Commands.h"
#include "cli/FolderSession.h"

#include "attach/AttachNames.h"
#include "attach/AttachmentList.h"
#include "icons/AppIcon.h"
#include "platform/TempDir.h"
#include "profile/SettingsStore.h"
#include "profile/UserSettings.h"
#include "read/MessageDisplay.h"
#include "read/widgets/HtmlView.h"
#include "read/widgets/MailPreview.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeDatabase>
#include <QPixmap>

namespace tarvio::cli {

namespace {

const char kHelp[] =
    "Aufruf: tarvio-cli message view ORDNER NUMMER [--json] [--render DATEI.png] [--width PX]\n"
    "                                [--password-file DATEI]\n"
    "\n"
    "Zeigt eine Nachricht so, wie die Vorschau des Hauptfensters sie zeigt: die Seite (Text\n"
    "oder HTML), die beiden Kopfzeilen, den Text, die Anhänge und was die HTML-Ansicht nicht\n"
    "geladen hat. --render zeichnet die Vorschau als PNG-Bild (Breite --width, Vorgabe 900).\n"
    "ORDNER und NUMMER wie bei \"tarvio-cli folder list\".\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf oder unbekannter Ordner oder\n"
    "unbekannte Nummer, 3 falsches oder fehlendes Passwort.";

// Removes the decoded attachments of the command when it ends.
struct TempDirCleanUp
{
    ~TempDirCleanUp()
    {
        attachNameMap().cleanUp();
        removePrivateTempDir();
    }
};

QList<StripEntry> stripEntries(const QList<ShownAttachment> &attachments)
{
    const QMimeDatabase types;
    QList<StripEntry> entries;
    for (const ShownAttachment &attachment : attachments) {
        if (attachment.embedded)
            continue;
        const QMimeType type = types.mimeTypeForFile(attachment.shownName, QMimeDatabase::MatchExtension);
        entries << StripEntry{attachment.shownName, attachment.storedFile,
                              QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()))};
    }
    return entries;
}

int runView(Io &io, Args &args)
{
    const bool json = args.takeFlag(QStringLiteral("--json"));
    bool missing = false;
    const std::optional<QString> render = args.takeOption(QStringLiteral("--render"), &missing);
    bool missingWidth = false;
    const std::optional<QString> widthText = args.takeOption(QStringLiteral("--width"), &missingWidth);
    if (missing || missingWidth) {
        io.error(QStringLiteral("--render braucht einen Dateinamen, --width eine Zahl."));
        return ExitUsage;
    }
    int width = 900;
    if (widthText) {
        bool ok = false;
        width = widthText->toInt(&ok);
        if (!ok || width < 200 || width > 8000) {
            io.error(QStringLiteral("--width muss zwischen 200 und 8000 liegen."));
            return ExitUsage;
        }
    }
    std::optional<QString> password;
    if (const std::optional<int> failed = readPassword(io, args, password))
        return *failed;
    const QStringList words = args.positional();
    if (words.size() != 2) {
        io.error(QString::fromUtf8(kHelp));
        return ExitUsage;
    }
    const std::unique_ptr<Session> s = openSession(io);
    if (!s)
        return ExitFailure;
    TFolderNode *node = findFolder(s->tree, words[0]);
    if (!node) {
        io.error(QStringLiteral("Kein Ordner %1.").arg(words[0]));
        return ExitUsage;
    }
    if (const std::optional<int> failed = unlock(io, *s->store, node, password))
        return *failed;
    TMailsLocal mails;
    if (!scan(io, *s, node, mails))
        return ExitFailure;
    const std::optional<qsizetype> index = parseIndex(io, words[1], mails);
    if (!index)
        return ExitUsage;
    const TempDirCleanUp cleanUp;
    const TOneMailLocal &mail = mails.Items[static_cast<size_t>(*index)];
    THeadersData data = THeadersData::fromScan(mail);
    if (!s->store->LoadMessage(node->Data, data) || !data.Message) {
        io.error(s->store->lastError());
        return ExitFailure;
    }
    const TIdMessage &message = *data.Message;

    // The same display the window has: the model fills the pane, the pane shows.
    const SettingsStore settingsStore(OptionsFilePath(*s->profile), s->profile->CurrentUserName);
    const UserSettings settings = LoadUserSettings(settingsStore, MakeSettingsEnvironment(*s->profile));
    const DisplayedBody body = ShowMailBody(message, DisplayOptions{settings.FirstShowPlain});
    const bool recipientsOnly = node == s->tree.OutboxFolder || node == s->tree.DraftsFolder;
    const PreviewHeaderLines header = previewHeaderLines(mail.Headers.from, mail.Headers.to, mail.Headers.cc,
                                                         mail.Headers.subject, recipientsOnly);
    const QList<ShownAttachment> attachments = listAttachments(message, attachNameMap(), true);
    installIconTheme();
    TMailPreview pane;
    pane.headerLine1()->setText(header.line1);
    pane.headerLine2()->setText(header.line2);
    pane.showBody(body, &message);
    const QList<StripEntry> entries = stripEntries(attachments);
    if (!entries.isEmpty()) {
        pane.setAttachments(entries);
        pane.AttachHide(false, warnPotentialVirus(attachments));
    }
    const int quoted = body.page == DisplayPage::Plain ? pane.markQuotes() : static_cast<int>(quotedLines(body.plainText).size());
    pane.resize(width, std::max(400, width * 2 / 3));
    // Laid out and painted: the HTML view has asked for everything its document names.
    const QPixmap picture = pane.grab();
    if (render && !picture.save(*render, "PNG")) {
        io.error(QStringLiteral("Das Bild %1 kann nicht geschrieben werden.").arg(*render));
        return ExitFailure;
    }

    if (json) {
        QJsonArray shown;
        for (const ShownAttachment &attachment : attachments) {
            shown.append(QJsonObject{{QStringLiteral("name"), attachment.shownName},
                                     {QStringLiteral("size"), attachment.size},
                                     {QStringLiteral("type"), QString::fromLatin1(attachment.type)},
                                     {QStringLiteral("embedded"), attachment.embedded}});
        }
        const QJsonObject object{
            {QStringLiteral("page"), body.page == DisplayPage::Html ? QStringLiteral("html") : QStringLiteral("plain")},
            {QStringLiteral("hasHtml"), body.hasHtml},
            {QStringLiteral("hasText"), body.hasText},
            {QStringLiteral("headerLines"), QJsonArray{header.line1, header.line2}},
            {QStringLiteral("text"), body.plainText},
            {QStringLiteral("quotedLines"), quoted},
            {QStringLiteral("attachments"), shown},
            {QStringLiteral("readReceiptRequested"), !message.ReceiptRecipient.Text().trimmed().isEmpty()},
            {QStringLiteral("blockedResources"), QJsonArray::fromStringList(pane.htmlView()->blockedResources())},
        };
        io.print(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    io.printLine(header.line1);
    io.printLine(header.line2);
    io.printLine(QString());
    io.printLine(body.page == DisplayPage::Html ? QStringLiteral("[HTML]") : QStringLiteral("[Text]"));
    io.printLine(body.plainText);
    for (const ShownAttachment &attachment : attachments) {
        if (!attachment.embedded)
            io.printLine(QStringLiteral("[Anhang] %1 (%2 Bytes)").arg(attachment.shownName).arg(attachment.size));
    }
    return ExitOk;
}

} // namespace

int runMessage(Io &io, Args &args)
{
    const QStringList words = args.positional();
    if (args.wantsHelp() || words.isEmpty()) {
        io.printLine(QString::fromUtf8(kHelp));
        return words.isEmpty() && !args.wantsHelp() ? ExitUsage : ExitOk;
    }
    if (words.first() != QStringLiteral("view")) {
        io.error(QStringLiteral("Unbekannter Unterbefehl: %1").arg(words.first()));
        return ExitUsage;
    }
    Args sub(words.mid(1));
    return runView(io, sub);
}

} // namespace tarvio::cli
