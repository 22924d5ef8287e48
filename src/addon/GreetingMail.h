#pragma once
// The greeting message that a new user finds in "Posteingang".

#include <QByteArray>
#include <QDateTime>

namespace tarvio {

// A complete message (headers, empty line, body) dated now, in 7-bit form: the German
// body is UTF-8 in quoted-printable. Lines are separated by CR LF; no line break follows
// the last line.
QByteArray greetingMail(const QDateTime &now);

// Quoted-printable form of one line of text (RFC 2045): lines of at most 76 characters
// joined by soft line breaks ("=" CR LF); blanks at the end and a dot at the start of a
// line are encoded, so the lines survive transport unchanged.
QByteArray quotedPrintableLine(const QByteArray &line);

} // namespace tarvio
