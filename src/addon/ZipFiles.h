#pragma once
// Attachments packed into one ZIP archive.

#include <QString>
#include <QStringList>

namespace tarvio {

// Packs files into a new archive at archivePath; each entry is named by the file's base
// name (equal base names get " (1)", " (2)" ... before the extension). Returns an empty
// string on success, else a German error text naming the file or the archive; on failure
// no archive file is left behind (not even a partial one).
//
// The archive is written owner-only (0600) with deflate compression. An existing file at
// archivePath is never replaced: that is an error, callers choose a free name. Base names
// are compared without regard to letter case, because the receiver may unpack the archive
// on a file system that does not tell "Bild.jpg" from "bild.JPG".
QString zipFiles(const QString &archivePath, const QStringList &files);

} // namespace tarvio
