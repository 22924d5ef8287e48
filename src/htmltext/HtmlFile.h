#pragma once
// An HTML file as bytes, turned into text and then into plain text (DecodeHtml).

#include <QByteArray>
#include <QString>

namespace tarvio {

// The charset that the first <meta ...> tag naming one gives: <meta charset="...">, or
// the http-equiv form <meta http-equiv="Content-Type" content="text/html; charset=...">.
// Empty when no meta tag names a charset.
QByteArray htmlMetaCharset(const QByteArray &bytes);

// The bytes of an HTML file as text: a byte order mark decides first (UTF-8, UTF-16);
// otherwise the charset of a meta tag (a name the system does not know: UTF-8 when the
// bytes are valid UTF-8, else Windows-1252); without one, UTF-8.
QString decodeHtmlBytes(const QByteArray &bytes);

// DecodeHtml(decodeHtmlBytes(bytes)).
QString decodeHtmlFile(const QByteArray &bytes);

} // namespace tarvio
