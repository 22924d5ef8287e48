#pragma once
// The program's own cache of downloaded images ("Image Need Cache"): one file per
// address in a folder under the user's cache location. The file's name is the SHA-1 of the
// address, never a name from the message; the folder is the owner's only. Entries stay
// from run to run. QtCore only.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvio {

class ImageCache
{
public:
    // directory empty: "images" under QStandardPaths::CacheLocation.
    explicit ImageCache(const QString &directory = QString());

    QString directory() const { return m_directory; }
    void setDirectory(const QString &directory);

    // The file that holds the entry of address (whether it exists or not).
    QString entryPath(const QString &address) const;

    // The stored bytes of address; none when there is no entry, it cannot be read or it is
    // larger than maxBytes.
    std::optional<QByteArray> lookup(const QString &address, qint64 maxBytes) const;
    // Stores bytes as the entry of address (written aside and renamed, owner-only). False
    // when the folder or the file cannot be written.
    bool store(const QString &address, const QByteArray &bytes) const;

private:
    QString m_directory;
};

} // namespace tarvio
