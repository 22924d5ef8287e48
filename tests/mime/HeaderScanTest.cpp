#include "mime/HeaderScan.h"

#include <gtest/gtest.h>

using namespace tarvio;

TEST(HeaderScan, UnfoldsAndFindsFields)
{
    const QByteArray text = "Received: from x\r\n\tby y\r\nFrom: \"M\xc3\xbcller, Anna\" <anna@example.org>\r\n"
                            "subject:   =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n =?UTF-8?B?IGF1cyBLw7Zsbg==?=\r\n"
                            "To: a@example.org,\r\n  b@example.org \r\n"
                            "X-Priority: 1 (Highest)\r\nReturn-Receipt-To: r@example.org\r\n"
                            "\r\nFrom: not a header\r\n";
    EXPECT_EQ(headerValue(text, "received"), QByteArray("from x by y"));
    EXPECT_EQ(headerValue(text, "TO"), QByteArray("a@example.org, b@example.org "));
    EXPECT_FALSE(headerValue(text, "Cc").has_value());
    EXPECT_EQ(headerBlockEnd(text), text.indexOf("\r\n\r\n") + 4);

    const ListHeaders h = scanListHeaders(text);
    EXPECT_EQ(h.priority, QByteArray("1 (Highest)"));
    EXPECT_EQ(h.dispositionNotificationTo, QByteArray("r@example.org"));
    EXPECT_EQ(h.headerSize, headerBlockEnd(text));
    EXPECT_EQ(decodeHeaderText(h.subject), QStringLiteral("Grüße aus Köln"));
    const auto from = parseAddressList(h.from);
    ASSERT_EQ(from.size(), 1);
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
    const QDateTime d = parseMessageDate("Tue, 15 Dec 2026 14:03:00 +0100");
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.toUTC(), QDateTime(QDate(2026, 12, 15), QTime(13, 3), Qt::UTC));
    EXPECT_EQ(d.offsetFromUtc(), 3600);
    EXPECT_FALSE(parseMessageDate("").isValid());
    EXPECT_FALSE(parseMessageDate("gibberish").isValid());
}

TEST(HeaderScan, DamagedBlocksEndCleanly)
{
    EXPECT_EQ(headerBlockEnd(""), 0);
    EXPECT_EQ(headerBlockEnd("From: a"), 7);
    EXPECT_EQ(headerValue("From: a", "from"), QByteArray("a"));
    EXPECT_FALSE(headerValue(" continuation first\r\nnocolon\r\n", "continuation first").has_value());
    EXPECT_EQ(scanListHeaders("\r\nSubject: body").subject, QByteArray());
}
