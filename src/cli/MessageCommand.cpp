// tarvio-cli message: one message as the program shows it.
//   message view FOLDER NUMBER [--json] [--render FILE.png] [--width PX] [--load-images]
//                [--password-file F]
//   message save-attachments FOLDER NUMBER DIR [--overwrite] [--password-file F]

#include "cli/Commands.h"
#include "cli/FolderSession.h"

#include "attach/AttachNames.h"
#include "attach/AttachmentList.h"
#include "icons/AppIcon.h"
#include "platform/TempDir.h"
#include "profile/SettingsStore.h"
#include "profile/UserSettings.h"
#include "read/MessageDisplay.h"
#include "read/images/ImageLoader.h"
#include "read/save/AttachmentSave.h"
#include "read/widgets/HtmlView.h"
#include "read/widgets/MailPreview.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>

namespace tarvio::cli {

namespace {

const char kHelp[] =
    "Aufruf: tarvio-cli message view ORDNER NUMMER [--json] [--render DATEI.png] [--width PX]\n"
    "                                [--load-images] [--password-file DATEI]\n"
    "        tarvio-cli message save-attachments ORDNER NUMMER ZIELORDNER [--overwrite]\n"
    "                                [--password-file DATEI]\n"
    "\n"
    "view zeigt eine Nachricht so, wie die Vorschau des Hauptfensters sie zeigt: die Seite\n"
    "(Text oder HTML), die beiden Kopfzeilen, den Text, die Anhänge, was die HTML-Ansicht nicht\n"
    "geladen hat, die blockierten Web-Wanzen und die geladenen Bilder. --load-images lädt die\n"
    "Bilder aus dem Netz wie \"Bilder dazuladen\" (Web-Wanzen nie, solange \"WebBugs Ignore\"\n"
    "gilt). --render zeichnet die Vorschau als PNG-Bild (Breite --width, Vorgabe 900).\n"
    "save-attachments speichert jeden gezeigten Anhang unter seinem bereinigten, eindeutigen\n"
    "Namen im Zielordner (legt ihn an) und gibt die Pfade aus; vorhandene Dateien bleiben ohne\n"
    "--overwrite unverändert.\n"
    "ORDNER und NUMMER wie bei \"tarvio-cli folder list\".\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf oder unbekannter Ordner oder\n"
    "unbekannte Nummer, 3 falsches oder fehlendes Passwort.";

// Removes the decoded attachments of the command when it ends.
struct TempDirCleanUp
{
    // As a destructor, this runs on every return made after the object is constructed, including
    // the early error returns.
    ~TempDirCleanUp()
    {
        attachNameMap().cleanUp();
        removePrivateTempDir();
    }
};

int runView(Io &io, Args &args)
{
    // All options are taken from args before positional() is read, and the count of positional
    // words is checked only after that.
    const bool json = args.takeFlag(QStringLiteral("--json"));
    const bool loadImages = args.takeFlag(QStringLiteral("--load-images"));
    bool missing = false;
    const std::optional<QString> render = args.takeOption(QStringLiteral("--render"), &missing);
    bool missingWidth = false;
    const std::optional<QString> widthText = args.takeOption(QStringLiteral("--width"), &missingWidth);
    // Either option given without a value is a usage error with one shared message.
    if (missing || missingWidth) {
        io.error(QStringLiteral("--render braucht einen Dateinamen, --width eine Zahl."));
        return ExitUsage;
    }
    // The default width is 900. A given width must parse as a number from 200 to 8000, so "100"
    // and "abc" are both rejected.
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
    // Constructed before the message is loaded, so whatever loading and listing attachments put in
    // the temporary directory is removed on each return below.
    const TempDirCleanUp cleanUp;
    NamedMessage named;
    if (const std::optional<int> failed = loadNamedMessage(io, password, words, named))
        return *failed;
    const TIdMessage &message = *named.data.Message;
    const TOneMailLocal &mail = named.mail;
    Session &s = *named.session;

    // The same display the window has: the model fills the pane, the pane shows.
    UserSettings settings = settingsOf(*s.profile);
    // The report names every web bug, whatever the balloon setting says.
    settings.WebBugsBalloon = true;
    // The user's FirstShowPlain setting decides which page of the body is shown first.
    const DisplayedBody body = ShowMailBody(message, DisplayOptions{settings.FirstShowPlain});
    // previewHeaderLines gets recipientsOnly true only for the outbox and drafts folders, and
    // false for every other folder.
    const bool recipientsOnly = named.node == s.tree.OutboxFolder || named.node == s.tree.DraftsFolder;
    const PreviewHeaderLines header = previewHeaderLines(mail.Headers.from, mail.Headers.to, mail.Headers.cc,
                                                         mail.Headers.subject, recipientsOnly);
    const QList<ShownAttachment> attachments = listAttachments(message, attachNameMap(), true);
    installIconTheme();
    TImageLoader images(settings);
    images.writeLog = [](const QString &, const QString &) {}; // a look at a message writes no log
    QStringList webBugs;
    // Each address is kept once, in the order of its first report, however often the loader
    // reports it.
    QObject::connect(&images, &TImageLoader::webBugReported, [&webBugs](const QString &address, const QString &) {
        if (!webBugs.contains(address))
            webBugs << address;
    });
    TMailPreview pane;
    // The loader is attached before showBody, so the HTML view can request images while the body
    // is laid out.
    pane.htmlView()->setImageLoader(&images);
    pane.headerLine1()->setText(header.line1);
    pane.headerLine2()->setText(header.line2);
    pane.showBody(body, &message);
    const QList<StripEntry> entries = stripEntriesOf(attachments);
    // The attachment strip and its virus warning are set up only when there is at least one entry.
    if (!entries.isEmpty()) {
        pane.setAttachments(entries);
        pane.AttachHide(false, warnPotentialVirus(attachments));
    }
    // On the plain page the pane counts the quotes it marks. On the HTML page the count is the
    // number of lines quotedLines finds in the plain text.
    const int quoted = body.page == DisplayPage::Plain ? pane.markQuotes() : static_cast<int>(quotedLines(body.plainText).size());
    // The height is two thirds of the width but at least 400: width 900 gives 600, and width 300
    // gives 400.
    pane.resize(width, std::max(400, width * 2 / 3));
    // Laid out and painted: the HTML view has asked for everything its document names.
    pane.grab();
    if (loadImages && body.hasHtml) {
        // As "Bilder dazuladen": the queue is worked off (each download has its watchdog).
        images.loadAll();
        QEventLoop wait;
        QTimer poll;
        int idlePolls = 0; // the queue is taken up in later passes of the loop: idle for a while means done
        QObject::connect(&poll, &QTimer::timeout, &wait, [&images, &wait, &idlePolls] {
            // The counter resets whenever the queue or the current download is busy. Five idle
            // polls 20 ms apart mean at least about 100 ms of idleness before the loop quits.
            idlePolls = images.ImageQueue().isEmpty() && images.currentDownload().isEmpty() ? idlePolls + 1 : 0;
            if (idlePolls >= 5)
                wait.quit();
        });
        poll.start(20);
        wait.exec();
        // Grabbed again so the images that were downloaded get laid out.
        pane.grab();
    }
    QCoreApplication::processEvents(); // the web-bug reports are sent from the event loop
    // This last grab is the picture; it is taken even without --render, since it also lets pending
    // work finish before the lists are read.
    const QPixmap picture = pane.grab();
    // A failed save returns 1 before any report is printed.
    if (render && !picture.save(*render, "PNG")) {
        io.error(QStringLiteral("Das Bild %1 kann nicht geschrieben werden.").arg(*render));
        return ExitFailure;
    }
    // The view stops using the loader before the report is built.
    pane.htmlView()->setImageLoader(nullptr);

    // The JSON lists every attachment, including embedded ones, each with its embedded flag. The
    // text output below skips embedded ones.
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
            {QStringLiteral("webBugs"), QJsonArray::fromStringList(webBugs)},
            {QStringLiteral("loadedImages"), QJsonArray::fromStringList(pane.htmlView()->loadedImages())},
        };
        io.print(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    // Text output: the two header lines, an empty line, the page marker, the body text, then one
    // line per attachment that is not embedded.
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

int runSaveAttachments(Io &io, Args &args)
{
    const bool overwrite = args.takeFlag(QStringLiteral("--overwrite"));
    std::optional<QString> password;
    if (const std::optional<int> failed = readPassword(io, args, password))
        return *failed;
    const QStringList words = args.positional();
    if (words.size() != 3) {
        io.error(QString::fromUtf8(kHelp));
        return ExitUsage;
    }
    const TempDirCleanUp cleanUp;
    NamedMessage named;
    // Only the folder and the number go to loadNamedMessage; words[2] is the target directory.
    if (const std::optional<int> failed = loadNamedMessage(io, password, words.mid(0, 2), named))
        return *failed;
    SaveAttachmentsOptions options;
    // The target directory is created without asking. Existing files are overwritten only with
    // --overwrite, and are otherwise skipped.
    options.createFolder = SaveAnswer::Yes;
    options.overwrite = overwrite ? SaveAnswer::Yes : SaveAnswer::No;
    const SaveAttachmentsResult result =
        SaveAttachments(attachmentRows(listAttachments(*named.data.Message, attachNameMap())), words[2], QString(), options);
    for (const QString &path : result.saved)
        io.printLine(path);
    // Skipped files are reported on the error stream but do not change the exit code; only errors
    // make it 1.
    for (const QString &path : result.skipped)
        io.error(QStringLiteral("nicht überschrieben: %1").arg(path));
    for (const QString &error : result.errors)
        io.error(error);
    return result.errors.isEmpty() ? ExitOk : ExitFailure;
}

} // namespace

int runMessage(Io &io, Args &args)
{
    const QStringList words = args.positional();
    // Help, or no subcommand, prints the help. The exit code is 2 only when there was no
    // subcommand and help was not asked for.
    if (args.wantsHelp() || words.isEmpty()) {
        io.printLine(QString::fromUtf8(kHelp));
        return words.isEmpty() && !args.wantsHelp() ? ExitUsage : ExitOk;
    }
    // The subcommand runs on a new Args built from the positional words that follow its name.
    Args sub(words.mid(1));
    if (words.first() == QStringLiteral("view"))
        return runView(io, sub);
    if (words.first() == QStringLiteral("save-attachments"))
        return runSaveAttachments(io, sub);
    io.error(QStringLiteral("Unbekannter Unterbefehl: %1").arg(words.first()));
    return ExitUsage;
}

} // namespace tarvio::cli
