/*
 * Resolves images that come with a message rather than from the network. "cid:" addresses are
 * matched to stored attachment parts by Content-ID, and "data:" addresses are unpacked from their
 * own text. Either source yields raw bytes, which decodeImage turns into a QImage only when Qt's
 * reader recognises a format other than SVG. The helpers in the anonymous namespace serve only
 * FindInBoxAttach; no function keeps state between calls.
 */
#include "read/images/MessageImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QUrl>

namespace tarvio {

namespace {

// Content-ID headers carry the id in angle brackets, so "<img1@x>" becomes "img1@x". Surrounding
// blanks go first, so " <a> " gives "a"; an id with only one of the brackets is kept as it is.
QString bareContentId(const QByteArray &contentId)
{
    QString bare = QString::fromUtf8(contentId).trimmed();
    if (bare.startsWith(QLatin1Char('<')) && bare.endsWith(QLatin1Char('>')))
        bare = bare.mid(1, bare.size() - 2);
    return bare;
}

// An exact match ends the search at once. A containing match is only remembered, and only the
// first one, so it wins just when no part matches exactly. The containing test runs on the raw
// Content-ID with its brackets, so the key "img1" is found in "<img1@x>".
const TIdAttachment *findPart(const TIdMessage &message, const QString &key)
{
    const TIdAttachment *containing = nullptr;
    for (const auto &part : message.MessageParts) {
        const TIdAttachment *attachment = part->AsAttachment();
        if (!attachment || attachment->StoredPathName.isEmpty())
            continue;
        const QByteArray contentId = attachment->ContentId();
        if (contentId.isEmpty())
            continue;
        if (bareContentId(contentId).compare(key, Qt::CaseInsensitive) == 0)
            return attachment;
        if (!containing && QString::fromUtf8(contentId).contains(key, Qt::CaseInsensitive))
            containing = attachment;
    }
    return containing;
}

} // namespace

bool FindInBoxAttach(const TIdMessage &message, const QString &address, QByteArray *bytes)
{
    if (bytes)
        bytes->clear();
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    // Only the first colon splits, so "cid:a:b" gives the key "a:b"; "cid:img%201" gives "img 1".
    const QString key = QUrl::fromPercentEncoding(address.mid(colon + 1).trimmed().toUtf8());
    if (key.isEmpty())
        return false;
    const TIdAttachment *part = findPart(message, key);
    if (!part)
        return false;
    if (bytes) {
        QFile file(part->StoredPathName);
        // A file that cannot be opened or is over the limit leaves *bytes empty, yet the part
        // still counts as found and true is returned.
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPartImageBytes)
            *bytes = file.read(kMaxPartImageBytes);
    }
    return true;
}

bool isDataAddress(const QString &address)
{
    return address.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

QByteArray dataImageBytes(const QString &address)
{
    const QString text = address.trimmed();
    if (!isDataAddress(text))
        return {};
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    // Skips the five characters of "data:"; for "data:image/png;base64,iVBO" the parameters are
    // "image/png" and "base64".
    const QStringList parameters = text.mid(5, comma - 5).split(QLatin1Char(';'));
    if (!parameters.first().trimmed().startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
        return {};
    bool base64 = false;
    for (qsizetype i = 1; i < parameters.size(); ++i)
        base64 = base64 || parameters.at(i).trimmed().compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0;
    // Percent-decoding runs before base64 decoding, so an escaped "%2B" in a base64 payload turns
    // into "+" first.
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1).toUtf8());
    return base64 ? QByteArray::fromBase64(payload) : payload;
}

QImage decodeImage(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    // QBuffer takes a pointer to a modifiable QByteArray, which the const parameter cannot give.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // format() reads the header to name the format before decoding. An unknown format gives an
    // empty name and a null image, and the prefix test refuses both "svg" and "svgz".
    const QByteArray format = reader.format();
    if (format.isEmpty() || format.startsWith("svg"))
        return {};
    return reader.read();
}

} // namespace tarvio
