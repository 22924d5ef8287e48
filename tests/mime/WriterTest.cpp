// The writer: its bytes are fixed, so every shape of message is compared with a golden
// file, byte for byte, and read back.

#include "MimeTestSupport.h"

#include "mime/MimeTypes.h"

using namespace tarvio;
using namespace tarvio::test;

namespace {

// The temporary directory holds the attachment source files and is removed together with the
// fixture.
class Writer : public ::testing::Test
{
protected:
    // The date comes from fixedDate(), so the written bytes do not depend on the clock. One
    // recipient has no name and one has a non-ASCII name.
    TIdMessage baseMessage()
    {
        TIdMessage msg;
        msg.From = {QStringLiteral("Anna Absender"), QStringLiteral("anna@example.org")};
        msg.Recipients = {{QString(), QStringLiteral("bert@example.org")},
                          {QStringLiteral("Carla Müller"), QStringLiteral("carla@example.org")}};
        msg.Subject = QStringLiteral("Testnachricht");
        msg.Date = fixedDate();
        return msg;
    }

    // Writes the bytes to a file of that name in the temporary directory and returns its path, for
    // use as an attachment source.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeAll(path, bytes);
        return path;
    }

    // The bytes take the values 0, 1, ..., n-1, so a round trip must carry control bytes
    // unchanged.
    static QByteArray counting(int n)
    {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes += char(i);
        return bytes;
    }

    // The lines include high bytes, lines that begin with a dot, a line that is only ".", an empty
    // line and a 100-character line.
    static void addTwoTexts(TIdMessage &msg)
    {
        msg.MessageParts.AddText("text/plain; charset=\"ISO-8859-1\"",
                                 {"Gr\xfc\xdf" "e aus K\xf6ln,", ".Punkt am Anfang", "", QByteArray(100, '-'), "."});
        msg.MessageParts.AddText("text/html; charset=\"ISO-8859-1\"",
                                 {"<html><body>", "<p>Gr&uuml;&szlig;e</p>", ".x", "</body></html>"});
    }

    // The attachment files written by file() live here.
    QTemporaryDir dir;
};

} // namespace

TEST_F(Writer, MessageWithoutParts)
{
    TIdMessage msg = baseMessage();
    msg.CCList = {{QString(), QStringLiteral("dora@example.org")}};
    msg.BccList = {{QString(), QStringLiteral("geheim@example.org")}};
    msg.ReplyTo = {{QString(), QStringLiteral("antwort@example.org")}};
    msg.Organization = QStringLiteral("Firma Köln GmbH");
    msg.ReceiptRecipient = msg.From;
    msg.References = "<a@example.org> <b@example.org>";
    msg.Priority = mpHighest;
    msg.ContentType = "text/plain; charset=\"ISO-8859-1\"";
    msg.ContentTransferEncoding = "quoted-printable";
    // Headers the message has no field for go through ExtraHeaders.
    msg.ExtraHeaders.AddValue("MIME-Version", "1.0");
    msg.ExtraHeaders.AddValue("X-Mailer", "Tarvio");
    // The body is already in quoted-printable form ("Gr=FC=DFe"), matching the transfer encoding
    // set above.
    const QList<QByteArray> body = {"Hallo Bert,", "", ".x am Anfang", ".", "..", "Gr=FC=DFe", "Anna"};
    msg.Body = body;

    // The bytes must equal the golden file byte for byte.
    const QByteArray bytes = storedBytes(msg);
    expectGolden(bytes, QStringLiteral("no-parts.eml"));
    // The body itself is not changed, so a second write gives the same bytes.
    EXPECT_EQ(msg.Body, body);
    EXPECT_EQ(msg.ContentType, QByteArray("text/plain; charset=\"ISO-8859-1\""));
    EXPECT_EQ(storedBytes(msg), bytes);

    // Read back: the doubled dots are gone, the "." line did not end the message.
    const TIdMessage back = readStored(bytes);
    // With no parts added, the message body comes back as the single text part.
    ASSERT_EQ(back.MessageParts.Count(), 1);
    // The quoted-printable line comes back decoded to its two high bytes.
    EXPECT_EQ(back.MessageParts[0].AsText()->Body, QList<QByteArray>({"Hallo Bert,", "", ".x am Anfang", ".", "..",
                                                                       "Gr\xfc\xdf" "e", "Anna"}));
    EXPECT_EQ(back.Organization, msg.Organization);
    EXPECT_EQ(back.Recipients, msg.Recipients);
    // Bcc is kept in the stored form, so it survives the round trip.
    EXPECT_EQ(back.BccList, msg.BccList);
    EXPECT_EQ(back.Priority, mpHighest);
    EXPECT_EQ(back.Date, msg.Date);
}

TEST_F(Writer, TwoTextParts)
{
    TIdMessage msg = baseMessage();
    // This content type is overwritten: two text parts without attachments make the writer set
    // multipart/alternative with its own boundary.
    msg.ContentType = "text/plain";
    addTwoTexts(msg);
    const QByteArray bytes = storedBytes(msg);
    expectGolden(bytes, QStringLiteral("two-text-parts.eml"));
    EXPECT_EQ(msg.ContentType, QByteArray("multipart/alternative; boundary=\"=_NextPart_3\""));
    // The writer chose quoted-printable for the first part even though none was set.
    EXPECT_EQ(msg.MessageParts[0].ContentTransferEncoding(), QByteArray("quoted-printable"));

    const TIdMessage back = readStored(bytes);
    // The text before the first boundary comes back as a part of its own, flagged HoldsPreamble,
    // so the two texts move to indices 1 and 2.
    ASSERT_EQ(back.MessageParts.Count(), 3);
    EXPECT_TRUE(back.MessageParts[0].AsText()->HoldsPreamble);
    EXPECT_EQ(back.MessageParts[0].AsText()->Body, QList<QByteArray>{"This is a multi-part message in MIME format"});
    EXPECT_EQ(back.MessageParts[1].AsText()->Body, msg.MessageParts[0].AsText()->Body);
    EXPECT_EQ(back.MessageParts[2].AsText()->Body, msg.MessageParts[1].AsText()->Body);
    // Written again, the message is the same.
    TIdMessage again = back;
    again.Date = msg.Date;
    // Writing the read-back message, preamble part included, reproduces the bytes, so that part
    // does not add a second preamble.
    EXPECT_EQ(storedBytes(again), bytes);
}

TEST_F(Writer, AttachmentWithTextParts)
{
    TIdMessage msg = baseMessage();
    addTwoTexts(msg);
    // This attachment is added without a MIME type.
    msg.MessageParts.AddAttachment(file(QStringLiteral("daten.bin"), counting(58)));
    msg.MessageParts.AddAttachment(file(QStringLiteral("notiz.txt"), "Zeile 1\r\n.Zeile 2\r\n"),
                                   MimeTypeOfExtension(QStringLiteral(".txt")));
    const QByteArray bytes = storedBytes(msg);
    expectGolden(bytes, QStringLiteral("attachment-with-text.eml"));
    // Attachments make the top level multipart/mixed, with the same boundary name as in the
    // alternative case.
    EXPECT_EQ(msg.ContentType, QByteArray("multipart/mixed; boundary=\"=_NextPart_3\""));

    const TIdMessage back = readStored(bytes);
    // Five parts come back: the preamble, the two texts and the two attachments, in the order they
    // were added.
    ASSERT_EQ(back.MessageParts.Count(), 5);
    EXPECT_EQ(back.MessageParts[1].AsText()->Body, msg.MessageParts[0].AsText()->Body);
    EXPECT_EQ(back.MessageParts[2].AsText()->Body, msg.MessageParts[1].AsText()->Body);
    const TIdAttachment *data = back.MessageParts[3].AsAttachment();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->FileName, QStringLiteral("daten.bin"));
    // A read attachment's StoredPathName names a file holding its decoded content.
    EXPECT_EQ(fileBytes(data->StoredPathName), counting(58));
    const TIdAttachment *note = back.MessageParts[4].AsAttachment();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->FileName, QStringLiteral("notiz.txt"));
    // The line that begins with a dot comes back without a doubled dot.
    EXPECT_EQ(fileBytes(note->StoredPathName), QByteArray("Zeile 1\r\n.Zeile 2\r\n"));
}

TEST_F(Writer, AttachmentWithoutTextParts)
{
    TIdMessage msg = baseMessage();
    msg.ContentType = "text/plain; charset=\"ISO-8859-1\"";
    msg.ContentTransferEncoding = "7bit";
    msg.Body = {".x am Anfang", "Text", ".", ""};
    msg.MessageParts.AddAttachment(file(QStringLiteral("bild.png"), counting(10)), MimeTypeOfExtension(QStringLiteral(".png")));
    const QByteArray bytes = storedBytes(msg);
    expectGolden(bytes, QStringLiteral("attachment-no-text.eml"));

    const TIdMessage back = readStored(bytes);
    // Without text parts, the message Body is written as the text part after the preamble.
    ASSERT_EQ(back.MessageParts.Count(), 3);
    // The trailing empty line and the "." line come back as well.
    EXPECT_EQ(back.MessageParts[1].AsText()->Body, msg.Body);
    EXPECT_EQ(fileBytes(back.MessageParts[2].AsAttachment()->StoredPathName), counting(10));
}

TEST_F(Writer, RelatedAttachmentWithContentId)
{
    TIdMessage msg = baseMessage();
    msg.MessageParts.AddText("text/plain", {"Bild:"});
    msg.MessageParts.AddText("text/html", {"<img src=\"cid:bild1\">"});
    // AddAttachment returns a reference to the new part, so its disposition and headers can be set
    // afterwards.
    TIdAttachment &picture = msg.MessageParts.AddAttachment(file(QStringLiteral("bild.png"), counting(57)), "image/png");
    picture.ContentDisposition = "inline";
    picture.ExtraHeaders.AddValue("Content-ID", "<bild1>");
    const QByteArray bytes = storedBytes(msg);
    expectGolden(bytes, QStringLiteral("related.eml"));
    // Because of the Content-ID, the alternative texts are nested under a boundary formed by
    // appending "rel" to the top boundary. The folded Content-Type keeps its blank at the end of
    // the line.
    EXPECT_TRUE(bytes.contains("\r\n--=_NextPart_3rel\r\nContent-Type: multipart/alternative; \r\n"));

    const TIdMessage back = readStored(bytes);
    ASSERT_EQ(back.MessageParts.Count(), 4);
    const TIdAttachment *read = back.MessageParts[3].AsAttachment();
    ASSERT_TRUE(read);
    // The Content-ID is read back from the part's headers.
    EXPECT_EQ(read->ContentId(), QByteArray("<bild1>"));
    EXPECT_EQ(read->ContentDisposition, QByteArray("inline"));
    EXPECT_EQ(fileBytes(read->StoredPathName), counting(57));
}

TEST_F(Writer, BccOnlyInTheStoredForm)
{
    TIdMessage msg = baseMessage();
    msg.BccList = {{QString(), QStringLiteral("geheim@example.org")}, {QStringLiteral("Zweite"), QStringLiteral("z@example.org")}};
    msg.ExtraHeaders.AddValue("X-Mailer", "Tarvio");
    msg.Body = {"Text", ".", ".Ende"};
    const QByteArray stored = storedBytes(msg);
    expectGolden(stored, QStringLiteral("bcc-stored.eml"));
    QString error;
    // It returns no value on failure and fills the error text.
    const std::optional<QByteArray> transmitted = TransmittedData(msg, &error);
    ASSERT_TRUE(transmitted) << error.toStdString();
    expectGolden(*transmitted, QStringLiteral("bcc-transmitted.txt"));

    // The stored form ends its header with the Bcc line; the transmitted form has none
    // and ends with the line ".".
    const qsizetype headerEnd = stored.indexOf("\r\n\r\n");
    EXPECT_TRUE(stored.left(headerEnd).endsWith("\r\nBcc: geheim@example.org, \"Zweite\" <z@example.org>"));
    EXPECT_FALSE(transmitted->contains("Bcc"));
    // The body line ".Ende" is sent as "..Ende", and the line "." closes the data.
    EXPECT_TRUE(transmitted->endsWith("\r\n..Ende\r\n.\r\n"));
    QByteArray withoutBcc = stored;
    withoutBcc.remove(stored.indexOf("Bcc: "), stored.indexOf("\r\n", stored.indexOf("Bcc: ")) + 2 - stored.indexOf("Bcc: "));
    // Cutting the Bcc line and its CRLF from the stored bytes and appending ".\r\n" gives exactly
    // the transmitted bytes. So the stored form is dot-stuffed too, and the two forms differ in
    // nothing else.
    EXPECT_EQ(*transmitted, withoutBcc + ".\r\n");
}

TEST_F(Writer, GermanSubjectAndFileName)
{
    TIdMessage msg = baseMessage();
    msg.From = {QStringLiteral("Jörg Müller"), QStringLiteral("joerg@example.org")};
    msg.Subject = QStringLiteral("Grüße aus Köln");
    msg.ContentType = "text/plain; charset=\"ISO-8859-1\"";
    msg.ContentTransferEncoding = "quoted-printable";
    msg.Body = {"Anbei der Bericht."};
    // The header name comes from the last part of this Windows-style path, while the content is
    // read from the real file set just below.
    TIdAttachment &report = msg.MessageParts.AddAttachment(QStringLiteral("C:\\Daten\\Bericht Ä.pdf"),
                                                           MimeTypeOfExtension(QStringLiteral(".pdf")));
    report.StoredPathName = file(QStringLiteral("bericht.pdf"), "%PDF-1.4\n%%EOF\n");
    const QByteArray bytes = storedBytes(msg);
    expectGolden(bytes, QStringLiteral("umlauts.eml"));
    EXPECT_TRUE(bytes.contains("\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus =?ISO-8859-1?Q?K=F6ln?=\r\n"));
    // The name parameter sits on a continuation line indented by eight blanks and holds the file
    // name as EncodeHeaderFileName gives it, inside quotes.
    EXPECT_TRUE(bytes.contains("\r\nContent-Type: application/pdf;\r\n        name=\"Bericht =?ISO-8859-1?Q?=C4.pdf?=\"\r\n"));

    const TIdMessage back = readStored(bytes);
    EXPECT_EQ(back.Subject, msg.Subject);
    EXPECT_EQ(back.From, msg.From);
    ASSERT_EQ(back.MessageParts.Count(), 3);
    const TIdAttachment *read = back.MessageParts[2].AsAttachment();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->FileName, QStringLiteral("Bericht Ä.pdf"));
    EXPECT_EQ(fileBytes(read->StoredPathName), QByteArray("%PDF-1.4\n%%EOF\n"));
}

TEST_F(Writer, OneTextPartFailsWithTheHeaderWritten)
{
    TIdMessage msg = baseMessage();
    msg.MessageParts.AddText("text/plain", {"nur einer"});
    QList<QByteArray> lines{"old content"};
    // The client writes its lines into this list.
    TKaMsgClient client(lines);
    // Exactly one text part makes the write fail, but only after the whole header has been
    // written: the list now starts with From, not the old content, and ends with X-Priority.
    EXPECT_FALSE(client.WriteMessage(msg));
    EXPECT_EQ(client.LastError(), QStringLiteral("Ungültige Anzahl für Text. TIdText muß größer als 1 sein"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "From: \"Anna Absender\" <anna@example.org>");
    EXPECT_EQ(lines.last(), "X-Priority: 3");
}

TEST_F(Writer, MissingAttachmentFileFails)
{
    TIdMessage msg = baseMessage();
    // This file is never created.
    msg.MessageParts.AddAttachment(dir.filePath(QStringLiteral("fehlt.pdf")));
    QList<QByteArray> lines;
    TKaMsgClient client(lines);
    EXPECT_FALSE(client.WriteMessage(msg));
    // The error text names the missing file.
    EXPECT_TRUE(client.LastError().contains(QStringLiteral("fehlt.pdf")));
    // Without an error argument, TransmittedData still fails and gives no value.
    EXPECT_FALSE(TransmittedData(msg).has_value());
}

TEST_F(Writer, ReportsItsSteps)
{
    TIdMessage msg = baseMessage();
    addTwoTexts(msg);
    msg.MessageParts.AddAttachment(file(QStringLiteral("a.bin"), "x"));
    QList<QByteArray> lines;
    TKaMsgClient client(lines);
    QStringList seen;
    client.OnStatus = [&](TKaMsgClient *sender, int kind, const QString &text) {
        EXPECT_EQ(sender, &client);
        EXPECT_EQ(kind, TKaMsgClient::hsStatusText);
        seen.append(text);
    };
    ASSERT_TRUE(client.WriteMessage(msg));
    // One report comes at the start, then one per encoded part in order: the two texts, then the
    // attachment.
    EXPECT_EQ(seen, (QStringList{"Sende", "Text wird codiert", "Text wird codiert", "Anlage wird codiert"}));
}

TEST_F(Writer, HeaderValuesLoseLineBreaks)
{
    TIdMessage msg = baseMessage();
    msg.Subject = QStringLiteral("Hallo\r\nBcc: opfer@example.org");
    msg.References = "<a@b>\r\nX-Evil: 1";
    static const char extra[] = "X-Note: eins\r\nX-Injected: zwei\0drei";
    // The array holds an embedded NUL; subtracting one from sizeof drops only the terminator, so
    // the NUL and "drei" stay in the value.
    msg.ExtraHeaders.Add(QByteArray(extra, sizeof(extra) - 1));
    msg.Body = {"Text\n.versteckt\r\nx"}; // a line break inside a body line: its lines are stuffed too
    const QByteArray bytes = storedBytes(msg);
    // The lone LF inside the body line is written as CRLF, and the line after it is dot-stuffed
    // like any other line.
    EXPECT_TRUE(bytes.endsWith("\r\n\r\nText\r\n..versteckt\r\nx\r\n"));
    // The header is taken up to and including its last CRLF.
    const QByteArray header = bytes.left(bytes.indexOf("\r\n\r\n") + 2);
    // The CRLF inside a header value becomes one blank, so the injected text stays inside the
    // Subject value.
    EXPECT_TRUE(header.contains("\r\nSubject: Hallo Bcc: opfer@example.org\r\n"));
    EXPECT_TRUE(header.contains("\r\nReferences: <a@b> X-Evil: 1\r\n"));
    EXPECT_FALSE(header.contains("\r\nBcc:"));
    EXPECT_FALSE(header.contains("\r\nX-Evil"));
    // The text after the break in the extra header does not start a header line of its own.
    EXPECT_FALSE(header.contains("\r\nX-Injected"));
}
