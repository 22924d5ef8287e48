#pragma once
// Which links from a message may be opened. A link in a message is outside input: only
// web pages (http, https) are handed to the desktop, and "mailto:" addresses to the
// composer or the desktop's mail program. Every other scheme ("file:", "javascript:",
// "smb:", a desktop file, ...) is refused with a message, so that a click can never start
// a program or open a local file. The views hand the clicked address here once it is
// absolute (the HTML view resolves a relative link against its base first).

#include <QString>
#include <QUrl>

namespace tarvio {

enum class LinkKind {
    Web,     // http or https with a host: open with the desktop
    Mailto,  // mailto: with an address
    Refused, // anything else
};

struct LinkVerdict
{
    LinkKind kind = LinkKind::Refused;
    QUrl url;        // what to open (Web, Mailto); a "www." address is taken as http
    QString message; // Refused: the warning for the user

    bool allowed() const { return kind != LinkKind::Refused; }
};

// The decision for a clicked, absolute address.
LinkVerdict decideLink(const QString &address);

// The warning shown for a refused address: "Kann Programm %s nicht starten.", titled by
// refusedLinkTitle() ("Warnung").
QString refusedLinkText(const QString &address);
QString refusedLinkTitle();

// The link the text view recognises at column of line (0-based), or empty: addresses
// that begin with a known scheme ("http:", "https:", "ftp:", "file:", "mailto:", "news:",
// ...) or with "www.", up to the next blank, quote or angle bracket; punctuation at the
// end of a sentence is not part of the link. Links of schemes that are refused are
// recognised too, so that a click on them tells the user why nothing opens.
QString linkAt(const QString &line, qsizetype column);

} // namespace tarvio
