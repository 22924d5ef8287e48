#pragma once
// The quoted lines of a text view: coloured blue when a message is shown or answered, and
// their quote marks removed on request. The preview, the message window and the composer
// use the same steps.

#include <QString>

class QTextDocument;
class QTextEdit;

namespace tarvio {

// Colours the quoted lines of document (those starting with ">") blue; returns how many
// were marked. The document's modified state and undo steps are the caller's affair.
int MarkQuotedLines(QTextDocument &document);

// Replaces the view's whole text by shownText without its leading quote marks, as one undo
// step and with the hourglass (the colours of the quotes go with the marks); nothing is
// replaced when no line had a mark. shownText is the view's text as the window reads it.
// The caret goes to the start either way.
void TrimQuoteMarks(QTextEdit &view, const QString &shownText);

} // namespace tarvio
