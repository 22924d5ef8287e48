#pragma once
// What the preview and the message window show of a parsed message: which body goes to
// the plain page and which to the HTML page, which page is shown first, the quoted lines,
// the HTML source, the markers of encrypted text, and the helpers of the text views
// (removing quote marks, the saved form of an edited message, the read-receipt question).
// QtCore only; the widgets are in read/widgets and tarvio-cli runs the same code.
//
// Text bodies arrive decoded from their transfer encoding (the reader did that); here
// they are turned into text once, by their character set.

#include "mime/Message.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvio {

enum class DisplayPage { Plain, Html };

struct DisplayOptions
{
    bool firstShowPlain = false; // "First Show Plain": with both bodies, the plain page first
};

struct DisplayedBody
{
    bool hasHtml = false;   // an HTML body was found
    bool hasText = false;   // a non-empty text body was found
    QString plainText;      // the plain page ("\n" between lines)
    QString html;           // the HTML page's source (the last HTML body)
    DisplayPage page = DisplayPage::Plain;
};

// Fills both pages from the message and chooses the page. A multipart message with more
// than one part: its text/plain and message/rfc822 parts are collected for the plain page,
// its HTML part goes to the HTML page. Any other message: its text parts go to the HTML
// page when they are HTML (by their own type, else the message's), else to the plain page.
DisplayedBody ShowMailBody(const TIdMessage &message, const DisplayOptions &options);

// The two header lines above the preview: "Von: ... An: ..." (in the outbox and the
// drafts only "An: ..."), then "Kopie an: ..." when there are copies, else "Betreff: ...";
// the tool tip lists the copies.
struct PreviewHeaderLines
{
    QString line1;
    QString line2;
    QString toolTip;
};
PreviewHeaderLines previewHeaderLines(const QByteArray &rawFrom, const QByteArray &rawTo, const QByteArray &rawCc,
                                      const QByteArray &rawSubject, bool recipientsOnly);

// The HTML source of the message: the first text part whose own type, or the message's
// type, is HTML; empty when there is none.
QString GetHtmlBody(const TIdMessage &message);

// The lines (0-based) the quote marking colours: those whose first character is ">".
QList<int> quotedLines(const QString &text);

// The first line is one of the markers of an encrypted or signed text.
bool MailIsEncrypt(const QString &text);

// Every line without its leading quote marks: "> " or ">" repeatedly.
QString RemoveQuoteMarks(const QString &text);

// The saved form of a message edited in the message window: its header lines with the
// content type made "text/plain; charset=UTF-8" and the transfer encoding "8bit" (the
// lines that described the old body, also of a multipart message, go), an empty line,
// and the edited text as UTF-8 lines.
QList<QByteArray> editedMessageLines(const TIdMessage &message, const QString &editedText);

// Whether the read-receipt question is asked: the row is unread, the folder is not one of
// "Postausgang", "gesendete Mails", "gelöschte Mails", "Entwurf", and the message names a
// receipt recipient.
enum class ReceiptFolder { Other, Outbox, Sent, Trash, Drafts };
bool shouldAskReadReceipt(const TIdMessage &message, bool rowUnread, ReceiptFolder folder);

// The text of a text part: its lines decoded by the part's character set (else the
// message's).
QString textPartText(const TIdMessage &message, const TIdText &part);

} // namespace tarvio
