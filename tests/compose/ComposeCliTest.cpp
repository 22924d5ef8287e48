// tarvio-cli compose: messages built by the composer's code and stored into "Postausgang"
// and "Entwurf"; answers and forwards of a stored message with the profile's settings.

#include "support/RunCli.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvio::test;

namespace {
// The answered bit of a record's status byte.
constexpr int kAnsweredBit = 0x02;
}

namespace {

// Each test gets a fresh home directory with one account, "Privat", set as the standard account,
// and a separate scratch directory for input files.
class ComposeCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const CliResult added = run({QStringLiteral("accounts"), QStringLiteral("add"), QStringLiteral("Privat"),
                                     QStringLiteral("--address"), QStringLiteral("erika@example.de"),
                                     QStringLiteral("--sender-name"), QStringLiteral("Erika Muster"),
                                     QStringLiteral("--pop3-host"), QStringLiteral("pop.example.de"),
                                     QStringLiteral("--pop3-user"), QStringLiteral("erika"),
                                     QStringLiteral("--smtp-host"), QStringLiteral("smtp.example.de"),
                                     QStringLiteral("--standard")});
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    }

    // Every call is pointed at this test's home directory, so no test reads another's data.
    CliResult run(const QStringList &arguments)
    {
        return runCli(QStringList{QStringLiteral("--home"), home.path()} + arguments);
    }

    // Input files go to the scratch directory, never into the home that the CLI manages.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = scratch.filePath(name);
        EXPECT_NO_FATAL_FAILURE(writeFile(path, bytes));
        return path;
    }

    // Accepts either a bare JSON array or an object holding the array under "messages", so both
    // output shapes give the message list.
    QJsonArray list(const QString &folder)
    {
        const CliResult result = run({QStringLiteral("folder"), QStringLiteral("list"), folder, QStringLiteral("--json")});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QJsonDocument doc = QJsonDocument::fromJson(result.out);
        return doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("messages")).toArray();
    }

    // Returns the stored message's raw text, headers included, so the tests can search it for
    // header lines.
    QByteArray show(const QString &folder, int number)
    {
        const CliResult result = run({QStringLiteral("folder"), QStringLiteral("show"), folder, QString::number(number)});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return result.out;
    }

    QTemporaryDir home;
    QTemporaryDir scratch;
};

} // namespace

TEST_F(ComposeCli, NewMessagesGoIntoTheOutboxAndTheDrafts)
{
    const QString body = file(QStringLiteral("text.txt"), "Hallo Bert,\nder Preis ist 5 €.\n");
    const QString attachment = file(QStringLiteral("Plan.pdf"), "%PDF-1.4");
    // High priority is expected to appear as "X-Priority: 2", the receipt request as a
    // Disposition-Notification-To line with the sender, and text+html as an added text/html part.
    const CliResult stored = run({QStringLiteral("compose"), QStringLiteral("--from"), QStringLiteral("Privat"),
                                  QStringLiteral("--to"), QStringLiteral("Bert <bert@example.org>"),
                                  QStringLiteral("--subject"), QStringLiteral("Angebot"),
                                  QStringLiteral("--body-file"), body, QStringLiteral("--attach"), attachment,
                                  QStringLiteral("--format"), QStringLiteral("text+html"),
                                  QStringLiteral("--priority"), QStringLiteral("high"), QStringLiteral("--receipt"),
                                  QStringLiteral("--save"), QStringLiteral("outbox"), QStringLiteral("--json")});
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    // The JSON answer names the folder the message went into and a position that is not negative.
    const QJsonObject where = QJsonDocument::fromJson(stored.out).object();
    EXPECT_EQ(where.value(QStringLiteral("folder")).toString(), QStringLiteral("Postausgang"));
    EXPECT_GE(where.value(QStringLiteral("position")).toInteger(), 0);

    ASSERT_EQ(list(QStringLiteral("Postausgang")).size(), 1);
    const QByteArray text = show(QStringLiteral("Postausgang"), 0);
    for (const QByteArray &expected :
         {QByteArray("From: \"Erika Muster\" <erika@example.de>\r\n"), QByteArray("Subject: Angebot\r\n"),
          QByteArray("To: \"Bert\" <bert@example.org>\r\n"), QByteArray("X-Priority: 2\r\n"),
          QByteArray("Disposition-Notification-To: \"Erika Muster\" <erika@example.de>\r\n"),
          QByteArray("charset=\"UTF-8\""), QByteArray("Content-Type: text/html"), QByteArray("Plan.pdf")}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }

    // Drafts take a message without a recipient; the outbox does not.
    const CliResult draft = run({QStringLiteral("compose"), QStringLiteral("--from"), QStringLiteral("Privat"),
                                 QStringLiteral("--subject"), QStringLiteral("Idee"), QStringLiteral("--save"),
                                 QStringLiteral("drafts")});
    EXPECT_EQ(draft.exitCode, 0) << draft.err.toStdString();
    EXPECT_TRUE(draft.out.startsWith("Entwurf ")) << draft.out.toStdString();
    // Saving to the outbox without a recipient is refused with exit code 1.
    const CliResult noRecipient = run({QStringLiteral("compose"), QStringLiteral("--from"), QStringLiteral("Privat"),
                                       QStringLiteral("--save"), QStringLiteral("outbox")});
    EXPECT_EQ(noRecipient.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(noRecipient.err).contains(QStringLiteral("Empfänger fehlt.")));

    // Usage errors end with code 2: an unknown account, a bad --save target or a bad priority.
    // Refusals of the content end with 1: pure HTML saved as a draft, or a missing attachment
    // file. Each must name its reason on stderr.
    struct Refusal
    {
        QStringList arguments;
        int exitCode;
        const char *message;
    };
    const QList<Refusal> refusals = {
        {{QStringLiteral("--from"), QStringLiteral("Unbekannt"), QStringLiteral("--to"), QStringLiteral("a@b.de"),
          QStringLiteral("--save"), QStringLiteral("drafts")},
         2, "Kein Konto Unbekannt."},
        {{QStringLiteral("--from"), QStringLiteral("Privat"), QStringLiteral("--format"), QStringLiteral("html"),
          QStringLiteral("--html-file"), file(QStringLiteral("a.html"), "<p>x</p>"), QStringLiteral("--save"),
          QStringLiteral("drafts")},
         1, "Nachrichten im reinen HTML-Format können nur sofort versendet werden."},
        {{QStringLiteral("--from"), QStringLiteral("Privat"), QStringLiteral("--attach"),
          scratch.filePath(QStringLiteral("fehlt.pdf")), QStringLiteral("--save"), QStringLiteral("drafts")},
         1, "fehlt.pdf"},
        {{QStringLiteral("--from"), QStringLiteral("Privat"), QStringLiteral("--save"), QStringLiteral("irgendwo")},
         2, "Aufruf"},
        {{QStringLiteral("--from"), QStringLiteral("Privat"), QStringLiteral("--priority"), QStringLiteral("dringend"),
          QStringLiteral("--save"), QStringLiteral("drafts")},
         2, "--priority"},
    };
    for (const Refusal &r : refusals) {
        const CliResult result = run(QStringList{QStringLiteral("compose")} + r.arguments);
        EXPECT_EQ(result.exitCode, r.exitCode) << r.message;
        EXPECT_TRUE(QString::fromUtf8(result.err).contains(QString::fromUtf8(r.message)))
            << r.message << ": " << result.err.toStdString();
    }
    // None of the refused calls stored anything, so the drafts folder still holds only the one
    // draft saved above.
    EXPECT_EQ(list(QStringLiteral("Entwurf")).size(), 1);
}

// The received message has a comma inside the quoted sender name, the account's own address in
// capitals among the To recipients, a signature after "-- ", and an attachment name that starts
// with "../".
TEST_F(ComposeCli, AnswersAndForwardsOfAStoredMessage)
{
    const QByteArray received =
        "From: \"Bert, Bau\" <bert@example.org>\r\nTo: Erika <ERIKA@example.de>, carla@example.org\r\n"
        "Cc: dora@example.org\r\nSubject: Treffen\r\nDate: Tue, 5 Mar 2024 14:03:00 +0100\r\n"
        "Message-ID: <t1@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        "Bis morgen!\r\n-- \r\nBert\r\n--b\r\nContent-Type: application/pdf; name=\"../Plan.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"../Plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQ=\r\n--b--\r\n";
    const CliResult appended =
        run({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Posteingang"),
             file(QStringLiteral("m.eml"), received), QStringLiteral("--account"), QStringLiteral("Privat")});
    ASSERT_EQ(appended.exitCode, 0) << appended.err.toStdString();

    // Replying to all sends to the sender and the other To recipients and keeps Cc. The comma in
    // the sender's display name becomes a space, which leaves two spaces.
    const CliResult all = run({QStringLiteral("compose"), QStringLiteral("--reply-all"), QStringLiteral("Posteingang"),
                               QStringLiteral("0"), QStringLiteral("--save"), QStringLiteral("outbox")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QByteArray answer = show(QStringLiteral("Postausgang"), 0);
    EXPECT_TRUE(answer.contains("Subject: Re: Treffen\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("To: \"Bert  Bau\" <bert@example.org>, carla@example.org\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Cc: dora@example.org\r\n")) << answer.toStdString();
    // Only the header section, up to the first empty line, is searched: the own address, written
    // there in other letter case, must be gone from the recipients.
    EXPECT_FALSE(answer.left(answer.indexOf("\r\n\r\n")).contains("ERIKA@example.de")) << answer.toStdString();
    // The body is quoted with '>' and cut before the signature; the attachment is named in the
    // text with its "../" removed.
    EXPECT_TRUE(answer.contains(">Bis morgen!")) << answer.toStdString();
    EXPECT_FALSE(answer.contains(">Bert")) << answer.toStdString(); // "Strip Sign"
    EXPECT_TRUE(answer.contains("<<< Plan.pdf >>>")) << answer.toStdString();
    // The answered message carries its mark once the answer waits in the outbox.
    const QJsonArray inbox = list(QStringLiteral("Posteingang"));
    ASSERT_EQ(inbox.size(), 1);
    // Saving the answer into the outbox sets the answered bit in the original's status.
    EXPECT_TRUE(inbox[0].toObject().value(QStringLiteral("status")).toInt() & kAnsweredBit)
        << QJsonDocument(inbox).toJson().toStdString();

    // The forward gets the "Fw:" prefix and carries the attachment under its cleaned file name,
    // with the encoded body unchanged.
    const CliResult forward = run({QStringLiteral("compose"), QStringLiteral("--forward"), QStringLiteral("Posteingang"),
                                   QStringLiteral("0"), QStringLiteral("--save"), QStringLiteral("drafts")});
    ASSERT_EQ(forward.exitCode, 0) << forward.err.toStdString();
    const QByteArray forwarded = show(QStringLiteral("Entwurf"), 0);
    EXPECT_TRUE(forwarded.contains("Subject: Fw: Treffen\r\n")) << forwarded.toStdString();
    EXPECT_TRUE(forwarded.contains("filename=\"Plan.pdf\"")) << forwarded.toStdString();
    EXPECT_TRUE(forwarded.contains("JVBERi0xLjQ=")) << forwarded.toStdString();

    // Position 7 does not exist in the folder, which is a usage error with code 2.
    const CliResult missing = run({QStringLiteral("compose"), QStringLiteral("--reply"), QStringLiteral("Posteingang"),
                                   QStringLiteral("7"), QStringLiteral("--save"), QStringLiteral("outbox")});
    EXPECT_EQ(missing.exitCode, 2);
}
