/*
 * Keeps downloaded image bytes on disk, one file per address. entryPath turns an address into a
 * file name built from the hex SHA-1 of its UTF-8 text. lookup reads that file back within a size
 * limit. store writes it through QSaveFile, so an interrupted write never replaces a complete
 * entry. The constructor sets the directory, which the other methods build on.
 */
#include "read/images/ImageCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace tarvio {

ImageCache::ImageCache(const QString &directory)
{
    setDirectory(directory);
}

void ImageCache::setDirectory(const QString &directory)
{
    m_directory = directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images")
        : directory;
}

QString ImageCache::entryPath(const QString &address) const
{
    // Forty hex characters from any address, so no text of the address itself reaches the file
    // system.
    const QByteArray key = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex();
    return m_directory + QLatin1Char('/') + QString::fromLatin1(key);
}

std::optional<QByteArray> ImageCache::lookup(const QString &address, qint64 maxBytes) const
{
    QFile file(entryPath(address));
    // An oversized file is refused before anything is read, and read(maxBytes) caps the result as
    // well.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

bool ImageCache::store(const QString &address, const QByteArray &bytes) const
{
    QDir dir(m_directory);
    if (!dir.exists()) {
        if (!QDir().mkpath(m_directory))
            return false;
        QFile::setPermissions(m_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile file(entryPath(address));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write discards the temporary file and leaves any earlier entry in place.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace tarvio
