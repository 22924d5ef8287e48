#pragma once
// The readable text of a rich-text (RTF) document, as the Windows version of the program
// stored it in drafts.

#include <QByteArrayView>
#include <QString>

namespace tarvio {

// True when the text begins (after blanks/line ends) with "{\rtf".
bool isRichTextDocument(QByteArrayView text);

// The plain text of an RTF document: control words removed, groups of destinations that
// hold no text ({\fonttbl}, {\colortbl}, {\stylesheet}, {\info}, {\*\...}, {\pict},
// {\header...}, {\footer...} and the like) skipped, \par and \line give "\r\n", \tab a TAB,
// \'hh a byte of the document's code page (\ansicpg, default 1252), \uN (signed 16-bit) a
// Unicode character followed by skipping \ucN (default 1) fallback characters, escaped \{ \}
// \\ give the character, \~ a no-break space, \- nothing, \_ a hyphen, \emdash \endash
// \bullet \lquote \rquote \ldblquote \rdblquote their characters; in tables \cell gives a
// TAB and \row "\r\n". Line ends in the RTF source are ignored.
//
// The \par that ends the last paragraph is the document's closing paragraph mark, as in
// the rich edit control: it adds no line break ("{\rtf1 Hallo\par}" is "Hallo", with two
// \par it is "Hallo\r\n"). Malformed input (unbalanced braces, a truncated control word,
// huge numbers, deep nesting) gives what can be read of it.
QString RtfToPlainText(QByteArrayView rtf);

} // namespace tarvio
