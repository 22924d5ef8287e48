#pragma once
// The text of a message part as the preview shows it: its bytes decoded by the part's own
// character set.

#include <QByteArray>
#include <QString>

namespace tarvio {

// The "charset" parameter of a Content-Type value (lower case, quotes dropped); empty when
// there is none.
QByteArray charsetOf(const QByteArray &contentType);
// Bytes in charset as text; an unknown or missing charset reads UTF-8 when valid, else
// Windows-1252.
QString decodeCharset(const QByteArray &bytes, const QByteArray &charset);

} // namespace tarvio
