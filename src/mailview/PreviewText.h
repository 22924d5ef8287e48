#pragma once
// The text the preview shows until the full message display exists: the first text part
// of the message, decoded by its own character set.

#include "mime/Message.h"

#include <QByteArray>
#include <QString>

namespace tarvio {

// The "charset" parameter of a Content-Type value (lower case, quotes dropped); empty when
// there is none.
QByteArray charsetOf(const QByteArray &contentType);
// Bytes in charset as text; an unknown or missing charset reads UTF-8 when valid, else
// Windows-1252.
QString decodeCharset(const QByteArray &bytes, const QByteArray &charset);
// The first text part's lines joined with "\n"; empty when the message has none.
QString firstTextPartText(const TIdMessage &message);

} // namespace tarvio
