#pragma once
// The composer's own HTML read back into a formatted document: a stored draft of the format
// "Text und HTML" keeps its formatting in the HTML part that RtfToHtml wrote, and opening it
// again must give the same lines with the same formatting (a draft saved and opened many
// times never drifts). Qt's own HTML import would read that markup with paragraph margins
// and its own font size scale, so the walker's few tags are read here.

#include <QString>

class QTextDocument;

namespace tarvio {

// True when html names the composer as its generator (the meta tag RtfToHtml writes).
bool isComposedHtml(const QString &html);

// Fills document (emptied first) from html as RtfToHtml writes it: "<br>" ends a line, a
// paragraph end marks an empty line, "<p align>" gives the alignment, "<ul>"/"<ol>" with
// "<li>" the list items; "<b>", "<i>", "<u>", "<font color>" and "<font Face size>" the
// character formats (a size class becomes a point size that gives the same class again);
// references are decoded; the body's own font tag is the default font and sets nothing.
// False (document untouched) when html is not the composer's.
bool readComposedHtml(const QString &html, QTextDocument &document);

// The point size the editor uses for an HTML font size class (1-7).
int pointSizeOfClass(int sizeClass);

} // namespace tarvio
