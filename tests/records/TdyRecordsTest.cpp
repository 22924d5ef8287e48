// The table, its edit buffer, and files written and read back.

#include "records/RecordFixtures.h"
#include "records/StringCipher.h"
#include "records/TdyRecords.h"

#include "platform/Interaction.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Builds rows through the edit buffer as the program's writers do: key first, then data.
void buildRows(TdyRecords &records, const QList<QList<QByteArray>> &rows)
{
    // Each inner list needs at least the key; Post commits the buffer as a new row.
    for (const QList<QByteArray> &row : rows) {
        records.Append();
        records.CurrentKey = row.first();
        for (qsizetype i = 1; i < row.size(); ++i)
            records.AddField(row.at(i));
        records.Post();
    }
}

// The 256 byte values 0 to 255 in order, to show that no byte is changed and none cuts a string
// short.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

} // namespace

// The constructor creates the file at once, empty and readable and writable only by its owner. An
// empty file then loads as an empty table without error.
TEST(TdyRecords, NewObjectCreatesAnEmptyOwnerOnlyFile)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("neu.rec"));
    TdyRecords records(path);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    // Only the permission bits are compared.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(records.Load());
    EXPECT_EQ(records.RowCount(), 0);
    EXPECT_EQ(records.lastError(), TdyRecords::LoadError::None);
}

// Four columns give the count 5. The length field counts itself: 4 + 4 for length and count, plus
// 5 + 5 + 4 + 5 for the strings, makes 27, the 1b of the first field.
TEST(TdyRecords, WritesTheRecordLayoutByteForByte)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    TdyRecords records(path);
    buildRows(records, {{"k", "x", "", "y"}});
    ASSERT_EQ(records.RowCount(), 1);
    EXPECT_EQ(records.Rows.at(0), (TdyRecords::Row{"5", "k", "x", "", "y"}));
    ASSERT_TRUE(records.Save());

    // length 27, count 5, then the strings of the lengths 1, 1, 0 and 1.
    const QByteArray expected = QByteArray::fromHex("1b000000"
                                                    "05000000"
                                                    "01000000"
                                                    "6b"
                                                    "01000000"
                                                    "78"
                                                    "00000000"
                                                    "01000000"
                                                    "79");
    EXPECT_EQ(readFile(path), expected);
}

// Append starts a buffer, CurrentKey and AddField fill it, Post adds it as a new row, and Update
// writes it over an existing row.
TEST(TdyRecords, EditBufferBuildsSelectsAndUpdatesRows)
{
    ScratchDir dir;
    TdyRecords records(dir.path(QStringLiteral("a.rec")));

    // Without a key set before the first field the key becomes "1".
    records.Append();
    records.AddField(QByteArray("eins"));
    // A QString field is stored as UTF-8, as the expected bytes show, and text decodes it back.
    records.AddField(QStringLiteral("zwei ä"));
    records.Post();
    EXPECT_EQ(records.Rows.at(0), (TdyRecords::Row{"4", "1", "eins", "zwei \xc3\xa4"}));
    EXPECT_EQ(records.text(0, 3), QStringLiteral("zwei ä"));
    // A column or row past the end gives a null string.
    EXPECT_EQ(records.text(0, 4), QString());
    EXPECT_EQ(records.text(5, 1), QString());

    buildRows(records, {{"Alpha", "a"}, {"beta", "b1", "b2"}});

    // FindKey: exact and case-sensitive; it sets CurrentKey.
    EXPECT_EQ(records.FindKey("beta"), 2);
    EXPECT_EQ(records.CurrentKey, QByteArray("beta"));
    // The lower-case "alpha" is not found.
    EXPECT_EQ(records.FindKey("alpha"), -1);
    EXPECT_EQ(records.FindKey("Alpha"), 1);

    // Select loads a row into the buffer; Update writes the changed buffer back.
    records.Select(2);
    // BufferCount takes the row's count column: 4 for beta, with its key and two data columns.
    EXPECT_EQ(records.BufferCount, 4);
    EXPECT_EQ(records.CurrentKey, QByteArray("beta"));
    records.AddField(QByteArray("b3"));
    records.CurrentKey = "Beta";
    // The count is recomputed from the buffer: one more field gives 5, and the changed key
    // replaces the old one.
    records.Update(2);
    EXPECT_EQ(records.Rows.at(2), (TdyRecords::Row{"5", "Beta", "b1", "b2", "b3"}));
    EXPECT_EQ(records.Rows.at(1), (TdyRecords::Row{"3", "Alpha", "a"}));

    // A row posted without fields keeps its key.
    records.Append();
    records.CurrentKey = "solo";
    records.Post();
    // A key alone gives the count 2.
    EXPECT_EQ(records.Rows.at(3), (TdyRecords::Row{"2", "solo"}));

    // A row that was appended but never posted is not written.
    records.Append();
    ASSERT_TRUE(records.Save());
    TdyRecords again(records.FileName);
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.RowCount(), 4);
    // Only the four posted rows are read back.
    EXPECT_EQ(again.Rows, records.Rows.mid(0, 4));
    EXPECT_EQ(again.BufferCount, 2); // the count of the last record read
}

TEST(TdyRecords, DeleteNowRemovesTheMiddleOfThreeRows)
{
    ScratchDir dir;
    TdyRecords records(dir.path(QStringLiteral("a.rec")));
    buildRows(records, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    ASSERT_TRUE(records.Save());

    // DeleteNow takes the row out of the table and rewrites the file at once, without a Save.
    ASSERT_TRUE(records.DeleteNow(1));
    ASSERT_EQ(records.RowCount(), 2);
    EXPECT_EQ(records.Rows.at(0), (TdyRecords::Row{"3", "a", "1"}));
    EXPECT_EQ(records.Rows.at(1), (TdyRecords::Row{"3", "c", "3"}));

    QByteArray expected;
    ASSERT_TRUE(appendRecords(expected, {makeRow({"a", "1"}), makeRow({"c", "3"})}));
    EXPECT_EQ(readFile(records.FileName), expected);
}

// Round trips through the file, plain and enciphered.
struct RoundTripCase
{
    const char *name;
    std::optional<QString> password;
};

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(RecordRoundTrip, RowsComeBackAsWritten)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));

    QList<QByteArray> manyColumns{"viele"};
    // Column i holds the digits of i repeated i % 4 times: 0 and 4 give "", 5 gives "5" and 10
    // gives "1010". That makes 300 data columns of varying size, many of them empty.
    for (int i = 0; i < 300; ++i)
        manyColumns.append(QByteArray::number(i).repeated(i % 4));
    // Empty data columns, all byte values, non-UTF-8 and UTF-8 text, many columns, one 100000-byte
    // column, and a repeat of the first row.
    const QList<QList<QByteArray>> content{
        {"leer", "", "", ""},
        {"bytes", everyByte(), everyByte().right(1), everyByte().left(1)},
        {"Schl\xc3\xbcssel", "\xe4\xf6\xfc (Windows-1252)", "\xc3\xa4\xc3\xb6\xc3\xbc (UTF-8)"},
        manyColumns,
        {"lang", QByteArray(100000, 'z')},
        {"leer", "", "", ""},
    };

    TdyRecords writer(path);
    writer.Encrypted = GetParam().password.has_value();
    writer.Password = GetParam().password.value_or(QString());
    buildRows(writer, content);
    // Copied before saving, to check that Save leaves the rows as they were.
    const QList<TdyRecords::Row> written = writer.Rows;
    ASSERT_TRUE(writer.Save());
    const QByteArray first = readFile(path);

    // Rows in memory stay plaintext, so a second save writes the same bytes.
    EXPECT_EQ(writer.Rows, written);
    ASSERT_TRUE(writer.Save());
    EXPECT_EQ(readFile(path), first);

    if (writer.Encrypted) {
        // The file starts with the password's header, and the plain marker text does not show in
        // it.
        EXPECT_EQ(first.left(kPasswordHeaderSize), passwordHeader(*GetParam().password));
        EXPECT_FALSE(first.contains("(Windows-1252)"));
    }

    TdyRecords reader(path);
    reader.Encrypted = writer.Encrypted;
    reader.Password = writer.Password;
    ASSERT_TRUE(reader.Load());
    // A successful load keeps Encrypted set.
    EXPECT_EQ(reader.Encrypted, writer.Encrypted);
    EXPECT_EQ(reader.Rows, written);
}

INSTANTIATE_TEST_SUITE_P(Files, RecordRoundTrip,
                         ::testing::Values(RoundTripCase{"plain", std::nullopt},
                                           RoundTripCase{"ascii", QStringLiteral("Geheimnis")},
                                           RoundTripCase{"umlaut", QStringLiteral("Pässwort")},
                                           RoundTripCase{"empty", QString()}),
                         [](const auto &info) { return std::string(info.param.name); });

// The fixtures come from an independent implementation of the format and its ciphers.
TEST(RecordFixtures, ReaderReadsEveryFixture)
{
    const QList<FixtureFile> files = fixtureFiles();
    // The manifest lists exactly four fixtures, so a missing one fails here instead of being
    // skipped.
    ASSERT_EQ(files.size(), 4);
    for (const FixtureFile &fixture : files) {
        SCOPED_TRACE(fixture.name.toStdString());
        ScratchDir dir;
        const QString path = dir.path(fixture.name);
        // The load works on a copy, so the fixture directory is not touched.
        writeFile(path, readFile(fixturePath(fixture.name)));
        TdyRecords records(path);
        records.Encrypted = fixture.password.has_value();
        records.Password = fixture.password.value_or(QString());
        ASSERT_TRUE(records.Load());
        EXPECT_EQ(records.Encrypted, fixture.password.has_value());
        EXPECT_EQ(records.Rows, fixture.rows);
    }
}

TEST(RecordFixtures, WriterProducesEveryFixture)
{
    // The writer must reproduce every fixture byte for byte from its rows and password: header,
    // lengths, counts and cipher text.
    for (const FixtureFile &fixture : fixtureFiles()) {
        SCOPED_TRACE(fixture.name.toStdString());
        ScratchDir dir;
        const QString path = dir.path(fixture.name);
        const QByteArray expected = readFile(fixturePath(fixture.name));
        TdyRecords records(path);
        records.Encrypted = fixture.password.has_value();
        records.Password = fixture.password.value_or(QString());
        if (fixture.keyEncoding == u"windows-1252") {
            // New files are keyed with UTF-8; a file keyed the older way keeps its key
            // when it is loaded and saved again.
            writeFile(path, expected);
            ASSERT_TRUE(records.Load());
        }
        // Set directly: an empty key cannot be built through the edit buffer.
        records.Rows = fixture.rows;
        ASSERT_TRUE(records.Save());
        EXPECT_EQ(readFile(path), expected);
    }
}

TEST(RecordFixtures, EqualRowsGiveEqualCiphertext)
{
    // Rows 0 and 5 of the fixture have the same content; each row starts the stream afresh.
    const QByteArray file = readFile(fixturePath(QStringLiteral("enciphered.rec")));
    const QByteArray plain = readFile(fixturePath(QStringLiteral("plain.rec")));
    // The first record after the header is 27 bytes long, the same as the first plain record.
    const QByteArray firstRecord = file.mid(kPasswordHeaderSize, 27);
    // Row 5 is the last record, so the last 27 bytes must match.
    EXPECT_EQ(firstRecord, file.right(27));
    EXPECT_NE(firstRecord, plain.left(27));
    EXPECT_EQ(firstRecord.left(8), plain.left(8)); // length and count stay plain

    // The same from our own writer.
    ScratchDir dir;
    TdyRecords records(dir.path(QStringLiteral("a.rec")));
    records.Encrypted = true;
    records.Password = QStringLiteral("Geheimnis");
    buildRows(records, {{"gleich", "Inhalt"}, {"gleich", "Inhalt"}});
    ASSERT_TRUE(records.Save());
    const QByteArray written = readFile(records.FileName).mid(kPasswordHeaderSize);
    // Two equal rows give two halves of the same size, and those halves must be equal byte for
    // byte.
    ASSERT_EQ(written.size() % 2, 0);
    EXPECT_EQ(written.left(written.size() / 2), written.mid(written.size() / 2));
    EXPECT_FALSE(written.contains("Inhalt"));
}

// A wrong password leaves an empty table, clears Encrypted and never leads to a save.
struct WrongPasswordCase
{
    const char *name;
    const char *fixture;
    QString password;
};

void PrintTo(const WrongPasswordCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordWrongPassword : public ::testing::TestWithParam<WrongPasswordCase>
{
};

TEST_P(RecordWrongPassword, GivesNoRowsAndLeavesTheFile)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    const QByteArray original = readFile(fixturePath(QString::fromLatin1(GetParam().fixture)));
    writeFile(path, original);

    HeadlessInteraction headless;
    ScopedInteraction scope(headless);
    TdyRecords records(path);
    records.Encrypted = true;
    records.Password = GetParam().password;
    // Load fails, clears Encrypted, keeps no rows and shows no box itself.
    EXPECT_FALSE(records.Load());
    EXPECT_EQ(records.lastError(), TdyRecords::LoadError::WrongPassword);
    EXPECT_FALSE(records.Encrypted);
    EXPECT_EQ(records.RowCount(), 0);
    EXPECT_TRUE(headless.shown.isEmpty()); // the caller reports a wrong password

    // A caller that saves anyway does not wipe the file.
    EXPECT_FALSE(records.Save());
    EXPECT_EQ(records.lastSaveError(), TdyRecords::SaveError::Locked);
    // Setting Encrypted back does not lift the lock, so the second save is refused too.
    records.Encrypted = true;
    EXPECT_FALSE(records.Save());
    EXPECT_EQ(readFile(path), original);
}

// "other" differs from the right password only in case, "umlautAsAscii" drops the umlaut, and
// "plainFile" treats a plain file as enciphered; all of them count as wrong passwords.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordWrongPassword,
    ::testing::Values(WrongPasswordCase{"other", "enciphered.rec", QStringLiteral("geheimnis")},
                      WrongPasswordCase{"empty", "enciphered.rec", QString()},
                      WrongPasswordCase{"umlautAsAscii", "enciphered-utf8.rec", QStringLiteral("Schlussel")},
                      WrongPasswordCase{"plainFile", "plain.rec", QStringLiteral("Geheimnis")}),
    [](const auto &info) { return std::string(info.param.name); });

// A good load after a failed one lifts the lock: all six rows come back, and Save works.
TEST(RecordPassword, RightPasswordAfterAWrongOneLoadsAndSaves)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    writeFile(path, readFile(fixturePath(QStringLiteral("enciphered.rec"))));
    TdyRecords records(path);
    records.Encrypted = true;
    records.Password = QStringLiteral("falsch");
    ASSERT_FALSE(records.Load());
    // Set again because the failed load cleared Encrypted.
    records.Encrypted = true;
    records.Password = QStringLiteral("Geheimnis");
    ASSERT_TRUE(records.Load());
    EXPECT_EQ(records.RowCount(), 6);
    EXPECT_TRUE(records.Save());
}

// The fixture is keyed with the Windows-1252 bytes of the password. Loading with the text finds
// that key, and saving writes the same bytes back.
TEST(RecordPassword, FileKeyedWithWindows1252KeepsItsKeyUntilThePasswordChanges)
{
    ScratchDir dir;
    const QString path = dir.path(QStringLiteral("a.rec"));
    const QByteArray legacy = readFile(fixturePath(QStringLiteral("enciphered-cp1252.rec")));
    writeFile(path, legacy);

    TdyRecords records(path);
    records.Encrypted = true;
    records.Password = QStringLiteral("Schlüssel");
    ASSERT_TRUE(records.Load());
    ASSERT_TRUE(records.Save());
    EXPECT_EQ(readFile(path), legacy);

    // A new password is keyed with UTF-8.
    records.Password = QStringLiteral("Kennwort-ä");
    ASSERT_TRUE(records.Save());
    EXPECT_EQ(readFile(path).left(kPasswordHeaderSize), passwordHeader(QStringLiteral("Kennwort-ä")));
    TdyRecords reader(path);
    reader.Encrypted = true;
    reader.Password = QStringLiteral("Kennwort-ä");
    // The rewritten file reads back with the new password and gives the same rows.
    ASSERT_TRUE(reader.Load());
    EXPECT_EQ(reader.Rows, records.Rows);
}
