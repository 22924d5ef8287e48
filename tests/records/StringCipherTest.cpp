// The row and string cipher and the password header against the independent known answers.

#include "records/RecordFixtures.h"
#include "records/StringCipher.h"
#include "records/TdyRecords.h"

#include "platform/Text8Bit.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

TEST(StringCipher, MatchesTheKnownAnswers)
{
    // Each case holds a key and hex plain and cipher text. The emptiness check stops a missing
    // manifest entry from passing with no cases at all.
    const QJsonArray cases = fixtureManifest().value(QStringLiteral("strings")).toArray();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue &value : cases) {
        const QJsonObject c = value.toObject();
        const QString key = c.value(QStringLiteral("key")).toString();
        const QByteArray plain = fromHex(c.value(QStringLiteral("plain")));
        const QByteArray cipher = fromHex(c.value(QStringLiteral("cipher")));
        SCOPED_TRACE(key.toStdString());

        // The cipher works in place; comparing as hex makes a mismatch readable in the failure
        // message.
        QByteArray text = plain;
        EncryptString(text, key);
        EXPECT_EQ(text.toHex(), cipher.toHex());
        // Deciphering with the same key must give the plain text back.
        DecryptString(text, key);
        EXPECT_EQ(text, plain);
    }
}

TEST(StringCipher, RowColumnsRunThroughOneStream)
{
    // The columns of a row are one stream: enciphering them one after the other gives the
    // cipher of their concatenation, and every row starts from the same register.
    ScratchDir dir;
    TdyRecords records(dir.path(QStringLiteral("a.rec")));
    records.Password = QStringLiteral("Geheimnis");
    TdyRecords::Row row{"4", "Schlüssel", "", "Daten\x00\xff"};
    const TdyRecords::Row plain = row;
    // Column 0, the count, stays plain; columns 1 to 3 are enciphered as one stream.
    records.EncryptRow(row);

    QByteArray joined = plain.at(1) + plain.at(2) + plain.at(3);
    EncryptString(joined, records.Password);
    EXPECT_EQ(row.at(0), plain.at(0));
    EXPECT_EQ(row.at(1) + row.at(2) + row.at(3), joined);
    // The cipher keeps each column's length, so the joined cipher splits back at the same column
    // borders.
    EXPECT_EQ(row.at(3).size(), plain.at(3).size());

    TdyRecords::Row second = plain;
    records.EncryptRow(second);
    // A second copy gives the same cipher, so no state carries over from one row to the next.
    EXPECT_EQ(second, row);
    records.DecryptRow(row);
    EXPECT_EQ(row, plain);
}

TEST(PasswordHeader, MatchesTheKnownAnswers)
{
    const QJsonArray cases = fixtureManifest().value(QStringLiteral("headers")).toArray();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue &value : cases) {
        const QString password = value.toObject().value(QStringLiteral("password")).toString();
        SCOPED_TRACE(password.toStdString());
        const QByteArray header = fromHex(value.toObject().value(QStringLiteral("header")));
        // passwordHeader must give the known header bytes, and matching that header returns the
        // key bytes, here the UTF-8 form.
        EXPECT_EQ(passwordHeader(password).toHex(), header.toHex());
        EXPECT_EQ(matchPasswordHeader(header, password), std::optional<QByteArray>(password.toUtf8()));
    }
}

TEST(PasswordHeader, MatchTriesUtf8ThenWindows1252)
{
    const QString password = QStringLiteral("Schlüssel");
    const QByteArray legacy = toWindows1252(password);
    // ASCII text is the same in both encodings, so only one candidate is tried.
    ASSERT_EQ(passwordKeyCandidates(password), (QList<QByteArray>{password.toUtf8(), legacy}));
    ASSERT_EQ(passwordKeyCandidates(QStringLiteral("ascii")).size(), 1);

    // A header keyed with the Windows-1252 bytes is found on the second try, and the returned key
    // tells which form matched.
    EXPECT_EQ(matchPasswordHeader(passwordHeaderForKey(legacy), password), std::optional<QByteArray>(legacy));
    // Bytes after the header do not stop the match.
    EXPECT_EQ(matchPasswordHeader(passwordHeader(password) + "Datensätze", password),
              std::optional<QByteArray>(password.toUtf8()));
    EXPECT_EQ(matchPasswordHeader(passwordHeader(password), QStringLiteral("Schlussel")), std::nullopt);
    // A header one byte short never matches.
    EXPECT_EQ(matchPasswordHeader(passwordHeader(password).left(kPasswordHeaderSize - 1), password), std::nullopt);
}
