/*
 * Tests path handling. The program directory is resolved from several candidates in priority
 * order, and a --home option is extracted from the arguments. A name is reduced to one component
 * that cannot leave its directory, and a private temporary directory is created and removed as a
 * whole. Unique file names skip existing files, dangling links and names already handed out.
 */
#include "platform/ProgramDir.h"
#include "platform/SafePath.h"
#include "platform/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvio;

// Priority goes home argument, then environment, then a program directory holding TARVIO.ini, then
// the data directory. A program directory without that file falls through to the data directory.
// Results are cleaned and end in exactly one slash, so "/h/a/../b" gives "/h/b/".
TEST(ProgramDir, ResolvesInOrder)
{
    QTemporaryDir portable;
    QFile ini(portable.filePath(QStringLiteral("TARVIO.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    QTemporaryDir plainExeDir;
    // The temporary path may not be in clean form, so the expected portable result is built the
    // same way the resolver builds it.
    const QString p = QDir::cleanPath(portable.path()) + u'/';

    struct Case
    {
        ProgramDirInputs in;
        QString expected;
    } cases[] = {
        {{"/h/arg", "/h/env", portable.path(), "/h/data"}, "/h/arg/"},
        {{"", "/h/env/", portable.path(), "/h/data"}, "/h/env/"},
        {{"", "", portable.path(), "/h/data"}, p},
        {{"", "", plainExeDir.path(), "/h/data"}, "/h/data/"},
        {{"/h/a/../b", "", "", "/h/data"}, "/h/b/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveProgramDirectory(c.in), c.expected) << c.in.homeArgument.toStdString();
}

TEST(ProgramDir, HomeArgumentIsTakenOut)
{
    // The value is taken from "--home X" or "--home=X", and a bare "--home" yields an empty
    // string. withoutHomeArgument drops the option together with its value and keeps the order of
    // the rest.
    const QStringList args{"tarvio", "-u", "Anna", "--home", "/x", "mailto:a@b"};
    EXPECT_EQ(homeArgument(args), QStringLiteral("/x"));
    EXPECT_EQ(withoutHomeArgument(args), (QStringList{"tarvio", "-u", "Anna", "mailto:a@b"}));
    EXPECT_EQ(homeArgument({"tarvio", "--home=/y"}), QStringLiteral("/y"));
    EXPECT_EQ(homeArgument({"tarvio", "--home"}), QString());
}

TEST(SafePath, OneComponentThatStaysInside)
{
    struct Case
    {
        QString name;
        QString expected;
    } cases[] = {
        {"Posteingang", "Posteingang"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"   ", "_"},
        {"a/b\\c", "a_b_c"},
        {"Bericht Ä.pdf", "Bericht Ä.pdf"},
        {"evil\r\nname", "evil__name"},
        {"trailing. . ", "trailing"},
        {".hidden", "_hidden"},
        {"con:tent?*", "con_tent__"},
    };
    // Each name is checked twice: the exact sanitised component, and that pathInside keeps it
    // inside the directory. The table shows separators and control characters becoming "_", a
    // leading dot becoming "_", trailing dots and spaces dropped, and empty or dot-only names
    // becoming "_".
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString safe = safePathComponent(c.name);
        EXPECT_EQ(safe, c.expected) << c.name.toStdString();
        EXPECT_TRUE(isInsideDirectory(dir.path(), pathInside(dir.path(), c.name))) << c.name.toStdString();
    }
    // 300 two-byte characters are 600 UTF-8 bytes; the result must fit in 200.
    EXPECT_LE(safePathComponent(QString(300, QChar(u'ä'))).toUtf8().size(), 200);
    // Stable: a name cut at the limit that would end in " ." passes again unchanged.
    for (const QString &name : {QString(199, u'a') + QStringLiteral(" .b"), QString(198, u'a') + QStringLiteral(". x"),
                                QStringLiteral("..") + QString(250, u'.')}) {
        // Sanitising is idempotent: a second pass changes nothing and never leaves a trailing
        // space or dot.
        const QString once = safePathComponent(name);
        EXPECT_EQ(safePathComponent(once), once) << once.toStdString();
        EXPECT_FALSE(once.endsWith(u' ') || once.endsWith(u'.'));
    }
    // "/../x" leaves the directory. dir + "x" is a sibling that only shares the prefix, so a
    // prefix test alone would be wrong.
    EXPECT_FALSE(isInsideDirectory(dir.path(), dir.path() + QStringLiteral("/../x")));
    EXPECT_FALSE(isInsideDirectory(dir.path(), dir.path() + QStringLiteral("x")));
    EXPECT_TRUE(isInsideDirectory(dir.path(), dir.path() + QStringLiteral("/a/b")));
}

TEST(SafePath, FindsFilesIgnoringCase)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("Benutzer.USR")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A match is returned in its real spelling on disk. When nothing matches, the asked name is
    // returned inside the directory.
    EXPECT_EQ(findIgnoringCase(dir.path(), QStringLiteral("benutzer.usr")), dir.filePath(QStringLiteral("Benutzer.USR")));
    EXPECT_EQ(findIgnoringCase(dir.path(), QStringLiteral("tarvio.INI")), dir.filePath(QStringLiteral("tarvio.INI")));
}

TEST(TempDir, PrivateAndRemovedAsAWhole)
{
    // Created on demand with no access for group or others. Removing it deletes the contents too,
    // and the next call makes a different directory.
    const QString dir = privateTempDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    // The requested name is sanitised, so the file still lands inside the private directory.
    const QString file = privateTempFilePath(QStringLiteral("../../x.pdf"));
    EXPECT_TRUE(file.startsWith(dir));
    EXPECT_TRUE(isInsideDirectory(dir, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    removePrivateTempDir();
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_FALSE(QFileInfo::exists(file));
    const QString next = privateTempDir();
    EXPECT_NE(next, dir);
    removePrivateTempDir();
}

TEST(SafePath, UniquePathsSkipFilesLinksAndClaimedNames)
{
    QTemporaryDir dir;
    const QString base = dir.path() + u'/';
    auto touch = [&](const QString &name) {
        QFile file(base + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("Bericht.pdf"));
    // The dangling link counts as taken, so "(1)" is skipped and "(2)" is chosen.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("nirgends"), base + QStringLiteral("Bericht(1).pdf"))); // dangling
    EXPECT_EQ(uniquePathInside(dir.path(), QStringLiteral("Bericht.pdf")), base + QStringLiteral("Bericht(2).pdf"));
    EXPECT_EQ(uniquePathInside(dir.path(), QStringLiteral("neu.txt")), base + QStringLiteral("neu.txt"));
    // A name whose only dot leads it has no extension; the last dot splits otherwise.
    touch(QStringLiteral(".profil"));
    EXPECT_EQ(uniquePathInside(dir.path(), QStringLiteral(".profil")), base + QStringLiteral(".profil(1)"));
    touch(QStringLiteral("a.tar.gz"));
    // The counter goes before the last extension only.
    EXPECT_EQ(uniquePathInside(dir.path(), QStringLiteral("a.tar.gz")), base + QStringLiteral("a.tar(1).gz"));
    // Names the caller has handed out already count as taken.
    const auto claimed = [&](const QString &path) { return path == base + QStringLiteral("frei.txt"); };
    // The name is free on disk, but the predicate marks it as handed out, so "(1)" is chosen.
    EXPECT_EQ(uniquePathInside(dir.path(), QStringLiteral("frei.txt"), claimed), base + QStringLiteral("frei(1).txt"));
    // existsOrIsLink sees the link itself even though its target is missing.
    EXPECT_TRUE(existsOrIsLink(base + QStringLiteral("Bericht(1).pdf")));
    EXPECT_FALSE(existsOrIsLink(base + QStringLiteral("nirgends")));
}
