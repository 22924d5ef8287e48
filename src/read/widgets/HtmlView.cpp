#include "read/widgets/HtmlView.h"

#include "read/images/ImageLoader.h"
#include "read/images/WebBugPicture.h"

#include <QFile>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

namespace tarvio {

namespace {

// The Content-ID of a part without its angle brackets.
QByteArray bareContentId(const QByteArray &id)
{
    QByteArray bare = id.trimmed();
    if (bare.startsWith('<') && bare.endsWith('>'))
        bare = bare.mid(1, bare.size() - 2);
    return bare;
}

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

void THtmlView::showHtml(const QString &html, const TIdMessage *message)
{
    m_message = message;
    m_blocked.clear();
    m_loaded.clear();
    m_pending.clear();
    if (m_images) {
        m_images->reset();
        m_images->setMessage(message);
    }
    // No base address: a relative reference names nothing on this machine.
    document()->setBaseUrl(QUrl());
    setHtml(html);
}

void THtmlView::clearView()
{
    m_message = nullptr;
    m_blocked.clear();
    m_loaded.clear();
    m_pending.clear();
    if (m_images) {
        m_images->reset();
        m_images->setMessage(nullptr);
    }
    clear();
}

QVariant THtmlView::loadResource(int type, const QUrl &name)
{
    // Never the base class: it reads local files. Every answer is a value, so that the
    // document does not try the file itself either.
    const QString scheme = name.scheme().toLower();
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
    if (scheme == QStringLiteral("cid")) {
        const QVariant part = partResource(type, QUrl::fromPercentEncoding(name.path().toUtf8()).toUtf8());
        if (part.isValid())
            return part;
    } else if (scheme == QStringLiteral("data") && type == QTextDocument::ImageResource) {
        // An image carried in the document itself.
        const QByteArray url = name.toEncoded();
        const qsizetype comma = url.indexOf(',');
        if (comma > 0 && url.left(comma).toLower().endsWith(";base64")) {
            const QImage image = QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1)));
            if (!image.isNull())
                return image;
        }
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

QVariant THtmlView::partResource(int type, const QByteArray &contentId)
{
    if (!m_message || contentId.isEmpty())
        return {};
    for (const auto &part : m_message->MessageParts) {
        if (bareContentId(part->ContentId()) != contentId)
            continue;
        if (const TIdAttachment *attachment = part->AsAttachment()) {
            QFile file(attachment->StoredPathName);
            if (!file.open(QIODevice::ReadOnly))
                return {};
            const QByteArray bytes = file.read(64 * 1024 * 1024);
            if (type == QTextDocument::ImageResource) {
                const QImage image = QImage::fromData(bytes);
                return image.isNull() ? QVariant() : QVariant(image);
            }
            return {};
        }
    }
    return {};
}

} // namespace tarvio
