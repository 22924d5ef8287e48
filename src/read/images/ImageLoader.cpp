/*
 * Answers the HTML view's image requests for one message and runs the download queue. request
 * answers "data:" and Content-ID images at once. Other addresses are either set aside for loadAll
 * or passed to decide, which blocks web bugs and queues web addresses. scheduleNext posts
 * loadNext, one image per event-loop pass; loadNext tries the cache or starts a download, whose
 * reply signals feed readBody and finishDownload, and afterImage then posts the next one.
 * m_generation, raised by reset, lets posted lambdas and emit loops notice that the message
 * changed under them.
 */
#include "read/images/ImageLoader.h"

#include "mime/Message.h"
#include "platform/Interaction.h"
#include "profile/UserSettings.h"
#include "read/images/MessageImages.h"
#include "read/images/WebBugPicture.h"
#include "transport/log/TransferLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <utility>

namespace tarvio {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("tarvio::TImageLoader", source);
}

// Redirections a download may follow.
constexpr int kMaxRedirects = 5;
// What the network layer keeps unread of a download before it stops reading the socket.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// The picture in bytes as the answer to a request; nothing when they hold none.
TImageLoader::Reply imageReply(const QByteArray &bytes)
{
    // A null result from decodeImage gives the default Reply, Answer::Nothing.
    const QImage image = decodeImage(bytes);
    if (image.isNull())
        return {};
    return {TImageLoader::Answer::Image, image, bytes};
}

// The address an image is requested from: a relative one joined to its own folder.
QString fullAddress(const QString &trimmed)
{
    // A relative address has only its own folder to join, so it gains no scheme or host, and
    // isWebAddress turns it away later.
    return UrlIsAbsolute(trimmed) ? trimmed : UrlCombine(UrlBase(trimmed), trimmed);
}

} // namespace

QString webBugBalloonTitle()
{
    return QStringLiteral("WebBug");
}

QString webBugStatusText()
{
    return text("Wanze!!!");
}

QString imageDownloadStoppedText()
{
    return text("Bildempfang abgebrochen");
}

QString imageProgressText(int queued, int count, qint64 received, qint64 total)
{
    return text("Bild %1 von %2 : %3 B von %4 B").arg(queued).arg(count).arg(received).arg(total);
}

QString linkRefusedText(const QString &address)
{
    return text("Kann Programm %1 nicht starten.").arg(address);
}

QString linkRefusedTitle()
{
    return text("Warnung");
}

LinkDecision HtmlHotSpot(const QString &address, const QString &linkBase)
{
    const QString trimmed = trimAddress(address);
    // Anchors and "mailto:" are returned as they are, never joined to the base.
    if (trimmed.startsWith(QLatin1Char('#')))
        return {LinkAction::Anchor, trimmed};
    if (trimmed.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return {LinkAction::Compose, trimmed};
    // An address with a scheme of its own ("javascript:", "news:") is never joined to the
    // base: that would turn it into a web address it does not name.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const bool absolute = UrlIsAbsolute(trimmed) || scheme.match(trimmed).hasMatch();
    const QString full = absolute ? trimmed : UrlCombine(linkBase, trimmed);
    // Only http or https with a host reaches the browser; "javascript:x" matches the scheme
    // pattern, is kept unjoined and ends as Refused.
    if (isWebAddress(full))
        return {LinkAction::Browser, full};
    return {LinkAction::Refused, full};
}

TImageLoader::TImageLoader(const UserSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_network(new QNetworkAccessManager(this))
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(kImageWatchdogMs);
    // Single-shot and restarted by each download; m_timedOut is set before the abort so that
    // finishDownload treats the aborted reply as a failure.
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_timedOut = true;
            m_reply->abort();
        }
    });
}

TImageLoader::~TImageLoader()
{
    ++m_generation;
    dropDownload();
}

void TImageLoader::setWatchdogInterval(int milliseconds)
{
    m_watchdog.setInterval(milliseconds);
}

void TImageLoader::reset()
{
    // Raising the generation first makes lambdas still posted for the old message, and emit loops
    // still running, stop at their generation check.
    ++m_generation;
    dropDownload();
    m_message = nullptr;
    m_queue.clear();
    m_imageCount = 0;
    m_webBugFound = false;
    m_webBugText.clear();
    m_stopped = false;
    m_loadAll = false;
    m_leftOut.clear();
    m_queuedCount = 0;
    m_nextPosted = false;
}

void TImageLoader::setMessage(const TIdMessage *message)
{
    m_message = message;
}

TImageLoader::Reply TImageLoader::request(const QString &address)
{
    const QString trimmed = trimAddress(address);
    if (isDataAddress(trimmed))
        return imageReply(dataImageBytes(trimmed));
    if (m_message) {
        QByteArray bytes;
        // Parts of the message are answered before the "HTML Image" check, so they show even with
        // downloads off.
        if (FindInBoxAttach(*m_message, trimmed, &bytes)) {
            m_linkBase = UrlBase(trimmed);
            return imageReply(bytes);
        }
    }
    if (!m_settings.HtmlImage && !m_loadAll) {
        // The untrimmed address is kept, once, so that loadAll later passes decide and imageReady
        // the same string the view asked for.
        if (!m_leftOut.contains(address))
            m_leftOut << address;
        return {};
    }
    return decide(address);
}

TImageLoader::Reply TImageLoader::decide(const QString &address)
{
    const QString trimmed = trimAddress(address);
    m_stopped = false;
    if (m_settings.WebBugsIgnore && IsWebBug(trimmed)) {
        m_linkBase = UrlBase(trimmed);
        return webBug(trimmed);
    }
    const QString full = fullAddress(trimmed);
    if (!isWebAddress(full)) {
        m_linkBase = UrlBase(trimmed);
        return {};
    }
    // An address already queued or downloading gets Wait again but no second download.
    if (m_queue.contains(address) || (m_reply && m_current == address))
        return {Answer::Wait, {}, {}};
    // m_queuedCount only grows until reset, so the limit counts every address queued for the
    // message, not the ones still waiting.
    if (m_queuedCount >= m_maxImagesPerMessage)
        return {};
    ++m_queuedCount;
    m_queue << address;
    // The queue length at this moment, shown as the image total in the progress text.
    m_imageCount = int(m_queue.size());
    scheduleNext();
    return {Answer::Wait, {}, {}};
}

TImageLoader::Reply TImageLoader::webBug(const QString &address)
{
    m_webBugFound = true;
    if (m_settings.WebBugsBalloon)
        reportWebBug(address);
    return {Answer::Image, webBugImage(), webBugPicture()};
}

void TImageLoader::reportWebBug(const QString &address)
{
    // The balloon lists every web bug of the message so far, each after "Adresse:".
    m_webBugText += QStringLiteral("Adresse:\r\n") + address;
    const QString balloonText = m_webBugText;
    m_webBugText += QStringLiteral("\r\n");
    log(QStringLiteral("WebBug"), address);
    // Reported from the event loop: the view asks while it lays its document out, and
    // the window's answer (a balloon, the status bar) must not run inside that.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, address, balloonText] {
            if (generation == m_generation)
                Q_EMIT webBugReported(address, balloonText);
        },
        Qt::QueuedConnection);
}

void TImageLoader::loadAll()
{
    m_loadAll = true;
    const quint64 generation = m_generation;
    // The list is taken out first, so the loop walks its own copy even if a slot resets the loader
    // during an emit.
    const QStringList leftOut = std::exchange(m_leftOut, {});
    for (const QString &address : leftOut) {
        const Reply reply = decide(address);
        // Only web-bug pictures come back as Image here; queued addresses report later through the
        // download path.
        if (reply.answer == Answer::Image)
            Q_EMIT imageReady(address, reply.image, reply.bytes);
        // After a reset in a slot, the remaining addresses belong to the old message.
        if (generation != m_generation)
            return;
    }
}

void TImageLoader::StopInsertImage()
{
    if (!m_stopped)
        Q_EMIT statusText(imageDownloadStoppedText());
    m_stopped = true;
    const quint64 generation = m_generation;
    QStringList dropped = std::exchange(m_queue, {});
    // The running download is reported first, ahead of the queue in its order.
    if (m_reply)
        dropped.prepend(m_current);
    dropDownload();
    for (const QString &address : std::as_const(dropped)) {
        Q_EMIT imageFailed(address);
        if (generation != m_generation)
            return;
    }
}

QString TImageLoader::linkTarget(const QString &address) const
{
    return HtmlHotSpot(address, m_linkBase).address;
}

bool TImageLoader::linkClicked(const QString &address)
{
    const LinkDecision decision = HtmlHotSpot(address, m_linkBase);
    switch (decision.action) {
    case LinkAction::Anchor:
        // False lets the view follow the anchor itself.
        return false;
    case LinkAction::Compose:
        if (compose)
            compose(decision.address);
        return true;
    case LinkAction::Browser: {
        log(QStringLiteral("http"), decision.address);
        const QUrl url(decision.address);
        const bool opened = openUrl ? openUrl(url) : QDesktopServices::openUrl(url);
        if (!opened)
            interaction().message(Interaction::Icon::Warning, linkRefusedTitle(), linkRefusedText(decision.address));
        return true;
    }
    case LinkAction::Refused:
        interaction().message(Interaction::Icon::Warning, linkRefusedTitle(), linkRefusedText(decision.address));
        return true;
    }
    // Reached only for a value outside the enum.
    return true;
}

void TImageLoader::log(const QString &name, const QString &entry)
{
    if (writeLog)
        writeLog(name, entry);
    else
        WriteTransferLog(name, entry);
}

void TImageLoader::scheduleNext()
{
    // At most one step is posted, and none while a download runs; finishDownload's afterImage
    // posts the next.
    if (m_nextPosted || m_reply)
        return;
    m_nextPosted = true;
    // One image per pass of the event loop, so that the window stays responsive.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation != m_generation)
                return;
            // Cleared before loadNext, whose afterImage may need to post the following step.
            m_nextPosted = false;
            loadNext();
        },
        Qt::QueuedConnection);
}

void TImageLoader::loadNext()
{
    if (m_reply || m_queue.isEmpty())
        return;
    const QString address = m_queue.takeFirst();
    const QString trimmed = trimAddress(address);
    // The link base follows the last image taken from the queue, whether it loads or not.
    m_linkBase = UrlBase(trimmed);
    const QString full = fullAddress(trimmed);
    const quint64 generation = m_generation;

    if (m_stopped || !isWebAddress(full)) {
        Q_EMIT imageFailed(address);
    } else if (!deliverCached(address, full)) {
        // An empty isOnline hook counts as online.
        if (isOnline && !isOnline()) {
            Q_EMIT imageFailed(address);
        } else {
            m_current = address;
            m_currentFull = full;
            startDownload();
            // afterImage is left to finishDownload once this download ends.
            return;
        }
    }
    // Skipped when a slot of the emitted signal reset the loader.
    if (generation == m_generation)
        afterImage();
}

bool TImageLoader::deliverCached(const QString &address, const QString &full)
{
    if (!m_settings.ImageNeedCache)
        return false;
    // Looked up by the full address, the same key store uses in finishDownload.
    const std::optional<QByteArray> bytes = m_cache.lookup(full, m_maxImageBytes);
    if (!bytes)
        return false;
    const QImage image = decodeImage(*bytes);
    // An entry that no longer decodes falls through to a fresh download.
    if (image.isNull())
        return false;
    log(QStringLiteral("Local"), full);
    Q_EMIT imageReady(address, image, *bytes);
    return true;
}

void TImageLoader::startDownload()
{
    m_body.clear();
    m_tooLarge = false;
    m_timedOut = false;
    log(QStringLiteral("http"), m_currentFull);

    QNetworkRequest request{QUrl(m_currentFull)};
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tarvio"));
    // With this policy each redirection waits for redirectAllowed from the redirected handler
    // below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);

    QNetworkReply *reply = m_network->get(request);
    // Bounds what the network layer buffers; readBody drains it as data arrives.
    reply->setReadBufferSize(kReadBufferBytes);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the limit aborts before any body is read; the reply == m_reply
        // checks ignore signals of a reply that is no longer current.
        if (reply == m_reply && length.isValid() && length.toLongLong() > m_maxImageBytes) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply)
            readBody();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // The queue no longer holds the current address, so the first number counts images still
        // waiting.
        if (reply == m_reply)
            Q_EMIT statusText(imageProgressText(int(m_queue.size()), m_imageCount, received, total));
    });
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        if (reply != m_reply)
            return;
        // A redirection to anything but http or https aborts, and finishDownload sees the error.
        if (isWebAddress(target.toString()))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishDownload(reply); });
    m_watchdog.start();
}

void TImageLoader::readBody()
{
    while (m_reply && m_reply->bytesAvailable() > 0) {
        // Reads at most one byte past the limit: with a limit of 10 and 8 bytes held it reads 3,
        // and 11 bytes marks the image too large.
        m_body += m_reply->read(m_maxImageBytes + 1 - m_body.size());
        if (m_body.size() > m_maxImageBytes) {
            m_tooLarge = true;
            m_reply->abort();
            return;
        }
    }
}

void TImageLoader::finishDownload(QNetworkReply *reply)
{
    // A dropped or replaced reply is only released.
    if (reply != m_reply) {
        reply->deleteLater();
        return;
    }
    m_watchdog.stop();
    // Cleared before the emits, so afterImage's scheduleNext is not blocked and a reset in a slot
    // does not abort this reply again.
    m_reply = nullptr;
    reply->deleteLater();
    const QString address = std::exchange(m_current, {});
    const QString full = std::exchange(m_currentFull, {});
    QByteArray body = std::exchange(m_body, {});

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Error statuses are only logged; the reply's error still makes the image fail below.
    if (status >= 400) {
        const QString reason = QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        log(QStringLiteral("Html"), QStringLiteral("%1 %2").arg(status).arg(reason).trimmed());
    }

    QImage image;
    if (!m_tooLarge && !m_timedOut && reply->error() == QNetworkReply::NoError) {
        // Bytes still buffered at the end are read with the same one-byte-over cap.
        body += reply->read(m_maxImageBytes + 1 - body.size());
        if (body.size() <= m_maxImageBytes)
            image = decodeImage(body);
    }

    const quint64 generation = m_generation;
    if (image.isNull()) {
        Q_EMIT imageFailed(address);
    } else {
        // Only bytes that decoded are stored.
        if (m_settings.ImageNeedCache)
            m_cache.store(full, body);
        Q_EMIT imageReady(address, image, body);
    }
    if (generation == m_generation)
        afterImage();
}

void TImageLoader::dropDownload()
{
    m_watchdog.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnected before the abort, so finished never reaches finishDownload for a dropped
        // download; StopInsertImage reports those addresses itself.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    m_current.clear();
    m_currentFull.clear();
    m_body.clear();
}

void TImageLoader::afterImage()
{
    // The empty text clears the progress once the queue is done.
    if (m_queue.isEmpty())
        Q_EMIT statusText(QString());
    else
        scheduleNext();
}

} // namespace tarvio
