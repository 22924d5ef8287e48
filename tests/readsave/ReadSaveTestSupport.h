#pragma once
// Shared by the tests of saving and file operations: a temporary tree with files, their
// bytes and modes, and a headless interaction that answers from a queue.

#include "platform/Interaction.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarvio::test {

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The permission bits of a file (without following a link); -1 when it does not exist.
inline int fileMode(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Every file and link below dir, as paths relative to dir, sorted.
inline QStringList treeOf(const QString &dir)
{
    QStringList entries;
    const QDir base(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << base.relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// A temporary tree and a headless interaction in force for each test.
class TreeTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return root.filePath(relative); }

    QTemporaryDir root;
    HeadlessInteraction ui;
    ScopedInteraction scope{ui};
};

} // namespace tarvio::test
