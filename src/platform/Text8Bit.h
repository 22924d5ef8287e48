#pragma once
// The 8-bit strings of our own files: written as UTF-8, read as UTF-8 when the bytes
// are valid UTF-8 and as Windows-1252 otherwise, so files of older Windows profiles open;
// and the line ends of text.

#include <QByteArray>
#include <QString>

namespace tarvio {

QString decode8Bit(const QByteArray &bytes);
QByteArray encode8Bit(const QString &text);

// Windows-1252 bytes of text; characters outside that code page become '?'.
QByteArray toWindows1252(const QString &text);
QString fromWindows1252(const QByteArray &bytes);

bool isValidUtf8(const QByteArray &bytes);

// text with every line end (CR LF, CR, LF, and the line and paragraph separators of a
// text document) written as lineEnd.
QString withLineEnds(const QString &text, QStringView lineEnd);

// Cuts UTF-8 bytes to at most maxBytes without splitting a character.
QByteArray truncateUtf8(const QByteArray &bytes, qsizetype maxBytes);

} // namespace tarvio
