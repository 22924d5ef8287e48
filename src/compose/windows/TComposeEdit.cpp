/*
 * Hands local files carried by a drop or paste to the owner through the filesDropped signal
 * instead of inserting them as text. localFilesOf picks those files, and both insertion overrides
 * consult it before falling back to QTextEdit's own handling.
 */
#include "compose/windows/TComposeEdit.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace tarvio {

QStringList localFilesOf(const QMimeData *source)
{
    QStringList files;
    if (!source || !source->hasUrls())
        return files;
    for (const QUrl &url : source->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Only existing regular files count. Directories, missing paths and non-file URLs are
        // skipped, so a drop of one file and one folder yields just the file.
        if (QFileInfo(path).isFile())
            files << path;
    }
    return files;
}

TComposeEdit::TComposeEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

bool TComposeEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return !localFilesOf(source).isEmpty() || QTextEdit::canInsertFromMimeData(source);
}

// A paste or drop with at least one local file inserts nothing into the text, even if it also
// carries text or other URLs.
void TComposeEdit::insertFromMimeData(const QMimeData *source)
{
    const QStringList files = localFilesOf(source);
    if (!files.isEmpty()) {
        Q_EMIT filesDropped(files);
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

} // namespace tarvio
