#pragma once
// Images that travel with the message: its parts named by Content-ID ("cid:") and images
// written into the document ("data:"), and the one decoder every image passes. QtCore
// and QtGui.

#include "mime/Message.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tarvio {

// A part of the message is read for an image up to this size.
inline constexpr qint64 kMaxPartImageBytes = 64 * 1024 * 1024;

// Searches the attachment parts of message for the image of address. The key is the
// address without the text up to and including its first ":" ("cid:" goes; an address
// without ":" or with nothing after it matches nothing), percent-decoded. A part whose
// Content-ID (without its angle brackets) equals the key, compared without regard to case,
// is taken first; otherwise the first part whose Content-ID contains the key. Only parts
// with a stored file count. True when such a part was found: *bytes (when given) then
// receives its stored file, empty when the file is gone or larger than kMaxPartImageBytes.
bool FindInBoxAttach(const TIdMessage &message, const QString &address, QByteArray *bytes = nullptr);

// Whether the address is a "data:" address.
bool isDataAddress(const QString &address);
// The bytes of a "data:" address whose media type is an image type ("image/..."), base64
// or percent-encoded; empty for every other address.
QByteArray dataImageBytes(const QString &address);

// The picture in bytes, or a null image. Only raster formats are decoded: a vector
// picture (SVG) may name further files, which the renderer would read from this computer.
QImage decodeImage(const QByteArray &bytes);

} // namespace tarvio
