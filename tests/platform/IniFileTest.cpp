/*
 * Tests IniFile on Windows-style files. Sections and keys match without regard to case. Writes go
 * straight to the file and keep unrelated lines and the original key spelling. Names or values
 * that could break the file layout are refused. Batch collects writes into one save, and files are
 * written for the owner only. A failed or unreadable target is never created or replaced. Each
 * test works in its own temporary directory.
 */
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarvio::IniFile;

namespace {

// Gives an empty array for a missing file, so before/after comparisons also work when no file
// exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class IniFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("tarvio.INI")); }
};

// A file as the Windows program leaves it: CRLF, odd case, blanks around "=", a
// Windows-1252 umlaut, quotes, garbage in a number and a duplicate key.
TEST_F(IniFileTest, ReadsWindowsStyleFile)
{
    writeAll(path(), "[Benutzer]\r\nNAME = M\xfcller \r\nordner=Mails\r\n"
                     "Process Priority=abc\r\n\r\n[CLIENT]\r\nShow Splash=0\r\n"
                     "Default Client=\"1\"\r\nQuoted='  x '\r\nShow Splash=1\r\n; comment\r\n");
    // Values are trimmed of surrounding blanks unless quoted, and quotes of either kind are
    // removed with their inner spaces kept. A quoted "1" still reads as true.
    IniFile ini(path());
    EXPECT_EQ(ini.readString("benutzer", "Name"), QStringLiteral("Müller"));
    EXPECT_EQ(ini.readString("Benutzer", "ORDNER"), QStringLiteral("Mails"));
    EXPECT_EQ(ini.readInt("Benutzer", "Process Priority", 7), 7) << "garbage gives the default";
    EXPECT_FALSE(ini.readBool("Client", "show splash", true)) << "the first of two equal keys wins";
    EXPECT_TRUE(ini.readBool("Client", "Default Client", false));
    EXPECT_EQ(ini.readString("Client", "Quoted"), QStringLiteral("  x "));
    EXPECT_EQ(ini.readString("Client", "Missing", "dflt"), QStringLiteral("dflt"));
    EXPECT_EQ(ini.readString("Nosuch", "Name", "d"), QStringLiteral("d"));
    // Counts distinct keys: Show Splash once, Default Client and Quoted, giving 3. The comment
    // line does not count.
    EXPECT_EQ(ini.keys("client").size(), 3);
}

TEST_F(IniFileTest, WritesThroughAndKeepsOtherContent)
{
    writeAll(path(), "[Benutzer]\r\nName=Hauptbenutzer\r\n; kept\r\n[Other]\r\nx=1\r\n");
    {
        IniFile ini(path());
        ASSERT_TRUE(ini.writeString("BENUTZER", "name", QStringLiteral("Jörg")));
        ASSERT_TRUE(ini.writeBool("Client", "Show Splash", false));
        ASSERT_TRUE(ini.writeInt("Update", "Update Ticks", 51));
    }
    const QByteArray bytes = readAll(path());
    // The key was written as "name" but keeps its existing spelling "Name". The new sections
    // Client and Update are added to the file.
    EXPECT_TRUE(bytes.contains("Name=J\xc3\xb6rg")) << "the key keeps its first spelling, the text is UTF-8";
    EXPECT_TRUE(bytes.contains("; kept"));
    EXPECT_TRUE(bytes.contains("Show Splash=0"));

    IniFile again(path());
    EXPECT_EQ(again.readString("Benutzer", "Name"), QStringLiteral("Jörg"));
    EXPECT_EQ(again.readInt("Update", "Update Ticks", 0), 51);
    EXPECT_EQ(again.readInt("Other", "x", 0), 1);
    // deleteKey and eraseSection also ignore case and persist, as a freshly opened third instance
    // shows.
    EXPECT_TRUE(again.deleteKey("Other", "X"));
    EXPECT_TRUE(again.eraseSection("update"));
    IniFile third(path());
    EXPECT_FALSE(third.valueExists("Other", "x"));
    EXPECT_FALSE(third.sectionExists("Update"));
    EXPECT_TRUE(third.sectionExists("other"));
}

TEST_F(IniFileTest, RefusesLineBreaksAndBadNames)
{
    IniFile ini(path());
    ASSERT_TRUE(ini.writeString("S", "Key", "ok"));
    const QByteArray before = readAll(path());
    struct Case
    {
        const char *section, *key, *value;
    } cases[] = {
        {"S", "Key", "evil\r\n[Benutzer]\r\nName=x"},
        {"S", "Key", "a\nb"},
        {"S", "Ke=y", "v"},
        {"S", "", "v"},
        {"S]x", "Key", "v"},
        {"", "Key", "v"},
    };
    // Each bad write is refused as a whole: line breaks that would start a new section, "=" in a
    // key, "]" in a section, an empty section or key, and a NUL byte.
    for (const Case &c : cases) {
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value)) << c.key << " / " << c.value;
    }
    EXPECT_FALSE(ini.writeString("S", "Key", QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // The file is byte for byte unchanged after all the refusals, and the last good value still
    // reads back.
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(ini.readString("S", "Key"), QStringLiteral("ok"));
}

TEST_F(IniFileTest, BatchWritesOnceAndFileIsOwnerOnly)
{
    IniFile ini(path());
    {
        // Writes made while a Batch exists are held back and saved together when it is destroyed,
        // so 100 writes cause a single save.
        IniFile::Batch batch(ini);
        for (int i = 0; i < 100; ++i)
            ini.writeInt("S", QStringLiteral("K%1").arg(i), i);
        EXPECT_FALSE(QFile::exists(path())) << "nothing written inside the batch";
    }
    ASSERT_TRUE(QFile::exists(path()));
    // No read for group or others and no write for others.
    EXPECT_EQ(QFile::permissions(path()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    EXPECT_EQ(IniFile(path()).readInt("S", "K99", -1), 99);
}

TEST_F(IniFileTest, FailedWriteReportsAndLeavesNoFile)
{
    // The parent directory does not exist, so the write reports failure and creates nothing.
    IniFile ini(dir.filePath(QStringLiteral("missing/dir/x.ini")));
    EXPECT_FALSE(ini.writeString("S", "K", "v"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/dir/x.ini"))));
}

TEST_F(IniFileTest, UnreadableFileIsNeverReplaced)
{
    // A directory where the file should be cannot be read (also not by root).
    QDir(dir.path()).mkdir(QStringLiteral("tarvio.INI"));
    // A directory in the file's place cannot be read, so every write and flush is refused and the
    // directory is left alone.
    IniFile ini(path());
    EXPECT_FALSE(ini.isReadable());
    EXPECT_FALSE(ini.writeString("S", "K", "v"));
    EXPECT_FALSE(ini.flush());
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

} // namespace
