// The facts of the folder "Eigenschaften" window.

#include "mailview/FolderProperties.h"
#include "store/StoreTestSupport.h"

namespace tarvio::test {
namespace {

TEST(FolderPropertiesText, ByteCountsAreGroupedByThousands)
{
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {123456, "123.456"},
                 {10000000000LL, "10.000.000.000"}};
    for (const auto &c : cases)
        EXPECT_EQ(groupedByteCount(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

class FolderPropertiesTest : public StoreFixture
{
};

TEST_F(FolderPropertiesTest, NamesTheFileThatHoldsTheMessages)
{
    TOrdnerData folder = folderNamed(QStringLiteral("Projekte"));
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4));
    // No file yet: the current time and size 0.
    FolderProperties missing = folderProperties(store, folder, 0, now);
    EXPECT_EQ(missing.lastAccess, now);
    EXPECT_EQ(missing.size, 0);

    ASSERT_GE(store.AppendMessage(folder, makeMessage("Eins"), QStringLiteral("Konto"), 0), 0);
    const qint64 plainSize = QFileInfo(dataPath(QStringLiteral("Projekte.ms1"))).size();
    FolderProperties plain = folderProperties(store, folder, 1, now);
    EXPECT_EQ(plain.name, QStringLiteral("Projekte"));
    EXPECT_EQ(plain.messages, 1);
    EXPECT_EQ(plain.path, dataPath(QStringLiteral("Projekte.ms1")).toLower());
    EXPECT_EQ(plain.size, plainSize);

    // An encrypted folder is measured by its ".msc" file, not by a ".ms1" that is not there.
    QFile::rename(dataPath(QStringLiteral("Projekte.ms1")), dataPath(QStringLiteral("Projekte.msc")));
    FolderProperties encrypted = folderProperties(store, folder, 1, now);
    EXPECT_EQ(encrypted.path, dataPath(QStringLiteral("Projekte.msc")).toLower());
    EXPECT_EQ(encrypted.size, plainSize);
}

} // namespace
} // namespace tarvio::test
