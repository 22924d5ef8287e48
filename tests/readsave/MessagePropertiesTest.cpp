// "Eigenschaften" of a message: the texts of its three pages and the size text.

#include "read/save/MessageProperties.h"

#include "mime/MsgClient.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Sizes below 1024 are bytes followed by " b". From 1024 on they are whole kilobytes, truncated:
// 1234567 / 1024 = 1205.6, shown as 1205kb. Every text starts with a blank.
TEST(PropertiesSizeTextTest, BlankThenBytesOrWholeKilobytes)
{
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, " 0 b"}, {999, " 999 b"}, {1000, " 1000 b"}, {1023, " 1023 b"}, {1024, " 1kb"}, {1234567, " 1205kb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(propertiesSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// Stored CRLF lines with encoded words in three headers, a quoted display name containing a comma,
// and all three kinds of recipient.
const QByteArray kStored = "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>\r\n"
                           "To: Anna <anna@example.org>, bernd@example.org\r\n"
                           "Cc: \"Meier, Carla\" <carla@example.org>\r\n"
                           "Bcc: dora@example.org\r\n"
                           "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus Bonn\r\n"
                           "Date: Tue, 5 Mar 2024 12:03:00 +0100\r\n"
                           "X-Mailer: =?UTF-8?Q?Tarvio_0.1_f=C3=BCr_Linux?=\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n"
                           "\r\n"
                           "Hallo Anna,\r\n"
                           "bis bald.\r\n";

// Reads the text the way stored plain messages are read. A failed read is reported, but the
// message is still returned.
TIdMessage parsed(const QByteArray &text)
{
    QList<QByteArray> lines = SplitLines(text);
    TIdMessage message;
    EXPECT_TRUE(ReadMessageLines(lines, message, LineForm::Plain));
    return message;
}

TEST(MessagePropertiesTest, PagesShowTheMessageAndItsRow)
{
    const TIdMessage message = parsed(kStored);
    THeadersData row;
    row.Lines = kStored;
    // The stored lines win over Size: the expected size text is the one for kStored's byte count,
    // not for 999999.
    row.Size = 999999; // the stored lines decide once they are read

    const MessageProperties p = messageProperties(message, QStringLiteral("Posteingang"), row,
                                                  QLocale(QLocale::German, QLocale::Germany));

    EXPECT_EQ(p.subject, QStringLiteral("Grüße aus Bonn"));
    EXPECT_EQ(p.sender, QStringLiteral("Jürgen Müller <juergen@example.org>"));
    EXPECT_EQ(p.folder, QStringLiteral("Posteingang"));
    EXPECT_EQ(p.size, propertiesSizeText(kStored.size()));
    // Only the German day part is checked, dd.MM.yy followed by a blank.
    EXPECT_TRUE(p.date.startsWith(QStringLiteral("05.03.24 "))) << p.date.toStdString();
    EXPECT_EQ(p.mailer, QStringLiteral("Tarvio 0.1 für Linux"));
    // Details show the stored lines with CRLF turned into LF.
    EXPECT_EQ(p.details, QString::fromUtf8(kStored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Each block is a heading, its recipients and a blank line, and the quotes around Meier, Carla
    // are dropped. "An:" keeps a blank after the colon while "Copy:" and "BCC:" do not.
    EXPECT_EQ(p.recipients, QStringLiteral("An: \n"
                                           "Anna <anna@example.org>, bernd@example.org\n"
                                           "\n"
                                           "Copy:\n"
                                           "Meier, Carla <carla@example.org>\n"
                                           "\n"
                                           "BCC:\n"
                                           "dora@example.org"));
}

TEST(MessagePropertiesTest, RowNotReadYetAndMissingFields)
{
    const TIdMessage message = parsed("From: anna@example.org\r\n\r\nText\r\n");
    THeadersData row;
    row.Size = 2048;

    // Without stored lines the size comes from Size, so 2048 bytes gives " 2kb". The details stay
    // empty, and missing headers give empty texts.
    const MessageProperties p = messageProperties(message, QStringLiteral("Entwurf"), row);

    EXPECT_EQ(p.size, QStringLiteral(" 2kb"));
    EXPECT_EQ(p.sender, QStringLiteral("anna@example.org"));
    EXPECT_TRUE(p.subject.isEmpty());
    EXPECT_TRUE(p.date.isEmpty());
    EXPECT_TRUE(p.mailer.isEmpty());
    EXPECT_TRUE(p.details.isEmpty());
    // Empty recipient blocks still keep their headings and separators.
    EXPECT_EQ(p.recipients, QStringLiteral("An: \n\n\nCopy:\n\n\nBCC:\n"));
}

TEST(MessagePropertiesTest, StoredBytesThatAreNotUtf8AreShownAsWindows1252)
{
    // The body bytes are not valid UTF-8. The details must show them decoded as Windows-1252,
    // which the test expects to read Grüße.
    const QByteArray stored = "From: a@example.org\r\nSubject: x\r\n\r\nGr\xfc\xdf" "e\r\n";
    THeadersData row;
    row.Lines = stored;
    const MessageProperties p = messageProperties(parsed(stored), QString(), row);
    EXPECT_TRUE(p.details.endsWith(QStringLiteral("Grüße\n"))) << p.details.toStdString();
}

} // namespace
