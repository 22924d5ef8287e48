#pragma once
// The file operations the desktop's file manager would do for us: copy, move, delete (into
// the desktop's trash, so it can be undone) and rename. An existing target is replaced only
// after the question "%s ist vorhanden. Soll die Datei überschrieben werden?".
//
// The caller names the folders the operation may touch; a path or target outside them
// (also through a symbolic link, or with "..") refuses the whole operation before anything
// is done. Errors are returned, not shown: the caller reports them.

#include "read/save/FileCopy.h"

#include <QString>
#include <QStringList>

namespace tarvio {

enum class ShellOperation { Move = 1, Copy = 2, Delete = 3, Rename = 4 };

// The progress titles: "Dateien verschieben", "Dateien kopieren", "Dateien löschen",
// "Dateien umbenennen"; they also title the operation's questions.
QString shellOperationTitle(ShellOperation operation);

struct ShellOperationResult
{
    bool refused = false;     // a path lay outside the allowed folders: nothing was done
    bool anyAborted = false;  // the user kept at least one existing target
    QStringList done;         // the resulting paths in order (Delete: where the trash keeps them)
    QStringList errors;       // one text per path that failed; the others were still handled

    bool ok() const { return !refused && errors.isEmpty(); }
};

// paths: the files (Move, Delete, Rename also folders) to act on.
// target: Copy and Move: a folder when it is one, ends in "/" or several paths are given
//   (then created when missing; each path keeps its name in it), else the new path of the
//   one file. Rename: the new path, or a new name in the same folder; it must not exist.
//   Delete: not used.
// allowedDirs: every path and target must lie inside one of them.
// overwrite: how the question about an existing target is answered.
ShellOperationResult ShellFileOperation(const QStringList &paths, const QString &target, ShellOperation operation,
                                        const QStringList &allowedDirs, SaveAnswer overwrite = SaveAnswer::Ask);
inline ShellOperationResult ShellFileOperation(const QString &path, const QString &target, ShellOperation operation,
                                               const QStringList &allowedDirs, SaveAnswer overwrite = SaveAnswer::Ask)
{
    return ShellFileOperation(QStringList{path}, target, operation, allowedDirs, overwrite);
}

} // namespace tarvio
