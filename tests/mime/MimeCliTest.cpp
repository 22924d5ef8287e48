// tarvio-cli mime: the built tool run as a script would run it.

#include "MimeTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "support/RunCli.h"

using namespace tarvio::test;

namespace {

// Each test gets a fresh temporary directory that serves both as the tool's --home and as the
// place for its input files. It is removed with the fixture.
class MimeCli : public ::testing::Test
{
protected:
    // Every call runs the "mime" command with this test's home, and input is passed to the tool as
    // its standard input.
    CliResult run(const QStringList &arguments, const QByteArray &input = {})
    {
        return runCli(QStringList{QStringLiteral("--home"), dir.path(), QStringLiteral("mime")} + arguments, input);
    }

    // Writes the bytes under the test directory and returns the full path for use as a command
    // argument.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeAll(path, bytes);
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(MimeCli, WriteThenParseGivesTheMessageBack)
{
    // The file holds 9 text bytes plus 3 control bytes, which is the size of 12 expected for the
    // attachment below.
    const QString pdf = file(QStringLiteral("bericht.pdf"), "%PDF-1.4 \x01\x02\x03");
    // The input fills every address field, a subject with characters outside Latin-1, a date with
    // an offset, a priority, and one part of each kind, so that parsing can check each of them.
    const QJsonObject input{
        {"from", QJsonObject{{"name", "Jörg Müller"}, {"address", "joerg@example.org"}}},
        {"to", QJsonArray{QJsonObject{{"name", ""}, {"address", "bert@example.org"}}}},
        {"cc", QJsonArray{QJsonObject{{"name", "Carla"}, {"address", "carla@example.org"}}}},
        {"bcc", QJsonArray{QJsonObject{{"name", ""}, {"address", "geheim@example.org"}}}},
        {"replyTo", QJsonArray{QJsonObject{{"address", "antwort@example.org"}}}},
        {"receiptRecipient", QJsonObject{{"address", "joerg@example.org"}}},
        {"subject", "Grüße aus Köln – mit €"},
        {"date", "2024-03-05T14:03:00+01:00"},
        {"priority", 1},
        {"parts",
         QJsonArray{
             QJsonObject{{"kind", "text"}, {"contentType", "text/plain; charset=ISO-8859-1"}, {"text", "Hallo,\n.Punkt\n\nGrüße\n"}},
             QJsonObject{{"kind", "text"}, {"contentType", "text/html; charset=UTF-8"}, {"text", "<p>Grüße €</p>\n"}},
             QJsonObject{{"kind", "attachment"}, {"path", pdf}, {"fileName", "Bericht Ä.pdf"}, {"contentId", "pdf1"}},
         }},
    };
    // "write" reads the JSON from standard input and prints the stored form of the message on
    // standard output.
    const CliResult written = run({"write"}, QJsonDocument(input).toJson());
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    // The stored form keeps the Bcc line, unlike the transmitted form checked at the end.
    EXPECT_TRUE(written.out.contains("\r\nBcc: geheim@example.org\r\n"));
    const QString stored = file(QStringLiteral("stored.txt"), written.out);

    // "--stored" makes parse read the file in the stored form that "write" produced.
    const CliResult parsed = run({"parse", stored, "--stored"});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
    const QJsonObject out = QJsonDocument::fromJson(parsed.out).object();
    EXPECT_EQ(out["from"].toObject()["name"].toString(), QStringLiteral("Jörg Müller"));
    EXPECT_EQ(out["to"].toArray().at(0).toObject()["address"].toString(), QStringLiteral("bert@example.org"));
    EXPECT_EQ(out["cc"].toArray().at(0).toObject()["name"].toString(), QStringLiteral("Carla"));
    EXPECT_EQ(out["bcc"].toArray().at(0).toObject()["address"].toString(), QStringLiteral("geheim@example.org"));
    EXPECT_EQ(out["replyTo"].toArray().size(), 1);
    EXPECT_EQ(out["receiptRecipient"].toObject()["address"].toString(), QStringLiteral("joerg@example.org"));
    EXPECT_EQ(out["subject"].toString(), QStringLiteral("Grüße aus Köln – mit €"));
    // The date comes back with its own +01:00 offset, not converted to UTC.
    EXPECT_EQ(out["date"].toString(), QStringLiteral("2024-03-05T14:03:00+01:00"));
    EXPECT_EQ(out["priority"].toInt(), 1);
    // For this mix of a plain text, an HTML text and an attachment with a contentId, the expected
    // top type is multipart/related.
    EXPECT_TRUE(out["contentType"].toString().startsWith(QStringLiteral("multipart/related")));

    const QJsonArray parts = out["parts"].toArray();
    // The parsed list has one more part than the input: the preamble text comes first, and the
    // three input parts follow in order.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0].toObject()["text"].toString(), QStringLiteral("This is a multi-part message in MIME format\n"));
    const QJsonObject plain = parts[1].toObject();
    EXPECT_EQ(plain["kind"].toString(), QStringLiteral("text"));
    EXPECT_EQ(plain["charset"].toString(), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(plain["text"].toString(), QStringLiteral("Hallo,\n.Punkt\n\nGrüße\n"));
    // 25 matches the text as ISO-8859-1 bytes (21) with each of its four line ends written as CR
    // LF (21 + 4).
    EXPECT_EQ(plain["size"].toInt(), 25);
    EXPECT_EQ(parts[2].toObject()["text"].toString(), QStringLiteral("<p>Grüße €</p>\n"));
    const QJsonObject attachment = parts[3].toObject();
    EXPECT_EQ(attachment["kind"].toString(), QStringLiteral("attachment"));
    EXPECT_EQ(attachment["fileName"].toString(), QStringLiteral("Bericht Ä.pdf"));
    EXPECT_EQ(attachment["contentType"].toString().section(u';', 0, 0), QStringLiteral("application/pdf"));
    EXPECT_EQ(attachment["contentId"].toString(), QStringLiteral("pdf1"));
    EXPECT_EQ(attachment["size"].toInt(), 12);

    // The transmitted form: no Bcc, dot-stuffed, ended by the line ".".
    const CliResult transmitted = run({"write", "--transmit"}, QJsonDocument(input).toJson());
    ASSERT_EQ(transmitted.exitCode, 0) << transmitted.err.toStdString();
    EXPECT_FALSE(transmitted.out.contains("Bcc:"));
    // A body line starting with "." is sent with the dot doubled.
    EXPECT_TRUE(transmitted.out.contains("\r\n..Punkt\r\n"));
    // The message must end with the closing boundary and then the lone "." line.
    EXPECT_TRUE(transmitted.out.endsWith("--=_NextPart_3rel--\r\n.\r\n"));
}

TEST_F(MimeCli, ParsesAnEmlFileWithLfLineEnds)
{
    // The file uses bare LF line ends, a windows-1252 body byte, and body lines "." and ".." that
    // must come through unchanged.
    const QString eml = file(QStringLiteral("a.eml"),
                             "From: \"Anna\" <anna@example.org>\n"
                             "To: b@example.org\n"
                             "Subject: =?utf-8?q?Caf=C3=A9?=\n"
                             "Date: Mon, 1 Jan 2024 10:00:00 -0500\n"
                             "Message-ID: <m1@example.org>\n"
                             "X-Priority: 2\n"
                             "Content-Type: text/plain; charset=windows-1252\n"
                             "\n"
                             "Preis: 5 \x80\n"
                             ".\n"
                             "..\n");
    // Without "--stored" the file is read in the plain form, so its dot lines are not unstuffed.
    const CliResult parsed = run({"parse", eml});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
    const QJsonObject out = QJsonDocument::fromJson(parsed.out).object();
    EXPECT_EQ(out["subject"].toString(), QStringLiteral("Café"));
    // The date keeps its -05:00 offset as written.
    EXPECT_EQ(out["date"].toString(), QStringLiteral("2024-01-01T10:00:00-05:00"));
    EXPECT_EQ(out["msgId"].toString(), QStringLiteral("<m1@example.org>"));
    // An X-Priority of 2 is expected to read as priority 1.
    EXPECT_EQ(out["priority"].toInt(), 1);
    // With no receipt field in the file, the key is present but null.
    EXPECT_TRUE(out["receiptRecipient"].isNull());
    const QJsonArray parts = out["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject()["charset"].toString(), QStringLiteral("windows-1252"));
    // The byte 0x80 is read as € through the part's windows-1252 charset.
    EXPECT_EQ(parts[0].toObject()["text"].toString(), QStringLiteral("Preis: 5 €\n.\n..\n"));
}

TEST_F(MimeCli, BadInputAndUsage)
{
    struct Case
    {
        QByteArray input;
        int exitCode;
    } writes[] = {
        {"{not json", 2},
        {"[1, 2]", 2},
        {R"({"subject": 5})", 2},
        {R"({"to": "a@b"})", 2},
        {R"({"to": [{"address": 1}]})", 2},
        {R"({"priority": 7})", 2},
        {R"({"date": "gestern"})", 2},
        {R"({"parts": [{"kind": "bild"}]})", 2},
        {R"({"parts": [{"kind": "attachment"}]})", 2},
        {R"({"parts": [{"kind": "text", "text": "nur einer"}]})", 1},
        {R"({"parts": [{"kind": "attachment", "path": "/nonexistent/x.pdf"}]})", 1},
        {R"({"body": "ok"})", 0},
    };
    for (const Case &c : writes) {
        const CliResult result = run({"write"}, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.input.toStdString();
        // Every failure must explain itself on standard error and print nothing on standard
        // output, so a script never takes half a message.
        if (c.exitCode != 0) {
            EXPECT_FALSE(result.err.isEmpty()) << c.input.toStdString();
            EXPECT_TRUE(result.out.isEmpty()) << c.input.toStdString();
        }
    }
    // Help succeeds. A missing subcommand, parse without a file, and an unknown subcommand are
    // usage errors (2), while a file that does not exist is a run failure (1).
    EXPECT_EQ(run({"--help"}).exitCode, 0);
    EXPECT_EQ(run({}).exitCode, 2);
    EXPECT_EQ(run({"parse"}).exitCode, 2);
    EXPECT_EQ(run({"decode", "x"}).exitCode, 2);
    EXPECT_EQ(run({"parse", dir.filePath(QStringLiteral("fehlt.eml"))}).exitCode, 1);
}
