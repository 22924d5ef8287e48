// Damaged files, failed loads and failed saves: no crash, no lost file.

#include "records/RecordFixtures.h"
#include "records/StringCipher.h"
#include "records/TdyRecords.h"

#include "platform/Interaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Encodes value as the four little-endian bytes the record format uses for lengths, counts and
// string lengths, so crafted files can be spliced together with +.
QByteArray int32(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

// Serializes one row built by makeRow through the real writer; a failing appendRecords is reported
// as a test failure and the bytes are returned anyway. Example: {"k", "v"} becomes the row {"3",
// "k", "v"}, the same as kGood.
QByteArray record(const QList<QByteArray> &keyAndData)
{
    QByteArray out;
    EXPECT_TRUE(appendRecords(out, {makeRow(keyAndData)}));
    return out;
}

// The offsets at which the records of a well-formed file end.
QList<qsizetype> recordEnds(const QByteArray &file, qsizetype offset)
{
    // Each record starts with its own total length, which counts the length field itself, so
    // adding it to the offset jumps to the next record. Example: the 27-byte record from the
    // layout test, read from offset 0, gives {27}. A zero length would never advance, which is why
    // the file must be well-formed.
    QList<qsizetype> ends;
    while (offset < file.size()) {
        offset += qFromLittleEndian<qint32>(file.constData() + offset);
        ends.append(offset);
    }
    return ends;
}

// The exact text expected in the error box when a file cannot be opened or written; the file error
// tests share it.
QString cannotOpen(const QString &path)
{
    return path + QStringLiteral(" Fehler: Kann diese Datei nicht öffnen.");
}

} // namespace

TEST(RecordDamage, EveryTruncationGivesTheCompleteRecordsBeforeTheCut)
{
    // Fixtures keyed with Windows-1252 are skipped here.
    for (const FixtureFile &fixture : fixtureFiles()) {
        if (fixture.keyEncoding == u"windows-1252")
            continue;
        SCOPED_TRACE(fixture.name.toStdString());
        const QByteArray file = readFile(fixturePath(fixture.name));
        // Enciphered files begin with a password header of kPasswordHeaderSize bytes, so record
        // offsets count from there.
        const qsizetype start = fixture.password ? kPasswordHeaderSize : 0;
        const QList<qsizetype> ends = recordEnds(file, start);
        // Both checks guard the walk itself: one end per manifest row, and the last end on the
        // file size. Otherwise the expectations below would compare against the wrong boundaries.
        ASSERT_EQ(ends.size(), fixture.rows.size());
        ASSERT_EQ(ends.last(), file.size());

        ScratchDir dir;
        TdyRecords records(dir.path(QStringLiteral("a.rec")));
        // Every prefix, from empty up to one byte short of the whole file, is loaded; the whole
        // file is read by ReaderReadsEveryFixture.
        for (qsizetype cut = 0; cut < file.size(); ++cut) {
            SCOPED_TRACE(cut);
            // Set again on each pass because a load with a wrong password clears Encrypted, as
            // RecordWrongPassword checks.
            records.Encrypted = fixture.password.has_value();
            records.Password = fixture.password.value_or(QString());
            const bool loaded = records.loadBytes(file.left(cut));
            // A prefix shorter than the header cannot be matched, so it counts as a wrong password
            // rather than as damage, and it leaves no rows.
            if (cut < start) {
                EXPECT_FALSE(loaded);
                EXPECT_EQ(records.lastError(), TdyRecords::LoadError::WrongPassword);
                EXPECT_EQ(records.RowCount(), 0);
                continue;
            }
            // The number of records that lie wholly inside the prefix. Example: ends {27, 60} and
            // cut 40 give 1.
            const qsizetype complete = std::count_if(ends.begin(), ends.end(), [cut](qsizetype end) { return end <= cut; });
            // A cut just after the header, or exactly on a record end, leaves only complete
            // records, which load without error. Any other cut ends inside a record and reports
            // Damaged.
            const bool atBoundary = cut == start || ends.contains(cut);
            EXPECT_EQ(loaded, atBoundary);
            EXPECT_EQ(records.lastError(), atBoundary ? TdyRecords::LoadError::None : TdyRecords::LoadError::Damaged);
            EXPECT_EQ(records.Rows, fixture.rows.mid(0, complete));
            // Only a damaged load locks saving, so the salvaged rows cannot overwrite the file
            // unless the caller agrees.
            EXPECT_EQ(records.saveLocked(), !atBoundary);
        }
    }
}

// One hand-made file, with the error and the rows its load must give.
struct CraftedFile
{
    const char *name;
    QByteArray bytes;
    TdyRecords::LoadError error;
    QList<TdyRecords::Row> rows;
};

// Lets gtest print the case by its name.
void PrintTo(const CraftedFile &c, std::ostream *os)
{
    *os << c.name;
}

class RecordCraftedFile : public ::testing::TestWithParam<CraftedFile>
{
};

// Load reports success only when no error is expected; the rows are those read before the damage.
TEST_P(RecordCraftedFile, LoadsWhatIsComplete)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    writeFile(path, GetParam().bytes);
    TdyRecords records(path);
    EXPECT_EQ(records.Load(), GetParam().error == TdyRecords::LoadError::None);
    EXPECT_EQ(records.lastError(), GetParam().error);
    EXPECT_EQ(records.Rows, GetParam().rows);
}

// What record({"k", "v"}) reads back as: count 3, the key and one data column.
const TdyRecords::Row kGood{"3", "k", "v"};

// Each crafted record is a length field, a count, and count - 1 strings, each a length and its
// bytes; as wrongLengthField shows, the length field is skipped, so 0 there does no harm. A count
// of 1 or less reads no strings and gives a row of just the count. hugeCountOfEmptyStrings offers
// 1000 empty strings for a count near 2^31. hugeStringLength and stringBeyondTheEnd give 3 bytes
// for a length of 0x7fffffff or 4. In trailingBytes, 7 stray bytes follow the last record.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordCraftedFile,
    ::testing::Values(
        // Counts and lengths that cannot fit what is left: no huge allocation, no hang.
        CraftedFile{"hugeCount", record({"k", "v"}) + int32(0) + int32(0x7fffffff) + int32(1) + "a",
                    TdyRecords::LoadError::Damaged, {kGood}},
        CraftedFile{"hugeCountOfEmptyStrings", int32(0) + int32(0x7fffffff) + int32(0).repeated(1000),
                    TdyRecords::LoadError::Damaged, {}},
        CraftedFile{"hugeStringLength", int32(0) + int32(2) + int32(0x7fffffff) + "abc",
                    TdyRecords::LoadError::Damaged, {}},
        CraftedFile{"negativeStringLength", record({"k", "v"}) + int32(0) + int32(2) + int32(-1),
                    TdyRecords::LoadError::Damaged, {kGood}},
        CraftedFile{"stringBeyondTheEnd", int32(0) + int32(2) + int32(4) + "abc",
                    TdyRecords::LoadError::Damaged, {}},
        CraftedFile{"trailingBytes", record({"k", "v"}) + "\x01\x02\x03\x04\x05\x06\x07",
                    TdyRecords::LoadError::Damaged, {kGood}},
        // Records without strings are read and the walk goes on.
        CraftedFile{"deletedRecords", int32(8) + int32(0) + record({"k", "v"}) + int32(8) + int32(-5),
                    TdyRecords::LoadError::None, {{"0"}, kGood, {"-5"}}},
        CraftedFile{"countOne", int32(8) + int32(1), TdyRecords::LoadError::None, {{"1"}}},
        // Readers do not use the length field.
        CraftedFile{"wrongLengthField", int32(999) + record({"k", "v"}).mid(4), TdyRecords::LoadError::None, {kGood}}),
    [](const auto &info) { return std::string(info.param.name); });

// The damaged file holds record a and the first 10 of record b's 18 bytes, so one row is salvaged.
// While the lock holds, Save and DeleteNow leave the file alone. Once keepSalvagedRows lifts the
// lock, the row DeleteNow marked is dropped, and only the posted row c is written.
TEST(RecordSaveLock, DamagedFileIsKeptUntilTheCallerAcceptsTheSalvagedRows)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    // record({"b", "2"}) is 4 + 4 + (4 + 1) + (4 + 1) = 18 bytes; left(10) cuts inside the length
    // of its first string.
    const QByteArray damaged = record({"a", "1"}) + record({"b", "2"}).left(10);
    writeFile(path, damaged);

    TdyRecords records(path);
    ASSERT_FALSE(records.Load());
    ASSERT_EQ(records.RowCount(), 1);
    records.Append();
    records.CurrentKey = "c";
    records.Post();
    EXPECT_FALSE(records.Save());
    EXPECT_EQ(records.lastSaveError(), TdyRecords::SaveError::Locked);
    EXPECT_FALSE(records.DeleteNow(0)); // the row is marked, the file is not touched
    EXPECT_EQ(readFile(path), damaged);

    records.keepSalvagedRows();
    ASSERT_TRUE(records.Save());
    EXPECT_EQ(readFile(path), record({"c"}));
}

// A wrong password is not damage, so keepSalvagedRows keeps the lock. startNew is what lets a
// fresh table with a new password replace the file.
TEST(RecordSaveLock, StartNewRebuildsAFileWhosePasswordIsLost)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    writeFile(path, readFile(fixturePath(QStringLiteral("enciphered.rec"))));

    TdyRecords records(path);
    records.Encrypted = true;
    records.Password = QStringLiteral("vergessen");
    ASSERT_FALSE(records.Load());
    records.keepSalvagedRows(); // not a damaged file: the lock stays
    EXPECT_TRUE(records.saveLocked());

    records.startNew();
    // Set again because the failed load cleared Encrypted.
    records.Encrypted = true;
    records.Password = QStringLiteral("neu");
    records.Append();
    records.CurrentKey = "k";
    records.AddField(QByteArray("v"));
    records.Post();
    ASSERT_TRUE(records.Save());

    TdyRecords reader(path);
    reader.Encrypted = true;
    reader.Password = QStringLiteral("neu");
    ASSERT_TRUE(reader.Load());
    // AddField("v") after the key k gives count 3, the same row as kGood.
    EXPECT_EQ(reader.Rows, QList<TdyRecords::Row>{kGood});
}

// The failed save and the failed load each show one error box naming the path. The failed open
// also locks saving, and neither call creates the missing directory.
TEST(RecordFileErrors, MissingDirectoryShowsTheErrorBoxAndWritesNothing)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("fehlt/a.rec"));
    // The boxes land in headless.shown, which is checked at the end.
    HeadlessInteraction headless;
    ScopedInteraction scope(headless);

    TdyRecords writer(path);
    writer.Append();
    writer.CurrentKey = "k";
    writer.Post();
    EXPECT_FALSE(writer.Save());
    EXPECT_EQ(writer.lastSaveError(), TdyRecords::SaveError::OpenFailed);

    TdyRecords reader(path);
    EXPECT_FALSE(reader.Load());
    EXPECT_EQ(reader.lastError(), TdyRecords::LoadError::OpenFailed);
    EXPECT_TRUE(reader.saveLocked());

    ASSERT_EQ(headless.shown.size(), 2);
    for (const HeadlessInteraction::Shown &shown : headless.shown) {
        EXPECT_EQ(shown.icon, Interaction::Icon::Error);
        EXPECT_EQ(shown.title, QStringLiteral("Fehler"));
        EXPECT_EQ(shown.text, cannotOpen(path));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("fehlt"))));
}

// A directory at the file's path cannot be opened for writing: Save fails with one box, and the
// directory stays as it was.
TEST(RecordFileErrors, SaveOverADirectoryFails)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("verzeichnis"));
    ASSERT_TRUE(QDir().mkdir(path));
    HeadlessInteraction headless;
    ScopedInteraction scope(headless);

    TdyRecords records(path);
    records.Append();
    records.CurrentKey = "k";
    records.Post();
    EXPECT_FALSE(records.Save());
    ASSERT_EQ(headless.shown.size(), 1);
    EXPECT_EQ(headless.shown.first().text, cannotOpen(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// A write that fails half-way (here: the file size limit of the process, which holds for
// root as well) leaves the old file as it was and no temporary file behind.
TEST(RecordFileErrors, FailedWriteKeepsTheOldFile)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    const QByteArray old = record({"alt", "1"});
    writeFile(path, old);

    TdyRecords records(path);
    ASSERT_TRUE(records.Load());
    records.Append();
    records.CurrentKey = "gross";
    // The 256 KiB field makes the new file larger than the 64 KiB limit set below, so the write
    // stops part-way.
    records.AddField(QByteArray(256 * 1024, 'x'));
    records.Post();

    HeadlessInteraction headless;
    ScopedInteraction scope(headless);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    // By default, exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process; with the signal
    // ignored, the write fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved1 = records.Save();
    // The limit and the handler are restored right after Save, before the expectations below can
    // end the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved1);
    EXPECT_EQ(records.lastSaveError(), TdyRecords::SaveError::WriteFailed);
    ASSERT_EQ(headless.shown.size(), 1);
    EXPECT_EQ(headless.shown.first().text, cannotOpen(path));
    EXPECT_EQ(readFile(path), old);
    // Hidden entries are listed too, so a dot-named temporary file left by the save would show up.
    EXPECT_EQ(QDir(dir.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.rec")});
}
