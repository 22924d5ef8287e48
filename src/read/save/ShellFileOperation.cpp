/*
 * Carries out move, copy, delete and rename requests on files, confined to a list of allowed
 * folders. ShellFileOperation first works out every step's source and destination. It then checks
 * each of them against the allowed folders, with links resolved by resolvedLocation, and refuses
 * the whole request if any one falls outside. Only then does it create a target folder and act
 * step by step: delete moves entries to the desktop trash, copy goes through copyFileOver, and
 * move uses a rename, or moveOver when a file is replaced. Errors are collected per step, so one
 * failure does not stop the rest.
 */
#include "read/save/ShellFileOperation.h"

#include "platform/Interaction.h"
#include "platform/SafePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::ReadSave", text);
}

// path made absolute and clean, with the folders on its way resolved (symbolic links
// followed); the last component is resolved too when followLast (a dangling link then
// names the place it points to, where a write would land).
QString resolvedLocation(const QString &path, bool followLast, int depth = 0)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(absolute);
    // For an existing path, canonicalFilePath resolves every link, the last one included.
    if (followLast && info.exists())
        return info.canonicalFilePath();
    // A dangling link is followed by hand. depth stops a loop of links after 32 steps, after which
    // the path is handled like an ordinary missing name.
    if (followLast && info.isSymLink() && depth < 32)
        return resolvedLocation(info.symLinkTarget(), true, depth + 1);

    QString head = info.path();
    QString tail = info.fileName();
    // Climbs to the nearest existing ancestor and collects the missing names. For "/a/b/c" where
    // only "/a" exists, head ends as "/a" and tail as "b/c". The existing part is then made
    // canonical and the tail is appended.
    while (!QFileInfo::exists(head)) {
        const QFileInfo step(head);
        const QString up = step.path();
        if (up == head)
            break;
        tail = step.fileName() + u'/' + tail;
        head = up;
    }
    const QString canonicalHead = QFileInfo(head).canonicalFilePath();
    // When even the topmost head cannot be made canonical, the cleaned absolute path is returned
    // as it is.
    if (canonicalHead.isEmpty())
        return absolute;
    return QDir::cleanPath(canonicalHead + u'/' + tail);
}

bool insideAny(const QStringList &dirs, const QString &location)
{
    for (const QString &dir : dirs) {
        if (isInsideDirectory(dir, location))
            return true;
    }
    return false;
}

struct Step
{
    QString source;
    QString destination; // empty for Delete
};

// The question shows only the file name; the title names the operation.
bool askOverwrite(ShellOperation operation, SaveAnswer given, const QString &destination)
{
    if (given != SaveAnswer::Ask)
        return given == SaveAnswer::Yes;
    const QString question =
        tr("%1 ist vorhanden.\r\n\r\nSoll die Datei überschrieben werden?").arg(QFileInfo(destination).fileName());
    return interaction().ask(Interaction::Icon::Warning, shellOperationTitle(operation), question,
                             Interaction::Buttons::YesNo)
        == Interaction::Answer::Yes;
}

bool sameFile(const QString &a, const QString &b)
{
    // A path that does not exist gives an empty canonical path, which never counts as the same
    // file.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Moves source over an existing destination file in one step where the file system allows
// it; across file systems by a copy and the removal of source.
bool moveOver(const QString &source, const QString &destination, QString *error)
{
    // std::rename replaces an existing destination file in one step, which QFile::rename does not
    // do.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    // A copy follows only when the rename failed because the two paths lie on different file
    // systems and the source is not a folder.
    if (errno != EXDEV || QFileInfo(source).isDir()) {
        *error = qt_error_string(errno);
        return false;
    }
    if (!copyFileOver(source, destination, error))
        return false;
    // When the source cannot be removed after the copy, the destination already holds the new
    // bytes and the source still exists, yet false is returned.
    if (!QFile::remove(source)) {
        *error = tr("die Quelle bleibt bestehen");
        return false;
    }
    return true;
}

// The home trash of the desktop ("Trash" with "files" and "info" in the data folder),
// created owner-only when missing. Without it Qt would not find a trash and would put the
// files below the current directory instead.
bool ensureHomeTrash()
{
    // The desktop's home trash lives in the generic data folder, for example ~/.local/share/Trash.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return false;
    const QString trash = dataHome + QStringLiteral("/Trash");
    const bool existed = QFileInfo(trash).isDir();
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info")))
        return false;
    // Only a trash created here is limited to its owner; an existing trash keeps its permissions.
    if (!existed)
        QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// Moves path into the desktop's trash; the place it went to in *inTrash.
bool moveToTrash(const QString &path, QString *inTrash)
{
    if (!ensureHomeTrash())
        return false;
    if (!QFile::moveToTrash(path, inTrash))
        return false;
    // An absolute place means the entry really reached a trash. A relative one is taken as the
    // fallback below the current directory, which is undone next.
    if (QFileInfo(*inTrash).isAbsolute())
        return true;
    // No trash after all: the entry goes back where it was, its note in the trash goes.
    const QFileInfo moved(*inTrash);
    QFile::rename(moved.absoluteFilePath(), path);
    // The .trashinfo note lies in the info folder beside files and is named after the moved entry.
    QFile::remove(moved.absolutePath() + QStringLiteral("/../info/") + moved.fileName() + QStringLiteral(".trashinfo"));
    return false;
}

} // namespace

QString shellOperationTitle(ShellOperation operation)
{
    switch (operation) {
    case ShellOperation::Move:
        return tr("Dateien verschieben");
    case ShellOperation::Copy:
        return tr("Dateien kopieren");
    case ShellOperation::Delete:
        return tr("Dateien löschen");
    case ShellOperation::Rename:
        return tr("Dateien umbenennen");
    }
    return {};
}

ShellOperationResult ShellFileOperation(const QStringList &paths, const QString &target, ShellOperation operation,
                                        const QStringList &allowedDirs, SaveAnswer overwrite)
{
    ShellOperationResult result;
    if (paths.isEmpty())
        return result;
    // Rename takes exactly one source, because one target name cannot serve several files.
    if (operation == ShellOperation::Rename && paths.size() != 1) {
        result.errors << tr("Es kann nur eine Datei auf einmal umbenannt werden.");
        return result;
    }
    if (operation != ShellOperation::Delete && target.isEmpty()) {
        result.errors << tr("Es ist kein Ziel angegeben.");
        return result;
    }

    // Where everything goes, decided before anything is done.
    QString targetFolder;
    if (operation == ShellOperation::Copy || operation == ShellOperation::Move) {
        // A target that ends in "/", several sources, or an existing folder make the target a
        // folder that receives each source under its own name. Otherwise the single source goes to
        // exactly target. Example: paths {"/m/a.txt"} with target "/out/" give "/out/a.txt".
        if (target.endsWith(u'/') || paths.size() > 1 || QFileInfo(target).isDir())
            targetFolder = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    }
    QList<Step> steps;
    for (const QString &path : paths) {
        Step step{QDir::cleanPath(QFileInfo(path).absoluteFilePath()), QString()};
        switch (operation) {
        case ShellOperation::Copy:
        case ShellOperation::Move:
            step.destination = targetFolder.isEmpty() ? QDir::cleanPath(QFileInfo(target).absoluteFilePath())
                                                      : targetFolder + u'/' + QFileInfo(step.source).fileName();
            break;
        case ShellOperation::Rename:
            // A bare name renames the file within its own folder: "/m/a.txt" with "b.txt" becomes
            // "/m/b.txt". A target that contains "/" is taken as a full path.
            step.destination = target.contains(u'/')
                ? QDir::cleanPath(QFileInfo(target).absoluteFilePath())
                : QFileInfo(step.source).absolutePath() + u'/' + target;
            break;
        case ShellOperation::Delete:
            break;
        }
        steps << step;
    }

    // Everything must stay inside the allowed folders, links resolved: a copy reads what a
    // link points to, the other operations act on the link itself; a write lands where the
    // target (or a link in its place) points.
    QStringList allowed;
    // Allowed folders are resolved like destinations, so a folder given by a link counts as the
    // place it points to. Empty entries are skipped rather than resolved to the current directory.
    for (const QString &dir : allowedDirs) {
        if (!dir.isEmpty())
            allowed << resolvedLocation(dir, true);
    }
    const auto refuse = [&result](const QString &path) {
        result.refused = true;
        result.errors << tr("%1 liegt außerhalb der erlaubten Ordner.").arg(path);
    };
    for (const Step &step : steps) {
        // For a copy the source's last link is followed, since the bytes are read through it.
        // Move, rename and delete act on the link entry itself, so only the folders on its way are
        // resolved.
        if (!insideAny(allowed, resolvedLocation(step.source, operation == ShellOperation::Copy)))
            refuse(step.source);
        if (!step.destination.isEmpty() && !insideAny(allowed, resolvedLocation(step.destination, true)))
            refuse(step.destination);
    }
    // The target folder is checked on its own as well, because it is created next.
    if (!targetFolder.isEmpty() && !insideAny(allowed, resolvedLocation(targetFolder, true)))
        refuse(targetFolder);
    // One refusal stops everything, and no step has been carried out at this point.
    if (result.refused)
        return result;

    if (!targetFolder.isEmpty() && !QFileInfo(targetFolder).isDir() && !QDir().mkpath(targetFolder)) {
        result.errors << tr("Das Verzeichnis %1 kann nicht erstellt werden.").arg(targetFolder);
        return result;
    }

    for (const Step &step : steps) {
        const QFileInfo source(step.source);
        // existsOrIsLink lets a dangling link be moved, renamed or deleted as an entry.
        if (!existsOrIsLink(source.filePath())) {
            result.errors << tr("Die Datei %1 gibt es nicht.").arg(step.source);
            continue;
        }
        if (operation == ShellOperation::Delete) {
            QString inTrash;
            if (moveToTrash(step.source, &inTrash))
                result.done << inTrash;
            else
                result.errors << tr("%1 kann nicht in den Papierkorb verschoben werden.").arg(step.source);
            continue;
        }

        const QFileInfo destination(step.destination);
        // Copy handles files only; a folder can still be moved or renamed.
        if (operation == ShellOperation::Copy && source.isDir()) {
            result.errors << tr("Der Ordner %1 kann nicht kopiert werden.").arg(step.source);
            continue;
        }
        // Checked before any overwrite question, so a file is never offered to replace itself.
        if (existsOrIsLink(destination.filePath()) && sameFile(step.source, step.destination)) {
            result.errors << tr("Quelle und Ziel sind dieselbe Datei: %1").arg(step.source);
            continue;
        }
        if (operation == ShellOperation::Rename) {
            // Rename never replaces anything: an existing name is an error, not a question.
            if (existsOrIsLink(destination.filePath())) {
                result.errors << tr("%1 kann nicht in %2 umbenannt werden: Der Name ist vergeben.")
                                     .arg(step.source, destination.fileName());
            } else if (QFile::rename(step.source, step.destination)) {
                result.done << step.destination;
            } else {
                result.errors << tr("%1 kann nicht in %2 umbenannt werden.").arg(step.source, destination.fileName());
            }
            continue;
        }

        const bool replaces = existsOrIsLink(destination.filePath());
        if (replaces) {
            // A real folder is never replaced, but a link to a folder counts as a file and can be
            // replaced.
            if (destination.isDir() && !destination.isSymLink()) {
                result.errors << tr("%1 ist ein Ordner und wird nicht ersetzt.").arg(step.destination);
                continue;
            }
            // A No marks the result as partly aborted and moves on to the next step.
            if (!askOverwrite(operation, overwrite, step.destination)) {
                result.anyAborted = true;
                continue;
            }
        }
        QString error;
        bool ok = false;
        if (operation == ShellOperation::Copy) {
            ok = copyFileOver(step.source, step.destination, &error);
        } else if (replaces) {
            ok = moveOver(step.source, step.destination, &error);
        } else {
            QFile file(step.source);
            ok = file.rename(step.destination);
            // errorString is read even on success, but it is used only when ok is false.
            error = file.errorString();
        }
        if (ok) {
            result.done << step.destination;
        } else if (operation == ShellOperation::Copy) {
            result.errors << error;
        } else {
            result.errors << tr("%1 kann nicht nach %2 verschoben werden: %3").arg(step.source, step.destination, error);
        }
    }
    return result;
}

} // namespace tarvio
