/*
 * Checks the header scanner on hand-made header blocks. headerValue and headerBlockEnd find fields
 * and the end of the block in raw bytes, and scanListHeaders gathers the fields a message list
 * needs in one pass. decodeHeaderText and parseAddressList turn those raw values into text and
 * addresses. parseMessageDate reads a Date value, and messageDateKey must give the same instant as
 * a sort key. The last test feeds broken or empty blocks to make sure each call still returns an
 * end or an empty result.
 */
#include "mime/HeaderScan.h"

#include <gtest/gtest.h>

using namespace tarvio;

TEST(HeaderScan, UnfoldsAndFindsFields)
{
    // The block folds with both a tab and spaces, splits the encoded Subject over two lines in two
    // charsets, and puts a "From:" after the empty line that must not be found.
    const QByteArray text = "Received: from x\r\n\tby y\r\nFrom: \"M\xc3\xbcller, Anna\" <anna@example.org>\r\n"
                            "subject:   =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n =?UTF-8?B?IGF1cyBLw7Zsbg==?=\r\n"
                            "To: a@example.org,\r\n  b@example.org \r\n"
                            "X-Priority: 1 (Highest)\r\nReturn-Receipt-To: r@example.org\r\n"
                            "\r\nFrom: not a header\r\n";
    // The name is matched without regard to case, and the tab fold turns into the single space
    // between "x" and "by".
    EXPECT_EQ(headerValue(text, "received"), QByteArray("from x by y"));
    // The CR LF and the two leading spaces of the continuation become one space, but the value's
    // own trailing space is kept.
    EXPECT_EQ(headerValue(text, "TO"), QByteArray("a@example.org, b@example.org "));
    EXPECT_FALSE(headerValue(text, "Cc").has_value());
    // The end is the offset just past the empty line, so it is the first byte of the body.
    EXPECT_EQ(headerBlockEnd(text), text.indexOf("\r\n\r\n") + 4);

    const ListHeaders h = scanListHeaders(text);
    EXPECT_EQ(h.priority, QByteArray("1 (Highest)"));
    EXPECT_EQ(h.dispositionNotificationTo, QByteArray("r@example.org"));
    // headerSize must match headerBlockEnd, so both calls agree on where the body starts.
    EXPECT_EQ(h.headerSize, headerBlockEnd(text));
    // The subject stays raw in the scan; the two encoded words are joined only when decoded, with
    // no space added between them.
    EXPECT_EQ(decodeHeaderText(h.subject), QStringLiteral("Grüße aus Köln"));
    const auto from = parseAddressList(h.from);
    ASSERT_EQ(from.size(), 1);
    // The comma inside the quoted display name must not split the address in two.
    EXPECT_EQ(from[0], (MailAddress{QStringLiteral("Müller, Anna"), QStringLiteral("anna@example.org")}));
    EXPECT_EQ(parseAddressList(h.to).size(), 2);
}

TEST(HeaderScan, DecodesTextOfEveryKind)
{
    struct Case
    {
        QByteArray raw;
        QString text;
    } cases[] = {
        {"plain text", QStringLiteral("plain text")},
        {"=?utf-8?q?=E2=82=AC_5?=", QStringLiteral("€ 5")},
        {"=?windows-1252?Q?=80?=", QStringLiteral("€")},
        {"M\xfcller", QStringLiteral("Müller")},       // raw 8-bit, not UTF-8
        {"M\xc3\xbcller", QStringLiteral("Müller")},   // raw UTF-8
        {"a=?utf-8?b?w6Q=?=b", QStringLiteral("aäb")}, // glued to text: still decoded, as mailers expect
        {"x\r\ny", QStringLiteral("x y")},
        {"", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeHeaderText(c.raw), c.text) << c.raw.constData();
}

TEST(HeaderScan, Dates)
{
    // The +0100 offset is kept on the result, so 14:03 local time is 13:03 UTC with an offset of
    // 3600 seconds.
    const QDateTime d = parseMessageDate("Tue, 15 Dec 2026 14:03:00 +0100");
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.toUTC(), QDateTime(QDate(2026, 12, 15), QTime(13, 3), Qt::UTC));
    EXPECT_EQ(d.offsetFromUtc(), 3600);
    EXPECT_FALSE(parseMessageDate("").isValid());
    EXPECT_FALSE(parseMessageDate("gibberish").isValid());
}

// The list's date key reads the usual form itself: it must give the instant the full
// parser gives, for that form and for every form it leaves to the parser.
TEST(HeaderScan, DateKeysAgreeWithTheParser)
{
    // The list mixes the usual form with variants of spacing, case, zone names, missing seconds or
    // zone, two-digit years, edge values of every field, comments, trailing words and other
    // formats. The key must agree with the parser on each one, including when the parser fails.
    const QList<QByteArray> dates = {
        "Tue, 15 Dec 2026 14:03:00 +0100",
        "15 Dec 2026 14:03:00 +0100",
        "Tue,15 Dec 2026 14:03:00 +0100",
        "  Mon, 6 May 2024 08:05 -0500",
        "Mon, 06 May 2024 23:59:59 +0530 (IST)",
        "Mon, 6 May 2024 00:00:00 GMT",
        "Mon, 6 May 2024 00:00:00 UT",
        "Mon, 6 May 2024 00:00:00 ut",
        "Mon, 6 mAY 2024 12:00:00 +0000",
        "Thu, 29 Feb 2024 12:00:00 +0100",
        "Thu, 1 Jan 1970 00:00:00 +0000",
        "Thu, 1 Jan 1970 00:30:00 +0100",
        "Fri, 31 Dec 9999 23:59:59 -2359",
        "Sat, 6 Jul 2024 1:02:03 +0200",
        "Mon, 6 May 2024 12:00:00 EST",
        "Mon, 6 May 2024 12:00:00 PDT",
        "Mon, 6 May 2024 12:00:00 UTC",
        "Mon, 6 May 2024 12:00:00 Z",
        "Mon, 6 May 2024 12:00:00",
        "Mon, 6 May 24 12:00:00 +0200",
        "Mon, 6 May 2024 12:00:60 +0200",
        "Mon, 6 May 2024 24:00:00 +0200",
        "Mon, 30 Feb 2024 12:00:00 +0200",
        "Mon, 6 May 2024 12:00:00 +2400",
        "Mon, 6 May 2024 12:00:00 +0160",
        "Mon, 6 May 2024 12:00:00 +02",
        "Mon, 6 May 2024 12:00:00 +0200 trailing",
        "Mon, 6 May 2024 12:00:00 +0200 (unclosed",
        "Monday, 6 May 2024 12:00:00 +0200",
        "6 Mai 2024 12:00:00 +0200",
        "2024-05-06T12:00:00Z",
        "Mon, 6 May 1969 12:00:00 +0200",
        "",
        "   ",
        "gibberish",
    };
    for (const QByteArray &raw : dates) {
        const QDateTime parsed = parseMessageDate(raw);
        // When the parser gives no valid date, the key must be kNoMessageDate rather than some
        // number.
        EXPECT_EQ(messageDateKey(raw), parsed.isValid() ? parsed.toMSecsSinceEpoch() : kNoMessageDate)
            << raw.constData();
    }
    // This anchors one absolute value, so the key and the parser cannot agree on a wrong instant.
    EXPECT_EQ(messageDateKey("Tue, 15 Dec 2026 14:03:00 +0100"),
              QDateTime(QDate(2026, 12, 15), QTime(13, 3), Qt::UTC).toMSecsSinceEpoch());
}

TEST(HeaderScan, DamagedBlocksEndCleanly)
{
    // Empty input ends at 0, and a block with no line end ends at the end of the text (7 for
    // "From: a").
    EXPECT_EQ(headerBlockEnd(""), 0);
    EXPECT_EQ(headerBlockEnd("From: a"), 7);
    EXPECT_EQ(headerValue("From: a", "from"), QByteArray("a"));
    // A block that starts with a continuation line and then has a line without a colon yields no
    // field, even under the continuation's own text.
    EXPECT_FALSE(headerValue(" continuation first\r\nnocolon\r\n", "continuation first").has_value());
    // A leading empty line ends the header at once, so the "Subject:" after it is body and the
    // scan finds none.
    EXPECT_EQ(scanListHeaders("\r\nSubject: body").subject, QByteArray());
}
