// The reader: the part list built on GMime's parse, the header fields, the line forms,
// progress and abort, and round trips through the writer.

#include "MimeTestSupport.h"

#include "platform/TempDir.h"

#include <QRandomGenerator>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// The lists this gives hold no CR at line ends, as the expected header lines below show.
QList<QByteArray> lines(const QByteArray &text)
{
    return SplitLines(text);
}

// In the plain form dot lines are taken as they stand, with no unstuffing and no "." ending the
// message.
TIdMessage readPlain(const QByteArray &text)
{
    return readStored(text, LineForm::Plain);
}

// A minimal MIME header; each test appends its own Content-Type line, the empty line and a body.
const QByteArray kHead = "From: a@example.org\r\nSubject: x\r\nMIME-Version: 1.0\r\n";

} // namespace

TEST(Reader, HeaderFields)
{
    // The block has encoded words in several charsets, a folded References field, both priority
    // fields, and a receipt address, so that each header member gets checked.
    const QByteArray text =
        "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>\r\n"
        "To: \"Muster, Anna\" <anna@example.org>, =?iso-8859-1?q?B=E4r?= <baer@example.org>\r\n"
        "Cc: c@example.org\r\n"
        "Reply-To: antwort@example.org\r\n"
        "Sender: list@example.org\r\n"
        "Subject: =?UTF-8?B?R3LDvMOfZQ==?= =?KOI8-R?B?8NLJ18XU?=\r\n"
        "Organization: =?windows-1252?Q?Caf=E9_=80?=\r\n"
        "Message-Id: <id1@example.org>\r\n"
        "References: <r1@x>\r\n  <r2@x>\r\n"
        "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\n"
        "Return-Receipt-To: receipt@example.org\r\n"
        "X-Priority: 5 (Lowest)\r\n"
        "Priority: urgent\r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "Body\r\n";
    const TIdMessage msg = readPlain(text);
    EXPECT_EQ(msg.From, (TIdEmailAddressItem{QStringLiteral("Jörg Müller"), QStringLiteral("joerg@example.org")}));
    ASSERT_EQ(msg.Recipients.size(), 2);
    EXPECT_EQ(msg.Recipients[0].Name, QStringLiteral("Muster, Anna"));
    EXPECT_EQ(msg.Recipients[1].Name, QStringLiteral("Bär"));
    EXPECT_EQ(msg.CCList.Text(), QStringLiteral("c@example.org"));
    EXPECT_EQ(msg.ReplyTo.Text(), QStringLiteral("antwort@example.org"));
    EXPECT_EQ(msg.Sender.Address, QStringLiteral("list@example.org"));
    // Encoded words in UTF-8 and KOI8-R are joined with no space between them.
    EXPECT_EQ(msg.Subject, QStringLiteral("GrüßeПривет"));
    EXPECT_EQ(msg.Organization, QStringLiteral("Café €"));
    EXPECT_EQ(msg.MsgId, QByteArray("<id1@example.org>"));
    // The fold of References becomes one space between the two ids.
    EXPECT_EQ(msg.References, QByteArray("<r1@x> <r2@x>"));
    EXPECT_EQ(msg.Date, fixedDate());
    EXPECT_EQ(msg.ReceiptRecipient.Address, QStringLiteral("receipt@example.org"));
    EXPECT_EQ(msg.Priority, mpHigh); // "Priority" goes first
    EXPECT_EQ(msg.ContentType, QByteArray("text/plain"));
    // The count is 14 fields plus the folded line of References, which is 15.
    EXPECT_EQ(msg.Headers.Count(), 15); // the continuation line is a line of its own
}

TEST(Reader, HeaderEndsAtEmptyLineOrDelimiter)
{
    // In the header "..Odd" is unstuffed to ".Odd", and the "." line at index 2 ends the header,
    // so reading continues at 3.
    QList<QByteArray> list = lines("Subject: a\r\n..Odd: b\r\n.\r\nbody\r\n");
    TIdMessage msg;
    TKaMsgClient client(list);
    EXPECT_TRUE(client.ReadHeader(msg, "."));
    EXPECT_EQ(msg.Headers.Lines(), (QList<QByteArray>{"Subject: a", ".Odd: b"}));
    EXPECT_EQ(client.Position(), 3);

    QList<QByteArray> open = lines("Subject: a\r\nTo: b@c");
    TKaMsgClient unended(open);
    // A header that runs out without an empty line or delimiter gives false, but the fields read
    // up to then are still set.
    EXPECT_FALSE(unended.ReadHeader(msg, "."));
    EXPECT_EQ(msg.Recipients.Text(), QStringLiteral("b@c"));
    unended.ReadBody(msg); // nothing left: one empty text part
    EXPECT_EQ(msg.MessageParts.Count(), 1);
    EXPECT_TRUE(msg.MessageParts[0].AsText()->Body.isEmpty());
}

TEST(Reader, MessageWithoutMimeKeepsItsLines)
{
    // The body is quoted-printable with a soft line break and a UTF-8 byte pair. It also has dot
    // lines and a trailing empty line.
    const TIdMessage msg = readPlain("Subject: x\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                                     "Zeile 1\r\n\r\nlang=\r\ner Satz =C3=A4\r\n.\r\n..\r\n\r\n");
    ASSERT_EQ(msg.MessageParts.Count(), 1);
    const TIdText *text = msg.MessageParts[0].AsText();
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->HoldsPreamble);
    // Empty lines stay, soft breaks join, the plain form keeps "." and "..".
    EXPECT_EQ(text->Body, QList<QByteArray>({"Zeile 1", "", "langer Satz \xc3\xa4", ".", "..", ""}));
    // Body, the list of raw lines, stays empty when the body is decoded into parts; only NoDecode
    // fills it.
    EXPECT_TRUE(msg.Body.isEmpty());
}

TEST(Reader, StoredFormUnstuffsAndEndsAtTheLastDotLine)
{
    // A "." in the middle is a body line an older writer left undoubled; only a "." at
    // the end (empty lines may follow) ends the message.
    QList<QByteArray> list = lines("Subject: x\r\n\r\n..x\r\n...\r\n..\r\n.\r\nEnde\r\n.\r\n\r\n");
    const QList<QByteArray> before = list;
    TIdMessage msg;
    TKaMsgClient client(list);
    client.ReadHeader(msg, ".");
    client.ReadBody(msg);
    EXPECT_EQ(msg.MessageParts[0].AsText()->Body, QList<QByteArray>({".x", "..", ".", ".", "Ende"}));
    // Position 8 is the trailing empty line, which is left unread.
    EXPECT_EQ(client.Position(), 8); // after the "." line
    // Reading must not change the caller's list, because callers read the same lines again.
    EXPECT_EQ(list, before);

    QList<QByteArray> unended = lines("Subject: x\r\n\r\n.\r\nEnde\r\n");
    // With no "." at the end, a "." in the body stays a body line.
    EXPECT_EQ(readStored(JoinLines(unended)).MessageParts[0].AsText()->Body, QList<QByteArray>({".", "Ende"}));
}

TEST(Reader, BoundaryComesFromTheParameter)
{
    const QByteArray parts = "\r\npreamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\nText\r\n"
                             "--b1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                             "YWJj\r\n--b1--\r\n";
    // The boundary parameter is tried quoted, unquoted before another parameter, folded with an
    // upper-case name, behind a decoy inside another parameter's quoted value, and in the extended
    // form with a charset.
    const QByteArray types[] = {
        "Content-Type: multipart/mixed; boundary=\"b1\"",
        "Content-Type: multipart/mixed; boundary=b1; charset=us-ascii",
        "Content-Type: multipart/mixed;\r\n\tBOUNDARY=\"b1\"",
        "Content-Type: multipart/mixed; x-info=\"boundary=wrong\"; boundary=b1",
        "Content-Type: Multipart/Mixed; boundary*=us-ascii''b1",
    };
    for (const QByteArray &type : types) {
        SCOPED_TRACE(type.toStdString());
        const TIdMessage msg = readPlain(kHead + type + "\r\n" + parts);
        // For every form the result is the preamble, the text and the PDF; a wrong boundary would
        // leave fewer parts.
        ASSERT_EQ(msg.MessageParts.Count(), 3);
        EXPECT_EQ(msg.MessageParts[0].AsText()->Body, QList<QByteArray>{"preamble"});
        EXPECT_EQ(msg.MessageParts[1].AsText()->Body, QList<QByteArray>{"Text"});
        const TIdAttachment *pdf = msg.MessageParts[2].AsAttachment();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->FileName, QStringLiteral("a.pdf"));
        EXPECT_EQ(fileBytes(pdf->StoredPathName), QByteArray("abc"));
    }
}

TEST(Reader, PartKindRule)
{
    struct Case
    {
        const char *line;
        bool attachment;
    } cases[] = {
        {"Content-Type: text/plain", false},
        {"Content-Type: text/html; charset=utf-8", false},
        {"Content-Type: text/plain; name=\"a.txt\"", true},
        {"Content-Type: multipart/alternative; boundary=\"x\"", false},
        {"Content-Type: image/png", true},
        {"Content-Type: application/pdf", true},
        {"Content-Type: message/rfc822", false},
        {"Content-Type: message/delivery-status", false},
        {"content-type:", false},
        {"Content-Type: attachment", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isAttachmentTypeLine(c.line), c.attachment) << c.line;

    // The same rule on whole messages; a file name makes any part an attachment.
    const TIdMessage msg = readPlain(kHead + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                             "--b\r\nContent-Type: text/plain\r\n\r\none\r\n"
                                             "--b\r\nContent-Type: text/plain;\r\n name=\"two.txt\"\r\n\r\ntwo\r\n"
                                             "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=three.txt\r\n\r\nthree\r\n"
                                             "--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n"
                                             "--b\r\nContent-Transfer-Encoding: 7bit\r\n\r\nno type\r\n"
                                             "--b\r\n\r\nno header\r\n--b--\r\n");
    // Seven entries: the preamble and the six parts in order.
    ASSERT_EQ(msg.MessageParts.Count(), 7);
    EXPECT_FALSE(msg.MessageParts[1].IsAttachment());
    EXPECT_EQ(msg.MessageParts[2].AsAttachment()->FileName, QStringLiteral("two.txt"));
    EXPECT_EQ(msg.MessageParts[3].AsAttachment()->FileName, QStringLiteral("three.txt"));
    const TIdAttachment *gif = msg.MessageParts[4].AsAttachment();
    ASSERT_TRUE(gif); // no name: still an attachment, with its own file
    EXPECT_TRUE(gif->FileName.isEmpty());
    EXPECT_EQ(fileBytes(gif->StoredPathName), QByteArray("GIF"));
    // Parts with no Content-Type, or with no header at all, are read as text.
    EXPECT_EQ(msg.MessageParts[5].AsText()->Body, QList<QByteArray>{"no type"});
    EXPECT_EQ(msg.MessageParts[6].AsText()->Body, QList<QByteArray>{"no header"});
}

TEST(Reader, TypeLineAfterTheEncodingLine)
{
    // The attachment's encoding line comes before its type line, and its name is on a folded
    // continuation.
    QList<QByteArray> list = lines(kHead + "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n\r\n"
                                           "--xyz\r\nContent-Type: text/plain\r\n\r\nHallo\r\n"
                                           "--xyz\r\nContent-Transfer-Encoding: base64\r\nContent-Type: image/png;\r\n name=\"a.png\"\r\n\r\n"
                                           "iVBORw==\r\n--xyz--\r\n");
    const QList<QByteArray> before = list;
    TIdMessage msg;
    ASSERT_TRUE(ReadMessageLines(list, msg, LineForm::Plain));
    ASSERT_EQ(msg.MessageParts.Count(), 3);
    const TIdAttachment *png = msg.MessageParts[2].AsAttachment();
    ASSERT_TRUE(png);
    EXPECT_EQ(png->FileName, QStringLiteral("a.png"));
    EXPECT_EQ(fileBytes(png->StoredPathName), QByteArray("\x89PNG"));
    // The part keeps its header lines in their original order.
    EXPECT_EQ(png->Headers.Lines().first(), "Content-Transfer-Encoding: base64");
    // The caller's lines are as they were: copies and moves keep the message byte for byte.
    EXPECT_EQ(list, before);
}

TEST(Reader, NestedBlocksGiveAFlatListInOrder)
{
    const TIdMessage msg = readPlain(kHead + "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
                                             "--outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
                                             "--inner\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                             "w6R1w58K\r\n"
                                             "--inner\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--inner--\r\n"
                                             "--outer\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n"
                                             "--outer\r\nContent-Type: application/zip; name=z.zip\r\n\r\nPK\r\n--outer--\r\n");
    // Five entries: the preamble, the two alternatives, the enclosed message and the zip. The
    // multipart/alternative container adds no entry of its own.
    ASSERT_EQ(msg.MessageParts.Count(), 5);
    EXPECT_EQ(msg.MessageParts[1].AsText()->Body, QList<QByteArray>{"\xc3\xa4u\xc3\x9f"});
    EXPECT_EQ(msg.MessageParts[2].AsText()->Body, QList<QByteArray>{"<p>x</p>"});
    // The message/rfc822 part stays a text whose lines hold the enclosed header and body together.
    const TIdText *enclosed = msg.MessageParts[3].AsText();
    ASSERT_TRUE(enclosed);
    EXPECT_TRUE(enclosed->Body.contains("Subject: inner"));
    EXPECT_TRUE(enclosed->Body.contains("inner body"));
    EXPECT_EQ(msg.MessageParts[4].AsAttachment()->FileName, QStringLiteral("z.zip"));
}

TEST(Reader, FileNamesAreCleanedAndNeverNameTheTemporaryFile)
{
    struct Case
    {
        QByteArray parameter;
        QString fileName;
    } cases[] = {
        {"filename=\"../../.bashrc\"", QStringLiteral("_bashrc")},
        {"filename=\"C:\\\\Windows\\\\evil.exe\"", QStringLiteral("evil.exe")},
        {"filename*=UTF-8''%E2%82%AC%20Preis.txt", QStringLiteral("€ Preis.txt")},
        {"filename=\"=?UTF-8?B?w5xiZXJzaWNodC5wZGY=?=\"", QStringLiteral("Übersicht.pdf")},
        {"filename=\"a:b*?.txt\"", QStringLiteral("a_b__.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameter.toStdString());
        const TIdMessage msg = readPlain(kHead + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                                 "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                                         + c.parameter + "\r\n\r\ndata\r\n--b--\r\n");
        ASSERT_EQ(msg.MessageParts.Count(), 2);
        const TIdAttachment *part = msg.MessageParts[1].AsAttachment();
        ASSERT_TRUE(part);
        EXPECT_EQ(part->FileName, c.fileName);
        // The content goes to a file under the private temporary directory, and that file's name
        // takes nothing from the given name.
        EXPECT_TRUE(part->StoredPathName.startsWith(privateTempDir()));
        EXPECT_FALSE(QFileInfo(part->StoredPathName).fileName().contains(QStringLiteral("txt")));
        EXPECT_EQ(fileBytes(part->StoredPathName), QByteArray("data"));
    }
}

TEST(Reader, SinglePartMessageThatIsAnAttachment)
{
    const TIdMessage msg = readPlain(kHead + "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
                                             "Content-Disposition: attachment; filename=\"r.pdf\"\r\n\r\nJVBERg==\r\n");
    // A message whose only body is an attachment gives one entry, an attachment rather than a
    // text.
    ASSERT_EQ(msg.MessageParts.Count(), 1);
    const TIdAttachment *part = msg.MessageParts[0].AsAttachment();
    ASSERT_TRUE(part);
    EXPECT_EQ(part->FileName, QStringLiteral("r.pdf"));
    // ContentType gives just "application/pdf", the whole value of the type line.
    EXPECT_EQ(part->ContentType(), QByteArray("application/pdf"));
    EXPECT_EQ(fileBytes(part->StoredPathName), QByteArray("%PDF"));
}

TEST(Reader, DeliveryReportsReadAsPlainText)
{
    const QByteArray text = kHead + "Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n\r\n"
                                    "--r\r\nContent-Type: text/plain\r\n\r\nNicht zustellbar.\r\n"
                                    "--r\r\nContent-Type: message/delivery-status\r\n\r\nStatus: 5.1.1\r\n--r--\r\n";
    const TIdMessage msg = readPlain(text);
    // Read through readStored, a delivery report becomes a single ISO-8859-1 plain text, so its
    // status lines can be read.
    EXPECT_EQ(msg.ContentType, QByteArray("text/plain; charset=\"ISO-8859-1\""));
    ASSERT_EQ(msg.MessageParts.Count(), 1);
    // The nine lines are the report's whole body, boundaries and part headers included.
    EXPECT_EQ(msg.MessageParts[0].AsText()->Body.size(), 9);
    EXPECT_TRUE(msg.MessageParts[0].AsText()->Body.contains("Status: 5.1.1"));

    // Read directly, the report keeps its parts.
    QList<QByteArray> list = lines(text);
    TIdMessage direct;
    TKaMsgClient client(list, LineForm::Plain);
    client.ReadHeader(direct);
    client.ReadBody(direct);
    // The client alone keeps the MIME structure: the preamble and the two parts.
    EXPECT_EQ(direct.MessageParts.Count(), 3);
}

TEST(Reader, NoDecodeCapturesTheLines)
{
    // The stored form is read here: "..x" must lose one dot, and the last "." ends the message.
    QList<QByteArray> list = lines("Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n..x\r\n\r\n.\r\n");
    TIdMessage msg;
    msg.NoDecode = true;
    TKaMsgClient client(list);
    client.ReadHeader(msg);
    client.ReadBody(msg);
    // With NoDecode the body lines are kept raw in Body, after unstuffing and without the ending
    // ".", and no parts are built.
    EXPECT_EQ(msg.Body, QList<QByteArray>({"--b", ".x", ""}));
    EXPECT_TRUE(msg.MessageParts.IsEmpty());
}

TEST(Reader, AttachmentsComeBackByteForByte)
{
    QTemporaryDir dir;
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // The seeded generator gives the same 300 KiB plus 7 bytes on every run.
    QByteArray large(300 * 1024 + 7, '\0');
    QRandomGenerator random(4711);
    for (char &c : large)
        c = char(random.bounded(256));
    // The sizes cover empty, one byte, and 56, 57 and 58 bytes around one full base64 line: 57
    // bytes give 76 characters (57 / 3 × 4), the limit checked below.
    const QList<QByteArray> contents = {QByteArray(), QByteArray("x"), QByteArray(56, 'a'), QByteArray(57, 'b'),
                                        QByteArray(58, 'c'), all, large};
    for (const QByteArray &content : contents) {
        SCOPED_TRACE(content.size());
        const QString path = dir.filePath(QStringLiteral("anhang.bin"));
        writeAll(path, content);
        TIdMessage msg;
        msg.MessageParts.AddAttachment(path);
        const QByteArray stored = storedBytes(msg);
        for (const QByteArray &line : SplitLines(stored))
            EXPECT_LE(line.size(), 76);
        const TIdMessage back = readStored(stored);
        // A message built from one attachment reads back as the preamble, an empty text and the
        // file.
        ASSERT_EQ(back.MessageParts.Count(), 3);
        const TIdAttachment *part = back.MessageParts[2].AsAttachment();
        ASSERT_TRUE(part);
        EXPECT_EQ(part->FileName, QStringLiteral("anhang.bin"));
        // The stored type is octet-stream followed by parameters.
        EXPECT_TRUE(part->ContentType().startsWith("application/octet-stream;"));
        EXPECT_EQ(fileBytes(part->StoredPathName), content);
    }
}

// Some senders leave out the "=" padding of the last base64 group; its bytes must not be
// lost, in a file or in a text.
TEST(Reader, Base64WithoutPaddingKeepsItsLastBytes)
{
    struct Case
    {
        QByteArray body;
        QByteArray decoded;
    } cases[] = {
        {"QUJDRA", "ABCD"},          // two characters of the last group
        {"QUJDREU", "ABCDE"},        // three
        {"QUJD\r\nRA\r\n", "ABCD"},  // the group split over lines
        {"QUJDRA==", "ABCD"},        // padded: as it was
        {"QUJDRA=", "ABCD"},         // padded short
        {"QUJDRA==\r\nQUJD", "ABCD"}, // nothing after the padding counts
        {"QUJDR", "ABC"},            // one character holds no whole byte
        {"XXX", "\x5d\x75"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // The same body is read once as an attachment saved to a file.
        const TIdMessage attached = readPlain(kHead + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                                      "--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
                                                      "Content-Transfer-Encoding: base64\r\n\r\n"
                                              + c.body + "\r\n--b--\r\n");
        ASSERT_EQ(attached.MessageParts.Count(), 2);
        ASSERT_TRUE(attached.MessageParts[1].AsAttachment());
        EXPECT_EQ(fileBytes(attached.MessageParts[1].AsAttachment()->StoredPathName), c.decoded);

        // The same body is also read as the whole text of a single-part message, which must be one
        // line of the same bytes.
        const TIdMessage text = readPlain(kHead + "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                          + c.body + "\r\n");
        ASSERT_EQ(text.MessageParts.Count(), 1);
        EXPECT_EQ(text.MessageParts[0].AsText()->Body, QList<QByteArray>{c.decoded});
    }
}

TEST(Reader, MessageWithOnlyAttachmentsCanBeWrittenAgain)
{
    const QByteArray text = kHead + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                    "--b\r\nContent-Type: image/png; name=\"a.png\"\r\nContent-Transfer-Encoding: base64\r\n"
                                    "Content-Disposition: inline; filename=\"a.png\"\r\nContent-ID: <pic@x>\r\n\r\n"
                                    "iVBORw==\r\n--b--\r\n";
    TIdMessage msg = readPlain(text);
    ASSERT_EQ(msg.MessageParts.Count(), 2); // the preamble part and the picture
    QString error;
    const QByteArray stored = storedBytes(msg, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The writer folds the name parameter onto a continuation line indented by eight spaces.
    EXPECT_TRUE(stored.contains("\r\nContent-Type: image/png;\r\n        name=\"a.png\"\r\n"));
    EXPECT_TRUE(stored.contains("\r\nContent-Disposition: inline;\r\n        filename=\"a.png\"\r\nContent-ID: <pic@x>\r\n"));

    // Written, read and written again: the same shape each time.
    TIdMessage back = readStored(stored);
    ASSERT_EQ(back.MessageParts.Count(), 3); // preamble, the empty text, the picture
    EXPECT_EQ(fileBytes(back.MessageParts[2].AsAttachment()->StoredPathName), QByteArray("\x89PNG"));
    // With the date fixed, the message written again and the one written from the third read must
    // give the same Date line.
    back.Date = msg.Date = fixedDate();
    const QByteArray again = storedBytes(back, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    TIdMessage third = readStored(again);
    ASSERT_EQ(third.MessageParts.Count(), 3);
    // The third read written once more must give exactly the same bytes as the second write, so
    // the shape no longer changes.
    EXPECT_EQ(storedBytes(third), again);
}

TEST(Reader, StatusEvery5000LinesAndAbort)
{
    QByteArray text = "Subject: viel\r\n\r\n";
    for (int i = 0; i < 12000; ++i)
        text += "Zeile " + QByteArray::number(i) + "\r\n";
    QList<QByteArray> list = lines(text);

    TIdMessage msg;
    TKaMsgClient client(list);
    QStringList seen;
    // Every report has the status text kind; the text names the line number reached and the total.
    client.OnStatus = [&](TKaMsgClient *, int kind, const QString &status) {
        EXPECT_EQ(kind, TKaMsgClient::hsStatusText);
        seen.append(status);
    };
    client.ReadHeader(msg);
    DecodeAbortFlag() = true; // left over from before: cleared when reading starts
    client.ReadBody(msg);
    EXPECT_FALSE(client.Cancelled());
    EXPECT_EQ(seen, (QStringList{" dekodiere 0 von 12000", " dekodiere 5000 von 12000", " dekodiere 10000 von 12000", ""}));
    EXPECT_EQ(msg.MessageParts[0].AsText()->Body.size(), 12000);

    // The user stops the decoding: the read stops and counts as failed.
    TIdMessage stopped;
    TKaMsgClient aborting(list);
    aborting.OnStatus = [](TKaMsgClient *, int, const QString &status) {
        if (status.contains(QStringLiteral("5000")))
            DecodeAbortFlag() = true;
    };
    aborting.ReadHeader(stopped);
    aborting.ReadBody(stopped);
    EXPECT_TRUE(aborting.Cancelled());
    // What was decoded before the stop stays in the message.
    EXPECT_LT(stopped.MessageParts[0].AsText()->Body.size(), 12000);
    EXPECT_FALSE(stopped.MessageParts.IsEmpty()); // what was read stays; the caller decides

    TIdMessage dropped;
    // ReadMessageLines reports the abort as a failure and, unlike the client, leaves the message
    // with no parts. The reused callback sets the flag again during this read.
    EXPECT_FALSE(ReadMessageLines(list, dropped, LineForm::Stored, aborting.OnStatus));
    EXPECT_TRUE(dropped.MessageParts.IsEmpty());
    // The abort flag is global and must be cleared so that later tests are not stopped.
    DecodeAbortFlag() = false;
}
