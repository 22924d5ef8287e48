#pragma once
// The images of one shown HTML message. The HTML view asks for every image address of its
// document (request); the loader answers at once what the message itself holds - parts by
// Content-ID, "data:" images - and the web-bug picture in the place of a blocked web bug,
// and queues the images on the web. Those are downloaded over HTTP or HTTPS one after the
// other, each in its own pass of the event loop, and handed to the view by imageReady.
//
// Nothing else is ever read: addresses of other schemes ("file:", "ftp:", ...), relative
// addresses and local paths get no image, redirections lead only to http and https, and
// vector pictures (which may name local files) are not decoded.
//
// Settings (read at every request): "HTML Image" (download at all; loadAll for one
// message), "WebBugs Ignore" (block web bugs), "WebBugs Balloon" (report them), "Image
// Need Cache" (keep and reuse downloads).
//
// Transfer log entries: "http" with the address of every download, "Local" with the
// address of every image taken from the cache, "WebBug" with the address of every reported
// web bug, "Html" with the status of an HTTP error response.
//
// GUI thread only. One loader serves one view; the window calls reset() before it shows
// another message.

#include "read/images/ImageAddress.h"
#include "read/images/ImageCache.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarvio {

class TIdMessage;
struct UserSettings;

// A download that has not finished after this time is given up (the next image follows).
inline constexpr int kImageWatchdogMs = 4000;
// A larger image is cut off and not shown.
inline constexpr qint64 kMaxImageBytes = 5 * 1024 * 1024;
// Images downloaded for one message at most; later addresses get none.
inline constexpr int kMaxImagesPerMessage = 100;
// How long the web-bug balloon stays.
inline constexpr int kWebBugBalloonSeconds = 10;

// The texts the window shows.
QString webBugBalloonTitle();       // "WebBug"
QString webBugStatusText();         // "Wanze!!!" (status panel 1)
QString imageDownloadStoppedText(); // "Bildempfang abgebrochen" (status panel 0)
// "Bild %1 von %2 : %3 B von %4 B": images still queued, images of the message, bytes
// received, bytes expected.
QString imageProgressText(int queued, int count, qint64 received, qint64 total);

// What a clicked link does.
enum class LinkAction {
    Anchor,  // an address that begins with "#": the view moves to the anchor itself
    Compose, // "mailto:": the composer opens with the address
    Browser, // http or https: the desktop's browser opens the full address
    Refused, // anything else: nothing is opened, the user is told
};

struct LinkDecision
{
    LinkAction action = LinkAction::Refused;
    QString address; // the address to use: the full address (relative ones joined to the base)
};

// The decision for a link clicked in a message. "mailto:" counts only at the start of the
// address. An address without a scheme of its own is relative and joined to linkBase (the
// folder of the last image shown, LinkBase); one with a scheme ("javascript:", "file:",
// "news:") is taken as it is.
LinkDecision HtmlHotSpot(const QString &address, const QString &linkBase);

// "Kann Programm %1 nicht starten." with the address, and its title "Warnung".
QString linkRefusedText(const QString &address);
QString linkRefusedTitle();

class TImageLoader : public QObject
{
    Q_OBJECT
public:
    enum class Answer {
        Image,   // image holds the picture now
        Wait,    // queued: imageReady or imageFailed follows for the address
        Nothing, // no image for this address
    };
    struct Reply
    {
        Answer answer = Answer::Nothing;
        QImage image;     // Answer::Image: the picture
        QByteArray bytes; // Answer::Image: its encoded form (the web-bug picture is an animated GIF)
    };

    // settings must outlive the loader.
    explicit TImageLoader(const UserSettings &settings, QObject *parent = nullptr);
    ~TImageLoader() override;

    // --- hooks (each may be empty)
    // Whether the computer is online; asked before every download. Empty: online.
    std::function<bool()> isOnline;
    // A transfer log entry (source, text). Empty: WriteTransferLog.
    std::function<void(const QString &name, const QString &text)> writeLog;
    // Opens the composer with a "mailto:" address. Empty: nothing happens.
    std::function<void(const QString &mailto)> compose;
    // Opens a web address with the desktop's browser; false when it could not be started.
    // Empty: QDesktopServices::openUrl.
    std::function<bool(const QUrl &url)> openUrl;

    // --- the shown message
    // Forgets the shown message: stops and drops the running download and the queue,
    // clears WebBugFound, WebBugText, the stop flag and what loadAll allowed. LinkBase
    // stays (links of a message without images resolve against it). Nothing of the old
    // message is reported afterwards.
    void reset();
    // The message whose parts answer Content-ID addresses (must stay alive while shown;
    // nullptr: none).
    void setMessage(const TIdMessage *message);

    // The view asks for the image of address.
    //  - "data:" of an image type: the image; of another type: nothing.
    //  - A part of the message by Content-ID (FindInBoxAttach): that part's image.
    //  - Otherwise, when neither "HTML Image" is set nor loadAll was called: nothing (the
    //    address is remembered for loadAll).
    //  - With "WebBugs Ignore" a web bug (IsWebBug): the web-bug picture, never requested;
    //    WebBugFound is set and, with "WebBugs Balloon", the bug is reported (WebBugText,
    //    webBugReported, log "WebBug").
    //  - An http or https address: Wait, and it is queued (at most kMaxImagesPerMessage
    //    addresses per message); the stop flag is cleared. Any other address: nothing.
    // Every address but "data:" ones and those left out for "HTML Image" sets LinkBase to
    // its folder when it is handled.
    Reply request(const QString &address);

    // "Bilder dazuladen" for the shown message: the addresses left out because "HTML
    // Image" was off are handled now as if it were on (web bugs still get the picture and
    // stay unrequested while "WebBugs Ignore" is on), and so are later requests of this
    // message. Pictures given here arrive through imageReady.
    void loadAll();

    // Stops the image download of the shown message (Escape, a double-click in the view,
    // switching images off): "Bildempfang abgebrochen" when it was not stopped yet, the
    // running download is dropped and the queue emptied. The next request clears the flag.
    void StopInsertImage();

    // --- state of the shown message
    QStringList ImageQueue() const { return m_queue; }
    int ImageCount() const { return m_imageCount; }
    QString LinkBase() const { return m_linkBase; }
    bool WebBugFound() const { return m_webBugFound; }
    QString WebBugText() const { return m_webBugText; }
    bool ImageDownloadStopped() const { return m_stopped; }
    // The address being downloaded; empty when none.
    QString currentDownload() const { return m_current; }

    // --- links
    // The full address of a link (HtmlHotSpot's address with LinkBase), for the status bar.
    QString linkTarget(const QString &address) const;
    // A link clicked in the view: HtmlHotSpot with LinkBase, then acted on - the composer,
    // or the browser (log "http" with the address; a failure shows linkRefusedText as a
    // warning), or the warning for a refused address. False only for an anchor, which the
    // view follows itself.
    bool linkClicked(const QString &address);

    // --- limits (tests shorten them)
    void setWatchdogInterval(int milliseconds);
    int watchdogInterval() const { return m_watchdog.interval(); }
    void setMaxImageBytes(qint64 bytes) { m_maxImageBytes = bytes; }
    void setMaxImagesPerMessage(int count) { m_maxImagesPerMessage = count; }
    ImageCache &cache() { return m_cache; }

    QNetworkAccessManager &network() { return *m_network; }

Q_SIGNALS:
    // An image for address (a download, a cached image, or a picture given by loadAll).
    void imageReady(const QString &address, const QImage &image, const QByteArray &bytes);
    // A queued address that gets no image (failed, timed out, too large, offline, stopped).
    void imageFailed(const QString &address);
    // A web bug was blocked and "WebBugs Balloon" is set: the window shows a warning
    // balloon titled webBugBalloonTitle() with balloonText for kWebBugBalloonSeconds and
    // webBugStatusText() in status panel 1. Sent from the event loop, after the request.
    void webBugReported(const QString &address, const QString &balloonText);
    // Status panel 0: the progress of a download, imageDownloadStoppedText(), or empty when
    // the queue is done.
    void statusText(const QString &text);

private:
    Reply decide(const QString &address);
    Reply webBug(const QString &address);
    void reportWebBug(const QString &address);
    void log(const QString &name, const QString &text);
    void scheduleNext();
    void loadNext();
    bool deliverCached(const QString &address, const QString &full);
    void startDownload();
    void readBody();
    void finishDownload(QNetworkReply *reply);
    void dropDownload();
    void afterImage();

    const UserSettings &m_settings;
    QNetworkAccessManager *m_network;
    ImageCache m_cache;
    QTimer m_watchdog;

    const TIdMessage *m_message = nullptr;
    QStringList m_queue;
    int m_imageCount = 0;
    QString m_linkBase;
    bool m_webBugFound = false;
    QString m_webBugText;
    bool m_stopped = false;
    bool m_loadAll = false;
    QStringList m_leftOut;   // addresses not handled for "HTML Image"
    int m_queuedCount = 0;   // addresses queued for this message
    quint64 m_generation = 0; // counts reset(); posted steps of an old message do nothing
    bool m_nextPosted = false;

    QPointer<QNetworkReply> m_reply;
    QString m_current;     // the address being downloaded, as the view asked for it
    QString m_currentFull; // and as it is requested
    QByteArray m_body;
    bool m_tooLarge = false;
    bool m_timedOut = false;

    qint64 m_maxImageBytes = kMaxImageBytes;
    int m_maxImagesPerMessage = kMaxImagesPerMessage;
};

} // namespace tarvio
