// The journal of stored messages ("<account>.stored"): what a run writes before each record
// survives a restart, failed stores and the lines a crash cut off do not count, and the
// file goes when nothing is left in it.

#include "transport/ids/StoredJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

StoredLocation location(const QString &folder, qint64 offset, qint64 length = 100)
{
    StoredLocation l;
    l.folderFile = folder;
    l.offset = offset;
    l.fileId = 77;
    l.recordLength = length;
    l.textSha1 = "abc123";
    return l;
}

class StoredJournalTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("Privat.stored")); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(StoredJournalTest, EntriesSurviveARestartAndCancelledOnesDoNot)
{
    {
        TStoredJournal journal(path());
        ASSERT_TRUE(journal.load());
        const quint64 first = journal.nextSeq();
        // A name with a tab and a percent sign, an id with a blank: encoded on the line.
        ASSERT_TRUE(journal.addLocation(first, "k1", "<1 x@y>", location(QStringLiteral("Pro\tjekt 100%"), 0)));
        ASSERT_TRUE(journal.addLocation(first, "k1", "<1 x@y>", location(QStringLiteral("Posteingang"), 0)));
        const quint64 second = journal.nextSeq();
        ASSERT_TRUE(journal.addLocation(second, "k2", "<2@y>", location(QStringLiteral("Posteingang"), 160)));
        // The append went elsewhere than announced: the later line for the folder counts.
        ASSERT_TRUE(journal.addLocation(second, "k2", "<2@y>", location(QStringLiteral("Posteingang"), 170)));
        const quint64 third = journal.nextSeq();
        ASSERT_TRUE(journal.addLocation(third, "k3", "", location(QStringLiteral("Posteingang"), 270)));
        ASSERT_TRUE(journal.cancel(third));
        EXPECT_TRUE(journal.messages().isEmpty()) << "what a run adds is kept in the file only";
        EXPECT_TRUE(journal.sync());
        EXPECT_EQ(QFileInfo(path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
    }
    TStoredJournal journal(path());
    ASSERT_TRUE(journal.load());
    ASSERT_EQ(journal.messages().size(), 2);
    const StoredMessage &one = journal.messages()[0];
    EXPECT_EQ(one.key, QByteArray("k1"));
    EXPECT_EQ(one.msgId, QByteArray("<1 x@y>"));
    ASSERT_EQ(one.locations.size(), 2);
    EXPECT_EQ(one.locations[0], location(QStringLiteral("Pro\tjekt 100%"), 0));
    const StoredMessage &two = journal.messages()[1];
    ASSERT_EQ(two.locations.size(), 1);
    EXPECT_EQ(two.locations[0].offset, 170);
    // New numbers never repeat one in the file, also not a cancelled one.
    EXPECT_GT(journal.nextSeq(), two.seq + 1);
}

TEST_F(StoredJournalTest, ALineACrashCutOffIsIgnoredAndTheNextLineStandsOnItsOwn)
{
    {
        TStoredJournal journal(path());
        ASSERT_TRUE(journal.load());
        ASSERT_TRUE(journal.addLocation(journal.nextSeq(), "k1", "<1@y>", location(QStringLiteral("Posteingang"), 0)));
    }
    QByteArray content = [this] {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QByteArray cut = TStoredJournal::locationLine(9, "k9", "<9@y>", location(QStringLiteral("Posteingang"), 100));
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(cut.left(cut.size() / 2)); // the run died in the middle of the line
    }
    TStoredJournal journal(path());
    ASSERT_TRUE(journal.load());
    ASSERT_EQ(journal.messages().size(), 1);
    ASSERT_TRUE(journal.addLocation(journal.nextSeq(), "k2", "<2@y>", location(QStringLiteral("Posteingang"), 100)));
    TStoredJournal again(path());
    ASSERT_TRUE(again.load());
    ASSERT_EQ(again.messages().size(), 2);
    EXPECT_EQ(again.messages()[1].key, QByteArray("k2"));
    // Malformed lines of any kind are no entries.
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("L\t5\tk5\tPosteingang\t-4\t0\t100\t\t\nL\tx\tk\tP\t0\t0\t1\t\t\nZ\t1\n\n");
    }
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.messages().size(), 2);
}

TEST_F(StoredJournalTest, KeepOnlyRewritesTheFileAndAnEmptyJournalIsNoFile)
{
    TStoredJournal journal(path());
    ASSERT_TRUE(journal.load());
    QList<quint64> seqs;
    for (int i = 0; i < 3; ++i) {
        seqs << journal.nextSeq();
        ASSERT_TRUE(journal.addLocation(seqs.last(), QByteArray::number(i), {}, location(QStringLiteral("Posteingang"), i * 100)));
    }
    ASSERT_TRUE(journal.keepOnly({seqs[1]}));
    TStoredJournal reread(path());
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.messages().size(), 1);
    EXPECT_EQ(reread.messages()[0].key, QByteArray("1"));
    // Appending after a rewrite goes to the new file.
    ASSERT_TRUE(journal.addLocation(journal.nextSeq(), "3", {}, location(QStringLiteral("Posteingang"), 300)));
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.messages().size(), 2);

    ASSERT_TRUE(journal.keepOnly({}));
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(journal.keepOnly({}));
}

TEST_F(StoredJournalTest, AJournalThatCannotBeReadIsNeverWritten)
{
    ASSERT_TRUE(QDir().mkpath(path())); // a directory where the file should be
    TStoredJournal journal(path());
    EXPECT_FALSE(journal.load());
    EXPECT_FALSE(journal.lastError().isEmpty());
    EXPECT_FALSE(journal.addLocation(journal.nextSeq(), "k", {}, location(QStringLiteral("Posteingang"), 0)));
    EXPECT_FALSE(journal.keepOnly({}));
    EXPECT_TRUE(QFileInfo(path()).isDir());
}
