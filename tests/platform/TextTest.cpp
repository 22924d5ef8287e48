/*
 * Tests the 8-bit text helpers: decoding UTF-8 with a Windows-1252 fallback, encoding to UTF-8 or
 * Windows-1252, cutting UTF-8 at a byte limit, and unifying every kind of line end.
 */
#include "platform/Text8Bit.h"

#include <gtest/gtest.h>

using namespace tarvio;

TEST(Text8Bit, DecodesUtf8ElseWindows1252)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"M\xc3\xbcller", QStringLiteral("Müller")},
        {"M\xfcller", QStringLiteral("Müller")},          // Windows-1252
        {"\x80 5", QStringLiteral("€ 5")},                 // 0x80 is the euro sign in 1252
        {"Gr\xc3\xbc\xdf", QStringLiteral("GrÃ¼ß")},      // invalid UTF-8 as a whole: 1252
        {"", QString()},
    };
    // Decoding is decided for the input as a whole: if it is not entirely valid UTF-8, every byte
    // is read as Windows-1252.
    for (const Case &c : cases)
        EXPECT_EQ(decode8Bit(c.bytes), c.text) << c.bytes.toHex().constData();
    // encode8Bit always writes UTF-8, while toWindows1252 writes one byte per character.
    EXPECT_EQ(encode8Bit(QStringLiteral("ä€")), QByteArray("\xc3\xa4\xe2\x82\xac"));
    EXPECT_EQ(toWindows1252(QStringLiteral("ä€")), QByteArray("\xe4\x80"));
}

TEST(Text8Bit, TruncatesAtCharacterBoundary)
{
    const QByteArray text = QStringLiteral("aä€b").toUtf8(); // 1 + 2 + 3 + 1 bytes
    struct Case
    {
        int max;
        QByteArray expected;
    } cases[] = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xc3\xa4"}, {5, "a\xc3\xa4"}, {6, "a\xc3\xa4\xe2\x82\xac"}, {7, text}, {50, text},
    };
    // A character is never split: max 2 ends inside the two-byte character, so only "a" remains,
    // and max 5 stops before the three-byte one.
    for (const Case &c : cases)
        EXPECT_EQ(truncateUtf8(text, c.max), c.expected) << c.max;
}

TEST(Text8Bit, LineEndsOfEveryKindBecomeOne)
{
    const QString mixed = QStringLiteral("a\r\nb\rc\nd") + QChar::LineSeparator + u'e' + QChar::ParagraphSeparator
                          + QStringLiteral("f\r\n\r\n");
    // CR LF, lone CR, LF, the Unicode line separator and the paragraph separator each count as one
    // line end.
    EXPECT_EQ(withLineEnds(mixed, u"\r\n"), QStringLiteral("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n\r\n"));
    EXPECT_EQ(withLineEnds(mixed, u"\n"), QStringLiteral("a\nb\nc\nd\ne\nf\n\n"));
    // A lone CR before a CR LF is a line end of its own.
    EXPECT_EQ(withLineEnds(QStringLiteral("x\r\r\ny"), u"\n"), QStringLiteral("x\n\ny"));
}
