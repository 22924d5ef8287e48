#include "read/widgets/HtmlView.h"

#include "read/images/ImageLoader.h"
#include "read/images/MessageImages.h"
#include "read/images/WebBugPicture.h"

#include <QPainter>
#include <QTextDocument>
#include <QUrl>

namespace tarvio {

namespace {

QImage makePlaceholder()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xe0, 0xe0, 0xe0));
    QPainter painter(&image);
    painter.setPen(QColor(0x9e, 0x9e, 0x9e));
    painter.drawRect(0, 0, 15, 15);
    painter.drawLine(3, 12, 7, 6);
    painter.drawLine(7, 6, 12, 12);
    return image;
}

} // namespace

THtmlView::THtmlView(QWidget *parent)
    : QTextBrowser(parent)
    , m_placeholder(makePlaceholder())
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
}

void THtmlView::setImageLoader(TImageLoader *loader)
{
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = loader;
    if (m_images)
        connect(m_images, &TImageLoader::imageReady, this,
                [this](const QString &address, const QImage &image, const QByteArray &bytes) {
                    imageArrived(address, image, bytes == webBugPicture());
                });
}

void THtmlView::imageArrived(const QString &address, const QImage &image, bool webBug)
{
    // The loader is reset for every message: what arrives belongs to this document (asked
    // for now, or earlier when images were still off and "Bilder dazuladen" fetched it).
    const QUrl name = m_pending.value(address, QUrl(address));
    m_pending.remove(address);
    document()->addResource(QTextDocument::ImageResource, name, image);
    m_blocked.removeAll(name.toString());
    if (!webBug && !m_loaded.contains(address))
        m_loaded << address;
    document()->markContentsDirty(0, document()->characterCount());
}

void THtmlView::startDocument(const TIdMessage *message)
{
    m_message = message;
    m_blocked.clear();
    m_loaded.clear();
    m_pending.clear();
    if (m_images) {
        m_images->reset();
        m_images->setMessage(message);
    }
}

void THtmlView::showHtml(const QString &html, const TIdMessage *message)
{
    startDocument(message);
    // No base address: a relative reference names nothing on this machine.
    document()->setBaseUrl(QUrl());
    setHtml(html);
}

void THtmlView::clearView()
{
    startDocument(nullptr);
    clear();
}

QVariant THtmlView::loadResource(int type, const QUrl &name)
{
    // Never the base class: it reads local files. Every answer is a value, so that the
    // document does not try the file itself either.
    if (type == QTextDocument::StyleSheetResource) {
        if (!m_blocked.contains(name.toString()))
            m_blocked << name.toString();
        return QStringLiteral("");
    }
    if (type == QTextDocument::ImageResource && m_images) {
        // The loader decides for every image: the message's parts, the web (queued), the
        // web-bug picture, or nothing.
        const TImageLoader::Reply reply = m_images->request(name.toString());
        switch (reply.answer) {
        case TImageLoader::Answer::Image:
            return reply.image;
        case TImageLoader::Answer::Wait: {
            m_pending.insert(name.toString(), name);
            QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
            empty.fill(Qt::transparent);
            return empty;
        }
        case TImageLoader::Answer::Nothing:
            return placeholder(type, name);
        }
    }
    if (type == QTextDocument::ImageResource) {
        // Without a loader only what the message carries itself: its parts by Content-ID and
        // images written into the document, through the loader's own decoder.
        const QString address = name.toString();
        QByteArray bytes;
        if (isDataAddress(address))
            bytes = dataImageBytes(address);
        else if (m_message && name.scheme().compare(u"cid", Qt::CaseInsensitive) == 0)
            FindInBoxAttach(*m_message, address, &bytes);
        const QImage image = decodeImage(bytes);
        if (!image.isNull())
            return image;
    }
    return placeholder(type, name);
}

QVariant THtmlView::placeholder(int type, const QUrl &name)
{
    const QString address = name.toString();
    if (!m_blocked.contains(address))
        m_blocked << address;
    if (type == QTextDocument::ImageResource)
        return m_placeholder;
    return QByteArray(" ");
}

} // namespace tarvio
