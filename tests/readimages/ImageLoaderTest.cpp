// The image loader against a local HTTP server that counts requests: what is requested
// with images off and on, web bugs blocked and reported, one download at a time, the
// watchdog, the size cap, addresses that must never read anything, reset between
// messages, the cache, stopping, and the failures.

#include "read/images/ImageLoader.h"

#include "TestHttpServer.h"
#include "mime/Message.h"
#include "profile/UserSettings.h"
#include "read/images/WebBugPicture.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;
using tarvio::test::HttpRoute;
using tarvio::test::TestHttpServer;
using tarvio::test::pngOf;
using tarvio::test::silentRoute;
using tarvio::test::streamRoute;
using tarvio::test::writeFile;

namespace {

// A route that answers with a valid PNG of the given size, optionally after delayMs milliseconds.
HttpRoute pngRoute(int width, int height, int delayMs = 0)
{
    HttpRoute route;
    route.body = pngOf(width, height);
    route.delayMs = delayMs;
    return route;
}

// One call of the loader's writeLog callback; the defaulted == lets EXPECT_EQ compare whole lists
// of entries.
struct LogEntry
{
    QString name;
    QString text;
    bool operator==(const LogEntry &) const = default;
};

// Lets gtest print an entry as its name and text when a comparison of lists fails.
void PrintTo(const LogEntry &entry, std::ostream *out)
{
    *out << entry.name.toStdString() << ' ' << entry.text.toStdString();
}

// Recorders for the signals and log lines of one loader, together with a local server and a
// temporary cache directory.
class ImageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test mode keeps QStandardPaths away from the user's real directories.
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(cacheDir.isValid());
        // Baseline: images on, web bugs blocked and reported, no disk cache; each test changes
        // only the settings it is about.
        settings.HtmlImage = true;
        settings.WebBugsIgnore = true;
        settings.WebBugsBalloon = true;
        settings.ImageNeedCache = false;
        // The cache lives in the temporary directory, which is removed after the test.
        loader.cache().setDirectory(cacheDir.filePath(QStringLiteral("images")));
        loader.writeLog = [this](const QString &name, const QString &text) { log.append({name, text}); };
        // The loader is the context object of each connection, so the connections end with the
        // loader.
        QObject::connect(&loader, &TImageLoader::imageReady, &loader,
                         [this](const QString &address, const QImage &image, const QByteArray &bytes) {
                             // Results are keyed by the requested address; a second result for the
                             // same address replaces the first.
                             ready.insert(address, image);
                             readyBytes.insert(address, bytes);
                         });
        QObject::connect(&loader, &TImageLoader::imageFailed, &loader,
                         [this](const QString &address) { failed.append(address); });
        QObject::connect(&loader, &TImageLoader::webBugReported, &loader,
                         [this](const QString &address, const QString &text) { reports.append({address, text}); });
        QObject::connect(&loader, &TImageLoader::statusText, &loader,
                         [this](const QString &text) { status.append(text); });
    }

    QString url(const char *path) const { return server.url(QString::fromLatin1(path)); }

    // Waits until count addresses got their image or were given up.
    bool waitForResults(qsizetype count)
    {
        // ready is a map, so one address counts once however often it is reported; gives up after
        // 20 s.
        return QTest::qWaitFor([&] { return ready.size() + failed.size() >= count; }, 20000);
    }

    // The entries logged under one name, in logging order.
    QList<LogEntry> logOf(const QString &name) const
    {
        QList<LogEntry> found;
        for (const LogEntry &entry : log)
            if (entry.name == name)
                found.append(entry);
        return found;
    }

    // settings is declared before loader, which is built from it; members are initialised in
    // declaration order.
    UserSettings settings;
    TestHttpServer server;
    QTemporaryDir cacheDir;
    TImageLoader loader{settings};
    QMap<QString, QImage> ready;
    QMap<QString, QByteArray> readyBytes;
    QStringList failed;
    QList<std::pair<QString, QString>> reports;
    QStringList status;
    QList<LogEntry> log;
};

TEST_F(ImageLoaderTest, WithImagesOffNothingIsRequestedUntilLoadAll)
{
    settings.HtmlImage = false;
    server.route("/bild.gif", pngRoute(4, 3));
    server.route("/pixel", pngRoute(1, 1));

    QTemporaryDir dir;
    const QString partFile = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_NO_FATAL_FAILURE(writeFile(partFile, pngOf(7, 5)));
    TIdMessage message;
    // An inline picture with a Content-ID, so that a cid: address can find it.
    message.MessageParts.AddAttachment(partFile, "image/png").Headers.SetValue("Content-ID", "<logo1@example.org>");
    loader.setMessage(&message);

    // The message's own image is shown all the same.
    const TImageLoader::Reply part = loader.request(QStringLiteral("cid:logo1"));
    // The message's own part is answered at once with Image, even with images off and although the
    // request names only the part before '@'.
    ASSERT_EQ(part.answer, TImageLoader::Answer::Image);
    EXPECT_EQ(part.image.size(), QSize(7, 5));

    // Remote addresses get Nothing and are not even queued.
    EXPECT_EQ(loader.request(url("/bild.gif")).answer, TImageLoader::Answer::Nothing);
    EXPECT_EQ(loader.request(url("/pixel")).answer, TImageLoader::Answer::Nothing);
    EXPECT_TRUE(loader.ImageQueue().isEmpty());
    // Two turns of the event loop give any request that was started a chance to reach the server
    // before the count is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 0);
    EXPECT_FALSE(loader.WebBugFound());
    EXPECT_TRUE(reports.isEmpty());

    // "Bilder dazuladen": the real image comes, the web bug gets the picture and is still
    // never asked for.
    loader.loadAll();
    // Two results: the real picture from the server and, for "/pixel", the webBugPicture bytes
    // delivered through imageReady without a request.
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(ready.value(url("/bild.gif")).size(), QSize(4, 3));
    EXPECT_EQ(readyBytes.value(url("/pixel")), webBugPicture());
    EXPECT_EQ(server.hits.value("/bild.gif"), 1);
    EXPECT_EQ(server.hits.value("/pixel"), 0);
    EXPECT_TRUE(loader.WebBugFound());
    // The report arrives after the result, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 1; }));

    // Later requests of the same message are handled as with images on.
    server.route("/noch.png", pngRoute(2, 2));
    // After loadAll a new address of the same message is queued and fetched, so it is answered
    // with Wait.
    EXPECT_EQ(loader.request(url("/noch.png")).answer, TImageLoader::Answer::Wait);
    ASSERT_TRUE(waitForResults(3));
    EXPECT_EQ(server.hits.value("/noch.png"), 1);
}

TEST_F(ImageLoaderTest, RealImagesAreDownloadedOneAtATimeAndWebBugsNeverRequested)
{
    const char *images[] = {"/bild.gif", "/Bild.JPEG", "/a.png"};
    const char *bugs[] = {"/pixel", "/count.php", "/bild.gif?id=7", "/bild.jpeg2"};
    for (const char *path : images)
        server.route(path, pngRoute(3, 3, 30)); // slow enough that a second request would overlap
    for (const char *path : bugs)
        server.route(path, pngRoute(1, 1));

    // The first is on its way when the others are asked for.
    EXPECT_EQ(loader.request(url(images[0])).answer, TImageLoader::Answer::Wait);
    // Wait means the result comes later, through imageReady or imageFailed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 1; }));
    EXPECT_EQ(loader.request(url(images[1])).answer, TImageLoader::Answer::Wait);
    EXPECT_EQ(loader.request(url(images[2])).answer, TImageLoader::Answer::Wait);
    // With three asked for and one already on its way, the count is 2.
    EXPECT_EQ(loader.ImageCount(), 2);
    // The same address twice is downloaded once.
    EXPECT_EQ(loader.request(url("/a.png")).answer, TImageLoader::Answer::Wait);
    for (const char *path : bugs) {
        // Web bugs are answered at once with the bytes of webBugPicture, an 18x18 image, and no
        // request.
        const TImageLoader::Reply reply = loader.request(url(path));
        ASSERT_EQ(reply.answer, TImageLoader::Answer::Image) << path;
        EXPECT_EQ(reply.bytes, webBugPicture());
        EXPECT_EQ(reply.image.size(), QSize(18, 18));
    }
    EXPECT_TRUE(loader.WebBugFound());

    ASSERT_TRUE(waitForResults(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 4; }));
    EXPECT_TRUE(failed.isEmpty()) << failed.join(' ').toStdString();
    for (const char *path : images) {
        EXPECT_EQ(server.hits.value(path), 1) << path;
        EXPECT_EQ(ready.value(url(path)).size(), QSize(3, 3)) << path;
    }
    for (const char *path : bugs)
        EXPECT_EQ(server.hits.value(path), 0) << path;
    // At most one request was open at the server at any time, although each image was delayed by
    // 30 ms.
    EXPECT_EQ(server.maxInFlight, 1);
    // The headers of the last request, as the loader sent them.
    EXPECT_EQ(server.lastHeaders.value("user-agent"), "Tarvio");
    EXPECT_EQ(server.lastHeaders.value("accept"), "text/html, */*");

    // Every balloon lists the bugs found so far, each after "Adresse:".
    QString expected;
    // Each report carries all bugs so far: after the second it is "Adresse:\r\n" + bug 1 + "\r\n"
    // + "Adresse:\r\n" + bug 2, without a final line end, which WebBugText adds after the last.
    for (qsizetype i = 0; i < 4; ++i) {
        expected += QStringLiteral("Adresse:\r\n") + url(bugs[i]);
        EXPECT_EQ(reports.at(i).first, url(bugs[i]));
        EXPECT_EQ(reports.at(i).second, expected);
        expected += QStringLiteral("\r\n");
    }
    EXPECT_EQ(loader.WebBugText(), expected);

    QList<LogEntry> bugLog;
    QList<LogEntry> httpLog;
    for (const char *path : bugs)
        bugLog.append({QStringLiteral("WebBug"), url(path)});
    for (const char *path : images)
        httpLog.append({QStringLiteral("http"), url(path)});
    // One "WebBug" line per bug and one "http" line per download, each in request order.
    EXPECT_EQ(logOf(QStringLiteral("WebBug")), bugLog);
    EXPECT_EQ(logOf(QStringLiteral("http")), httpLog);
    EXPECT_TRUE(loader.ImageQueue().isEmpty());
    // The last status text is empty once the queue is done.
    EXPECT_EQ(status.last(), QString());
}

TEST_F(ImageLoaderTest, WebBugSettings)
{
    const char *bugs[] = {"/pixel", "/count.php", "/bild.gif?id=7"};
    for (const char *path : bugs)
        server.route(path, pngRoute(1, 1));

    // Without "WebBugs Balloon" the picture stands in, but nobody is told.
    settings.WebBugsBalloon = false;
    for (const char *path : bugs)
        EXPECT_EQ(loader.request(url(path)).bytes, webBugPicture()) << path;
    // A bug is still found, but no text is collected and nothing is logged.
    EXPECT_TRUE(loader.WebBugFound());
    EXPECT_TRUE(loader.WebBugText().isEmpty());
    EXPECT_TRUE(logOf(QStringLiteral("WebBug")).isEmpty());

    // Without "WebBugs Ignore" every remote image is downloaded.
    loader.reset();
    settings.WebBugsBalloon = true;
    settings.WebBugsIgnore = false;
    // With blocking off, bugs are treated like any image: queued, fetched once each, and not
    // counted as found.
    for (const char *path : bugs)
        EXPECT_EQ(loader.request(url(path)).answer, TImageLoader::Answer::Wait) << path;
    ASSERT_TRUE(waitForResults(3));
    for (const char *path : bugs)
        EXPECT_EQ(server.hits.value(path), 1) << path;
    EXPECT_FALSE(loader.WebBugFound());
    // One more turn of the event loop, so that any report on its way would be in the list.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ImageLoaderTest, ASilentServerIsGivenUpByTheWatchdogAndTheNextImageLoads)
{
    // A 1000 ms watchdog gives up the silent download quickly.
    loader.setWatchdogInterval(1000);
    server.route("/langsam.png", silentRoute());
    server.route("/a.png", pngRoute(5, 5));

    loader.request(url("/langsam.png"));
    loader.request(url("/a.png"));
    ASSERT_TRUE(waitForResults(2));
    // The silent address fails once, without a retry, and the image queued behind it still loads.
    EXPECT_EQ(failed, QStringList{url("/langsam.png")});
    EXPECT_EQ(ready.value(url("/a.png")).size(), QSize(5, 5));
    EXPECT_EQ(server.hits.value("/langsam.png"), 1);
}

TEST_F(ImageLoaderTest, AnImageAboveTheSizeCapIsCutOff)
{
    // 50 MiB is 52,428,800 bytes; the check below allows less than a quarter of that, 13,107,200
    // bytes.
    constexpr qint64 fiftyMegabytes = 50LL * 1024 * 1024;
    // Runs once with a Content-Length header and once without.
    for (const bool sendLength : {true, false}) {
        SCOPED_TRACE(sendLength ? "with Content-Length" : "without Content-Length");
        // Each round starts with a reset loader, empty recorders and a zeroed byte counter.
        loader.reset();
        ready.clear();
        failed.clear();
        server.streamed = 0;
        server.route("/riesig.png", streamRoute(fiftyMegabytes, sendLength));
        server.route("/a.png", pngRoute(2, 2));

        loader.request(url("/riesig.png"));
        loader.request(url("/a.png"));
        ASSERT_TRUE(waitForResults(2));
        // The huge image fails and the small one behind it still loads.
        EXPECT_EQ(failed, QStringList{url("/riesig.png")});
        EXPECT_TRUE(ready.contains(url("/a.png")));
        // The loader stopped reading soon after the cap, long before the end.
        EXPECT_LT(server.streamed, fiftyMegabytes / 4);
    }
}

TEST_F(ImageLoaderTest, LocalAndForeignAddressesNeverReadAnything)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("geheim.png"));
    ASSERT_NO_FATAL_FAILURE(writeFile(picture, pngOf(9, 9)));
    const QString previous = QDir::currentPath();
    // The temporary directory becomes the working directory, so the relative names "geheim.png"
    // and "./geheim.png" point at the file.
    QDir::setCurrent(dir.path());
    // An SVG whose image element refers to the local file, so rendering it would pull the 9x9
    // picture in.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                           "width='9' height='9'><image width='9' height='9' xlink:href='"
        + picture.toUtf8() + "'/></svg>";

    // A redirect from the web to a file: URL of the same picture.
    HttpRoute toFile;
    toFile.status = 302;
    toFile.location = QUrl::fromLocalFile(picture).toEncoded();
    server.route("/umleitung.png", toFile);
    HttpRoute svgRoute;
    svgRoute.body = svg;
    svgRoute.contentType = "image/svg+xml";
    server.route("/vektor.png", svgRoute);
    server.route("/ende.png", pngRoute(3, 3));

    const QStringList addresses = {
        QUrl::fromLocalFile(picture).toString(),
        picture,
        QStringLiteral("geheim.png"),
        QStringLiteral("./geheim.png"),
        QStringLiteral("ftp://127.0.0.1/geheim.png"),
        QStringLiteral("data:text/plain;base64,") + QString::fromLatin1(pngOf(9, 9).toBase64()),
        QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64()),
        url("/umleitung.png"),
        url("/vektor.png"),
    };
    // Runs with web-bug blocking on and off, and neither setting may let a local read through.
    for (const bool blockWebBugs : {true, false}) {
        SCOPED_TRACE(blockWebBugs ? "WebBugs Ignore" : "no web-bug blocking");
        settings.WebBugsIgnore = blockWebBugs;
        loader.reset();
        ready.clear();
        failed.clear();
        server.hits.clear();
        for (const QString &address : addresses) {
            const TImageLoader::Reply reply = loader.request(address);
            // No address gets an image at once.
            EXPECT_NE(reply.answer, TImageLoader::Answer::Image) << address.toStdString();
        }
        // Images are handled in order: when the last one is there, the others are done.
        loader.request(url("/ende.png"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.contains(url("/ende.png")); }, 20000));
        // Only the last image arrived, and no result has the 9x9 size of the local picture.
        EXPECT_EQ(ready.keys(), QStringList{url("/ende.png")});
        for (const QImage &image : std::as_const(ready))
            EXPECT_NE(image.size(), QSize(9, 9));
        // The redirect and the SVG were each requested once over HTTP, yet neither gave an image.
        EXPECT_EQ(server.hits.value("/umleitung.png"), 1);
        EXPECT_EQ(server.hits.value("/vektor.png"), 1);
    }
    // Restores the working directory for the tests that follow.
    QDir::setCurrent(previous);
}

TEST_F(ImageLoaderTest, RedirectionsAreFollowedOnTheWeb)
{
    HttpRoute moved;
    moved.status = 302;
    moved.location = url("/ziel.png").toUtf8();
    server.route("/alt.png", moved);
    server.route("/ziel.png", pngRoute(6, 4));

    loader.request(url("/alt.png"));
    ASSERT_TRUE(waitForResults(1));
    // The result is reported under the address first requested, and the target was fetched once.
    EXPECT_EQ(ready.value(url("/alt.png")).size(), QSize(6, 4));
    EXPECT_EQ(server.hits.value("/ziel.png"), 1);
}

TEST_F(ImageLoaderTest, ResetForgetsTheMessageSoABugIsReportedAgain)
{
    // A long watchdog keeps the hanging download from being given up during the test.
    loader.setWatchdogInterval(60000);
    server.route("/langsam.png", silentRoute());
    server.route("/a.png", pngRoute(2, 2));

    // First message: a web bug and a download that hangs.
    loader.request(url("/pixel"));
    loader.request(url("/langsam.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 1 && server.hits.value("/langsam.png") == 1; }));
    EXPECT_EQ(loader.currentDownload(), url("/langsam.png"));

    // reset forgets the bug text and the current download, which lets the same bug be reported
    // again for the next message.
    loader.reset();
    EXPECT_FALSE(loader.WebBugFound());
    EXPECT_TRUE(loader.WebBugText().isEmpty());
    EXPECT_TRUE(loader.currentDownload().isEmpty());

    // A bug found and forgotten before the event loop ran is not reported any more.
    loader.request(url("/anderer-pixel"));
    loader.reset();

    // Second message: the same bug again.
    loader.request(url("/pixel"));
    loader.request(url("/a.png"));
    ASSERT_TRUE(waitForResults(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 2; }));
    // An extra turn shows that no late report, for "/anderer-pixel" or for the first message,
    // arrives; the count stays at 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.at(1).first, url("/pixel"));
    // The text starts afresh with the second message's bug only.
    EXPECT_EQ(reports.at(1).second, QStringLiteral("Adresse:\r\n") + url("/pixel"));
    EXPECT_EQ(loader.WebBugText(), QStringLiteral("Adresse:\r\n") + url("/pixel") + QStringLiteral("\r\n"));
    // The hanging download of the first message never reports.
    EXPECT_TRUE(failed.isEmpty());
    // Only a.png has a result.
    EXPECT_EQ(ready.keys(), QStringList{url("/a.png")});
}

TEST_F(ImageLoaderTest, TheCacheKeepsDownloadsWhenSwitchedOn)
{
    server.route("/a.png", pngRoute(8, 2));
    for (const bool useCache : {true, false}) {
        // Runs with the disk cache on and off; the cache directory, hit counts and log are cleared
        // before each round, so the first round leaves nothing behind.
        SCOPED_TRACE(useCache ? "Image Need Cache" : "no cache");
        settings.ImageNeedCache = useCache;
        QDir(loader.cache().directory()).removeRecursively();
        server.hits.clear();
        log.clear();

        // The same image is shown twice, with a reset in between, as for a new message.
        for (int shown = 0; shown < 2; ++shown) {
            loader.reset();
            ready.clear();
            loader.request(url("/a.png"));
            ASSERT_TRUE(waitForResults(1));
            EXPECT_EQ(ready.value(url("/a.png")).size(), QSize(8, 2));
        }
        // With the cache the second showing is read from disk: one request, one "http" and one
        // "Local" log line; without it, two requests and two "http" lines.
        EXPECT_EQ(server.hits.value("/a.png"), useCache ? 1 : 2);
        EXPECT_EQ(logOf(QStringLiteral("http")).size(), useCache ? 1 : 2);
        const QList<LogEntry> local = useCache ? QList<LogEntry>{{QStringLiteral("Local"), url("/a.png")}} : QList<LogEntry>{};
        EXPECT_EQ(logOf(QStringLiteral("Local")), local);
        const QFileInfoList files = QDir(loader.cache().directory()).entryInfoList(QDir::Files);
        ASSERT_EQ(files.size(), useCache ? 1 : 0);
        if (useCache) {
            // The cached file is readable and writable by its owner only, and its name is not the
            // file name of the address.
            EXPECT_EQ(files.first().permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                      QFile::Permissions());
            EXPECT_FALSE(files.first().fileName().contains(QStringLiteral("a.png")));
        }
    }
}

TEST_F(ImageLoaderTest, FailuresGiveNoImage)
{
    server.route("/a.png", pngRoute(2, 2));
    HttpRoute notAnImage;
    notAnImage.body = "<html>Werbung</html>";
    notAnImage.contentType = "text/html";
    server.route("/seite.png", notAnImage);

    loader.request(url("/fehlt.png"));
    loader.request(url("/seite.png"));
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(failed, (QStringList{url("/fehlt.png"), url("/seite.png")}));
    // A 404 gives one "Html" log line with its status text; a text/html answer to a .png address
    // fails as well.
    EXPECT_EQ(logOf(QStringLiteral("Html")), (QList<LogEntry>{{QStringLiteral("Html"), QStringLiteral("404 Nicht gefunden")}}));

    // Offline: no download is tried.
    loader.reset();
    failed.clear();
    server.hits.clear();
    // The online check is replaced by a function that returns false.
    loader.isOnline = [] { return false; };
    loader.request(url("/a.png"));
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(failed, QStringList{url("/a.png")});
    // hits was cleared but requests was not: it stays at the 2 requests from above, so nothing was
    // sent offline, and the image still fails.
    EXPECT_EQ(server.requests, 2);
}

TEST_F(ImageLoaderTest, ImagesPerMessageAreCapped)
{
    // At most two images per message.
    loader.setMaxImagesPerMessage(2);
    for (const char *path : {"/1.png", "/2.png", "/3.png"})
        server.route(path, pngRoute(1, 1));

    EXPECT_EQ(loader.request(url("/1.png")).answer, TImageLoader::Answer::Wait);
    EXPECT_EQ(loader.request(url("/2.png")).answer, TImageLoader::Answer::Wait);
    // The third gets Nothing and is not requested.
    EXPECT_EQ(loader.request(url("/3.png")).answer, TImageLoader::Answer::Nothing);
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(server.hits.value("/3.png"), 0);

    loader.reset();
    // reset starts a new message, so counting starts again and the third is fetched.
    EXPECT_EQ(loader.request(url("/3.png")).answer, TImageLoader::Answer::Wait);
    ASSERT_TRUE(waitForResults(3));
    EXPECT_EQ(server.hits.value("/3.png"), 1);
}

TEST_F(ImageLoaderTest, StoppingDropsTheDownloadAndTheQueue)
{
    loader.setWatchdogInterval(60000);
    server.route("/langsam.png", silentRoute());
    server.route("/a.png", pngRoute(2, 2));
    server.route("/b.png", pngRoute(2, 2));

    loader.request(url("/langsam.png"));
    loader.request(url("/a.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hits.value("/langsam.png") == 1; }));

    loader.StopInsertImage();
    loader.StopInsertImage();
    // Stopping a second time adds nothing: the status line appears once.
    EXPECT_TRUE(loader.ImageDownloadStopped());
    EXPECT_EQ(status.count(QStringLiteral("Bildempfang abgebrochen")), 1);
    // Both the hanging download and the queued one fail, in that order, and the queue is empty.
    EXPECT_EQ(failed, (QStringList{url("/langsam.png"), url("/a.png")}));
    EXPECT_TRUE(loader.ImageQueue().isEmpty());

    // The next request starts again.
    loader.request(url("/b.png"));
    // A new request clears the stopped state.
    EXPECT_FALSE(loader.ImageDownloadStopped());
    ASSERT_TRUE(waitForResults(3));
    EXPECT_TRUE(ready.contains(url("/b.png")));
    // The dropped a.png is not fetched later.
    EXPECT_EQ(server.hits.value("/a.png"), 0);
    // The final status is empty again after b.png.
    EXPECT_EQ(status.last(), QString());
}

} // namespace
