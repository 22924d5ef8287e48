// The rules of the history list: completion, storing, and the list file.
#include "addon/AddOnTestSupport.h"

#include "controls/HistoryList.h"
#include "records/PasswordScrambler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

QString longEntry(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QStringLiteral("abcdefghijklmnopqrstuvwxyzäöü@.<>30817").at(i % 38);
    return text;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(HistoryCompletion, PicksTheShortestEntryThatBeginsWithTheText)
{
    const QStringList entries{
        QStringLiteral("hans.meier@example.org"),    // 0
        QStringLiteral("hans@example.org"),          // 1
        QStringLiteral("Hanna <hanna@example.org>"), // 2
        QStringLiteral("otto1@example.org"),         // 3
        QStringLiteral("otto2@example.org"),         // 4
    };
    struct Case
    {
        const char *typed;
        bool caseSensitive;
        int expected;
    };
    const Case cases[] = {
        {"hans", false, 1},               // the shorter of two
        {"hans.", false, 0},              // one more character: the longer one
        {"HANS", false, 1},               // case ignored
        {"HANS", true, -1},               // case compared
        {"Han", true, 2},                 // only the capitalised entry
        {"Han", false, 1},                // all three begin with it; the shortest wins
        {"otto", false, 3},               // equally short: the first
        {"hans@example.org", false, 1},   // the whole entry
        {"hans@example.org2", false, -1}, // longer than every entry
        {"x", false, -1},
        {"", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.caseSensitive ? " (case)" : ""));
        EXPECT_EQ(findHistoryCompletion(entries, QString::fromUtf8(c.typed), c.caseSensitive), c.expected);
    }
    EXPECT_EQ(findHistoryCompletion({}, QStringLiteral("a"), false), -1);
}

TEST(HistoryCompletion, LongEntriesAreCompletedToo)
{
    const QString text = longEntry(1200);
    EXPECT_EQ(findHistoryCompletion({QStringLiteral("x"), text}, text.left(5), false), 1);
}

TEST(HistoryStore, StoredTextBecomesTheOnlyFirstEntry)
{
    struct Case
    {
        QStringList before;
        QString text;
        QStringList after;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, "b", {"b", "a", "c"}},       // moves to the top without a duplicate
        {{"a", "", "b", "a"}, "a", {"a", "b"}},        // every copy and every empty entry goes
        {{"Max@x.de"}, "max@x.de", {"max@x.de", "Max@x.de"}}, // equal means exactly equal
        {{}, "neu", {"neu"}},
    };
    for (const Case &c : cases) {
        QStringList entries = c.before;
        EXPECT_TRUE(storeHistoryEntry(entries, c.text));
        EXPECT_EQ(entries, c.after) << c.text.toStdString();
    }
    QStringList entries{QStringLiteral("a"), QString()};
    EXPECT_FALSE(storeHistoryEntry(entries, QString()));
    EXPECT_EQ(entries.size(), 2);
}

TEST(HistoryFile, WritesTheFirstEntriesScrambled)
{
    const QStringList entries{QStringLiteral("anna@example.org"), QString(), QStringLiteral("bernd@example.org"),
                              QStringLiteral("carl@example.org")};
    EXPECT_EQ(historyFileBytes(entries, 0), QByteArray());
    EXPECT_EQ(historyFileBytes(entries, -5), QByteArray());
    // Positions below the count, without the empty one.
    const QByteArray two = historyFileBytes(entries, 2);
    EXPECT_EQ(two, scramblePasswordBytes("anna@example.org") + '\n');
    EXPECT_FALSE(two.contains("anna"));
    EXPECT_EQ(parseHistoryFile(historyFileBytes(entries, 20)),
              (QStringList{QStringLiteral("anna@example.org"), QStringLiteral("bernd@example.org"),
                           QStringLiteral("carl@example.org")}));
}

TEST(HistoryFile, ReadsWindowsLinesAndTheOlderForm)
{
    // A file from an older Windows profile: CR LF lines, a blank line, and one line in the older
    // scrambled form ("ab" -> ((c ^ 0x5C) + 7)).
    QByteArray legacy;
    for (const char c : QByteArray("ab"))
        legacy += static_cast<char>(static_cast<unsigned char>((c ^ kLegacyScrambleMask) + kLegacyScrambleSubtrahend));
    const QByteArray bytes = scramblePasswordBytes("Jörg <joerg@example.org>") + "\r\n\r\n" + legacy + "\r\n" +
                             scramblePasswordBytes("x@example.org");
    EXPECT_EQ(parseHistoryFile(bytes), (QStringList{QStringLiteral("Jörg <joerg@example.org>"), QStringLiteral("ab"),
                                                    QStringLiteral("x@example.org")}));
}

TEST(HistoryFile, EveryEntryComesBackUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("History.lst"));
    const QStringList entries{
        longEntry(300), // beyond the 250 characters of a scrambled password
        longEntry(251),
        QStringLiteral("Müller, Jürgen <jm@example.org>"),
        QStringLiteral("30817@example.org"), // the scrambler's marker inside the text
        QStringLiteral("<a>"),               // looks like a scrambled line
        QStringLiteral("zwei\r\nZeilen"),
        QStringLiteral(" blanks "),
    };
    ASSERT_TRUE(writeHistoryFile(path, entries, 20));
    const std::optional<QStringList> read = readHistoryFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, entries);
    EXPECT_EQ(read->first().size(), 300);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

TEST(HistoryFile, MissingUnreadableAndUnwritableFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("History.lst"));

    // Missing: no entries, and that is no failure.
    const std::optional<QStringList> missing = readHistoryFile(path);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->isEmpty());
    // Something that exists but is no readable file.
    EXPECT_FALSE(readHistoryFile(dir.path()).has_value());

    // Max count 0 writes an empty file over the old one.
    ASSERT_TRUE(writeHistoryFile(path, {QStringLiteral("a@example.org")}, 20));
    ASSERT_TRUE(writeHistoryFile(path, {QStringLiteral("a@example.org")}, 0));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(fileBytes(path), QByteArray());

    // A write that fails says so and leaves nothing behind.
    EXPECT_FALSE(writeHistoryFile(dir.filePath(QStringLiteral("no/such/dir/History.lst")), {QStringLiteral("a")}, 20));
    EXPECT_FALSE(writeHistoryFile(QString(), {QStringLiteral("a")}, 20));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("History.lst")});
}
