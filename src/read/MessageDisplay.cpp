/*
 * Turns a parsed message into what the reading views show. ShowMailBody walks the parts once,
 * skipping preambles, and sorts text parts onto the plain or HTML page. shownPartCount decides
 * whether the multipart rules apply, and textPartText decodes each part by its character set. The
 * other functions are independent string helpers: the preview header lines, quote detection and
 * removal, the encryption markers, the saved form of an edited message and the read-receipt
 * decision.
 */
#include "read/MessageDisplay.h"

#include "mailview/PreviewText.h"
#include "mime/HeaderScan.h"

#include <QCoreApplication>
#include <QStringList>

namespace tarvio {

namespace {

// The match ignores case only because the value is lowered, so every caller passes a lower-case
// `what`.
bool contains(const QByteArray &value, const char *what)
{
    return value.toLower().contains(what);
}

// The parts a reader of the message sees: the preamble of a multipart message is none.
int shownPartCount(const TIdMessage &message)
{
    int count = 0;
    for (const auto &part : message.MessageParts) {
        const TIdText *text = part->AsText();
        // Non-text parts count as shown; only a text part holding the preamble is left out.
        if (!(text && text->HoldsPreamble))
            ++count;
    }
    return count;
}

QByteArray typeOf(const TIdMessage &message, const TIdText &part)
{
    const QByteArray own = part.ContentType();
    // A part without its own content type takes the message's, so its charset and HTML test follow
    // the message.
    return own.isEmpty() ? message.ContentType : own;
}

void appendText(QString &collected, const QString &text)
{
    if (text.isEmpty())
        return;
    // A separator goes in only where needed: "a" then "b" gives "a\nb", and "a\n" then "b" gives
    // "a\nb" too.
    if (!collected.isEmpty() && !collected.endsWith(u'\n'))
        collected += u'\n';
    collected += text;
}

} // namespace

QString textPartText(const TIdMessage &message, const TIdText &part)
{
    return decodeCharset(part.Body.join('\n'), charsetOf(typeOf(message, part)));
}

DisplayedBody ShowMailBody(const TIdMessage &message, const DisplayOptions &options)
{
    DisplayedBody shown;
    // With one shown part, a multipart message takes the single-message path, so a lone HTML part
    // is still recognised through the message's type.
    const bool multipart = contains(message.ContentType, "multipart") && shownPartCount(message) > 1;
    for (const auto &part : message.MessageParts) {
        const TIdText *text = part->AsText();
        if (!text || text->HoldsPreamble)
            continue;
        if (multipart) {
            // Only the part's own type counts here; a part without one matches neither branch and
            // is not shown.
            const QByteArray type = text->ContentType().toLower();
            if (type.contains("html")) {
                // A later HTML part replaces an earlier one, so the last HTML part wins.
                shown.html = textPartText(message, *text);
                shown.hasHtml = true;
            } else if (type.contains("message/rfc822") || type.contains("text/plain")) {
                appendText(shown.plainText, textPartText(message, *text));
            }
            continue;
        }
        // typeOf falls back to the message's type, so an untyped part of a "text/html" message
        // goes to the HTML page.
        if (contains(typeOf(message, *text), "html")) {
            shown.html = textPartText(message, *text);
            shown.hasHtml = true;
        } else {
            appendText(shown.plainText, textPartText(message, *text));
        }
    }
    // Lines of a message read without decoding (its Body) come first on the plain page.
    if (!message.Body.isEmpty()) {
        const QString body = decodeCharset(message.Body.join('\n'), charsetOf(message.ContentType));
        // The raw Body is placed before any collected part text, with one "\n" between them.
        shown.plainText = shown.plainText.isEmpty() ? body : body + u'\n' + shown.plainText;
    }
    // Text made only of whitespace does not count, so an HTML message with blank plain parts still
    // opens on the HTML page.
    shown.hasText = !shown.plainText.trimmed().isEmpty();
    if (shown.hasHtml)
        shown.page = options.firstShowPlain && shown.hasText ? DisplayPage::Plain : DisplayPage::Html;
    return shown;
}

PreviewHeaderLines previewHeaderLines(const QByteArray &rawFrom, const QByteArray &rawTo, const QByteArray &rawCc,
                                      const QByteArray &rawSubject, bool recipientsOnly)
{
    PreviewHeaderLines lines;
    const QString to = decodeHeaderText(rawTo);
    const QString an = QCoreApplication::translate("Preview", "An: ");
    lines.line1 = recipientsOnly
        ? an + to
        : QCoreApplication::translate("Preview", "Von: ") + decodeHeaderText(rawFrom) + QStringLiteral("      ") + an + to;
    const QString cc = decodeHeaderText(rawCc);
    // Copies take the second line in place of the subject; the tool tip is set only then and stays
    // empty otherwise.
    if (!cc.isEmpty()) {
        lines.line2 = QCoreApplication::translate("Preview", "Kopie an: ") + cc;
        lines.toolTip = QCoreApplication::translate("Preview", "Kopie an: ") + QStringLiteral("\n") + cc;
    } else {
        lines.line2 = QCoreApplication::translate("Preview", "Betreff: ") + decodeHeaderText(rawSubject);
    }
    return lines;
}

QString GetHtmlBody(const TIdMessage &message)
{
    const bool messageIsHtml = contains(message.ContentType, "html");
    for (const auto &part : message.MessageParts) {
        const TIdText *text = part->AsText();
        if (!text || text->HoldsPreamble)
            continue;
        // When the message itself is HTML, the first non-preamble text part is returned, whatever
        // its own type.
        if (contains(text->ContentType(), "html") || messageIsHtml)
            return textPartText(message, *text);
    }
    return {};
}

QList<int> quotedLines(const QString &text)
{
    QList<int> lines;
    int number = 0;
    qsizetype start = 0;
    // The "<=" lets the empty line after a final "\n" get its number too. "a\n>b" gives [1]; an
    // empty text runs once and gives [].
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        // "end > start" keeps empty lines from reading a character past their end.
        if (end > start && text.at(start) == u'>')
            lines << number;
        ++number;
        start = end + 1;
    }
    return lines;
}

bool MailIsEncrypt(const QString &text)
{
    if (text.isEmpty())
        return false;
    QString first = text.section(u'\n', 0, 0);
    // The marker is compared without the "\r" of CRLF text.
    if (first.endsWith(u'\r'))
        first.chop(1);
    return first == QStringLiteral("-----BEGIN PGP MESSAGE-----")
        || first == QStringLiteral("---- ANFANG TARVIO MESSAGE ----")
        || first == QStringLiteral("-----BEGIN PGP SIGNED MESSAGE-----");
}

QString RemoveQuoteMarks(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        qsizetype pos = 0;
        while (pos < line.size() && line.at(pos) == u'>')
            pos += QStringView(line).mid(pos).startsWith(QStringLiteral("> ")) ? 2 : 1;
        line.remove(0, pos);
    }
    return lines.join(u'\n');
}

QList<QByteArray> editedMessageLines(const TIdMessage &message, const QString &editedText)
{
    // The header lines as read, without the ones that described the old body.
    static const QList<QByteArray> bodyFields = {"content-type", "content-transfer-encoding"};
    QList<QByteArray> lines;
    bool skipping = false;
    const QList<QByteArray> &headers = message.Headers.Lines();
    for (const QByteArray &line : headers) {
        // A folded continuation line keeps the skip decision of the field it continues, so a
        // multi-line Content-Type goes as a whole.
        const bool continuation = !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
        if (!continuation) {
            const qsizetype colon = line.indexOf(':');
            // A line without a colon ends the skipping and is kept.
            skipping = colon > 0 && bodyFields.contains(line.left(colon).trimmed().toLower());
        }
        if (!skipping)
            lines << line;
    }
    // The new body fields, then the empty line that separates the header from the body.
    lines << "Content-Type: text/plain; charset=UTF-8" << "Content-Transfer-Encoding: 8bit" << QByteArray();
    QString text = editedText;
    // CRLF is replaced first, so that it becomes one line break rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    for (const QString &line : text.split(u'\n')) {
        QByteArray bytes = line.toUtf8();
        // Stored in the dot-stuffed form of the mail files.
        if (bytes.startsWith('.'))
            bytes.prepend('.');
        lines << bytes;
    }
    return lines;
}

bool shouldAskReadReceipt(const TIdMessage &message, bool rowUnread, ReceiptFolder folder)
{
    // All three conditions must hold; a read or sent message is never asked about.
    return rowUnread && folder == ReceiptFolder::Other && !message.ReceiptRecipient.Text().trimmed().isEmpty();
}

} // namespace tarvio
