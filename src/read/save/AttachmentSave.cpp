/*
 * Turns the attachment list into dialog rows and copies the chosen rows into a folder; questions
 * go through Interaction unless a SaveAnswer settles them beforehand. SaveAttachments first makes
 * sure the folder exists, then gives each selected row a unique, path-safe name and copies its
 * stored file with copyFileOver. SaveAttachmentAs does a single copy to a named target. Both
 * return a SaveAttachmentsResult that gathers the saved, skipped and failed files and the "Path
 * Save Attach" setting, which rememberFolder updates after each successful copy.
 */
#include "read/save/AttachmentSave.h"

#include "platform/Interaction.h"
#include "platform/SafePath.h"
#include "read/save/FileCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::ReadSave", text);
}

// A preset Yes or No answers without showing anything. Only Ask reaches the interaction, where any
// answer but Yes counts as No.
bool answeredYes(SaveAnswer given, Interaction::Icon icon, const QString &title, const QString &question)
{
    if (given != SaveAnswer::Ask)
        return given == SaveAnswer::Yes;
    return interaction().ask(icon, title, question, Interaction::Buttons::YesNo) == Interaction::Answer::Yes;
}

// Each error is both recorded in the result and shown, so a headless run can read what a user
// would have seen.
void showError(SaveAttachmentsResult &result, const QString &text)
{
    result.errors << text;
    ShowErrorBox(text);
}

QString copyFailedText(const QString &caption, const QString &folder)
{
    return tr("Datei: %1\r\nkann nicht ins Verzeichnis: %2\r\nkopiert werden.").arg(caption, folder);
}

// After a copy into folder: folder becomes "Path Save Attach" when it differs.
void rememberFolder(SaveAttachmentsResult &result, const QString &folder)
{
    // Both sides pass through saveFolderSetting, so "/home/u/x" and "/home/u/x/" count as the same
    // folder and do not mark the settings changed.
    const QString setting = saveFolderSetting(folder);
    if (setting != saveFolderSetting(result.pathSaveAttach)) {
        result.pathSaveAttach = setting;
        result.settingsChanged = true;
    }
}

} // namespace

QList<AttachmentRow> attachmentRows(const QList<ShownAttachment> &attachments)
{
    QList<AttachmentRow> rows;
    rows.reserve(attachments.size());
    for (const ShownAttachment &a : attachments)
        rows.append(AttachmentRow{a.shownName, a.storedFile, true});
    return rows;
}

QString saveFolderSetting(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    // A relative folder resolves against the current directory: "a/../b" becomes "<cwd>/b/".
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString uniqueAttachmentName(const QString &caption, QStringList &taken)
{
    const QString name = safePathComponent(caption);
    // dot > 0 keeps a leading dot in the stem, so ".bashrc" has no extension and becomes
    // ".bashrc(1)". "a.tar.gz" splits at its last dot and becomes "a.tar(1).gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString unique = name;
    // Counts up until a name is free. With "x.pdf" and "x(1).pdf" taken, "X.PDF" becomes
    // "X(2).PDF", because the comparison ignores case.
    for (int n = 1; taken.contains(unique, Qt::CaseInsensitive); ++n)
        unique = stem + u'(' + QString::number(n) + u')' + extension;
    taken << unique;
    return unique;
}

SaveAttachmentsResult SaveAttachments(const QList<AttachmentRow> &rows, const QString &folder,
                                      const QString &pathSaveAttach, const SaveAttachmentsOptions &options)
{
    SaveAttachmentsResult result;
    result.pathSaveAttach = pathSaveAttach;

    // A blank folder leaves dir empty. It still goes through the question, but the creation step
    // below then fails, so the user sees the error instead of a copy into the current directory.
    const QString dir = folder.trimmed().isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        const QString question =
            tr("Das Verzeichnis %1 \r\nexistiert nicht.\r\nSoll das Verzeichnis neu erstellt werden?").arg(folder);
        if (!answeredYes(options.createFolder, Interaction::Icon::Question, tr("Bestätigung"), question)) {
            result.folderDeclined = true;
            return result;
        }
        // The folder must really be a directory after mkpath; otherwise nothing is copied and the
        // dialog stays open.
        if (dir.isEmpty() || !QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
            showError(result, tr("Die Datei(en) werden nicht kopiert.\r\nDas Verzeichnis %1\r\nkann nicht erstellt werden.")
                                  .arg(folder));
            result.keepOpen = true;
            return result;
        }
    }

    // taken lives for the whole run, so two rows named "Bericht.pdf" get different targets even
    // when neither exists on disk yet. Skipped and failed rows keep their name reserved too.
    QStringList taken;
    for (const AttachmentRow &row : rows) {
        if (!row.selected)
            continue;
        const QString name = uniqueAttachmentName(row.caption, taken);
        const QString target = dir + u'/' + name;
        // existsOrIsLink also reports a dangling symbolic link, so a link left in the folder is
        // asked about as well.
        if (existsOrIsLink(target)) {
            const QString question = tr("%1 ist vorhanden.\r\n\r\nSoll die Datei überschrieben werden?").arg(name);
            if (!answeredYes(options.overwrite, Interaction::Icon::Warning, tr("Warnung"), question)) {
                result.skipped << target;
                continue;
            }
        }
        // A failed copy keeps the dialog open but does not stop the loop; the later rows are still
        // tried.
        if (!copyFileOver(row.storedFile, target)) {
            showError(result, copyFailedText(row.caption, dir + u'/'));
            result.keepOpen = true;
            continue;
        }
        result.saved << target;
        // Runs after each successful copy, but dir never changes within a run, so only the first
        // call can alter the setting.
        rememberFolder(result, dir);
    }
    return result;
}

// An empty target counts as a failed copy. result.saved holds the absolute path even when target
// was given as a relative one.
SaveAttachmentsResult SaveAttachmentAs(const AttachmentRow &row, const QString &target, const QString &pathSaveAttach)
{
    SaveAttachmentsResult result;
    result.pathSaveAttach = pathSaveAttach;
    const QFileInfo info(target);
    if (target.isEmpty() || !copyFileOver(row.storedFile, target)) {
        showError(result, copyFailedText(row.caption, info.absolutePath() + u'/'));
        result.keepOpen = true;
        return result;
    }
    result.saved << info.absoluteFilePath();
    rememberFolder(result, info.absolutePath());
    return result;
}

} // namespace tarvio
