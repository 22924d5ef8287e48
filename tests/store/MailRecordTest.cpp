// The record format and the walker over a mail file's records.

#include "StoreTestSupport.h"

#include "store/MailRecord.h"

#include <QBuffer>
#include <QtEndian>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Adds nothing to StoreFixture; the tests use its store and the free helpers below.
class MailRecordTest : public StoreFixture
{
};

// The record as the format table describes it, built byte by byte.
QByteArray recordByHand(const QByteArray &text, const QByteArray &accountBytes, quint8 status, quint8 deleted = 0)
{
    QByteArray r;
    // Layout: deleted byte, 32-bit little-endian text length, 15-byte start marker, 24-byte
    // account field, status byte, text, 15-byte end marker, so 60 bytes frame every text.
    r.append(char(deleted));
    char length[4];
    qToLittleEndian<qint32>(qint32(text.size()), length);
    r.append(length, 4);
    r.append("\r\nTarvio----<\r\n");
    // leftJustified with truncation pads with zeros or cuts to exactly 24 bytes, so the field size
    // never depends on the name.
    r.append(accountBytes.leftJustified(24, '\0', true));
    r.append(char(status));
    r.append(text);
    r.append("\r\nTarvio---->\r\n");
    return r;
}

struct Walk
{
    QList<qint64> offsets;
    QList<QByteArray> texts;
    RecordDamage damage = RecordDamage::None;
    qint64 damageOffset = -1;
};

Walk walk(const QByteArray &bytes, qint64 start = 0)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader starts at byte start of the buffer; next() returns false at the end or at the
    // first damaged record.
    MailRecordReader reader(buffer, start);
    Walk w;
    while (reader.next()) {
        w.offsets.append(reader.head().offset);
        w.texts.append(reader.text());
    }
    w.damage = reader.damage();
    w.damageOffset = reader.damageOffset();
    return w;
}

} // namespace

TEST_F(MailRecordTest, AThousandByteTextGivesTheSixtyByteFramedRecord)
{
    TOrdnerData inbox = folderNamed(QStringLiteral("Posteingang"));
    QByteArray text = "Subject: x\r\n\r\n";
    // The 14-byte header, 984 filler bytes and CR LF make exactly 1000 bytes.
    text.append(QByteArray(1000 - text.size() - 2, 'a')).append("\r\n");
    ASSERT_EQ(text.size(), 1000);

    ASSERT_EQ(store.AppendMessage(inbox, text, QStringLiteral("Konto"), MailStatus::Read | MailStatus::Marked), 0);

    const QByteArray file = readBytes(dataPath(QStringLiteral("Posteingang.ms1")));
    ASSERT_EQ(file.size(), 1060);
    // 1000 + 60 = 1060 bytes; the status Read | Marked comes out as the byte 0x11 of the
    // hand-built record.
    EXPECT_EQ(file, recordByHand(text, "Konto", 0x11));
    // The start marker follows the deleted byte and length at offset 5; the text starts at 5 + 15
    // + 24 + 1 = 45 and the end marker at 45 + 1000 = 1045.
    EXPECT_EQ(file.mid(5, 15), QByteArray("\r\nTarvio----<\r\n"));
    EXPECT_EQ(file.mid(1045, 15), QByteArray("\r\nTarvio---->\r\n"));
    EXPECT_EQ(qFromLittleEndian<qint32>(file.constData() + 1), 1000);
}

TEST_F(MailRecordTest, AccountNamesAreCutToTwentyThreeBytesAtACharacterBoundary)
{
    struct Case
    {
        QString name;
        QByteArray stored; // the field's bytes up to the first zero
    };
    const QByteArray a23(23, 'a');
    // The field keeps at most 23 bytes and its last byte is zero; 22 bytes plus a two-byte
    // character would need that last byte, so the character is dropped whole rather than split.
    const QList<Case> cases = {
        {QString(23, u'a'), a23},
        {QString(24, u'a'), a23},
        {QString(30, u'a'), a23},
        // 22 ASCII bytes and a two-byte character: the character does not fit and goes.
        {QString(22, u'k') + QStringLiteral("ü"), QByteArray(22, 'k')},
        {QStringLiteral("Jürgen Müller"), QStringLiteral("Jürgen Müller").toUtf8()},
        {QString(), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QByteArray field = accountField(c.name);
        ASSERT_EQ(field.size(), 24);
        EXPECT_EQ(field.left(field.indexOf('\0')), c.stored);
        EXPECT_EQ(field.at(23), '\0'); // always terminated
        // Reading the field back stops at the first zero byte and decodes UTF-8.
        EXPECT_EQ(accountFromField(field), QString::fromUtf8(c.stored));
    }
    // A name written by the Windows program in Windows-1252 reads back.
    EXPECT_EQ(accountFromField(QByteArray("M\xfcller").leftJustified(24, '\0')), QStringLiteral("Müller"));
}

TEST_F(MailRecordTest, TheWalkStopsAtTheFirstDamageWithTheRecordsBeforeIt)
{
    const QByteArray r1 = recordByHand("Subject: eins\r\n\r\nA\r\n", "K", 0);
    const QByteArray r2 = recordByHand("Subject: zwei\r\n\r\nB\r\n", "K", 1);
    const QByteArray r3 = recordByHand("Subject: drei\r\n\r\nC\r\n", "K", 0);
    const QByteArray good = r1 + r2 + r3;
    const qint64 second = r1.size();

    // Overwrites the second record's length, one byte past its start.
    auto withLength = [&](qint32 length) {
        QByteArray b = good;
        qToLittleEndian<qint32>(length, b.data() + second + 1);
        return b;
    };
    struct Case
    {
        const char *what;
        QByteArray bytes;
        int intact;
        RecordDamage damage;
        qint64 at;
    };
    QByteArray badStart = good;
    // Offset 10 of a record lies inside its start marker, bytes 5 to 19.
    badStart[second + 10] = 'X';
    QByteArray badEnd = good;
    // Five bytes before a record's end lies inside its 15-byte end marker.
    badEnd[second + r2.size() - 5] = 'X';
    // Damage is reported at the damaged record's start. Text size − 1 (each record is 60 bytes
    // longer than its text) makes the end marker miss by one byte; cutting 20 bytes leaves the
    // length pointing past the file; cutting at 30 ends inside the 45-byte head; one extra byte is
    // a head too short to read.
    const QList<Case> cases = {
        {"intact", good, 3, RecordDamage::None, -1},
        {"length beyond the end", withLength(1 << 30), 1, RecordDamage::BadLength, second},
        {"negative length", withLength(-7), 1, RecordDamage::BadLength, second},
        {"length one short", withLength(r2.size() - 61), 1, RecordDamage::BadEndMarker, second},
        {"start marker damaged", badStart, 1, RecordDamage::BadStartMarker, second},
        {"end marker damaged", badEnd, 1, RecordDamage::BadEndMarker, second},
        {"truncated inside a text", good.left(second + r2.size() - 20), 1, RecordDamage::BadLength, second},
        {"truncated inside a head", good.left(second + 30), 1, RecordDamage::TruncatedHead, second},
        {"one byte of a next record", good + QByteArray(1, '\0'), 3, RecordDamage::TruncatedHead, good.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Walk w = walk(c.bytes);
        EXPECT_EQ(w.offsets.size(), c.intact);
        EXPECT_EQ(w.damage, c.damage);
        EXPECT_EQ(w.damageOffset, c.at);
        // The first record is read intact before any damage.
        if (c.intact >= 1) {
            EXPECT_EQ(w.texts.first(), QByteArray("Subject: eins\r\n\r\nA\r\n"));
        }
    }
}

TEST_F(MailRecordTest, ARecordAtAnOffsetIsReadOnlyWhenItIsFramed)
{
    const QByteArray r1 = recordByHand("Subject: eins\r\n\r\nA\r\n", "K", 0);
    const QByteArray r2 = recordByHand("Subject: zwei\r\n\r\nB\r\n", "K", 0, 1);
    QBuffer buffer;
    buffer.setData(r1 + r2);
    buffer.open(QIODevice::ReadOnly);
    MailRecordReader reader(buffer, 0);
    // The second record is framed, so it is read even though its deleted byte is 1.
    ASSERT_TRUE(reader.readAt(r1.size()));
    EXPECT_TRUE(reader.head().deleted());
    EXPECT_EQ(reader.text(), QByteArray("Subject: zwei\r\n\r\nB\r\n"));
    // Offsets inside a record, at the end of the data and below zero are all refused.
    for (qint64 offset : {qint64(1), qint64(20), qint64(r1.size() - 1), qint64(r1.size() + r2.size()), qint64(-1)}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(reader.readAt(offset));
    }
}

TEST_F(MailRecordTest, TheHeaderBlockEndsAtTheFirstEmptyLine)
{
    struct Case
    {
        QByteArray text;
        qsizetype end;
    };
    // The result is the offset just past the empty line: 4 + 2 + 4 + 2 + 2 = 14 with CR LF, 5 + 5
    // + 1 = 11 with LF; no empty line gives −1.
    const QList<Case> cases = {
        {"A: 1\r\nB: 2\r\n\r\nbody\r\n\r\n", 14},
        {"A: 1\nB: 2\n\nbody", 11},
        {"\r\nbody", 2},
        {"\nbody", 1},
        {"A: 1\r\nB: 2\r\n", -1},
        {"A: 1\r\n \r\nB: 2\r\n\r\n", 17}, // a blank continuation line is not empty
        {"", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(findHeaderBlockEnd(c.text), c.end);
    }
}

TEST_F(MailRecordTest, AHeaderBlockLongerThanTheFirstReadIsFoundWhole)
{
    QByteArray header = "From: a@b\r\n";
    // Each Received line has at least 41 bytes, so the header exceeds 16,400 bytes before the
    // 100,000-byte body.
    for (int i = 0; i < 400; ++i)
        header += "Received: from relay" + QByteArray::number(i) + ".example.org by mx\r\n";
    header += "Subject: spät\r\n\r\n";
    const QByteArray text = header + QByteArray(100000, 'x');
    QBuffer buffer;
    buffer.setData(recordByHand(text, "K", 0));
    buffer.open(QIODevice::ReadOnly);
    MailRecordReader reader(buffer, 0);
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.headerBlock(), header);
}
