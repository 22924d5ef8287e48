// The names attachments are handed out under, and the clean-up at close-down.

#include "AttachTestSupport.h"

#include "attach/AttachNames.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

using namespace tarvio;
using namespace tarvio::test;

// Each case gives input and expected result: backslash, slash, colon, star, question mark, quote,
// angle brackets, bar, CR and LF are removed, while umlauts, spaces and tabs stay; an input made
// only of removed characters, like "?:*", becomes empty.
TEST(CleanFileName, RemovesTheCharactersAFileNameCannotHold)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Bericht.pdf"), QStringLiteral("Bericht.pdf")},
        {QStringLiteral("a\\b/c:d*e?f\"g<h>i|j\r\nk.pdf"), QStringLiteral("abcdefghijk.pdf")},
        {QStringLiteral("Grüße: Ä?.pdf"), QStringLiteral("Grüße Ä.pdf")},
        {QStringLiteral("Tab\tbleibt"), QStringLiteral("Tab\tbleibt")},
        {QStringLiteral("?:*"), QString()},
        {QString(), QString()},
    };
    // The input is printed on failure so the failing case can be found.
    for (const auto &c : cases)
        EXPECT_EQ(CleanFileName(c.in), c.out) << c.in.toStdString();
}

class AttachNameMapTest : public PrivateTempDirTest
{
};

// Trace: the first "Bericht.pdf" is free; the second gets "(1)"; "BERICHT.PDF" is compared
// case-insensitively, finds both taken and gets "(2)" with its own spelling kept. The number goes
// before the last dot, so "archiv.tar.gz" becomes "archiv.tar(1).gz".
TEST_F(AttachNameMapTest, SameNamesGetNumberedTargetsUntilOneIsFree)
{
    AttachNameMap map;
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/1"), QStringLiteral("Bericht.pdf")), dir + "Bericht.pdf");
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/2"), QStringLiteral("Bericht.pdf")), dir + "Bericht(1).pdf");
    // Case does not make a name free.
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/3"), QStringLiteral("BERICHT.PDF")), dir + "BERICHT(2).PDF");
    // The extension is the text after the last dot; a name without one is numbered at its end.
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/4"), QStringLiteral("archiv.tar.gz")), dir + "archiv.tar.gz");
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/5"), QStringLiteral("archiv.tar.gz")), dir + "archiv.tar(1).gz");
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/6"), QStringLiteral("README")), dir + "README");
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/7"), QStringLiteral("README")), dir + "README(1)");

    // A stored file keeps the path it was given, however often its message is listed.
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/2"), QStringLiteral("Bericht.pdf")), dir + "Bericht(1).pdf");
    EXPECT_EQ(map.targetOf(QStringLiteral("/s/2")), dir + "Bericht(1).pdf");
    EXPECT_EQ(map.targetOf(QStringLiteral("/s/unknown")), QString());
    // Entries are listed as "stored path=target".
    EXPECT_TRUE(map.entries().contains(QStringLiteral("/s/1=") + dir + "Bericht.pdf"));
}

// The first entry takes the literal name "Bericht(1).pdf", so the third request must pass over (1)
// and land on (2).
TEST_F(AttachNameMapTest, ANumberedNameGivenOutEarlierIsNotGivenOutTwice)
{
    // A single pass over the entries would turn the third name into "Bericht(1).pdf",
    // which the first entry holds already.
    AttachNameMap map;
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/a"), QStringLiteral("Bericht(1).pdf")), dir + "Bericht(1).pdf");
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/b"), QStringLiteral("Bericht.pdf")), dir + "Bericht.pdf");
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/c"), QStringLiteral("Bericht.pdf")), dir + "Bericht(2).pdf");
}

// Bild.png and Bild(1).png exist on disk and Bild(2).png is a plain entry, so the first free
// number is 3.
TEST_F(AttachNameMapTest, FilesOnDiskAndPlainEntriesAreNotOverwritten)
{
    writeFile(dir + "Bild.png", "fremd");
    writeFile(dir + "Bild(1).png", "fremd");
    AttachNameMap map;
    map.addPlainFile(dir + "Bild(2).png");
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/1"), QStringLiteral("Bild.png")), dir + "Bild(3).png");

    // A dangling link counts as taken too.
    ASSERT_TRUE(QFile::link(dir + "nirgends", dir + "Liste.csv"));
    // QFile::link creates Liste.csv pointing at a missing file; the name still counts as taken.
    EXPECT_EQ(map.targetFor(QStringLiteral("/s/2"), QStringLiteral("Liste.csv")), dir + "Liste(1).csv");
}

// Each name tries to escape the directory, hide as a dot file, be empty or hold a line break;
// every target must lie directly in dir, start without a dot and differ from all others.
TEST_F(AttachNameMapTest, TargetsStayInsideThePrivateDirectory)
{
    AttachNameMap map;
    const QString names[] = {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../../etc/passwd"),
                             QStringLiteral(".bashrc"), QString(), QStringLiteral("a\nb")};
    QStringList targets;
    for (int i = 0; i < int(std::size(names)); ++i) {
        const QString target = map.targetFor(QStringLiteral("/s/%1").arg(i), names[i]);
        EXPECT_EQ(QFileInfo(target).absolutePath() + u'/', dir) << names[i].toStdString();
        EXPECT_FALSE(QFileInfo(target).fileName().startsWith(u'.')) << names[i].toStdString();
        targets.append(target);
    }
    targets.removeDuplicates();
    EXPECT_EQ(targets.size(), int(std::size(names)));
    // An empty stored path yields an empty target.
    EXPECT_EQ(map.targetFor(QString(), QStringLiteral("x.pdf")), QString()); // no stored file, no target
}

// The clean-up of both lists: what lies inside the private directory goes, nothing else.
struct CleanUpCase
{
    // Names the list in use, and binds adding, cleaning up and the emptiness check to it, so one
    // test body covers both list types.
    const char *list;
    std::function<void(const QString &path)> add;
    std::function<void()> cleanUp;
    std::function<bool()> isEmpty;
};

class CleanUpTest : public PrivateTempDirTest, public ::testing::WithParamInterface<const char *>
{
protected:
    AttachNameMap map;
    TempFileList list;

    CleanUpCase listUnderTest()
    {
        // GetParam gives a const char*, so it is wrapped in QByteArray to compare the text rather
        // than the pointer.
        if (QByteArray(GetParam()) == "AttachNameMap")
            return {GetParam(), [this](const QString &p) { map.addPlainFile(p); }, [this] { map.cleanUp(); },
                    [this] { return map.isEmpty(); }};
        return {GetParam(), [this](const QString &p) { list.add(p); }, [this] { list.cleanUp(); },
                [this] { return list.files().isEmpty(); }};
    }
};

// Plants files inside, a link to an outside file, a link to an outside folder, and entries that
// point outside, climb out with "..", pass through the linked folder, name a folder or name a
// missing file. Only the inside files and the link itself may go; the outside file keeps its
// bytes, the folder stays and the list ends empty.
TEST_P(CleanUpTest, DeletesOnlyFilesInsideThePrivateDirectory)
{
    const CleanUpCase lut = listUnderTest();
    // Created under the system temp path, apart from the private directory.
    QTemporaryDir outside(QDir::tempPath() + QStringLiteral("/attach-outside-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.path() + QStringLiteral("/victim.txt");
    writeFile(victim, "bleibt");

    const QString inside = dir + "Bericht.pdf";
    writeFile(inside, "weg");
    ASSERT_TRUE(QDir().mkpath(dir + "sub"));
    const QString nested = dir + "sub/Bild.png";
    writeFile(nested, "weg");
    const QString link = dir + "link.txt"; // a link inside: the link goes, not its target
    ASSERT_TRUE(QFile::link(victim, link));
    ASSERT_TRUE(QFile::link(outside.path(), dir + "linkdir"));

    lut.add(inside);
    lut.add(nested);
    lut.add(link);
    lut.add(victim);                                                          // outside
    lut.add(dir + "../" + QFileInfo(outside.path()).fileName() + "/victim.txt"); // climbs out
    lut.add(dir + "linkdir/victim.txt");                                     // through a linked folder
    lut.add(dir + "sub");                                                     // a folder
    lut.add(dir + "gibt-es-nicht.txt");                                       // missing
    lut.cleanUp();

    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_FALSE(QFileInfo::exists(nested));
    EXPECT_EQ(fileMode(link), -1);
    EXPECT_EQ(fileBytes(victim), "bleibt");
    EXPECT_TRUE(QFileInfo(dir + "sub").isDir());
    EXPECT_TRUE(lut.isEmpty());
}

// Runs the clean-up test once per list type.
INSTANTIATE_TEST_SUITE_P(Lists, CleanUpTest, ::testing::Values("AttachNameMap", "TempFileList"));

// Both targets go, the copied one and the one never written, while the stored source keeps its
// bytes and the map forgets it.
TEST_F(AttachNameMapTest, CleanUpDeletesHandedOutCopiesButNotTheStoredFiles)
{
    const QString stored = privateTempFilePath();
    writeFile(stored, "Inhalt");
    AttachNameMap map;
    const QString target = map.targetFor(stored, QStringLiteral("Bericht.pdf"));
    ASSERT_TRUE(copyOwnerOnly(stored, target));
    const QString unopened = map.targetFor(QStringLiteral("/s/never-opened"), QStringLiteral("Liste.csv"));

    map.cleanUp();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(unopened));
    EXPECT_EQ(fileBytes(stored), "Inhalt");
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.targetOf(stored), QString());
}

TEST_F(AttachNameMapTest, CopyIsOwnerOnlyAndNeverReplacesAFile)
{
    const QString stored = dir + "stored";
    QByteArray bytes;
    // 200000 bytes of a repeating pattern make a copy larger than a trivial one.
    for (int i = 0; i < 200000; ++i)
        bytes += char(i * 7);
    writeFile(stored, bytes);
    // The source mode grants others read and execute, yet the copy must come out 0600.
    ASSERT_TRUE(QFile::setPermissions(stored, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));

    ASSERT_TRUE(copyOwnerOnly(stored, dir + "copy"));
    EXPECT_EQ(fileBytes(dir + "copy"), bytes);
    EXPECT_EQ(fileMode(dir + "copy"), 0600);

    // An existing name (also a link) is never written through.
    QString error;
    writeFile(dir + "taken", "alt");
    // An existing target fails with an error text and keeps its old bytes; a link to it is refused
    // too, so nothing is written through the link.
    EXPECT_FALSE(copyOwnerOnly(stored, dir + "taken", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(dir + "taken"), "alt");
    ASSERT_TRUE(QFile::link(dir + "taken", dir + "link"));
    EXPECT_FALSE(copyOwnerOnly(stored, dir + "link"));
    EXPECT_EQ(fileBytes(dir + "taken"), "alt");

    // A missing source leaves nothing behind.
    EXPECT_FALSE(copyOwnerOnly(dir + "missing", dir + "copy2", &error));
    // A missing source must not leave an empty target file.
    EXPECT_FALSE(QFileInfo::exists(dir + "copy2"));
}
