#pragma once
// The names under which attachments are handed to the user, and the files the display
// leaves behind for the end of the run.
//
// A read attachment lies in a file of the private temporary directory whose name the
// program made up (StoredPathName). When the user opens or drags it, a copy is handed out
// under the attachment's own name, made unique, in the same private directory; the
// AttachNameMap remembers which stored file went out under which path. At close-down
// every handed-out file and every file of the TempFileList is deleted - but only files
// inside the private temporary directory: a name that points elsewhere is left alone.

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tarvio {

// text without the characters \ / : * ? " < > | CR and LF.
QString CleanFileName(const QString &text);

// The process-wide list stored file -> handed-out path, plus plain files to delete.
class AttachNameMap
{
public:
    // The handed-out path of storedFile: the one given out before, else a new path in the
    // private temporary directory named after shownName. A new name is made unique: while
    // the map hands out that name already (case does not matter) or a file of that name
    // exists, the name gets "(1)", "(2)", ... before its extension ("Bericht(1).pdf").
    // The file itself is not created. Empty when there is no private temporary directory.
    QString targetFor(const QString &storedFile, const QString &shownName);
    // The path handed out for storedFile; empty when there is none.
    QString targetOf(const QString &storedFile) const;
    // A file to delete at close-down that is not the copy of a stored file.
    void addPlainFile(const QString &path);

    // The entries as "stored file=handed-out path" and the plain files, sorted.
    QStringList entries() const;
    bool isEmpty() const { return m_targets.isEmpty() && m_plain.isEmpty(); }

    // Deletes every handed-out file and plain file that exists inside the private
    // temporary directory, then empties the map.
    void cleanUp();

private:
    // The map hands out path already (any letter case).
    bool isTaken(const QString &path) const;

    QMap<QString, QString> m_targets; // stored file -> handed-out path
    QStringList m_plain;
};

// Files the display created (images fetched for a message, copies made for dragging).
class TempFileList
{
public:
    void add(const QString &path);
    const QStringList &files() const { return m_files; }
    // Deletes every listed file that exists inside the private temporary directory, then
    // empties the list.
    void cleanUp();

private:
    QStringList m_files;
};

// The lists of the running program; close-down calls cleanUp on both.
AttachNameMap &attachNameMap();
TempFileList &tempFileList();

// Deletes those of paths that are files (or links) inside the private temporary
// directory; a path outside it, or inside a linked folder that leads out of it, is
// skipped. Returns how many were deleted.
int removeFilesInPrivateTempDir(const QStringList &paths);

// Copies what is left of in to out in blocks; the error text (naming source or target), or
// empty when everything was copied.
QString copyFileContents(QFile &in, QIODevice &out, const QString &source, const QString &target);

// Creates target as a copy of source, readable and writable by the owner only (0600, never
// executable). target must not exist yet. On failure nothing is left at target and
// *error (when given) says why.
bool copyOwnerOnly(const QString &source, const QString &target, QString *error = nullptr);

} // namespace tarvio
