// tarvio-cli message view: the preview of a stored message from the same display code,
// as JSON and as a picture; the HTML view's requests are reported and never served.

#include "support/RunCli.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace tarvio::test;

namespace {

class MessageViewCli : public ::testing::Test
{
protected:
    CliResult run(const QStringList &arguments)
    {
        return runCli(QStringList{QStringLiteral("--home"), home.path()} + arguments);
    }
    void append(const QByteArray &message)
    {
        const QString file = scratch.filePath(QStringLiteral("m%1.eml").arg(++m_count));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(message);
        out.close();
        const CliResult result = run({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Posteingang"), file});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    QJsonObject view(int number, const QStringList &more = {})
    {
        const CliResult result = run(QStringList{QStringLiteral("message"), QStringLiteral("view"),
                                                 QStringLiteral("Posteingang"), QString::number(number),
                                                 QStringLiteral("--json")}
                                     + more);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return QJsonDocument::fromJson(result.out).object();
    }

    QTemporaryDir home;
    QTemporaryDir scratch;

private:
    int m_count = 0;
};

const QByteArray kHead = "From: Anna <anna@example.org>\r\nTo: Bernd <bernd@example.org>\r\n"
                         "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\nMIME-Version: 1.0\r\n";

} // namespace

TEST_F(MessageViewCli, ShowsTheBodiesAttachmentsAndWhatTheHtmlViewDidNotLoad)
{
    append(kHead + "Subject: Antwort\r\nCc: Carla <c@example.org>\r\nDisposition-Notification-To: anna@example.org\r\n"
                   "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\nJa.\r\n> Frage?\r\n>> alt\r\n--b\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Ja.</p>\r\n--b--\r\n");
    append(kHead + "Subject: Bilder\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n<img src=\"http://127.0.0.1:9/pixel.gif\">"
                   "<img src=\"file:///etc/passwd\"><img src=\"cid:logo@x\">\r\n--r\r\n"
                   "Content-Type: image/png; name=\"logo.png\"\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                   "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\r\n"
                   "--r\r\nContent-Type: application/pdf; name=\"Bericht.pdf\"\r\nContent-Disposition: attachment; "
                   "filename=\"Bericht.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--r\r\n"
                   "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"Bericht.pdf\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjUK\r\n--r\r\n"
                   "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"Was: wer?.txt\"\r\n\r\n"
                   "x\r\n--r--\r\n");

    const QJsonObject first = view(0);
    EXPECT_EQ(first.value(u"page").toString(), QStringLiteral("html"));
    EXPECT_TRUE(first.value(u"hasHtml").toBool());
    EXPECT_TRUE(first.value(u"hasText").toBool());
    EXPECT_EQ(first.value(u"text").toString(), QStringLiteral("Ja.\n> Frage?\n>> alt"));
    EXPECT_EQ(first.value(u"quotedLines").toInt(), 2);
    EXPECT_TRUE(first.value(u"readReceiptRequested").toBool());
    const QJsonArray header = first.value(u"headerLines").toArray();
    ASSERT_EQ(header.size(), 2);
    EXPECT_TRUE(header[0].toString().startsWith(QStringLiteral("Von: Anna <anna@example.org>")));
    EXPECT_EQ(header[1].toString(), QStringLiteral("Kopie an: Carla <c@example.org>"));
    EXPECT_TRUE(first.value(u"attachments").toArray().isEmpty());

    const QJsonObject second = view(1);
    EXPECT_EQ(second.value(u"page").toString(), QStringLiteral("html"));
    EXPECT_FALSE(second.value(u"readReceiptRequested").toBool());
    QStringList blocked;
    for (const QJsonValue &value : second.value(u"blockedResources").toArray())
        blocked << value.toString();
    EXPECT_EQ(blocked, (QStringList{QStringLiteral("http://127.0.0.1:9/pixel.gif"), QStringLiteral("file:///etc/passwd")}));
    QStringList names;
    for (const QJsonValue &value : second.value(u"attachments").toArray()) {
        const QJsonObject attachment = value.toObject();
        names << attachment.value(u"name").toString() + (attachment.value(u"embedded").toBool() ? QStringLiteral("*") : QString());
        if (attachment.value(u"name").toString() == QStringLiteral("Bericht.pdf")) {
            EXPECT_EQ(attachment.value(u"type").toString(), QStringLiteral("application/pdf"));
            EXPECT_EQ(attachment.value(u"size").toInt(), 9);
        }
    }
    // The embedded picture is marked; both reports of the same name are there; ":" and "?"
    // never reach a name.
    EXPECT_EQ(names.size(), 4) << names.join(u',').toStdString();
    EXPECT_EQ(names.count(QStringLiteral("Bericht.pdf")), 2);
    EXPECT_TRUE(names.contains(QStringLiteral("logo.png*")));
    EXPECT_EQ(names.filter(QStringLiteral("wer")).size(), 1);
    for (const QString &name : names)
        EXPECT_FALSE(name.contains(u':') || name.contains(u'?')) << name.toStdString();

    // The picture of the preview, as wide as asked.
    const QString png = scratch.filePath(QStringLiteral("vorschau.png"));
    view(1, {QStringLiteral("--render"), png, QStringLiteral("--width"), QStringLiteral("640")});
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 640);

    // Wrong calls.
    EXPECT_EQ(run({QStringLiteral("message"), QStringLiteral("view"), QStringLiteral("Posteingang"), QStringLiteral("7")}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("message"), QStringLiteral("view"), QStringLiteral("Gibtsnicht"), QStringLiteral("0")}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("message"), QStringLiteral("zeige")}).exitCode, 2);
}
