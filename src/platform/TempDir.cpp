/*
 * Holds one QTemporaryDir for the run in a function-local unique_ptr, created under the system
 * temp folder on first request and open only to its owner. privateTempFilePath names new files in
 * it from random UUIDs plus an optional cleaned suffix. removePrivateTempDir destroys the holder,
 * and the next request creates a new directory.
 */
#include "platform/TempDir.h"

#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

namespace tarvio {

namespace {
std::unique_ptr<QTemporaryDir> &holder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

QString privateTempDir()
{
    auto &dir = holder();
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarvio-XXXXXX"));
        // A failed directory is dropped, so a later call tries again.
        if (!dir->isValid()) {
            dir.reset();
            return {};
        }
        // Owner read, write and search only (0700).
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir->path() + u'/';
}

QString privateTempFilePath(const QString &suffix)
{
    const QString dir = privateTempDir();
    if (dir.isEmpty())
        return {};
    // Id128 gives 32 hex digits without braces or dashes, so the name needs no cleaning.
    QString name = QUuid::createUuid().toString(QUuid::Id128);
    if (!suffix.isEmpty()) {
        // One leading dot is dropped, so "pdf" and ".pdf" both give "<uuid>.pdf"; "." gives
        // "<uuid>._".
        const QString clean = safePathComponent(suffix.startsWith(u'.') ? suffix.mid(1) : suffix);
        name += u'.' + clean;
    }
    return dir + name;
}

void removePrivateTempDir()
{
    holder().reset(); // QTemporaryDir removes itself recursively
}

} // namespace tarvio
