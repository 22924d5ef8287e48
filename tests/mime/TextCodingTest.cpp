// The text helpers: quoted-printable, base64, body encodings, RFC 2047 header words, the
// MIME type table, priorities, dates and header folding.

#include "mime/HeaderScan.h"
#include "mime/Message.h"
#include "mime/MimeTypes.h"
#include "mime/TextCoding.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Returns the raw bytes as a std::string so a failing expectation prints the input that produced
// it.
std::string show(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

TEST(QuotedPrintable, Decodes)
{
    // Each case pairs a quoted-printable input with the exact bytes the decoder must return.
    struct Case
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"a=3Db", "a=b"},
        {"a=\r\nb", "ab"},            // soft break
        {"a=\nb", "ab"},              // soft break with LF alone
        {"a=\n\rb", "ab"},            // LF and the optional CR
        {"a=\rb", "ab"},              // CR alone
        {"a=zz", "a=zz"},             // no hex digits: the "=" stays
        {"abc=4", "abc"},             // fewer than two characters: the end
        {"abc=", "abc"},
        {"x=e4=C4y", "x\xe4\xc4y"},   // either case
        {"line1\r\nline2", "line1\r\nline2"},
        {"", ""},
    };
    // The cases cover these rules. A hex escape gives one byte. An "=" before CR, LF or both, in
    // either order, is a soft break and vanishes with the break. An "=" followed by two non-hex
    // characters stays literal. With fewer than two characters after the "=", decoding stops
    // there, so "abc=4" gives "abc". Hex digits are accepted in both cases.
    for (const Case &c : cases)
        EXPECT_EQ(DecodeQuotedPrintableText(c.in), c.out) << show(c.in);

    // The decoding is chosen by the transfer-encoding name, matched here regardless of case; any
    // other name, the empty one included, returns the input unchanged.
    EXPECT_EQ(DecodeBodyText("Quoted-Printable", "a=3Db"), QByteArray("a=b"));
    EXPECT_EQ(DecodeBodyText("base64", "a=3Db"), QByteArray("a=3Db")); // base64 is not handled here
    EXPECT_EQ(DecodeBodyText("", "a=3Db"), QByteArray("a=3Db"));
}

TEST(QuotedPrintable, EncodesTheBodyEscapeSet)
{
    // A set bit means the encoder writes that byte value as "=" plus two uppercase hex digits.
    const EscapeSet &set = BodyEscapeSet();
    // The set as listed: controls but CR and LF, and the specials; not the blank.
    for (int b : {0, 9, 11, 12, 14, 31, 34, 40, 41, 44, 46, 47, 58, 59, 60, 61, 62, 63, 64, 91, 92, 93, 95, 127, 200, 255})
        EXPECT_TRUE(set.test(size_t(b))) << b;
    // Bytes outside the set are copied as they are: LF, CR, the blank, digits, letters and several
    // punctuation marks.
    for (int b : {10, 13, 32, 33, 35, 39, 42, 43, 45, 48, 57, 65, 90, 94, 96, 97, 122, 123, 126})
        EXPECT_FALSE(set.test(size_t(b))) << b;

    // The escape character is passed in as '='. The comma and the dot are in the set and come out
    // as =2C and =2E, and each high byte comes out as its own two hex digits.
    EXPECT_EQ(EncodeQuotedPrintableText("Gr\xfc\xdf" "e, Herr M.", '=', set), QByteArray("Gr=FC=DFe=2C Herr M=2E"));
    // CR and LF are not escaped, so the line structure, a lone LF included, survives, while the
    // tab becomes =09.
    EXPECT_EQ(EncodeQuotedPrintableText("a\tb\r\nc\nd", '=', set), QByteArray("a=09b\r\nc\nd"));
    // A blank that ends a line would be lost on the way: it is escaped.
    EXPECT_EQ(EncodeQuotedPrintableText("ab \r\ncd ", '=', set), QByteArray("ab=20\r\ncd=20"));
    // EncodeBodyText uses the same body set, and "=" is in it, so "x=1" becomes "x=3D1".
    EXPECT_EQ(EncodeBodyText("quoted-printable", "x=1"), QByteArray("x=3D1"));
}

TEST(QuotedPrintable, KeepsLinesWithin76CharactersAndComesBack)
{
    // Forty copies of a word with a high byte make one long line full of three-character escapes,
    // so the line breaks must fall between escapes.
    QByteArray longLine;
    for (int i = 0; i < 40; ++i)
        longLine += "M\xfcller ";
    // The last run is 75 plain bytes followed by one escaped byte, which pushes that line just
    // past 76 characters.
    const QByteArray text = longLine + "\r\n" + QByteArray(200, 'a') + "\r\nkurz\r\n" + QByteArray(75, 'b') + "\xe4\r\n";
    for (const QByteArray &encoded :
         {EncodeQuotedPrintableText(text, '=', BodyEscapeSet()), EncodeBodyText("QUOTED-PRINTABLE", text)}) {
        // The length is taken after dropping the CR of a CRLF, so the 76 includes the trailing "="
        // of a soft break.
        for (const QByteArray &line : encoded.split('\n'))
            EXPECT_LE(line.chopped(line.endsWith('\r') ? 1 : 0).size(), 76) << show(line);
        // Decoding must restore the exact text; a soft break placed inside an "=XX" triple would
        // make it differ.
        EXPECT_EQ(DecodeQuotedPrintableText(encoded), text); // no escape was split
    }
    // The RFC 2045 form of one text line, as the writer uses it for text parts.
    const QList<QByteArray> lines = EncodeQuotedPrintableLine(QByteArray(80, 'x') + "=\xe4 ");
    // The input is 80 x's, then "=", a high byte and a blank. The first line holds 75 x's plus the
    // soft-break "=", 76 characters in all. The second line holds the other five x's, then "=",
    // the high byte and the trailing blank, each escaped.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray(75, 'x') + '=');
    EXPECT_EQ(lines[1], "xxxxx=3D=E4=20");
    // Unlike the body set, this form leaves a leading dot, commas and parentheses literal, and an
    // empty line still yields one empty line rather than none.
    EXPECT_EQ(EncodeQuotedPrintableLine(".Punkt, (Komma)"), QList<QByteArray>{".Punkt, (Komma)"});
    EXPECT_EQ(EncodeQuotedPrintableLine(""), QList<QByteArray>{""});
}

TEST(Base64, EncodesLikeTheTable)
{
    // Three bytes give four characters, and a short final group is padded with "=" to four.
    EXPECT_EQ(EncodeBase64Text("abc"), QByteArray("YWJj"));
    EXPECT_EQ(EncodeBase64Text("ab"), QByteArray("YWI="));
    EXPECT_EQ(EncodeBase64Text("a"), QByteArray("YQ=="));
    EXPECT_EQ(EncodeBase64Text(""), QByteArray());
    // The expected length rounds up to whole four-character groups: for n = 4, (4 + 2) / 3 * 4 =
    // 8.
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(EncodeBase64Text(QByteArray(n, 'z')).size(), (n + 2) / 3 * 4);

    // Body text: 76-character lines.
    const QByteArray text(200, '\xa5');
    // 200 bytes give (200 + 2) / 3 * 4 = 268 characters: three lines of 76 and a last line of 40.
    // Splitting on LF gives exactly four pieces, so no CRLF follows the last line.
    const QByteArray body = EncodeBodyText("Base64", text);
    const QList<QByteArray> lines = body.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].size(), 77); // 76 and the CR
    // With the CRLFs removed, Qt's own base64 decoder must restore the 200 bytes.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray(body).replace("\r\n", "")), text);
    // "8bit" leaves the bytes untouched, "=" included.
    EXPECT_EQ(EncodeBodyText("8bit", "a=b\r\n"), QByteArray("a=b\r\n"));
}

TEST(HeaderWords, EncodeAsTheRulesSay)
{
    // Each case is checked both ways: encoding must give these exact bytes, and decoding them must
    // give the text back.
    struct Case
    {
        QString text;
        QByteArray encoded;
    } cases[] = {
        {QStringLiteral("Hallo Welt"), "Hallo Welt"},
        {QStringLiteral("Grüße aus Köln"), "=?ISO-8859-1?Q?Gr=FC=DFe?= aus =?ISO-8859-1?Q?K=F6ln?="},
        {QStringLiteral("Grüße Köln"), "=?ISO-8859-1?Q?Gr=FC=DFe_K=F6ln?="}, // the blank inside is encoded
        {QStringLiteral("Re:  Grüße"), "Re:  =?ISO-8859-1?Q?Gr=FC=DFe?="},
        {QStringLiteral("a=b? x_y Tür=?"), "a=b? x_y =?ISO-8859-1?Q?T=FCr=3D=3F?="},
        {QStringLiteral("=?utf-8?q?x?="), "=?ISO-8859-1?Q?=3D=3Futf-8=3Fq=3Fx=3F=3D?="}, // looks encoded: encoded
        {QStringLiteral("Preis 5 €"), "Preis 5 =?UTF-8?Q?=E2=82=AC?="},             // outside Latin-1: UTF-8
        {QStringLiteral("Привет мир"), "=?UTF-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82_=D0=BC=D0=B8=D1=80?="},
        {QString(), QByteArray()},
    };
    // Only runs of words that need encoding become encoded words, with blanks inside a run written
    // as "_". Plain words and the blanks around them stay as they are, such as the two blanks
    // after "Re:". The charset is ISO-8859-1 while every character fits Latin-1, and UTF-8
    // otherwise. A plain word shaped like "=?...?=" is itself encoded. An empty text gives empty
    // bytes.
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeHeaderText(c.text), c.encoded) << c.text.toStdString();
        EXPECT_EQ(decodeHeaderText(c.encoded), c.text) << c.text.toStdString();
    }
}

TEST(HeaderWords, LongRunsContinueOnNewLinesAndDecodeBack)
{
    // The emoji lies outside Latin-1, and the text is long enough to need more than one encoded
    // word.
    const QString text = QStringLiteral("Übersicht: ") + QStringLiteral("Grüße Köln ").repeated(5) + QStringLiteral("😀 Ende");
    const QByteArray encoded = EncodeHeaderText(text);
    // When a run is too long for one word, the writer closes it and continues with a new UTF-8
    // word on a line that starts with a tab.
    EXPECT_TRUE(encoded.contains("?=\r\n\t=?UTF-8?Q?"));
    for (const QByteArray &line : encoded.split('\n')) {
        const QByteArray word = line.trimmed();
        if (word.startsWith("=?")) {
            // Each line whose trimmed text starts with "=?" is one encoded word and must be at
            // most 75 characters long.
            EXPECT_LE(word.size(), 75) << show(word);
        }
    }
    // After only the CRLFs are removed, a tab still separates the words; decoding still gives the
    // original text, so the decoder drops whitespace between adjacent encoded words.
    EXPECT_EQ(decodeHeaderText(QByteArray(encoded).replace("\r\n", "")), text);
}

TEST(HeaderWords, DisplayNamesAndFileNames)
{
    // A plain phrase is quoted as a whole, and inside the quotes each double quote and backslash
    // gets a backslash.
    EXPECT_EQ(EncodeHeaderPhrase(QStringLiteral("Anna Muster")), QByteArray("\"Anna Muster\""));
    EXPECT_EQ(EncodeHeaderPhrase(QStringLiteral("Muster, \"Anna\" \\ B")), QByteArray("\"Muster, \\\"Anna\\\" \\\\ B\""));
    // A name with other characters is one encoded word; a comma or a dot inside it would
    // split or spoil the address list, so they are encoded too.
    EXPECT_EQ(EncodeHeaderPhrase(QStringLiteral("Müller, Anna")), QByteArray("=?ISO-8859-1?Q?M=FCller=2C_Anna?="));
    // For file names only the word holding a non-ASCII character is encoded. A plain name keeps
    // its quotes backslash-escaped but is not wrapped in quotes.
    EXPECT_EQ(EncodeHeaderFileName(QStringLiteral("Bericht Ä.pdf")), QByteArray("Bericht =?ISO-8859-1?Q?=C4.pdf?="));
    EXPECT_EQ(EncodeHeaderFileName(QStringLiteral("a \"b\".txt")), QByteArray("a \\\"b\\\".txt"));

    // The comma sits inside the encoded word, so the parsed list still has exactly two addresses
    // and the name decodes back intact.
    const TIdEmailAddressItem item{QStringLiteral("Müller, Anna"), QStringLiteral("anna@example.org")};
    const QList<MailAddress> back = parseAddressList(item.EncodedText() + ", b@example.org");
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].name, item.Name);
    EXPECT_EQ(back[0].address, item.Address);
    // Text() gives the readable form, with the name neither quoted nor encoded.
    EXPECT_EQ(item.Text(), QStringLiteral("Müller, Anna <anna@example.org>"));
    // Without a name, only the bare address is written, with no angle brackets.
    EXPECT_EQ((TIdEmailAddressItem{{}, QStringLiteral("a@b")}).EncodedText(), QByteArray("a@b"));
    // Values from outside lose line breaks before they reach a header.
    EXPECT_EQ((TIdEmailAddressItem{QStringLiteral("x\r\nBcc: y"), QStringLiteral("a@b\n")}).EncodedText(),
              QByteArray("\"x Bcc: y\" <a@b>"));
}

TEST(MimeTypes, TableOfExtensions)
{
    struct Case
    {
        const char *extension;
        const char *type;
    } cases[] = {
        {".htm", "text/html"},           {".HTML", "text/html"},          {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},         {".gif", "image/gif"},           {".png", "image/png"},
        {".bmp", "image/bmp"},           {".txt", "text/plain"},          {".mpeg", "video/mpeg"},
        {".mpg", "video/mpeg"},          {".Pdf", "application/pdf"},     {".exe", "application/binary"},
        {".ps", "application/postscript"}, {".avi", "video/avi"},         {".qt", "video/quicktime"},
        {".mov", "video/quicktime"},     {".au", "audio/basic"},          {".wav", "audio/basic"},
        {".mp3", "audio/mpeg"},          {".mp2", "audio/mpeg"},          {".ra", "audio/x-realaudio"},
        {".tif", "image/tiff"},          {".tiff", "image/tiff"},         {".zip", "application/zip"},
        {".ini", "text/x-windows-ini"},  {".bat", "text/x-windows-bat"},  {".js", "application/javascript"},
        {"pdf", "application/octet-stream"}, {".docx", "application/octet-stream"}, {"", "application/octet-stream"},
    };
    // The extension is matched regardless of case but needs its leading dot. "pdf" without the
    // dot, unknown extensions and the empty string all give application/octet-stream.
    for (const Case &c : cases)
        EXPECT_EQ(MimeTypeOfExtension(QString::fromLatin1(c.extension)), QByteArray(c.type)) << c.extension;

    // Indices 0 to 4 map to the transfer encodings in this fixed order.
    EXPECT_EQ(TransferEncodingOfIndex(0), QByteArray("quoted-printable"));
    EXPECT_EQ(TransferEncodingOfIndex(1), QByteArray("8bit"));
    EXPECT_EQ(TransferEncodingOfIndex(2), QByteArray("7bit"));
    EXPECT_EQ(TransferEncodingOfIndex(3), QByteArray("base64"));
    EXPECT_EQ(TransferEncodingOfIndex(4), QByteArray("binary"));
}

TEST(Priority, FromHeaderValues)
{
    struct Case
    {
        const char *value;
        int priority;
    } cases[] = {
        {"1 (Highest)", 0}, {"2 (High)", 1}, {"3", 2},     {"4 (Low)", 3},   {"5 (Lowest)", 4},
        {"0", 0},           {"9", 4},        {"-3", 0},    {"urgent", 1},    {"URGENT", 1},
        {"non-urgent", 3},  {"Non-Urgent", 3}, {"normal", 2}, {"non-priority", 3}, {"high", 2},
        {"", 2},
    };
    // The numbers 1 to 5 map to priorities 0 to 4 and are clamped, so "0" and "-3" give 0 and "9"
    // gives 4. Words are matched regardless of case: "urgent" gives 1, and "non-urgent" or
    // "non-priority" give 3. Anything else, "high", "normal" and the empty value included, gives
    // 2.
    for (const Case &c : cases)
        EXPECT_EQ(PriorityFromHeader(c.value), c.priority) << c.value;
}

TEST(MessageDate, FormatsWithTheDatesOwnOffset)
{
    // The date keeps its own offset instead of being converted: 3600 seconds give "+0100", and
    // minus five and a half hours give "-0530". The day of the month has no leading zero.
    EXPECT_EQ(FormatMessageDate(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 0), Qt::OffsetFromUTC, 3600)),
              QByteArray("Tue, 5 Mar 2024 14:03:00 +0100"));
    EXPECT_EQ(FormatMessageDate(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, -(5 * 3600 + 30 * 60))),
              QByteArray("Sun, 31 Dec 2023 23:59:59 -0530"));
    // A UTC date that is formatted and parsed again must compare equal to the original.
    const QDateTime back = parseMessageDate(FormatMessageDate(QDateTime(QDate(2024, 7, 14), QTime(8, 0), Qt::UTC)));
    EXPECT_EQ(back, QDateTime(QDate(2024, 7, 14), QTime(8, 0), Qt::UTC));
}

TEST(HeaderList, SetsUnfoldsAndFolds)
{
    // A raw line starting with a blank or a tab continues the header before it.
    TIdHeaderList list{"Subject: erste", " Zeile", "x-priority:\t3", "To: a@b,", "\tc@d"};
    // Names are looked up regardless of case. Continuation lines are joined with one blank, and
    // the whitespace after the colon, a tab included, is dropped: "To: a@b," plus "\tc@d" gives
    // "a@b, c@d".
    EXPECT_EQ(list.Values("subject"), QByteArray("erste Zeile"));
    EXPECT_EQ(list.Values("X-Priority"), QByteArray("3"));
    EXPECT_EQ(list.Values("to"), QByteArray("a@b, c@d"));
    // A header that is not in the list gives an empty value.
    EXPECT_TRUE(list.Values("Cc").isEmpty());

    // SetValue replaces the header in place, writes the name as given and drops the old
    // continuation line.
    list.SetValue("SUBJECT", "neu");
    EXPECT_EQ(list.Lines(), (QList<QByteArray>{"SUBJECT: neu", "x-priority:\t3", "To: a@b,", "\tc@d"}));
    // An empty value removes the header together with its continuation line, while a new name is
    // appended at the end.
    list.SetValue("To", QByteArray());
    list.SetValue("Cc", "x@y");
    EXPECT_EQ(list.Lines(), (QList<QByteArray>{"SUBJECT: neu", "x-priority:\t3", "Cc: x@y"}));

    // Folding: at the last blank outside double quotes within 78 characters.
    const QByteArray to = "To: \"Anna Beate Musterfrau, Abteilung Einkauf\" <anna@example.org>, bert@example.org, "
                          "\"Carla  C.\" <carla@example.org>";
    // The first line ends at column 66, and the next blank outside quotes comes at column 84. The
    // break therefore goes at column 67, and that blank starts the second line. The blanks inside
    // the quoted name are never used as break points.
    const QList<QByteArray> folded = TIdHeaderList::FoldLine(to);
    ASSERT_EQ(folded.size(), 2);
    EXPECT_EQ(folded[0], "To: \"Anna Beate Musterfrau, Abteilung Einkauf\" <anna@example.org>,");
    EXPECT_EQ(folded[1], " bert@example.org, \"Carla  C.\" <carla@example.org>");
    // Unfolding restores the value exactly, because the blank that starts the second line becomes
    // the one blank used to join the lines.
    EXPECT_EQ((TIdHeaderList{folded[0], folded[1]}).Values("To"), to.mid(4));
    // A line without a blank to fold at stays as it is.
    const QByteArray word = "X-Long: " + QByteArray(100, 'w');
    // The only blank follows the colon, so the 108-character line is returned whole.
    EXPECT_EQ(TIdHeaderList::FoldLine(word), QList<QByteArray>{word});
    EXPECT_EQ(TIdHeaderList::FoldLine("Subject: short"), QList<QByteArray>{"Subject: short"});
}
