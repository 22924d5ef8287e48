/*
 * Gathers a folder's properties from its mail file and formats byte counts with dots between digit
 * groups.
 */
#include "mailview/FolderProperties.h"

#include <QFileInfo>

namespace tarvio {

FolderProperties folderProperties(const MailStore &store, const TOrdnerData &folder, int messages, const QDateTime &now)
{
    FolderProperties p;
    p.name = folder.FileName;
    p.messages = messages;
    // The file that holds the messages: the encrypted one when the folder is encrypted.
    const QString path = store.FolderFilePath(folder);
    p.path = path.toLower();
    const QFileInfo info(path);
    if (info.exists()) {
        p.lastAccess = info.lastRead().toLocalTime();
        p.size = info.size();
    } else {
        // A missing file shows now as its last access, and its size stays 0.
        p.lastAccess = now;
    }
    return p;
}

QString groupedByteCount(qint64 bytes)
{
    QString digits = QString::number(bytes);
    // The sign is taken off first, so "-1234" gives "-1.234" and never a dot right after the
    // minus.
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    // Dots are inserted from the right, so earlier positions stay valid: "1234567" gets a dot at
    // 4, then at 1, giving "1.234.567"; the loop stops before index 0.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u'.');
    return negative ? u'-' + digits : digits;
}

} // namespace tarvio
