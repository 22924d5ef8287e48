#pragma once
// Plain text wrapped for sending.

#include <QString>

namespace tarvio {

// The longest line a message may hold, without its CR LF (RFC 5322).
inline constexpr int kMaxLineLength = 998;

// text with every line that does not begin with ">" wrapped at width characters; every
// line of the result ends with CR LF (an empty text gives an empty result). Lines break
// after a blank, TAB or hyphen: the last one that keeps the line within width, the break
// character staying at the end of the line. Nothing breaks inside a stretch in double
// quotes or in single quotes that closes on the same line; an apostrophe inside a word
// ("geht's") opens no stretch. A word longer than width stays whole unless the line would
// exceed kMaxLineLength; no line of the result is longer than that (quoted lines
// included). A width of 0 or less wraps only at kMaxLineLength. Only line breaks are
// added: the characters of every line stay as they are.
QString WrapLines(const QString &text, int width);

} // namespace tarvio
