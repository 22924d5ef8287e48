#include "addon/ZipFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::ZipFiles", text);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The base name of file, made unique among used (compared without regard to case) by
// " (n)" before the extension. A leading dot does not start an extension (".profile").
QString uniqueEntryName(const QString &file, QSet<QString> &used)
{
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    QString candidate = name;
    for (int n = 1; used.contains(candidate.toCaseFolded()); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), extension);
    used.insert(candidate.toCaseFolded());
    return candidate;
}

bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

bool nameIsTaken(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Gives the finished archive at from the name to without ever replacing a file there.
// Returns 0 or the errno of the failure (EEXIST when to exists).
int placeWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) == 0)
        return 0;
    const int linkError = errno;
    if (linkError == EEXIST)
        return EEXIST;
    // File systems without hard links: an atomic rename that refuses an existing target.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno == EINVAL || errno == ENOSYS ? linkError : errno;
}

class Archive
{
public:
    explicit Archive(const QString &path)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    }
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    bool add(const QString &file, const QString &entryName)
    {
        zip_source_t *source = zip_source_file(m_zip, QFile::encodeName(file).constData(), 0, -1);
        if (!source)
            return false;
        const zip_int64_t index = zip_file_add(m_zip, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        return zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) == 0;
    }

    // Writes the archive; the libzip error text on failure.
    bool close(QString *error)
    {
        if (zip_close(m_zip) == 0) {
            m_zip = nullptr;
            return true;
        }
        *error = QString::fromLocal8Bit(zip_strerror(m_zip));
        return false;
    }

private:
    zip_t *m_zip = nullptr;
};

} // namespace

QString zipFiles(const QString &archivePath, const QStringList &files)
{
    if (files.isEmpty())
        return tr("Es wurden keine Dateien zum Packen angegeben.");
    if (archivePath.isEmpty())
        return tr("Es wurde kein Name für die ZIP-Datei angegeben.");
    if (nameIsTaken(archivePath))
        return tr("Die Datei %1 existiert bereits.").arg(shown(archivePath));
    for (const QString &file : files) {
        if (!isReadableFile(file))
            return tr("Die Datei %1 kann nicht gelesen werden.").arg(shown(file));
    }

    const QString notCreated = tr("Die Datei %1 kann nicht angelegt werden.").arg(shown(archivePath));

    // The archive is built in a private folder (0700) beside its final place, so that no one
    // sees a partial archive and the finished one only has to be given its name.
    const QFileInfo target(archivePath);
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral("-XXXXXX"));
    if (!work.isValid())
        return notCreated;
    const QString built = work.filePath(QStringLiteral("archive.zip"));

    {
        Archive archive(built);
        if (!archive.isOpen())
            return notCreated;
        QSet<QString> used;
        for (const QString &file : files) {
            if (!archive.add(file, uniqueEntryName(file, used)))
                return tr("Die Datei %1 kann nicht gelesen werden.").arg(shown(file));
        }
        QString error;
        if (!archive.close(&error))
            return tr("Die Datei %1 kann nicht angelegt werden: %2").arg(shown(archivePath), error);
    }

    if (!QFile::setPermissions(built, QFile::ReadOwner | QFile::WriteOwner))
        return notCreated;
    switch (placeWithoutReplacing(built, archivePath)) {
    case 0:
        return {};
    case EEXIST:
        return tr("Die Datei %1 existiert bereits.").arg(shown(archivePath));
    default:
        return notCreated;
    }
}

} // namespace tarvio
