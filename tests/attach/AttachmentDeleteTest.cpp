// Deleting attachments from a stored message: parts named by index, the kept attachments
// written again with their own bytes, and failures that change nothing.

#include "AttachTestSupport.h"

#include "attach/AttachNames.h"
#include "attach/AttachmentDelete.h"
#include "attach/AttachmentList.h"

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Every byte value 0 to 255, three times (768 bytes), so a base64 round trip must keep each one.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i)
            bytes += char(i);
    return bytes;
}

const QByteArray kFirst = allByteValues();
// CRLF lines, a line starting with a dot, an empty line and no final line end: each is something a
// line-wise rewrite could change.
const QByteArray kSecond = "zweiter Bericht\r\n.Punkt am Zeilenanfang\r\n\r\nohne Zeilenende";
const QByteArray kThird = "a;b\n1;2\n";
// Quoted-printable text; read back it must decode to the UTF-8 text expected in the tests below.
const QByteArray kText = "Gr=C3=BC=C3=9Fe aus K=C3=B6ln";

// Text, two attachments named "Bericht.pdf" and one whose name has ":" and "?".
QByteArray threeAttachments()
{
    return mixedMessage({plainTextPart(kText), base64Part("application/pdf", "Bericht.pdf", kFirst),
                         base64Part("application/pdf", "Bericht.pdf", kSecond),
                         base64Part("text/csv", "Daten: Q1?.csv", kThird)});
}

// What a test sees of one attachment; the defaulted == lets EXPECT_EQ compare lists, and PrintTo
// prints only the size so failures stay short.
struct Seen
{
    QString shownName;
    QByteArray bytes;

    bool operator==(const Seen &) const = default;
    friend void PrintTo(const Seen &s, std::ostream *os) { *os << s.shownName.toStdString() << " (" << s.bytes.size() << " bytes)"; }
};

// Lists the attachments with a fresh name map and reads each stored file's bytes.
QList<Seen> attachmentsOf(const TIdMessage &msg)
{
    AttachNameMap map;
    QList<Seen> out;
    for (const ShownAttachment &a : listAttachments(msg, map, true))
        out.append({a.shownName, fileBytes(a.storedFile)});
    return out;
}

// Skips preamble text parts and joins body lines with LF, so CRLF-separated input comes back with
// "\n".
QList<QByteArray> textBodies(const TIdMessage &msg)
{
    QList<QByteArray> out;
    for (const auto &part : msg.MessageParts) {
        if (const TIdText *text = part->AsText(); text && !text->HoldsPreamble)
            out.append(text->Body.join('\n'));
    }
    return out;
}

// What a failed deletion must leave as it was.
QStringList snapshot(const TIdMessage &msg)
{
    QStringList out{QString::fromLatin1(msg.ContentType)};
    for (const auto &part : msg.MessageParts) {
        const TIdAttachment *a = part->AsAttachment();
        out.append(a ? a->FileName + u'|' + a->StoredPathName : QStringLiteral("text"));
    }
    return out;
}

class DeleteTest : public PrivateTempDirTest
{
};

} // namespace

TEST_F(DeleteTest, KeptAttachmentsComeBackByteForByte)
{
    TIdMessage msg = readMessage(threeAttachments());
    AttachNameMap map;
    const QList<ShownAttachment> shown = listAttachments(msg, map);
    ASSERT_EQ(shown.size(), 3);
    // The shown name of the third attachment must be cleaned of ":" and "?".
    ASSERT_EQ(shown[2].shownName.contains(u':') || shown[2].shownName.contains(u'?'), false);

    // The third one goes; both "Bericht.pdf" stay.
    QList<QByteArray> lines;
    QString error;
    // Writes the rewritten message into lines; these are read back in stored form to check it.
    ASSERT_TRUE(deleteAttachmentsAndWrite(msg, {shown[2].partIndex}, lines, error)) << error.toStdString();
    TIdMessage back = readStoredLines(lines);
    EXPECT_EQ(attachmentsOf(back),
              (QList<Seen>{{QStringLiteral("Bericht.pdf"), kFirst}, {QStringLiteral("Bericht.pdf"), kSecond}}));
    EXPECT_EQ(textBodies(back), QList<QByteArray>{QStringLiteral("Grüße aus Köln").toUtf8()});
    EXPECT_EQ(back.Subject, QStringLiteral("Anhang"));
    EXPECT_EQ(back.Date, msg.Date);
    // The message object is the rewritten one.
    EXPECT_EQ(attachmentsOf(msg), attachmentsOf(back));

    // Of two attachments with the same name, exactly the chosen one goes.
    const QList<ShownAttachment> again = listAttachments(back, map);
    ASSERT_EQ(again.size(), 2);
    ASSERT_TRUE(deleteAttachmentsAndWrite(back, {again[0].partIndex}, lines, error)) << error.toStdString();
    EXPECT_EQ(attachmentsOf(readStoredLines(lines)), (QList<Seen>{{QStringLiteral("Bericht.pdf"), kSecond}}));
}

TEST_F(DeleteTest, KeptAttachmentsInOtherEncodingsKeepTheirBytesToo)
{
    // Written line by line, these would come back with line ends added at their end.
    const QByteArray quoted = "Content-Type: text/csv; name=\"q.csv\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                              "Content-Disposition: attachment; filename=\"q.csv\"\r\n\r\n"
                              "Zeile 1\r\nZeile=3D2 =09\r\n\r\nletzte ohne Ende=\r\n";
    const QByteArray sevenBit = "Content-Type: text/plain; name=\"s.txt\"\r\nContent-Transfer-Encoding: 7bit\r\n"
                                "Content-Disposition: attachment; filename=\"s.txt\"\r\n\r\nA\r\nB\r\n";
    TIdMessage msg = readMessage(mixedMessage({plainTextPart("Text"), quoted, sevenBit,
                                               base64Part("application/pdf", "Bericht.pdf", kFirst)}));
    // Decoded: "=3D" gives "=", "=09" a tab, and the soft break "=" at the end drops the last line
    // end; the 7bit part loses the line end before its boundary.
    const QList<Seen> kept = {{QStringLiteral("q.csv"), "Zeile 1\r\nZeile=2 \t\r\n\r\nletzte ohne Ende"},
                              {QStringLiteral("s.txt"), "A\r\nB"}};
    AttachNameMap map;
    const QList<ShownAttachment> shown = listAttachments(msg, map);
    ASSERT_EQ(shown.size(), 3);
    ASSERT_EQ(attachmentsOf(msg).mid(0, 2), kept);

    QList<QByteArray> lines;
    QString error;
    ASSERT_TRUE(deleteAttachmentsAndWrite(msg, {shown[2].partIndex}, lines, error)) << error.toStdString();
    const TIdMessage back = readStoredLines(lines);
    EXPECT_EQ(attachmentsOf(back), kept);
    for (const auto &part : back.MessageParts) {
        if (part->IsAttachment()) {
            // Kept text attachments must still be written as text types.
            EXPECT_TRUE(part->ContentType().startsWith("text/")) << part->ContentType().toStdString();
        }
    }
}

TEST_F(DeleteTest, SeveralAtOnceAndTwiceTheSameIndex)
{
    TIdMessage msg = readMessage(threeAttachments());
    AttachNameMap map;
    const QList<ShownAttachment> shown = listAttachments(msg, map);
    ASSERT_EQ(shown.size(), 3);
    QString error;
    // Indexes out of order and one given twice still delete two attachments, leaving kSecond.
    ASSERT_TRUE(deleteAttachments(msg, {shown[2].partIndex, shown[0].partIndex, shown[2].partIndex}, error));
    EXPECT_EQ(attachmentsOf(msg), (QList<Seen>{{QStringLiteral("Bericht.pdf"), kSecond}}));
}

namespace {

// A case name for the test output, the text parts that precede the single attachment, and the text
// bodies expected after it is deleted.
struct LastAttachmentCase
{
    const char *name;
    QList<QByteArray> textParts;     // the parts before the attachment
    QList<QByteArray> expectedTexts; // the text bodies read back
};

void PrintTo(const LastAttachmentCase &c, std::ostream *os)
{
    *os << c.name;
}

class LastAttachmentTest : public PrivateTempDirTest, public ::testing::WithParamInterface<LastAttachmentCase>
{
};

} // namespace

TEST_P(LastAttachmentTest, TheMessageIsWrittenWithoutIt)
{
    const LastAttachmentCase &c = GetParam();
    QList<QByteArray> parts = c.textParts;
    parts.append(base64Part("application/pdf", "Bericht.pdf", kFirst));
    TIdMessage msg = readMessage(mixedMessage(parts));
    AttachNameMap map;
    const QList<ShownAttachment> shown = listAttachments(msg, map);
    ASSERT_EQ(shown.size(), 1);

    QList<QByteArray> lines;
    QString error;
    ASSERT_TRUE(deleteAttachmentsAndWrite(msg, {shown[0].partIndex}, lines, error)) << error.toStdString();
    const TIdMessage back = readStoredLines(lines);
    EXPECT_TRUE(attachmentsOf(back).isEmpty());
    EXPECT_EQ(textBodies(back), c.expectedTexts);
    EXPECT_EQ(back.Subject, QStringLiteral("Anhang"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LastAttachmentTest,
    ::testing::Values(
        LastAttachmentCase{"PlainText",
                           {plainTextPart(kText + "\r\n.Punkt\r\n" + QByteArray(100, 'x'))},
                           {QStringLiteral("Grüße aus Köln\n.Punkt\n").toUtf8() + QByteArray(100, 'x')}},
        LastAttachmentCase{"Base64Text",
                           {"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                            + QByteArray("Zeile 1\r\nZeile 2\r\n").toBase64() + "\r\n"},
                           {"Zeile 1\nZeile 2"}},
        LastAttachmentCase{"PlainAndHtml",
                           {"Content-Type: multipart/alternative; boundary=\"AA\"\r\n\r\n--AA\r\n" + plainTextPart("Hallo")
                            + "--AA\r\nContent-Type: text/html\r\n\r\n<p>Hallo</p>\r\n--AA--\r\n"},
                           {"Hallo", "<p>Hallo</p>"}},
        LastAttachmentCase{"NoText", {}, {""}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeleteTest, FailuresChangeNothing)
{
    const TIdMessage original = readMessage(threeAttachments());
    AttachNameMap map;
    const QList<ShownAttachment> shown = listAttachments(original, map);
    ASSERT_EQ(shown.size(), 3);
    int textIndex = -1;
    // Finds a text part that is not a preamble, for the mixed case below.
    for (int i = 0; i < original.MessageParts.Count(); ++i) {
        if (!original.MessageParts[i].IsAttachment() && !original.MessageParts[i].AsText()->HoldsPreamble)
            textIndex = i;
    }
    ASSERT_GE(textIndex, 0);

    const struct
    {
        const char *what;
        QList<int> indexes;
        QString error;
    } cases[] = {
        {"nothing selected", {}, QStringLiteral("Sie müssen zuerst den zu löschenden Anhang markieren.")},
        {"a text part", {shown[0].partIndex, textIndex}, QStringLiteral("Kann Anhang nicht löschen.")},
        {"past the end", {original.MessageParts.Count()}, QStringLiteral("Kann Anhang nicht löschen.")},
        {"negative", {-1}, QStringLiteral("Kann Anhang nicht löschen.")},
    };
    for (const auto &c : cases) {
        // A fresh copy per case, and lines preset to "alt", show that a failure changes neither
        // the message nor the output.
        TIdMessage msg = original;
        QList<QByteArray> lines{"alt"};
        QString error;
        EXPECT_FALSE(deleteAttachmentsAndWrite(msg, c.indexes, lines, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(snapshot(msg), snapshot(original)) << c.what;
        EXPECT_EQ(lines, QList<QByteArray>{"alt"}) << c.what;
        // The variant that does not write must refuse the same indexes and leave the message alone
        // too.
        EXPECT_FALSE(deleteAttachments(msg, c.indexes, error)) << c.what;
        EXPECT_EQ(snapshot(msg), snapshot(original)) << c.what;
    }

    // A kept attachment whose stored file is gone cannot be written again: its bytes would
    // be lost, so nothing is deleted.
    TIdMessage msg = original;
    ASSERT_TRUE(QFile::remove(shown[1].storedFile));
    QList<QByteArray> lines{"alt"};
    QString error;
    // Deleting the third attachment needs the second one's bytes, and its stored file was removed,
    // so the deletion is refused.
    EXPECT_FALSE(deleteAttachmentsAndWrite(msg, {shown[2].partIndex}, lines, error));
    EXPECT_EQ(error, QStringLiteral("Kann Anhang nicht löschen."));
    EXPECT_EQ(snapshot(msg), snapshot(original));
    EXPECT_EQ(lines, QList<QByteArray>{"alt"});
    // Deleting that very attachment still works.
    EXPECT_TRUE(deleteAttachmentsAndWrite(msg, {shown[1].partIndex}, lines, error)) << error.toStdString();
}

TEST(DeleteTexts, QuestionAndCaption)
{
    // The confirmation question and dialog caption shown before deleting.
    EXPECT_EQ(deleteAttachmentQuestion(),
              QStringLiteral("Der markierte Anhang wird gelöscht.\r\n\r\nSoll der Anhang unwiderruflich gelöscht werden?"));
    EXPECT_EQ(deleteAttachmentCaption(), QStringLiteral("Anhang löschen"));
}
