/*
 * Tracks the copies of attachments that are handed out under their shown names in the private
 * temporary directory, along with other temporary files, and deletes them at close-down. targetFor
 * records each stored file's handed-out path in m_targets, and isTaken checks new names against
 * every recorded path. Both cleanUp methods pass their paths to removeFilesInPrivateTempDir, which
 * deletes a name only when its resolved folder is the private directory or lies inside it.
 * copyOwnerOnly creates a new owner-only file, fills it through copyFileContents, and removes it
 * again on any error.
 */
#include "attach/AttachNames.h"

#include "platform/SafePath.h"
#include "platform/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarvio {

namespace {

// Translates under the context "tarvio::Attach", so the German source texts serve as the lookup
// keys.
QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::Attach", text);
}

} // namespace

// Characters are dropped, not replaced, so "a/b:c.txt" becomes "abc.txt". A text made only of
// these characters gives an empty name, and leading dots and other control characters stay.
QString CleanFileName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '\r':
        case '\n':
            break;
        default:
            out += c;
        }
    }
    return out;
}

// --- AttachNameMap -----------------------------------------------------------------------

QString AttachNameMap::targetFor(const QString &storedFile, const QString &shownName)
{
    // A part without a stored file gets no path and leaves nothing in the map.
    if (storedFile.isEmpty())
        return {};
    // A second call returns the first path even when shownName differs, so a file already handed
    // out keeps its name.
    const auto known = m_targets.constFind(storedFile);
    if (known != m_targets.constEnd())
        return known.value();

    // Nothing is recorded here, so a later call can try again.
    const QString dir = privateTempDir();
    if (dir.isEmpty())
        return {};
    // The shown name may still hold a leading dot, ".." or control characters; the file
    // name is always one safe component of the private directory.
    const QString target = uniquePathInside(dir, safePathComponent(shownName),
                                            [this](const QString &path) { return isTaken(path); });
    // Recorded only after the name was made unique, so the next isTaken check sees this path.
    m_targets.insert(storedFile, target);
    return target;
}

bool AttachNameMap::isTaken(const QString &path) const
{
    // "Bericht.pdf" and "bericht.PDF" count as the same name.
    const auto same = [&path](const QString &other) { return other.compare(path, Qt::CaseInsensitive) == 0; };
    // Iterating a QMap yields its values, so handed-out paths are compared here, not stored-file
    // keys.
    return std::any_of(m_targets.cbegin(), m_targets.cend(), same) || std::any_of(m_plain.cbegin(), m_plain.cend(), same);
}

QString AttachNameMap::targetOf(const QString &storedFile) const
{
    // Unlike targetFor, this never makes a path; an unknown stored file gives a default empty
    // QString.
    return m_targets.value(storedFile);
}

void AttachNameMap::addPlainFile(const QString &path)
{
    // Duplicates are matched with case sensitivity, unlike isTaken.
    if (!path.isEmpty() && !m_plain.contains(path))
        m_plain.append(path);
}

QStringList AttachNameMap::entries() const
{
    // Plain files and "key=value" lines are sorted together as strings, with case sensitivity.
    QStringList out = m_plain;
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it)
        out.append(it.key() + u'=' + it.value());
    out.sort();
    return out;
}

void AttachNameMap::cleanUp()
{
    // Both lists are cleared even when a removal fails, so such files are no longer tracked.
    removeFilesInPrivateTempDir(m_targets.values() + m_plain);
    m_targets.clear();
    m_plain.clear();
}

// --- TempFileList ------------------------------------------------------------------------

void TempFileList::add(const QString &path)
{
    if (!path.isEmpty() && !m_files.contains(path))
        m_files.append(path);
}

void TempFileList::cleanUp()
{
    removeFilesInPrivateTempDir(m_files);
    m_files.clear();
}

AttachNameMap &attachNameMap()
{
    // A function-local static: one map per process, built on the first call.
    static AttachNameMap map;
    return map;
}

TempFileList &tempFileList()
{
    static TempFileList list;
    return list;
}

// --- Files -------------------------------------------------------------------------------

int removeFilesInPrivateTempDir(const QStringList &paths)
{
    const QString dir = privateTempDir();
    if (dir.isEmpty())
        return 0;
    // Empty when the directory does not exist; then nothing is removed.
    const QString base = QFileInfo(dir).canonicalFilePath();
    if (base.isEmpty())
        return 0;
    int removed = 0;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        // Relative paths resolve against the current directory, and cleanPath folds "..", so
        // "d/x/../y" becomes "d/y".
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QFileInfo info(clean);
        // exists() follows links and is false for a dangling link; the isSymLink test keeps such a
        // link so the link itself can be removed.
        if (!info.exists() && !info.isSymLink())
            continue;
        // Real directories are skipped, but a link to a directory is removed as a link.
        if (info.isDir() && !info.isSymLink())
            continue;
        // The folder that holds the name, with every link resolved, must be the private
        // directory or lie inside it; the name itself is removed, never what a link names.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder.isEmpty() || !isInsideDirectory(base, folder))
            continue;
        // Only successful removals are counted.
        if (QFile::remove(clean))
            ++removed;
    }
    return removed;
}

QString copyFileContents(QFile &in, QIODevice &out, const QString &source, const QString &target)
{
    for (;;) {
        // Reads blocks of up to 65536 bytes from the current position of in. An empty block means
        // end of file when no error is set, and a read failure otherwise.
        const QByteArray block = in.read(1 << 16);
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                return tr("Die Datei %1 kann nicht gelesen werden: %2").arg(source, in.errorString());
            return {};
        }
        // A short write stops the copy, and out's error text is reported.
        if (out.write(block) != block.size())
            return tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString());
    }
}

bool copyOwnerOnly(const QString &source, const QString &target, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(tr("Die Datei %1 kann nicht gelesen werden: %2").arg(source, in.errorString()));
    QFile out(target);
    // NewOnly makes the open fail when target already exists, so an existing file is never
    // overwritten or removed below.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString()));

    QString problem = copyFileContents(in, out, source, target);
    if (problem.isEmpty() && !out.flush())
        problem = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString());
    // The mask of the process can only take rights away; the copy gets exactly 0600.
    if (problem.isEmpty() && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        problem = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString());
    // close can fail while flushing buffered data, hence the error check after it.
    out.close();
    if (problem.isEmpty() && out.error() != QFileDevice::NoError)
        problem = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, out.errorString());
    if (!problem.isEmpty()) {
        // Removes the partial copy, which this call created.
        QFile::remove(target);
        return fail(problem);
    }
    return true;
}

} // namespace tarvio
