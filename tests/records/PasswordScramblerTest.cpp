// Scrambling of account passwords.

#include "records/PasswordScrambler.h"
#include "records/RecordFixtures.h"

#include "platform/Text8Bit.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Drops the first and last character (the angle brackets) and decodes the rest as Base64. For
// example, "<YQ==>" gives the single byte 'a'.
QByteArray innerBytes(const QString &scrambled)
{
    return QByteArray::fromBase64(scrambled.mid(1, scrambled.size() - 2).toLatin1());
}

// The inverse of innerBytes: Base64 of the bytes, wrapped in angle brackets.
QString wrap(const QByteArray &bytes)
{
    return QStringLiteral("<") + QString::fromLatin1(bytes.toBase64()) + QStringLiteral(">");
}

} // namespace

// Each fixture pair must hold in both directions. The empty check keeps a manifest without the key
// from passing with no cases.
TEST(PasswordScrambler, MatchesTheKnownAnswers)
{
    const QJsonArray cases = fixtureManifest().value(QStringLiteral("scrambled")).toArray();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue &value : cases) {
        const QString plain = value.toObject().value(QStringLiteral("plain")).toString();
        const QString scrambled = value.toObject().value(QStringLiteral("scrambled")).toString();
        SCOPED_TRACE(plain.toStdString());
        EXPECT_EQ(ScramblePassword(plain), scrambled);
        EXPECT_EQ(UnscramblePassword(scrambled), plain);
    }
}

// The stored bytes come from hex. They are checked as raw bytes and again as a string, so both
// decode paths must agree with the plain text.
TEST(PasswordScrambler, ReadsTheOlderForm)
{
    const QJsonArray cases = fixtureManifest().value(QStringLiteral("legacyScrambled")).toArray();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue &value : cases) {
        const QString plain = value.toObject().value(QStringLiteral("plain")).toString();
        const QByteArray stored = fromHex(value.toObject().value(QStringLiteral("stored")));
        SCOPED_TRACE(plain.toStdString());
        EXPECT_EQ(unscramblePasswordBytes(stored), plain.toLatin1());
        // The same text as read from a column by the 8-bit decoding.
        EXPECT_EQ(UnscramblePassword(decode8Bit(stored)), plain);
    }
}

TEST(PasswordScrambler, EveryLengthComesBack)
{
    // Up to 250 characters and well beyond: the stream has no length limit.
    const QString alphabet = QStringLiteral("aZ09 !\"<>=+/äöüß€\t");
    // Character i is alphabet[(i * 7 + length) % 18], so the pattern shifts with each length. For
    // length 2, i = 0 picks index 2 ('0') and i = 1 picks index 9 ('='). The alphabet includes a
    // tab, quotes and the non-Latin-1 '€'.
    for (int length = 0; length <= 600; ++length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text.append(alphabet.at((i * 7 + length) % alphabet.size()));
        const QString scrambled = ScramblePassword(text);
        ASSERT_EQ(UnscramblePassword(scrambled), text) << length;
        if (length > 0) {
            EXPECT_TRUE(scrambled.startsWith(u'<') && scrambled.endsWith(u'>'));
            // Not even the first three plain characters may appear in the scrambled form.
            EXPECT_FALSE(scrambled.contains(text.left(3)));
        }
    }
    // Empty input stays empty in both directions, with no brackets.
    EXPECT_EQ(ScramblePassword(QString()), QString());
    EXPECT_EQ(UnscramblePassword(QString()), QString());
}

TEST(PasswordScrambler, PasswordContainingTheMarkerKeepsItsEnd)
{
    // The marker is the decimal text of kScrambleSeed. It is placed in the middle, alone, doubled,
    // and as a three-character prefix.
    const QString marker = QString::number(kScrambleSeed);
    const QStringList texts{QStringLiteral("a") + marker + QStringLiteral("b"), marker, marker + marker, marker.left(3)};
    for (const QString &text : texts)
        EXPECT_EQ(UnscramblePassword(ScramblePassword(text)), text) << text.toStdString();
}

TEST(PasswordScrambler, ZeroBytesAtTheEnd)
{
    // A scrambled text whose last byte is really zero comes back whole.
    QString withZero;
    // Tries "pw0", "pw1" and so on until a scrambled form ends in a real zero byte. The assert
    // below fails the test if none of the 5000 candidates does.
    for (int i = 0; i < 5000 && withZero.isEmpty(); ++i) {
        const QString text = QStringLiteral("pw%1").arg(i);
        if (innerBytes(ScramblePassword(text)).endsWith('\0'))
            withZero = text;
    }
    ASSERT_FALSE(withZero.isEmpty());
    EXPECT_EQ(UnscramblePassword(ScramblePassword(withZero)), withZero);

    // One zero byte that a decoder of the older program left after the data is dropped.
    EXPECT_EQ(UnscramblePassword(wrap(innerBytes(ScramblePassword(QStringLiteral("geheim"))) + '\0')),
              QStringLiteral("geheim"));
}

TEST(PasswordScrambler, Base64EndsAtPaddingOrAForeignCharacter)
{
    const QString scrambled = ScramblePassword(QStringLiteral("geheim"));
    const QString inner = scrambled.mid(1, scrambled.size() - 2);
    // Text after the '=' can only be extra if the Base64 is padded.
    ASSERT_TRUE(inner.endsWith(u'=')) << "the case needs a padded form";
    // Four valid Base64 characters after the padding must be ignored.
    EXPECT_EQ(UnscramblePassword(QStringLiteral("<") + inner + QStringLiteral("QUJD>")), QStringLiteral("geheim"));
    // Without padding, a newline or 'ä' after the data must end decoding just as '=' does.
    const QString unpadded = inner.left(inner.indexOf(u'='));
    EXPECT_EQ(UnscramblePassword(QStringLiteral("<") + unpadded + QStringLiteral("\nQUJD>")), QStringLiteral("geheim"));
    EXPECT_EQ(UnscramblePassword(QStringLiteral("<") + unpadded + QStringLiteral("ä>")), QStringLiteral("geheim"));
}
