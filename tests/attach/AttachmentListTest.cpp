// Which parts the attachment strip lists, under which names, the virus warning and the
// check of an outgoing message's files.

#include "AttachTestSupport.h"

#include "addon/AddOnServices.h"
#include "addon/CoreAddOnServices.h"
#include "attach/AttachNames.h"
#include "attach/AttachmentList.h"

#include <QTemporaryDir>

#include <utility>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Builds a part only from header values, for testing IsEmbeddedPart. With asText it is a text part
// that carries its values only as header lines. Otherwise it is an attachment that gets both the
// raw Content-Disposition line and, in its ContentDisposition field, the text before the first
// ';', trimmed. For example, "inline; filename=x" gives "inline". Empty arguments add no header
// line.
std::unique_ptr<TIdMessagePart> partWith(const QByteArray &disposition, const QByteArray &type,
                                         const QByteArray &contentIdLine, bool asText = false)
{
    std::unique_ptr<TIdMessagePart> part;
    if (asText) {
        part = std::make_unique<TIdText>();
        if (!disposition.isEmpty())
            part->Headers.Add("Content-Disposition: " + disposition);
    } else {
        auto attachment = std::make_unique<TIdAttachment>();
        attachment->ContentDisposition = disposition.left(disposition.indexOf(';')).trimmed();
        if (!disposition.isEmpty())
            attachment->Headers.Add("Content-Disposition: " + disposition);
        part = std::move(attachment);
    }
    if (!type.isEmpty())
        part->Headers.Add("Content-Type: " + type);
    if (!contentIdLine.isEmpty())
        part->Headers.Add(contentIdLine);
    return part;
}

} // namespace

// The table fixes the rule. An "attachment" disposition in any letter case is never embedded.
// Without a disposition, any type with a Content-ID is embedded. An "inline" disposition is
// embedded only with a Content-ID and a type that is not text, message or octet-stream. The
// Content-ID header name is matched regardless of case.
TEST(IsEmbeddedPart, FollowsDispositionContentIdAndType)
{
    const QByteArray cid = "Content-ID: <bild1@example.org>";
    const struct
    {
        QByteArray disposition;
        QByteArray type;
        QByteArray contentIdLine;
        bool embedded;
    } cases[] = {
        {"attachment", "image/png", cid, false},
        {"ATTACHMENT", "image/png", cid, false},
        {"", "image/png", cid, true},
        {"", "image/png", "content-id: <bild1@example.org>", true},
        {"", "image/png", "", false},
        {"", "application/pdf", cid, true},
        {"inline", "text/plain; charset=utf-8", cid, false},
        {"inline", "message/rfc822", cid, false},
        {"inline", "image/png", cid, true},
        {"Inline", "Image/PNG", cid, true},
        {"inline", "image/png", "", false},
        {"inline", "application/octet-stream", cid, false},
        // Only the disposition type counts, not a parameter that happens to say "attachment".
        {"inline; filename=\"attachment.png\"", "image/png", cid, true},
    };
    // Every row is built as an attachment part; a failing row prints its three inputs, so the row
    // can be found.
    for (const auto &c : cases) {
        const auto attachment = partWith(c.disposition, c.type, c.contentIdLine);
        EXPECT_EQ(IsEmbeddedPart(*attachment), c.embedded)
            << c.disposition.toStdString() << " | " << c.type.toStdString() << " | " << c.contentIdLine.toStdString();
    }
    // A text part is judged by the same rule from its header lines.
    EXPECT_TRUE(IsEmbeddedPart(*partWith("", "text/html", cid, true)));
    // A text part with a Content-ID is still not embedded when its disposition says "attachment".
    EXPECT_FALSE(IsEmbeddedPart(*partWith("attachment; filename=x.html", "text/html", cid, true)));

    // A part built for writing carries its Content-ID in the extra headers.
    TIdAttachment built(QStringLiteral("/home/anna/bild.png"), "image/png");
    // A part built from a file has no Content-ID yet, so it counts as not embedded until one is
    // added through ExtraHeaders.
    EXPECT_FALSE(IsEmbeddedPart(built));
    built.ExtraHeaders.AddValue("Content-ID", "<bild1>");
    EXPECT_TRUE(IsEmbeddedPart(built));
}

namespace {

// The fields of ShownAttachment that are compared by value; the defaulted == compares all three,
// and PrintTo lets gtest show a mismatching entry readably.
struct Listed
{
    QString shownName;
    bool embedded;
    QByteArray type;

    bool operator==(const Listed &) const = default;
    friend void PrintTo(const Listed &l, std::ostream *os)
    {
        *os << l.shownName.toStdString() << (l.embedded ? " (embedded) " : " ") << l.type.toStdString();
    }
};

// name becomes the suffix of the test name, so it may contain only letters, digits and
// underscores; text is the raw message that readMessage parses.
struct ListingCase
{
    const char *name;
    QByteArray text;
    QList<Listed> withEmbedded; // what includeEmbedded lists; without it the embedded ones are left out
};

// The given length of 8 sets the exact size; these bytes are the body of every image part in the
// cases.
const QByteArray kPng("\x89PNG\r\n\x1a\n", 8);

// An alternative of two text bodies lists nothing. A second "Application/PDF" part shows that
// types come back lowercased. Names parsed from a message have ':' and '?' turned into '_', after
// an encoded-word name has been decoded. Parameters are dropped from a type, so "text/plain;
// charset=utf-8" is listed as "text/plain". A part with no file name is not listed.
QList<ListingCase> listingCases()
{
    return {
        {"Alternative",
         kHead
             + "Content-Type: multipart/alternative; boundary=\"A\"\r\n\r\n--A\r\nContent-Type: text/plain\r\n\r\n"
               "Hallo\r\n--A\r\nContent-Type: text/html\r\n\r\n<p>Hallo</p>\r\n--A--\r\n",
         {}},
        {"HtmlWithEmbeddedImage",
         kHead
             + "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n--R\r\nContent-Type: text/html\r\n\r\n"
               "<img src=\"cid:bild1@x\">\r\n--R\r\n"
             + base64Part("image/png", "bild.png", kPng, {}, "<bild1@x>") + "--R--\r\n",
         {{QStringLiteral("bild.png"), true, "image/png"}}},
        {"DuplicateNames",
         mixedMessage({plainTextPart("Text"), base64Part("application/pdf", "Bericht.pdf", "eins"),
                       base64Part("Application/PDF", "Bericht.pdf", "zwei")}),
         {{QStringLiteral("Bericht.pdf"), false, "application/pdf"},
          {QStringLiteral("Bericht.pdf"), false, "application/pdf"}}},
        {"ColonAndQuestionMark",
         mixedMessage({plainTextPart("Text"), base64Part("application/pdf", "Bericht: Q1?.pdf", "x"),
                       base64Part("text/csv", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe=3F=3A.csv?=", "y")}),
         {{QStringLiteral("Bericht_ Q1_.pdf"), false, "application/pdf"},
          {QStringLiteral("Grüße__.csv"), false, "text/csv"}}},
        {"ContentIdWithAndWithoutDisposition",
         mixedMessage({plainTextPart("Text"), base64Part("image/png", "ohne.png", kPng, {}, "<a@x>"),
                       base64Part("image/png", "anhang.png", kPng, "attachment", "<b@x>"),
                       base64Part("image/png", "inline.png", kPng, "inline", "<c@x>"),
                       base64Part("image/png", "schlicht.png", kPng, "inline")}),
         {{QStringLiteral("ohne.png"), true, "image/png"},
          {QStringLiteral("anhang.png"), false, "image/png"},
          {QStringLiteral("inline.png"), true, "image/png"},
          {QStringLiteral("schlicht.png"), false, "image/png"}}},
        {"InlineTextAndOctetStreamWithContentId",
         mixedMessage({plainTextPart("Text"), base64Part("text/plain; charset=utf-8", "notiz.txt", "Notiz", "inline", "<n@x>"),
                       base64Part("application/octet-stream", "daten.bin", "\x01\x02", "inline", "<d@x>")}),
         {{QStringLiteral("notiz.txt"), false, "text/plain"},
          {QStringLiteral("daten.bin"), false, "application/octet-stream"}}},
        {"PartWithoutFileName",
         mixedMessage({plainTextPart("Text"),
                       "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nZWlucw==\r\n"}),
         {}},
    };
}

// PrivateTempDirTest supplies dir, the private directory into which targets are handed out; the
// checks below expect it to end in '/'.
class ListingTest : public PrivateTempDirTest, public ::testing::WithParamInterface<ListingCase>
{
};

} // namespace

TEST_P(ListingTest, ListsTheShownAttachments)
{
    const ListingCase &c = GetParam();
    const TIdMessage msg = readMessage(c.text);
    AttachNameMap map;
    // Both passes share one AttachNameMap, so the second pass finds the targets that the first
    // pass handed out.
    for (bool includeEmbedded : {true, false}) {
        const QList<ShownAttachment> shown = listAttachments(msg, map, includeEmbedded);
        QList<Listed> got;
        for (const ShownAttachment &a : shown) {
            got.append({a.shownName, a.embedded, a.type});
            // Each entry points at its own part and stored file, and is handed out in the
            // private directory under its shown name (numbered when taken).
            ASSERT_TRUE(a.partIndex >= 0 && a.partIndex < msg.MessageParts.Count());
            const TIdAttachment *part = msg.MessageParts[a.partIndex].AsAttachment();
            ASSERT_NE(part, nullptr);
            // The entry's stored file, size, target directory and the map's record of that file
            // must all agree with the part at partIndex.
            EXPECT_EQ(a.storedFile, part->StoredPathName);
            EXPECT_EQ(a.size, QFileInfo(a.storedFile).size());
            EXPECT_EQ(QFileInfo(a.target).absolutePath() + u'/', dir);
            EXPECT_EQ(map.targetOf(a.storedFile), a.target);
        }
        // The list without embedded parts is the full list minus its embedded entries, in the same
        // order.
        QList<Listed> expected = c.withEmbedded;
        if (!includeEmbedded)
            expected.removeIf([](const Listed &l) { return l.embedded; });
        EXPECT_EQ(got, expected) << (includeEmbedded ? "with embedded parts" : "shown in the strip");
    }
}

// The lambda names each instantiation after its case, for example
// Messages/ListingTest.ListsTheShownAttachments/DuplicateNames.
INSTANTIATE_TEST_SUITE_P(Messages, ListingTest, ::testing::ValuesIn(listingCases()),
                         [](const auto &info) { return std::string(info.param.name); });

class ListingTargetsTest : public PrivateTempDirTest
{
};

// Two parts with the same name keep the same shown name, but the second target gets "(1)" before
// the extension: "Bericht.pdf" and "Bericht(1).pdf".
TEST_F(ListingTargetsTest, DuplicateNamesAreHandedOutUnderDistinctPaths)
{
    const TIdMessage msg = readMessage(mixedMessage({plainTextPart("Text"), base64Part("application/pdf", "Bericht.pdf", "eins"),
                                                     base64Part("application/pdf", "Bericht.pdf", "zwei")}));
    AttachNameMap map;
    const QList<ShownAttachment> first = listAttachments(msg, map);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].shownName, first[1].shownName);
    EXPECT_EQ(first[0].target, dir + "Bericht.pdf");
    EXPECT_EQ(first[1].target, dir + "Bericht(1).pdf");
    EXPECT_EQ(fileBytes(first[0].storedFile), "eins");
    EXPECT_EQ(fileBytes(first[1].storedFile), "zwei");

    // Showing the message again hands out the same paths.
    EXPECT_EQ(listAttachments(msg, map), first);

    // Listing creates no files: the copies are made when the user opens or drags.
    EXPECT_FALSE(QFileInfo::exists(first[0].target));

    // A hand-built part keeps its name text; the strip shows it cleaned.
    TIdMessage built;
    // The hand-built part reuses the first stored file, so the map gives back the target already
    // handed out for that file.
    TIdAttachment &part = built.MessageParts.AddAttachment(first[0].storedFile, "application/pdf");
    part.FileName = QStringLiteral("Bericht: Q1?.pdf");
    const QList<ShownAttachment> cleaned = listAttachments(built, map);
    ASSERT_EQ(cleaned.size(), 1);
    // A name set by hand is cleaned differently from a parsed one: ':' and '?' are dropped, not
    // replaced, so "Bericht: Q1?.pdf" is shown as "Bericht Q1.pdf".
    EXPECT_EQ(cleaned[0].shownName, QStringLiteral("Bericht Q1.pdf"));
    EXPECT_EQ(cleaned[0].target, first[0].target); // the same stored file

    // A part whose bytes could not be stored is still listed, so that it can be deleted,
    // but nothing is handed out for it.
    part.StoredPathName.clear();
    // With no stored file there is nothing to measure or copy, so the target stays empty and the
    // size stays 0.
    const QList<ShownAttachment> unstored = listAttachments(built, map);
    ASSERT_EQ(unstored.size(), 1);
    EXPECT_EQ(unstored[0].target, QString());
    EXPECT_EQ(unstored[0].size, 0);
}

namespace {

// Records every path it is asked about and flags only names ending in ".exe".
class RecordingServices : public AddOnServices
{
public:
    AddOnResult<bool> VerifyVirusDLLName(const QString &fileName) override
    {
        asked.append(fileName);
        return AddOnResult<bool>::done(fileName.endsWith(QStringLiteral(".exe")));
    }
    QStringList asked;
};

ShownAttachment shownAs(const QString &storedFile, const QString &shownName)
{
    ShownAttachment a;
    a.storedFile = storedFile;
    a.shownName = shownName;
    return a;
}

} // namespace

// Each name is asked as the stored file's directory joined with the shown name: "/tmp/p/2" with
// "setup.exe" becomes "/tmp/p/setup.exe". The check stops at the first flagged name, so "Bild.png"
// is never asked. An empty list gives no warning.
TEST(WarnPotentialVirus, AsksTheServicesForEachNameUntilOneIsFlagged)
{
    const QList<ShownAttachment> attachments = {shownAs(QStringLiteral("/tmp/p/1"), QStringLiteral("Bericht.pdf")),
                                                shownAs(QStringLiteral("/tmp/p/2"), QStringLiteral("setup.exe")),
                                                shownAs(QStringLiteral("/tmp/p/3"), QStringLiteral("Bild.png"))};
    RecordingServices recording;
    {
        // Only while the scope exists do the recording services answer the checks.
        ScopedAddOnServices scope(recording);
        EXPECT_TRUE(warnPotentialVirus(attachments));
        EXPECT_EQ(recording.asked, (QStringList{QStringLiteral("/tmp/p/Bericht.pdf"), QStringLiteral("/tmp/p/setup.exe")}));
        EXPECT_FALSE(warnPotentialVirus({attachments[0], attachments[2]}));
        EXPECT_FALSE(warnPotentialVirus({}));
    }
    // The core services flag a ".desktop" name but not a ".pdf" one.
    CoreAddOnServices core;
    {
        ScopedAddOnServices scope(core);
        EXPECT_TRUE(warnPotentialVirus({shownAs(QStringLiteral("/tmp/p/4"), QStringLiteral("start.desktop"))}));
        EXPECT_FALSE(warnPotentialVirus({attachments[0]}));
    }
    // Without the services there is no warning.
    AddOnServices none;
    ScopedAddOnServices scope(none);
    EXPECT_FALSE(warnPotentialVirus(attachments));
}

// Indexes after the adds: 0 text, 1 present file, 2 missing file, 3 part without stored path, 4
// folder. Only 2 and 4 are reported, in part order. Part 3 passes because its FileName names a
// file that exists.
TEST(MissingAttachmentFiles, ListsTheFilesTheWriterCouldNotRead)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString present = tmp.filePath(QStringLiteral("da.pdf"));
    writeFile(present, "x");
    const QString gone = tmp.filePath(QStringLiteral("weg.pdf"));

    TIdMessage msg;
    msg.MessageParts.AddText("text/plain", {"Hallo"});
    msg.MessageParts.AddAttachment(present);
    msg.MessageParts.AddAttachment(gone);
    TIdAttachment &nameOnly = msg.MessageParts.AddAttachment(present);
    nameOnly.StoredPathName.clear(); // the writer reads FileName then
    msg.MessageParts.AddAttachment(tmp.path()); // a folder is no file to attach
    EXPECT_EQ(missingAttachmentFiles(msg), (QStringList{gone, tmp.path()}));

    // The folder part is removed before the missing one, so index 2 still points at the missing
    // file after the first removal.
    msg.MessageParts.RemoveAt(4);
    msg.MessageParts.RemoveAt(2);
    EXPECT_TRUE(missingAttachmentFiles(msg).isEmpty());

    // The warning puts each path on its own line between fixed sentences, all joined with CRLF
    // line ends.
    EXPECT_EQ(missingAttachmentsWarning({QStringLiteral("/a/x.pdf"), QStringLiteral("/b/y.doc")}),
              QStringLiteral("Die Dateien die Sie anhängen wollen sind nicht vorhanden.\r\nDatei (en):\r\n\r\n"
                             "/a/x.pdf\r\n/b/y.doc\r\n\r\nDie Nachricht kann nicht versendet werden.\r\n"
                             "Prüfen Sie die Nachricht auf die fehlenden Anhänge."));
}
