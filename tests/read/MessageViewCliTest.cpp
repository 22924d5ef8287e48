// tarvio-cli message view: the preview of a stored message from the same display code,
// as JSON and as a picture; the HTML view's requests are reported and never served.

#include "readimages/TestHttpServer.h"
#include "support/RunCli.h"
#include "support/TestFiles.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio::test;

namespace {

// Each test gets its own temporary home, passed to every tool run through --home, and a scratch
// directory for input and output files, so each test starts from an empty profile of its own.
class MessageViewCli : public ::testing::Test
{
protected:
    // Prepends --home with the temporary directory, so a test's arguments start with the command
    // itself, such as {"message", "view", ...}.
    CliResult run(const QStringList &arguments)
    {
        return runCli(QStringList{QStringLiteral("--home"), home.path()} + arguments);
    }
    void append(const QByteArray &message)
    {
        // The counter is increased before use, so the first message goes to m1.eml and the second
        // to m2.eml; a fresh name per call keeps an earlier input file from being overwritten.
        const QString file = scratch.filePath(QStringLiteral("m%1.eml").arg(++m_count));
        // ASSERT macros work here only because the helper returns void; a fatal failure ends this
        // helper, not the calling test.
        ASSERT_NO_FATAL_FAILURE(writeFile(file, message));
        // Stores the file in the folder "Posteingang"; the tests below then address messages by
        // position, the first appended being number 0.
        const CliResult result = run({QStringLiteral("folder"), QStringLiteral("append"), QStringLiteral("Posteingang"), file});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    QJsonObject view(int number, const QStringList &more = {})
    {
        // Builds "message view Posteingang <number> --json" and adds any extra options after
        // --json, such as --render and --width.
        const CliResult result = run(QStringList{QStringLiteral("message"), QStringLiteral("view"),
                                                 QStringLiteral("Posteingang"), QString::number(number),
                                                 QStringLiteral("--json")}
                                     + more);
        // EXPECT instead of ASSERT because the method returns a value; when the tool fails, its
        // output is not JSON, fromJson gives a null document and object() an empty object, so the
        // checks that follow fail one by one instead of crashing.
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return QJsonDocument::fromJson(result.out).object();
    }

    // Runs the tool while this thread's event loop turns (a test server here must answer).
    CliResult runTurning(const QStringList &arguments)
    {
        // Runs the binary directly instead of through runCli, so that the wait below can keep this
        // thread's events going.
        QProcess process;
        // TARVIO_BIN_DIR must expand to a string literal, since it is joined with "/tarvio-cli" by
        // literal concatenation at compile time.
        process.start(QStringLiteral(TARVIO_BIN_DIR "/tarvio-cli"), QStringList{QStringLiteral("--home"), home.path()} + arguments);
        EXPECT_TRUE(process.waitForStarted());
        // qWaitFor processes events between checks for up to 60000 ms; if the tool is still
        // running then, the expectation fails and whatever exit code and output the process has so
        // far are returned.
        EXPECT_TRUE(QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 60000));
        return CliResult{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }
    // Turns a JSON array of strings into a list; a missing key or a value that is not an array
    // gives an empty list, which the isEmpty checks below read as "nothing reported".
    static QStringList strings(const QJsonValue &value)
    {
        QStringList out;
        for (const QJsonValue &item : value.toArray())
            out << item.toString();
        return out;
    }

    QTemporaryDir home;
    QTemporaryDir scratch;

private:
    int m_count = 0;
};

// The headers every test message shares, each ending in CR LF, with no Subject, Content-Type or
// blank line, so each test adds its own headers, then the blank line and the body.
const QByteArray kHead = "From: Anna <anna@example.org>\r\nTo: Bernd <bernd@example.org>\r\n"
                         "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\nMIME-Version: 1.0\r\n";

} // namespace

TEST_F(MessageViewCli, ShowsTheBodiesAttachmentsAndWhatTheHtmlViewDidNotLoad)
{
    // First message: a multipart/alternative with a text part and an HTML part, a Cc and a
    // read-receipt request; the text has one plain line and two quoted ones, one marked ">" and
    // one ">>".
    append(kHead + "Subject: Antwort\r\nCc: Carla <c@example.org>\r\nDisposition-Notification-To: anna@example.org\r\n"
                   "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\nJa.\r\n> Frage?\r\n>> alt\r\n--b\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Ja.</p>\r\n--b--\r\n");
    // Second message: an HTML part that refers to a remote picture, a local file and, by cid:, to
    // the inline PNG part that follows; then two PDF attachments of the same name, one with a name
    // parameter and one without, and a text attachment whose file name holds ':' and '?'.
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

    // Messages count from 0 in the order they were appended, so 0 is the first one.
    const QJsonObject first = view(0);
    // The HTML part is the one shown even though a text part exists; hasText still reports the
    // text part.
    EXPECT_EQ(first.value(u"page").toString(), QStringLiteral("html"));
    EXPECT_TRUE(first.value(u"hasHtml").toBool());
    EXPECT_TRUE(first.value(u"hasText").toBool());
    // The CR LF line ends come back as "\n", and the line end before the closing boundary is not
    // part of the text.
    EXPECT_EQ(first.value(u"text").toString(), QStringLiteral("Ja.\n> Frage?\n>> alt"));
    // Two, for "> Frage?" and ">> alt"; the line with two marks counts once.
    EXPECT_EQ(first.value(u"quotedLines").toInt(), 2);
    EXPECT_TRUE(first.value(u"readReceiptRequested").toBool());
    const QJsonArray header = first.value(u"headerLines").toArray();
    // Neither To nor Date gets a line of its own here; the sender's line is checked with
    // startsWith, so it may carry more after the address.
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
    // Blocked in document order: the remote picture, then the local file; the cid: reference is
    // not listed because it resolves to a part of the message itself.
    EXPECT_EQ(blocked, (QStringList{QStringLiteral("http://127.0.0.1:9/pixel.gif"), QStringLiteral("file:///etc/passwd")}));
    QStringList names;
    for (const QJsonValue &value : second.value(u"attachments").toArray()) {
        const QJsonObject attachment = value.toObject();
        // An embedded part gets a trailing "*", so one list carries both the name and the flag.
        names << attachment.value(u"name").toString() + (attachment.value(u"embedded").toBool() ? QStringLiteral("*") : QString());
        if (attachment.value(u"name").toString() == QStringLiteral("Bericht.pdf")) {
            EXPECT_EQ(attachment.value(u"type").toString(), QStringLiteral("application/pdf"));
            // Both same-named PDFs pass through here: each body is twelve base64 characters
            // without padding, which decode to nine bytes, and the second gets its type from
            // Content-Type alone.
            EXPECT_EQ(attachment.value(u"size").toInt(), 9);
        }
    }
    // The embedded picture is marked; both reports of the same name are there; ":" and "?"
    // never reach a name.
    EXPECT_EQ(names.size(), 4) << names.join(u',').toStdString();
    EXPECT_EQ(names.count(QStringLiteral("Bericht.pdf")), 2);
    EXPECT_TRUE(names.contains(QStringLiteral("logo.png*")));
    // The text file is found by a piece of its name, since the test fixes only that ':' and '?'
    // are gone, not what replaces them.
    EXPECT_EQ(names.filter(QStringLiteral("wer")).size(), 1);
    for (const QString &name : names)
        EXPECT_FALSE(name.contains(u':') || name.contains(u'?')) << name.toStdString();

    // The picture of the preview, as wide as asked.
    const QString png = scratch.filePath(QStringLiteral("vorschau.png"));
    // The returned JSON is unused; what matters is the exit code checked inside view and the file
    // written at png.
    view(1, {QStringLiteral("--render"), png, QStringLiteral("--width"), QStringLiteral("640")});
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    // Only the width is checked; the height is left open.
    EXPECT_EQ(picture.width(), 640);

    // Wrong calls.
    EXPECT_EQ(run({QStringLiteral("message"), QStringLiteral("view"), QStringLiteral("Posteingang"), QStringLiteral("7")}).exitCode, 2);
    // Exit code 2 also for an unknown folder and an unknown subcommand, as for number 7 above,
    // which is past the two stored messages.
    EXPECT_EQ(run({QStringLiteral("message"), QStringLiteral("view"), QStringLiteral("Gibtsnicht"), QStringLiteral("0")}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("message"), QStringLiteral("zeige")}).exitCode, 2);
}

// "Bilder dazuladen" from the command line: nothing is requested (or reported) before, one
// request per real image after, never one for a web bug, and the web bugs are reported.
TEST_F(MessageViewCli, ImagesComeOnlyOnRequestAndWebBugsNever)
{
    // The server runs in this process, so every tool run that may reach it goes through
    // runTurning.
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    HttpRoute picture;
    // All three paths serve the same valid 6x4 picture, so any request would succeed; only the
    // request counts show what the tool asked for.
    picture.body = pngOf(6, 4, Qt::blue);
    for (const char *path : {"/bild.png", "/p?id=7", "/pixel.php"})
        server.route(path, picture);
    const QString bild = server.url(QStringLiteral("/bild.png"));
    const QString bug1 = server.url(QStringLiteral("/p?id=7"));
    const QString bug2 = server.url(QStringLiteral("/pixel.php"));
    // One real picture and two tracking addresses, one with a query and one ending in .php; only
    // the first of these carries 1x1 size attributes, yet both end up in webBugs below.
    append(kHead + "Subject: Newsletter\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Hallo</p><img src=\""
           + bild.toUtf8() + "\"><img src=\"" + bug1.toUtf8() + "\" width=1 height=1><img src=\"" + bug2.toUtf8()
           + "\">\r\n");
    const QStringList view = {QStringLiteral("message"), QStringLiteral("view"), QStringLiteral("Posteingang"),
                              QStringLiteral("0"), QStringLiteral("--json")};

    const CliResult before = runTurning(view);
    ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();
    const QJsonObject off = QJsonDocument::fromJson(before.out).object();
    // Without --load-images nothing is requested and all three addresses are listed as blocked, in
    // document order, while webBugs and loadedImages stay empty: the bugs are reported only in the
    // run that loads.
    EXPECT_EQ(server.requests, 0);
    EXPECT_EQ(strings(off.value(u"blockedResources")), (QStringList{bild, bug1, bug2}));
    EXPECT_TRUE(strings(off.value(u"webBugs")).isEmpty());
    EXPECT_TRUE(strings(off.value(u"loadedImages")).isEmpty());

    const CliResult after = runTurning(view + QStringList{QStringLiteral("--load-images")});
    ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
    const QJsonObject on = QJsonDocument::fromJson(after.out).object();
    // Exactly one request, to the real picture; the two web bugs are reported but not fetched, and
    // the loaded picture leaves the blocked list.
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(server.hits.value("/bild.png"), 1);
    EXPECT_EQ(strings(on.value(u"loadedImages")), QStringList{bild}) << after.out.toStdString() << after.err.toStdString();
    EXPECT_EQ(strings(on.value(u"webBugs")), (QStringList{bug1, bug2}));
    EXPECT_FALSE(strings(on.value(u"blockedResources")).contains(bild));
}

// Every shown attachment lands inside the target folder under a clean, unique name; an
// existing file stays unless --overwrite.
TEST_F(MessageViewCli, SavesTheAttachmentsInsideTheTarget)
{
    // A text body and three attachments: one whose name climbs two directories up, one with ':'
    // and '?', and one whose plain name equals the last part of the first.
    append(kHead + "Subject: Anh\xc3\xa4nge\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"
                   "Content-Type: text/plain\r\n\r\nText\r\n--m\r\n"
                   "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"../../boese.txt\"\r\n\r\n"
                   "eins\r\n--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a:b?.txt\"\r\n\r\n"
                   "zwei\r\n--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"boese.txt\"\r\n\r\n"
                   "drei\r\n--m--\r\n");
    // The target does not exist yet, so the command has to create both levels.
    const QString target = scratch.filePath(QStringLiteral("neu/anhaenge"));
    const QStringList save = {QStringLiteral("message"), QStringLiteral("save-attachments"), QStringLiteral("Posteingang"),
                              QStringLiteral("0"), target};
    // The tool prints one saved path per line; SkipEmptyParts drops the empty piece after the last
    // line end.
    const CliResult first = run(save);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QStringList paths = QString::fromUtf8(first.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(paths.size(), 3) << first.out.toStdString();
    QStringList contents;
    for (const QString &path : paths) {
        // Every file sits directly in the target, so "../../" did not lead out of it.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(target).absolutePath()) << path.toStdString();
        EXPECT_FALSE(QFileInfo(path).fileName().contains(u':'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(file.readAll()).trimmed();
    }
    // Paths come in part order; the first and the third both ask for "boese.txt" yet stay apart,
    // so one of them got another name.
    EXPECT_EQ(contents, (QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")}));
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 3);
    // scratch/neu/anhaenge/../../boese.txt resolves to scratch/boese.txt, the place the unchanged
    // first name would have reached.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("boese.txt"))));

    // Again: nothing is overwritten without --overwrite.
    ASSERT_NO_FATAL_FAILURE(writeFile(paths.first(), "mein"));
    // The first saved file was changed to "mein" just before; this run's exit code is not checked,
    // only that the file keeps "mein".
    run(save);
    QFile kept(paths.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mein"));
    // With --overwrite the same path gets the first attachment again, so the same names are chosen
    // on each run.
    EXPECT_EQ(run(save + QStringList{QStringLiteral("--overwrite")}).exitCode, 0);
    QFile replaced(paths.first());
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    // Trimmed because the part body may keep its line end.
    EXPECT_EQ(replaced.readAll().trimmed(), QByteArray("eins"));
}
