#pragma once
// The small encoders and decoders the composer, the display and the message writer use on
// body text and header words: quoted-printable, base64, the body encodings by transfer
// encoding name, and the RFC 2047 encoding of header text. Decoding of header text (every
// character set) is decodeHeaderText in mime/HeaderScan.h.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <bitset>

namespace tarvio {

using EscapeSet = std::bitset<256>;

// The bytes the composer escapes in quoted-printable body text: 0-9, 11, 12, 14-31, 34,
// 40, 41, 44, 46, 47, 58-64, 91-93, 95 and 127-255 (not the blank, CR or LF).
const EscapeSet &BodyEscapeSet();

// Quoted-printable decoding with "=" as escape: "=" and two hex digits (either case) is
// that byte; "=" before a line end (LF, CR, CR LF or LF CR) is a soft break and vanishes;
// "=" followed by fewer than two characters ends the text; any other "=" stays.
QByteArray DecodeQuotedPrintableText(QByteArrayView text);

// DecodeQuotedPrintableText when encoding names quoted-printable (any case), else text.
QByteArray DecodeBodyText(QByteArrayView encoding, QByteArrayView text);

// Every byte of escapeSet, and a blank or tab that ends a line, becomes escape and two
// upper-case hex digits. Lines (ended by LF or CR LF, which are kept) longer than 76
// characters are broken with soft breaks (escape + CR LF) that never split an escape.
QByteArray EncodeQuotedPrintableText(QByteArrayView text, char escape, const EscapeSet &escapeSet);

// Standard base64, last group filled up with "=", no line breaks.
QByteArray EncodeBase64Text(QByteArrayView text);

// By transfer encoding name (any case): "quoted-printable" gives
// EncodeQuotedPrintableText with "=" and the body escape set; "base64" gives base64 in
// lines of 76 characters joined by CR LF; anything else gives text unchanged.
QByteArray EncodeBodyText(QByteArrayView encoding, QByteArrayView text);

// One line of a text part encoded quoted-printable per RFC 2045 (the line's own line
// break is a hard break and not part of line): the output lines, at most 76 characters,
// all but the last ending in a soft break "=".
QList<QByteArray> EncodeQuotedPrintableLine(QByteArrayView line);

// RFC 2047 encoding of unstructured header text (Subject, Organization). The text is
// split into words at blanks and tabs; each run of words that hold control characters or
// characters from 127 up (or "=?") becomes encoded words, the blanks between them
// encoded, other words are copied. Text within Latin-1 is encoded as "ISO-8859-1", other
// text as "UTF-8", in Q encoding; an encoded word longer than 75 characters is continued
// after CR LF and a tab. CR, LF and NUL must have been removed (cleanHeaderText).
QByteArray EncodeHeaderText(const QString &text);

// A display name for an address: printable ASCII in double quotes with "\" before "\"
// and '"'; any other name as encoded words (with the characters a phrase does not allow
// encoded as well).
QByteArray EncodeHeaderPhrase(const QString &name);

// A file name for the quoted "name=" and "filename=" parameters: printable ASCII copied
// with "\" before "\" and '"', other words encoded as in EncodeHeaderText.
QByteArray EncodeHeaderFileName(const QString &name);

// True when every character of text is in ISO-8859-1 (Latin-1).
bool withinLatin1(const QString &text);
// The value of a hexadecimal digit (either case); -1 for any other character.
int hexDigitValue(char c);

// Header text from outside made safe for a header: CR and NUL removed, LF becomes a blank.
QString cleanHeaderText(const QString &text);
QByteArray cleanHeaderBytes(const QByteArray &bytes);

// The date as the message header writes it: "Tue, 5 Mar 2024 14:03:00 +0100" (English
// names, the date's own offset from UTC).
QByteArray FormatMessageDate(const QDateTime &date);

} // namespace tarvio
