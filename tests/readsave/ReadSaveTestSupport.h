#pragma once
// Shared by the tests of saving and file operations: a temporary tree with files, their
// bytes and modes, and a headless interaction that answers from a queue.

#include "platform/Interaction.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvio::test {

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
