/*
 * Decides whether an attachment may be opened and hands out the copy that is opened or dragged.
 * prepareAttachmentForOpening runs its checks in a fixed order. The stored file must exist and the
 * map must give a target path. Neither the shown name, the target name, the stored content nor an
 * existing copy's content may be of an executable type. A potentially dangerous name needs
 * allowDangerous. Only then does provideCopy create or refresh the copy. OpenAttachment adds the
 * opener call on top of this, while dragOutFiles only checks that each file exists, provides
 * copies and collects one message per failed attachment.
 */
#include "attach/AttachmentOpen.h"

#include "addon/DangerousFiles.h"
#include "attach/AttachNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>

namespace tarvio {

namespace {

// Every user text in this file is looked up in the one translation context "tarvio::Attach".
QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::Attach", text);
}

// Extensions of files that the desktop starts instead of showing.
const QSet<QString> &executableExtensions()
{
    // Built once on the first call and shared by all later calls. Lookups are exact string matches
    // against what decidingExtension returns.
    static const QSet<QString> extensions = {
        // Linux programs, scripts and launchers
        QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("csh"), QStringLiteral("ksh"), QStringLiteral("fish"), QStringLiteral("appimage"),
        QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("elf"),
        // Windows programs, installers and scripts (a Windows emulator would start them)
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("scr"), QStringLiteral("pif"), QStringLiteral("cpl"), QStringLiteral("msi"),
        QStringLiteral("msp"), QStringLiteral("ps1"), QStringLiteral("vbs"), QStringLiteral("vbe"),
        QStringLiteral("js"), QStringLiteral("jse"), QStringLiteral("wsf"), QStringLiteral("wsh"),
        QStringLiteral("hta"),
        // Interpreted programs of any system
        QStringLiteral("jar"), QStringLiteral("jnlp"), QStringLiteral("py"), QStringLiteral("pyw"),
        QStringLiteral("pl"),
    };
    return extensions;
}

bool isExecutableType(const QMimeType &type)
{
    // An invalid type counts as not executable, so the caller goes on to its next test.
    if (!type.isValid())
        return false;
    // Scripts of every language derive from application/x-executable in the shared MIME
    // database; the rest are programs and launchers of their own kind.
    static const char *const kinds[] = {
        "application/x-executable",       "application/x-pie-executable",
        "application/x-sharedlib",        "application/x-shellscript",
        "application/x-desktop",          "application/x-ms-dos-executable",
        "application/x-msdownload",       "application/vnd.microsoft.portable-executable",
        "application/x-msi",              "application/x-ms-shortcut",
        "application/x-java-archive",     "application/java-archive",
        "application/x-java-jnlp-file",   "application/x-java",
        "text/vbscript",                  "application/vnd.appimage",
    };
    // inherits also matches subtypes, so a type derived from one of these kinds is caught without
    // being listed.
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&type](const char *kind) { return type.inherits(QString::fromLatin1(kind)); });
}

// A refusal may still carry the target path, although nothing was created there.
OpenOutcome refused(OpenRefusal refusal, const QString &path, const QString &message)
{
    return OpenOutcome{refusal, path, message};
}

QString copyFailedText(const QString &shownName, const QString &reason)
{
    // The reason goes on its own line after the sentence that names the attachment, with the same
    // CR LF break as the other messages.
    return tr("Der Anhang \"%1\" kann nicht bereitgestellt werden.\r\n%2").arg(shownName, reason);
}

// The handed-out copy at target: made when missing, else kept and set to 0600 again.
bool provideCopy(const QString &storedFile, const QString &target, QString *error)
{
    const QFileInfo info(target);
    // A symbolic link or a non-file at the target is refused before anything is written, so the
    // copy never goes through a link or over a directory.
    if (info.isSymLink() || (info.exists() && !info.isFile())) {
        *error = tr("Die Datei %1 kann nicht geschrieben werden.").arg(target);
        return false;
    }
    if (info.exists()) {
        // An existing plain file is not copied over; only its rights are reset to owner read and
        // write, which also clears any executable bit.
        if (!QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            *error = tr("Die Datei %1 kann nicht geschrieben werden.").arg(target);
            return false;
        }
        return true;
    }
    return copyOwnerOnly(storedFile, target, error);
}

} // namespace

bool isExecutableAttachment(const QString &name, const QString &contentFile)
{
    const QString extension = decidingExtension(name);
    // A listed extension decides at once without the MIME database; an empty extension skips the
    // set lookup.
    if (!extension.isEmpty() && executableExtensions().contains(extension))
        return true;
    // One database object serves all calls. MatchExtension judges the name alone, so the name need
    // not exist on disk, while MatchContent below reads the bytes of contentFile.
    static const QMimeDatabase database;
    if (isExecutableType(database.mimeTypeForFile(name, QMimeDatabase::MatchExtension)))
        return true;
    return !contentFile.isEmpty()
        && isExecutableType(database.mimeTypeForFile(contentFile, QMimeDatabase::MatchContent));
}

OpenOutcome prepareAttachmentForOpening(const QString &storedFile, const QString &shownName, AttachNameMap &map,
                                        bool allowDangerous)
{
    // An empty path is treated like a deleted file. The returned path stays empty because no
    // target was asked for yet.
    if (storedFile.isEmpty() || !QFileInfo(storedFile).isFile())
        return refused(OpenRefusal::Missing, {}, tr("Der Anhang \"%1\" ist nicht mehr vorhanden.").arg(shownName));
    const QString target = map.targetFor(storedFile, shownName);
    if (target.isEmpty())
        return refused(OpenRefusal::CopyFailed, {},
                       copyFailedText(shownName, tr("Es gibt kein Verzeichnis für temporäre Dateien.")));

    const QString targetName = QFileInfo(target).fileName();
    // The copy's content is checked only when the copy already exists, since it may have been
    // changed after an earlier opening. A missing copy passes an empty contentFile, which skips
    // that content test.
    const bool copyExists = QFileInfo(target).isFile();
    if (isExecutableAttachment(shownName, storedFile) || isExecutableAttachment(targetName, copyExists ? target : QString()))
        return refused(OpenRefusal::Executable, target,
                       tr("Der Anhang \"%1\" ist ein Programm oder Skript und wird aus Sicherheitsgründen nicht "
                          "geöffnet.\r\nSpeichern Sie den Anhang, wenn Sie ihn prüfen wollen.")
                           .arg(shownName));
    // Runs after the executable test, so allowDangerous never lets a program or script through.
    if (!allowDangerous && (isPotentiallyDangerousFileName(shownName) || isPotentiallyDangerousFileName(targetName)))
        return refused(OpenRefusal::PotentiallyDangerous, target,
                       tr("Der Anhang \"%1\" kann Viren enthalten und wird nicht geöffnet.\r\nSolche Anhänge öffnet "
                          "das Programm nur mit der Einstellung \"Öffnen von Anhängen mit potentiellen Vireninhalten "
                          "erlauben\".")
                           .arg(shownName));

    QString error;
    // Reached only when every check passed, so a refused attachment leaves no new file at the
    // target.
    if (!provideCopy(storedFile, target, &error))
        return refused(OpenRefusal::CopyFailed, target, copyFailedText(shownName, error));
    return OpenOutcome{OpenRefusal::None, target, {}};
}

OpenOutcome OpenAttachment(const QString &storedFile, const QString &shownName, AttachNameMap &map,
                           bool allowDangerous, const std::function<bool(const QString &path)> &opener)
{
    OpenOutcome outcome = prepareAttachmentForOpening(storedFile, shownName, map, allowDangerous);
    if (!outcome.ok())
        return outcome;
    // A missing opener counts as a failed opening. The outcome keeps the prepared path, and the
    // copy stays in place.
    if (!opener || !opener(outcome.path)) {
        outcome.refusal = OpenRefusal::OpenFailed;
        outcome.message = tr("Der Anhang \"%1\" kann nicht geöffnet werden.").arg(shownName);
    }
    return outcome;
}

QStringList dragOutFiles(const QList<ShownAttachment> &selected, AttachNameMap &map, QString *error)
{
    QStringList files;
    QStringList problems;
    for (const ShownAttachment &attachment : selected) {
        // Dragging skips the executable and danger checks. A missing stored file only adds a
        // message, and the loop goes on with the next attachment.
        if (attachment.storedFile.isEmpty() || !QFileInfo(attachment.storedFile).isFile()) {
            problems.append(tr("Der Anhang \"%1\" ist nicht mehr vorhanden.").arg(attachment.shownName));
            continue;
        }
        const QString target = map.targetFor(attachment.storedFile, attachment.shownName);
        // Preset for the empty-target case; provideCopy overwrites it with its own text when
        // copying fails. Example: with three attachments selected and one stored file gone, two
        // paths come back and *error holds one line.
        QString reason = tr("Es gibt kein Verzeichnis für temporäre Dateien.");
        if (target.isEmpty() || !provideCopy(attachment.storedFile, target, &reason)) {
            problems.append(copyFailedText(attachment.shownName, reason));
            continue;
        }
        files.append(target);
    }
    // Written even when nothing failed, in which case it becomes an empty string.
    if (error)
        *error = problems.join(QStringLiteral("\r\n"));
    return files;
}

} // namespace tarvio
