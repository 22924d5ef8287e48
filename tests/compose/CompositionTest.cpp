// The composer's model: the answer set-ups (subjects, recipients, the quoted body), the
// message it builds in each format for storing and for sending, attachments (packed or
// not, forwarded ones), and storing into "Postausgang" and "Entwurf" with the record a
// composition replaces. A composed message is also read back by Python's email package.

#include "compose/Composition.h"
#include "compose/HtmlDraft.h"

#include "accounts/Accounts.h"
#include "mime/MsgClient.h"
#include "platform/TempDir.h"
#include "store/StoreTestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Builds an account whose sender name is always the same; only the first entry of kAccounts passes
// standard = true.
TKonto account(const QString &name, const QString &address, bool standard = false)
{
    TKonto k;
    k.Konto = name;
    k.Address = address;
    k.SenderName = QStringLiteral("Erika Muster");
    k.IsStandard = standard;
    return k;
}

// The Verein address is written with capitals here but appears in lower case in the CC list of
// received(). Because of that, RecipientsByMode can only pass if own addresses are matched
// regardless of letter case.
const QList<TKonto> kAccounts = {account(QStringLiteral("Privat"), QStringLiteral("erika@example.de"), true),
                                 account(QStringLiteral("Verein"), QStringLiteral("Kasse@Verein.example"))};

// Builds a received message with a comma in the sender's display name. Its To list holds the
// Privat address in upper case plus Carla, and its CC list holds the Verein address plus Dora. The
// date is fixed in UTC, but the tests pass their own date strings, so it never reaches the quoted
// header.
TIdMessage received(const QString &subject)
{
    TIdMessage m;
    m.From = {QStringLiteral("Bert, der Baumeister"), QStringLiteral("bert@example.org")};
    m.Recipients = {{QStringLiteral("Erika"), QStringLiteral("ERIKA@example.de")},
                    {QStringLiteral("Carla"), QStringLiteral("carla@example.org")}};
    m.CCList = {{QString(), QStringLiteral("kasse@verein.example")}, {QString(), QStringLiteral("dora@example.org")}};
    m.Subject = subject;
    m.Date = QDateTime(QDate(2026, 3, 5), QTime(14, 3), Qt::UTC);
    return m;
}

// The lines of the message as stored, as one text.
QByteArray written(TIdMessage &msg)
{
    QList<QByteArray> lines;
    TKaMsgClient client(lines);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and so can
    // only be used in void functions. On a failed write the joined lines are still returned, and
    // the caller's content checks fail visibly.
    EXPECT_TRUE(client.WriteMessage(msg)) << client.LastError().toStdString();
    return JoinLines(lines);
}

// Clears the shared compose state (answer mode, origin of the composition) on entry and on exit.
// This keeps settings made by one test from reaching the next, in either order.
struct GlobalsReset
{
    GlobalsReset() { composeGlobals().Clear(); }
    ~GlobalsReset() { composeGlobals().Clear(); }
};

} // namespace

// The cases show that answerSubject adds the prefix unless the subject already carries it with the
// same letter case, either at the start or behind another prefix. An empty subject becomes the
// prefix alone. CR and LF each become a space, so a subject can never start a new header line.
TEST(ComposeAnswer, SubjectPrefixes)
{
    struct Case
    {
        const char *subject;
        const char *prefix;
        const char *expected;
    };
    const Case cases[] = {
        {"Treffen", "Re: ", "Re: Treffen"},
        {"AW: Re: Treffen", "Re: ", "AW: Re: Treffen"}, // "Re: " behind another prefix
        {"re: Treffen", "Re: ", "Re: re: Treffen"},     // the letter case counts
        {"FW: Bilder", "Fw: ", "Fw: FW: Bilder"},
        {"Fw: Bilder", "Fw: ", "Fw: Bilder"},
        {"", "Re: ", "Re: "},
        {"Zeile\r\nBcc: x@example.org", "Re: ", "Re: Zeile  Bcc: x@example.org"}, // no header injection
    };
    for (const Case &c : cases) {
        EXPECT_EQ(answerSubject(QString::fromUtf8(c.subject), QString::fromUtf8(c.prefix)),
                  QString::fromUtf8(c.expected))
            << c.subject;
    }
}

// The expected recipient strings show the format. Each address is written as Name<addr> with no
// space, the parts are joined by commas without spaces, and a comma inside a display name becomes
// a space. For example, "Bert, der Baumeister" becomes "Bert  der Baumeister".
TEST(ComposeAnswer, RecipientsByMode)
{
    struct Case
    {
        const char *name;
        quint8 mode;
        bool availReplyTo;
        bool withReplyTo;
        bool senderIsOwn;
        const char *to;
        const char *cc;
    };
    const Case cases[] = {
        {"answer goes to the sender, comma of the name gone", amAnswer, true, false, false,
         "Bert  der Baumeister<bert@example.org>", ""},
        {"answer prefers Reply-To", amAnswer, true, true, false, "Liste<liste@example.org>,hilfe@example.org", ""},
        {"answer without Avail ReplyTo", amAnswer, false, true, false, "Bert  der Baumeister<bert@example.org>", ""},
        {"answer to all: sender first, own addresses gone in any case", amAnswerAll, true, false, false,
         "Bert  der Baumeister<bert@example.org>,Carla<carla@example.org>", "dora@example.org"},
        {"answer to all from the user's own message", amAnswerAll, true, false, true, "Carla<carla@example.org>",
         "dora@example.org"},
        {"forward has no recipients", amForward, true, false, false, "", ""},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh message, so Reply-To or From set by one case doesn't carry
        // over.
        TIdMessage m = received(QStringLiteral("Treffen"));
        if (c.withReplyTo) {
            m.ReplyTo = {{QStringLiteral("Liste"), QStringLiteral("liste@example.org")},
                         {QString(), QStringLiteral("hilfe@example.org")}};
        }
        // This From differs from the Privat address only in letter case. It is still treated as
        // the user's own, so answer-to-all leaves the sender out entirely.
        if (c.senderIsOwn)
            m.From = {QStringLiteral("Ich"), QStringLiteral("Erika@Example.DE")};
        AnswerOptions options;
        options.availReplyTo = c.availReplyTo;
        // The date string is passed in verbatim, so the "Gesendet" line in the body is predictable
        // rather than taken from the message date.
        const ComposeSetup setup = SetAnswer(c.mode, m, QStringLiteral("Text"), QString(), kAccounts, options,
                                             QStringLiteral("05.03.26 15:03"));
        EXPECT_EQ(setup.to, QString::fromUtf8(c.to)) << c.name;
        EXPECT_EQ(setup.cc, QString::fromUtf8(c.cc)) << c.name;
        // The account is the one the message was addressed to (letter case aside).
        EXPECT_EQ(setup.account, QStringLiteral("Privat")) << c.name;
    }
}

TEST(ComposeAnswer, QuotedBodyWithHeaderSignatureStripAndAttachmentLines)
{
    TIdMessage m = received(QStringLiteral("Treffen"));
    // The attachment's stored file lives in the private temporary directory. SetAnswer reads it
    // from StoredPathName when a forward copies it.
    const QString path = privateTempFilePath(QStringLiteral(".pdf"));
    writeBytes(path, "%PDF");
    TIdAttachment &a = m.MessageParts.AddAttachment(QStringLiteral("Plan.pdf"), "application/pdf");
    a.StoredPathName = path;
    AnswerOptions options;
    // The preview holds two signature blocks, each starting with a "-- " line. With the default
    // options the quote ends before the first one, so both "Bert" and "Firma" are dropped.
    const QString preview = QStringLiteral("Hallo Erika,\n\nbis morgen.\n-- \nBert\n-- \nFirma");
    const ComposeSetup all = SetAnswer(amAnswerAll, m, preview, QString(), kAccounts, options, QStringLiteral("DATUM"));
    // The expected body traces the whole layout. It starts with two empty lines, then comes the
    // quoted header block in the order Betreff, Gesendet, Kopie, An, Von. An and Von are wrapped
    // in double quotes, and Kopie is joined with ", ". The marker line follows, then the text with
    // LF turned into CRLF. The empty line stays without ">", and the attachment appears as an
    // unquoted "<<< name >>>" line.
    EXPECT_EQ(all.body, QStringLiteral("\r\n\r\n>Betreff : Treffen\r\n>Gesendet: DATUM\r\n"
                                       ">Kopie: kasse@verein.example, dora@example.org\r\n"
                                       ">An : \"Erika <ERIKA@example.de>, Carla <carla@example.org>\"\r\n"
                                       ">Von: \"Bert, der Baumeister <bert@example.org>\"\r\n\r\n"
                                       ">----- Original Message -----\r\n"
                                       ">Hallo Erika,\r\n\r\n>bis morgen.\r\n<<< Plan.pdf >>>"));

    // With both switches off, the forward body carries the header block and the text without ">"
    // and keeps both signature blocks.
    options.stripSign = false;
    options.showQuoted = false;
    const ComposeSetup forward = SetAnswer(amForward, m, preview, QString(), kAccounts, options, QStringLiteral("D"));
    EXPECT_TRUE(forward.body.startsWith(QStringLiteral("\r\n\r\nBetreff : Treffen\r\nGesendet: D\r\nAn : ")));
    EXPECT_TRUE(forward.body.contains(QStringLiteral("\r\n-- \r\nBert\r\n-- \r\nFirma\r\n<<< Plan.pdf >>>")));
    EXPECT_EQ(forward.subject, QStringLiteral("Fw: Treffen"));
    // A forward takes the original's attachments along. The copy's path must read back the same
    // bytes as the stored file.
    ASSERT_EQ(forward.attachments.size(), 1);
    EXPECT_EQ(forward.attachments[0].caption(), QStringLiteral("Plan.pdf"));
    EXPECT_EQ(readBytes(forward.attachments[0].path), QByteArray("%PDF"));

    // In template mode the body is only the preview plus the attachment lines. There is no header
    // block, no recipients and no subject.
    options.templateMarker = true;
    const ComposeSetup withTemplate = SetAnswer(amAnswerTemplate, m, QStringLiteral("x"), QString(), kAccounts,
                                                options, QStringLiteral("D"));
    EXPECT_EQ(withTemplate.body, QStringLiteral("x\r\n<<< Plan.pdf >>>"));
    EXPECT_TRUE(withTemplate.to.isEmpty());
    EXPECT_TRUE(withTemplate.subject.isEmpty());
}

TEST(ComposeAnswer, HtmlOnlyMessages)
{
    // The message's own type is HTML and its only part is HTML with entities, so no plain text
    // exists to quote.
    TIdMessage m = received(QStringLiteral("Newsletter"));
    m.ContentType = "text/html; charset=utf-8";
    m.MessageParts.AddText("text/html; charset=utf-8", {"<html><body><p>Gr&uuml;&szlig;e &amp; mehr</p></body></html>"});
    // An answer quotes the HTML's text.
    const ComposeSetup answer = SetAnswer(amAnswer, m, QString(), QString(), kAccounts, {}, QStringLiteral("D"));
    // The answer quotes the HTML's text with its entities decoded.
    EXPECT_TRUE(answer.body.contains(QStringLiteral(">Grüße & mehr"))) << answer.body.toStdString();
    // A forward keeps the HTML as it is and fills nothing else.
    const ComposeSetup forward = SetAnswer(amForward, m, QString(), QString(), kAccounts, {}, QStringLiteral("D"));
    // A forward of an HTML-only message switches the format to HTML and keeps the lines raw, with
    // their entities still encoded. The subject, recipients and attachments stay empty.
    EXPECT_EQ(forward.format, sfHtml);
    EXPECT_TRUE(forward.subject.isEmpty());
    EXPECT_TRUE(forward.to.isEmpty());
    EXPECT_TRUE(forward.attachments.isEmpty());
    EXPECT_TRUE(forward.htmlLines.join(QString()).contains(QStringLiteral("Gr&uuml;&szlig;e")));
}

TEST(ComposeAnswer, ForwardedAttachmentsStayInThePrivateDirectoryUnderUniqueNames)
{
    TIdMessage m = received(QStringLiteral("Dateien"));
    // The names include a relative path and a Windows path. The caption is expected to keep only
    // the last path component, and a name that clashes with an earlier one gets "(1)" before its
    // extension.
    const QStringList names = {QStringLiteral("../../etc/passwd"), QStringLiteral("Bericht.pdf"),
                               QStringLiteral("C:\\Windows\\Bericht.pdf"), QStringLiteral("bild.png")};
    for (int i = 0; i < names.size(); ++i) {
        const QString stored = privateTempFilePath();
        // Each stored file holds its own index, so each copy can be matched to its source after
        // the renaming.
        writeBytes(stored, QByteArray::number(i));
        TIdAttachment &a = m.MessageParts.AddAttachment(names[i]);
        a.StoredPathName = stored;
        // Only the fourth attachment is inline and has a Content-ID. Its copy must carry the ID
        // without angle brackets, while the others keep an empty contentId.
        if (i == 3) {
            a.ContentDisposition = "inline";
            a.Headers.SetValue("Content-ID", "<bild1@example>");
        }
    }
    const QList<ComposeAttachment> items = GetMailOutAttachMents(m);
    ASSERT_EQ(items.size(), 4);
    QStringList captions;
    for (int i = 0; i < items.size(); ++i) {
        // Whatever the original name, every copy has to land under the private temporary
        // directory.
        EXPECT_TRUE(items[i].path.startsWith(privateTempDir())) << items[i].path.toStdString();
        EXPECT_EQ(readBytes(items[i].path), QByteArray::number(i));
        captions.append(items[i].caption());
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("passwd"), QStringLiteral("Bericht.pdf"),
                                     QStringLiteral("Bericht(1).pdf"), QStringLiteral("bild.png")}));
    EXPECT_EQ(items[3].contentId, QStringLiteral("bild1@example"));
    EXPECT_TRUE(items[0].contentId.isEmpty());
}

namespace {

// One row of the format table. The message is built for storing or for sending, and the written
// bytes must contain one byte sequence and must lack another. An empty absent skips that check.
struct BodyCase
{
    const char *name;
    int format;
    bool store;
    const char *text;
    QByteArray contains;   // in the written message
    QByteArray absent;     // not in it
    int htmlIndex = 0;     // "Send Html Mimetyp Index": 0 quoted-printable, 1 8bit
};

// gtest finds this through argument-dependent lookup and uses it to name a failing parameter,
// instead of printing the struct's bytes.
void PrintTo(const BodyCase &c, std::ostream *out)
{
    *out << c.name;
}

class ComposeBody : public ::testing::TestWithParam<BodyCase>
{
};

} // namespace

TEST_P(ComposeBody, WritesTheFormat)
{
    const GlobalsReset reset;
    const BodyCase &c = GetParam();
    ComposeFields fields;
    fields.to = QStringLiteral("bert@example.org");
    fields.subject = QStringLiteral("Test");
    fields.format = c.format;
    fields.text = QString::fromUtf8(c.text);
    // The signature starts with CRLF and the "-- " separator. The tests count this exact byte
    // sequence to see where the signature ended up.
    fields.signatureText = QStringLiteral("\r\n-- \r\nErika");
    fields.signatureOnSend = true;
    if (c.format == sfHtml)
        fields.htmlLines = {QStringLiteral("<html><body><a href=\"x\">Link</a> 5 &euro;</body></html>")};
    ComposeOptions options;
    // A short line length makes wrapping visible. "Grüße aus einer " is 16 characters, and adding
    // "langen" would make 22, which is more than 20. So the sent text breaks after "einer ", with
    // the space kept at the end of the line.
    options.lineLength = 20;
    options.plainEncodingIndex = 1; // 8bit
    options.htmlEncodingIndex = c.htmlIndex;
    TIdMessage msg;
    // The last argument chooses storing (true) or sending (false).
    const BuildResult result =
        BuildMessage(msg, fields, account(QStringLiteral("Privat"), QStringLiteral("erika@example.de")), options, c.store);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QByteArray text = written(msg);
    EXPECT_TRUE(text.contains(c.contains)) << text.toStdString();
    if (!c.absent.isEmpty()) {
        EXPECT_FALSE(text.contains(c.absent)) << text.toStdString();
    }
    const int signatures = int(text.count("\r\n-- \r\nErika"));
    // The exact CRLF signature sequence must appear once when sending text or text and HTML. It
    // must not appear when storing or in HTML-only messages. When text and HTML are sent, the HTML
    // part's copy does not match this byte sequence.
    EXPECT_EQ(signatures, !c.store && c.format != sfHtml ? 1 : 0) << text.toStdString();
    // Building again (a send that is tried again) never adds a second signature.
    TIdMessage again;
    // A rebuild from the same fields must not find the earlier signature already added to the
    // fields' text.
    BuildMessage(again, fields, account(QStringLiteral("Privat"), QStringLiteral("erika@example.de")), options, c.store);
    EXPECT_EQ(int(written(again).count("\r\n-- \r\nErika")), signatures);
}

// The rows show how the charset is chosen. Text that fits ISO-8859-1 is stored in it, while a euro
// sign forces UTF-8 and its UTF-8 bytes. A stored text is not wrapped even though it is longer
// than 20 characters. With htmlIndex 1, the HTML made from typed text escapes markup characters as
// entities and the euro as &#8364;. Given HTML sent with index 0 comes out quoted-printable, with
// its punctuation as =XX escapes.
INSTANTIATE_TEST_SUITE_P(
    FormatsForStoringAndSending, ComposeBody,
    ::testing::Values(
        BodyCase{"text stored: Latin-1, not wrapped", sfText, true, "Grüße aus einer langen Zeile ohne Umbruch",
                 "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n",
                 "-- "},
        BodyCase{"text stored: body as typed", sfText, true, "Grüße aus einer langen Zeile ohne Umbruch",
                 "MIME-Version: 1.0\r\n\r\nGr\xFC\xDF" "e aus einer langen Zeile ohne Umbruch\r\n", "-- "},
        BodyCase{"text sent: wrapped, signature once", sfText, false, "Grüße aus einer langen Zeile",
                 "Gr\xFC\xDF" "e aus einer \r\nlangen Zeile\r\n\r\n-- \r\nErika\r\n", {}},
        BodyCase{"text with euro: UTF-8", sfText, true, "Preis 5 € ok",
                 "charset=\"UTF-8\"\r\nContent-Transfer-Encoding: 8bit\r\n", "ISO-8859-1"},
        BodyCase{"text with euro: its UTF-8 bytes", sfText, true, "Preis 5 € ok", "\r\n\r\nPreis 5 \xE2\x82\xAC ok\r\n",
                 "ISO-8859-1"},
        BodyCase{"text and HTML stored", sfTextAndHtml, true, "Hallo <Welt> & mehr",
                 "Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable", "-- "},
        BodyCase{"text and HTML sent: escaped, signature in both parts", sfTextAndHtml, false, "Hallo <Welt> & €",
                 "Hallo &lt;Welt&gt; &amp; &#8364;", {}, 1},
        BodyCase{"HTML sent: encoded as its transfer encoding says", sfHtml, false, "",
                 "Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n", "-- "},
        BodyCase{"HTML sent: quoted-printable body", sfHtml, false, "",
                 "\r\n\r\n=3Chtml=3E=3Cbody=3E=3Ca href=3D=22x=22=3ELink=3C=2Fa=3E 5 &euro=3B",
                 "-- "}));

TEST(ComposeBuild, TextBesideAttachmentsKeepsItsCharsetAndZipErrorsStopTheBuild)
{
    const GlobalsReset reset;
    const QString file = privateTempFilePath(QStringLiteral(".txt"));
    writeBytes(file, "Anlage");
    ComposeFields fields;
    fields.to = QStringLiteral("bert@example.org");
    // This character is not in ISO-8859-1, so the text part must keep UTF-8 even when it sits in a
    // multipart message beside an attachment.
    fields.text = QStringLiteral("Zloty: złoty");
    fields.attachments = {{file, QString()}};
    TIdMessage msg;
    const TKonto k = account(QStringLiteral("Privat"), QStringLiteral("erika@example.de"));
    ASSERT_TRUE(BuildMessage(msg, fields, k, {}, false).ok);
    const QByteArray text = written(msg);
    EXPECT_TRUE(text.contains("Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                              "Zloty: z\xC5\x82oty"))
        << text.toStdString();
    // MIME-Version appears only once, in the top-level header and not in the parts.
    EXPECT_EQ(text.count("MIME-Version"), 1);

    // A missing file and a packer that fails stop the build with a message.
    struct FailingZip : HeadlessAddOnServices
    {
        AddOnResult<> ZipFiles(const QString &, const QStringList &) override
        {
            return AddOnResult<>::failed(QStringLiteral("Datenträger voll"));
        }
    } failing;
    {
        // The failing packer is installed only inside this block. After it ends, the later
        // missing-file build does not use it.
        const ScopedAddOnServices scope(failing);
        fields.zip = true;
        const BuildResult zipped = BuildMessage(msg, fields, k, {}, false);
        EXPECT_FALSE(zipped.ok);
        EXPECT_TRUE(zipped.error.contains(QStringLiteral("Datenträger voll")));
        // msg still held the parts of the successful build above, so a failed build must leave it
        // with no parts at all.
        EXPECT_EQ(msg.MessageParts.Count(), 0);
    }
    fields.zip = false;
    // This path does not exist. The build must fail, and its error must name the file.
    fields.attachments = {{file + QStringLiteral(".fehlt"), QString()}};
    const BuildResult missing = BuildMessage(msg, fields, k, {}, false);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QStringLiteral(".fehlt")));
}

TEST(ComposeBuild, PythonEmailReadsTheComposedMessage)
{
    const GlobalsReset reset;
    HeadlessAddOnServices addOns;
    // Add-on services without a user interface are installed for the whole test, since attachments
    // pass through them during the build.
    const ScopedAddOnServices scope(addOns);
    QByteArray binary;
    // Every byte value from 0 to 255 is repeated 40 times, which gives 10240 bytes. The hash
    // comparison then proves each value survives encoding and decoding.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    binary = binary.repeated(40);
    const QString file = privateTempFilePath(QStringLiteral(".bin"));
    writeBytes(file, binary);
    // The file name has a space and a non-ASCII letter, so the filename parameter must be encoded
    // in a way Python decodes back to the same name.
    const QString pdf = QDir(privateTempDir()).filePath(QStringLiteral("Plan Ä.pdf"));
    writeBytes(pdf, "%PDF-1.4\n\x01\x02");

    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Hallo "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // A plain run followed by a bold run that contains markup characters and a euro sign. The HTML
    // part must wrap it in <b> and escape it.
    cursor.insertText(QStringLiteral("Welt <&> 5 €"), bold);

    ComposeFields fields;
    fields.to = QStringLiteral("Bert <bert@example.org>, carla@example.org");
    fields.cc = QStringLiteral("dora@example.org");
    fields.bcc = QStringLiteral("geheim@example.org");
    fields.subject = QStringLiteral("Grüße zum Jubiläum – 5 €");
    fields.format = sfTextAndHtml;
    // The plain part comes from the document's text, and the HTML part from the document itself.
    fields.text = document.toPlainText();
    fields.document = &document;
    fields.priority = priorityValue(PriorityChoice::High);
    fields.receipt = true;
    fields.attachments = {{file, QString()}, {pdf, QString()}};
    TKonto k = account(QStringLiteral("Privat"), QStringLiteral("erika@example.de"));
    k.ReplyTo = QStringLiteral("antwort@example.de");
    TIdMessage msg;
    ASSERT_TRUE(BuildMessage(msg, fields, k, {}, false).ok);
    QString error;
    const std::optional<QByteArray> data = TransmittedData(msg, &error);
    ASSERT_TRUE(data) << error.toStdString();
    // The transmitted form is dot-stuffed and ends with ".": undo that for the parser.
    QByteArray plain = data->chopped(3);
    // A line that began with "." was given a second dot for transmission; this removes it again.
    plain.replace("\r\n..", "\r\n.");

    // The script parses the message with the email package's default policy. It reports the
    // headers, the type of every part in walk order, the file name, the SHA-1 of each decoded leaf
    // payload, the text of text parts, and the number of defects found in the top-level message.
    const char *script = R"(
import sys, json, email, email.policy, email.utils, hashlib
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
out = {"subject": str(m["subject"]), "to": [a.addr_spec for a in m["to"].addresses],
       "cc": [a.addr_spec for a in m["cc"].addresses], "bcc": m["bcc"] is not None,
       "priority": str(m["x-priority"]), "receipt": email.utils.parseaddr(str(m["disposition-notification-to"]))[1],
       "replyto": str(m["reply-to"]), "from": str(m["from"]), "type": m.get_content_type(), "parts": [], "defects": len(m.defects)}
for p in m.walk():
    entry = {"type": p.get_content_type(), "name": p.get_filename()}
    if not p.is_multipart():
        payload = p.get_payload(decode=True)
        entry["sha1"] = hashlib.sha1(payload).hexdigest()
        if p.get_content_maintype() == "text":
            entry["text"] = p.get_content()
    out["parts"].append(entry)
print(json.dumps(out))
)";
    QProcess python;
    // The script is passed with -c, and the message goes to the script through standard input.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    ASSERT_TRUE(python.waitForStarted());
    python.write(plain);
    python.closeWriteChannel();
    // The test waits up to 30 seconds for Python to finish. A non-zero exit shows Python's
    // standard error in the failure message.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

    EXPECT_EQ(out["subject"].toString(), QStringLiteral("Grüße zum Jubiläum – 5 €"));
    EXPECT_EQ(out["to"].toArray(), (QJsonArray{QStringLiteral("bert@example.org"), QStringLiteral("carla@example.org")}));
    EXPECT_EQ(out["cc"].toArray(), (QJsonArray{QStringLiteral("dora@example.org")}));
    // Bcc is given in the fields, but the transmitted form has no Bcc header.
    EXPECT_FALSE(out["bcc"].toBool()); // never in the transmitted form
    EXPECT_EQ(out["priority"].toString(), QStringLiteral("2")); // "Hoch"
    EXPECT_EQ(out["receipt"].toString(), QStringLiteral("erika@example.de"));
    EXPECT_EQ(out["replyto"].toString(), QStringLiteral("antwort@example.de"));
    EXPECT_EQ(out["type"].toString(), QStringLiteral("multipart/mixed"));
    QStringList layout;
    QJsonObject plainPart, htmlPart;
    QMap<QString, QString> hashes;
    for (const QJsonValue &v : out["parts"].toArray()) {
        const QJsonObject p = v.toObject();
        layout.append(p["type"].toString());
        if (p["type"].toString() == QLatin1String("text/plain"))
            plainPart = p;
        if (p["type"].toString() == QLatin1String("text/html"))
            htmlPart = p;
        // Only parts with a file name are attachments; they are keyed by that name for the hash
        // checks.
        if (!p["name"].isNull())
            hashes.insert(p["name"].toString(), p["sha1"].toString());
    }
    // The expected structure is a mixed container that holds first an alternative pair of plain
    // and HTML, then the two attachments in the order they were given.
    EXPECT_EQ(layout, (QStringList{QStringLiteral("multipart/mixed"), QStringLiteral("multipart/alternative"),
                                   QStringLiteral("text/plain"), QStringLiteral("text/html"),
                                   QStringLiteral("application/octet-stream"), QStringLiteral("application/pdf")}));
    EXPECT_TRUE(plainPart["text"].toString().startsWith(QStringLiteral("Hallo Welt <&> 5 €")));
    EXPECT_TRUE(htmlPart["text"].toString().contains(QStringLiteral("<b>Welt &lt;&amp;&gt; 5 &#8364;</b>")))
        << htmlPart["text"].toString().toStdString();
    auto sha1 = [](const QByteArray &b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
    };
    EXPECT_EQ(hashes.value(QFileInfo(file).fileName()), sha1(binary));
    EXPECT_EQ(hashes.value(QStringLiteral("Plan Ä.pdf")), sha1(readBytes(pdf)));
    // Python reports no defects in the top-level message.
    EXPECT_EQ(out["defects"].toInt(), 0);
}

namespace {

// A store fixture that reads the folder tree and keeps pointers to the data of the drafts, outbox
// and inbox folders. The tests save into these folders and read them back.
class ComposeSave : public StoreFixture
{
protected:
    ComposeSave()
    {
        ReadOrdner0997(tree, store);
        drafts = &tree.DraftsFolder->Data;
        outbox = &tree.OutboxFolder->Data;
        inbox = &tree.InboxFolder->Data;
    }

    // Saves a minimal composition into the given folder. The outbox pointer is passed as well. The
    // automatic flag marks a save that the user did not ask for.
    SaveResult save(TOrdnerData &folder, const QString &subject, bool automatic = false)
    {
        ComposeFields fields;
        fields.to = QStringLiteral("bert@example.org");
        fields.subject = subject;
        fields.text = QStringLiteral("Text");
        TIdMessage msg;
        return SaveLocal(store, folder, msg, fields, k, {}, outbox, automatic);
    }

    // The subjects and status bytes of a folder's live records.
    QStringList live(TOrdnerData &folder)
    {
        TMailsLocal mails;
        store.ReadFolder(mails, folder, ScanMode::Messages, -1, kFilterAll);
        QStringList out;
        for (const TOneMailLocal &mail : mails.Items)
            out.append(QString::fromUtf8(mail.Headers.subject) + u':' + QString::number(mail.Flags.toStatus()));
        return out;
    }

    RecordRef firstRecord(TOrdnerData &folder)
    {
        TMailsLocal mails;
        store.ReadFolder(mails, folder, ScanMode::Messages, -1, kFilterAll);
        // Returns a default RecordRef when the folder is empty. A test that sets it as the origin
        // then points at no record.
        return mails.Items.empty() ? RecordRef() : mails.Items.front().Position;
    }

    // The reset member is declared first, so the shared compose state is cleared before the folder
    // tree is read.
    GlobalsReset reset;
    TFolderTree tree;
    TOrdnerData *drafts = nullptr;
    TOrdnerData *outbox = nullptr;
    TOrdnerData *inbox = nullptr;
    TKonto k = account(QStringLiteral("Privat"), QStringLiteral("erika@example.de"));
};

} // namespace

TEST_F(ComposeSave, AutomaticSavesLeaveOneDraftAndKeepTheAnswer)
{
    store.AppendMessage(*inbox, makeMessage("Frage"), QStringLiteral("Privat"), 1);
    auto &g = composeGlobals();
    g.AnswerMode = amAnswer;
    // The composition is set up as an answer to the question in the inbox, so saving to the outbox
    // has a record to mark answered.
    g.ComposeOrigin.Position = firstRecord(*inbox);
    g.ComposeOrigin.Folder = inbox;

    ASSERT_TRUE(save(*drafts, QStringLiteral("Re: Frage 1"), true).ok);
    const SaveResult second = save(*drafts, QStringLiteral("Re: Frage 2"), true);
    ASSERT_TRUE(second.ok);
    // The second automatic save replaces the first draft. It does not add a second one, and it
    // keeps the answer mode and origin so the final send can still mark the question.
    EXPECT_TRUE(second.replaced());
    EXPECT_EQ(live(*drafts), QStringList{QStringLiteral("Re: Frage 2:0")});
    EXPECT_EQ(g.AnswerMode, amAnswer);
    EXPECT_EQ(g.ComposeOrigin.Folder, inbox);

    // Putting it into the outbox takes the draft away and marks the question answered.
    ASSERT_TRUE(save(*outbox, QStringLiteral("Re: Frage")).ok);
    EXPECT_TRUE(live(*drafts).isEmpty());
    EXPECT_EQ(live(*outbox), QStringList{QStringLiteral("Re: Frage:0")});
    EXPECT_EQ(live(*inbox), QStringList{QStringLiteral("Frage:%1").arg(MailStatus::Read | MailStatus::Answered)});
    EXPECT_EQ(g.AnswerMode, amNew);
    EXPECT_EQ(g.ComposeOrigin.Folder, outbox);
}

TEST_F(ComposeSave, AnEditedRecordIsReplacedExactlyOnce)
{
    store.AppendMessage(*drafts, makeMessage("Alt"), QStringLiteral("Privat"), 0);
    store.AppendMessage(*drafts, makeMessage("Nachbar"), QStringLiteral("Privat"), 0);
    auto &g = composeGlobals();
    // With Edit set, each save replaces the record at the origin. The second save must replace
    // "Neu 1" rather than "Alt" again, and the neighbouring record must stay untouched.
    g.ComposeOrigin.Edit = true;
    g.ComposeOrigin.Position = firstRecord(*drafts);
    g.ComposeOrigin.Folder = drafts;

    ASSERT_TRUE(save(*drafts, QStringLiteral("Neu 1")).ok);
    ASSERT_TRUE(save(*drafts, QStringLiteral("Neu 2")).ok);
    QStringList records = live(*drafts);
    // The order of the folder's records is not checked, only which ones are live.
    records.sort();
    EXPECT_EQ(records, (QStringList{QStringLiteral("Nachbar:0"), QStringLiteral("Neu 2:0")}));
}

TEST_F(ComposeSave, AFailedAppendKeepsTheOldDraftAndHtmlOnlyIsRefused)
{
    store.AppendMessage(*drafts, makeMessage("Alt"), QStringLiteral("Privat"), 0);
    auto &g = composeGlobals();
    g.ComposeOrigin.Edit = true;
    g.ComposeOrigin.Position = firstRecord(*drafts);
    g.ComposeOrigin.Folder = drafts;

    const QString path = store.FolderFilePath(*drafts);
    // The folder file is made read-only so that the append fails. A process that can still write
    // it, such as root, skips the failure checks.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    const bool readOnly = !QFileInfo(path).isWritable(); // root writes anyway
    const SaveResult failed = save(*drafts, QStringLiteral("Neu"));
    // Write permission is restored right after the save, before anything is checked.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (readOnly) {
        EXPECT_FALSE(failed.ok);
        EXPECT_FALSE(failed.error.isEmpty());
        EXPECT_EQ(live(*drafts), QStringList{QStringLiteral("Alt:0")});
        // After a failed save the old draft is still there and Edit stays set, so a retry still
        // replaces it.
        EXPECT_TRUE(g.ComposeOrigin.Edit);
    }

    ComposeFields html;
    html.format = sfHtml;
    html.htmlLines = {QStringLiteral("<p>x</p>")};
    TIdMessage msg;
    // A composition in the HTML-only format is refused for storing, with a message that it can
    // only be sent at once.
    const SaveResult refused = SaveLocal(store, *drafts, msg, html, k, {}, outbox, false);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("Nachrichten im reinen HTML-Format können nur sofort versendet werden."));
}

TEST(ComposeStored, OwnFormattedDraftsComeBackFormattedAndOldRichTextAsText)
{
    const GlobalsReset reset;
    // Our own draft: its HTML part carries the formatting.
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    cursor.insertText(QStringLiteral("rot"), red);
    ComposeFields fields;
    fields.format = sfTextAndHtml;
    fields.document = &document;
    fields.text = document.toPlainText();
    fields.to = QStringLiteral("bert@example.org");
    TIdMessage built;
    // Built for storing (true), then written and read back as lines, just as a draft goes through
    // the store.
    ASSERT_TRUE(BuildMessage(built, fields, account(QStringLiteral("P"), QStringLiteral("p@example.de")), {}, true).ok);
    QList<QByteArray> lines;
    TKaMsgClient writer(lines);
    ASSERT_TRUE(writer.WriteMessage(built));
    TIdMessage stored;
    ASSERT_TRUE(ReadMessageLines(lines, stored));
    // Called with the stored message, a preview string and the account name. For this draft the
    // format must come back as text and HTML, with the colour kept in richHtml as a font tag.
    const ComposeSetup again = setupFromStored(stored, QStringLiteral("rot"), QStringLiteral("P"));
    EXPECT_EQ(again.format, sfTextAndHtml);
    EXPECT_TRUE(again.richHtml.contains(QStringLiteral("<font color=\"#FF0000\">rot</font>")))
        << again.richHtml.toStdString();
    QTextDocument reopened;
    ASSERT_TRUE(readComposedHtml(again.richHtml, reopened));
    EXPECT_EQ(reopened.toPlainText(), QStringLiteral("rot"));
    // Reading richHtml back into a document must restore the red foreground on the first fragment,
    // not just the text.
    EXPECT_EQ(QTextCursor(reopened.findBlock(0)).block().begin().fragment().charFormat().foreground().color(),
              QColor(255, 0, 0));

    // A draft of the Windows version: its first part is rich text.
    TIdMessage old;
    // A message whose first text part is rich text; its HTML part exists too.
    old.MessageParts.AddText("text/plain", {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}", "\\f0 Gr\\'fc\\'dfe\\par", "}"});
    old.MessageParts.AddText("text/html", {"<html><body>Gr&uuml;&szlig;e</body></html>"});
    const ComposeSetup windows = setupFromStored(old, QStringLiteral("{\\rtf1..."), QStringLiteral("P"));
    EXPECT_EQ(windows.body.trimmed(), QStringLiteral("Grüße"));
    // For such a message the body is the rich text's plain text, and richHtml stays empty, so the
    // formatting is not taken from its HTML part.
    EXPECT_TRUE(windows.richHtml.isEmpty()); // not ours: the text is taken
}
