#pragma once
// The HTML body of a message as plain text: one pass over the HTML with a small state
// machine, no document tree and no check that tags are balanced.
//
// The text has CR LF line ends and is wrapped at 75 columns. Paragraphs, headings, line
// breaks and table cells become line ends (never more than one empty line in a row), list
// items start a line with "* " or their number and are indented by their nesting, links
// show their address in "<...>" before the link text, bold text is written "*fett*" and
// underlined text "_so_". Only what stands after an "html" or "body" start tag and before
// "/body" is text; script and style elements and comments are dropped. References are
// resolved from a small table of names and by number; any other reference stays as it
// is written. Nothing in the input makes the conversion fail.

#include <QString>

namespace tarvio {

// The plain text of one HTML text (already decoded from its charset). Empty for an empty
// input.
QString DecodeHtml(const QString &html);

// The value of one attribute in the attribute text of a tag. key includes the equals sign
// ("href=") and is found case-insensitively anywhere in attributes (its first occurrence).
// The value runs to the end of the attribute text; a value that starts with a double quote
// loses it and ends before the next double quote (or at the end when there is none).
// Single quotes are nothing special. Empty when the key does not occur.
QString GetTagValue(const QString &attributes, const QString &key);

} // namespace tarvio
