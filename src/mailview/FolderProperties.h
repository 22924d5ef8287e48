#pragma once
// What the "Eigenschaften" window tells about a folder: its name, how many messages it
// holds, where its mail file lies, when the file was last read and how large it is.

#include "store/FolderTree.h"
#include "store/MailStore.h"

#include <QDateTime>
#include <QString>

namespace tarvio {

struct FolderProperties
{
    QString name;          // the mail file's base name
    int messages = 0;
    QString path;          // the mail file (".msc" for an encrypted folder), in lower case
    QDateTime lastAccess;  // local time; now when the file is missing
    qint64 size = 0;       // bytes; 0 when the file is missing
};

FolderProperties folderProperties(const MailStore &store, const TOrdnerData &folder, int messages,
                                  const QDateTime &now = QDateTime::currentDateTime());
// A byte count with "." between groups of three digits from the right: 1234567 -> "1.234.567".
QString groupedByteCount(qint64 bytes);

} // namespace tarvio
