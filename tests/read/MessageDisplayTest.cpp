// The display model over small messages: which page opens, what each page holds, which
// lines are quotes, the HTML source, the encryption markers, quote-mark removal, the saved
// form of an edited message and when the read receipt is asked for.

#include "read/MessageDisplay.h"

#include "mime/MsgClient.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Parses stored text into a message. EXPECT records a parse failure but still returns the message,
// so the calling case goes on and reports its own checks.
TIdMessage read(const QByteArray &text)
{
    QList<QByteArray> lines = SplitLines(text);
    TIdMessage message;
    EXPECT_TRUE(ReadMessageLines(lines, message, LineForm::Stored));
    return message;
}

// The header shared by most cases, CRLF-ended but without the blank line, so each case can add its
// own Content-Type before the body.
const QByteArray kHead = "From: Anna <anna@example.org>\r\nTo: bernd@example.org\r\nSubject: Test\r\n"
                         "Date: Tue, 5 Mar 2024 14:03:00 +0100\r\nMIME-Version: 1.0\r\n";

} // namespace

// ShowMailBody opens on the HTML page when there is HTML, unless firstShowPlain is set and plain
// text exists. A message with only HTML opens on HTML either way.
TEST(MessageDisplay, PagesAndBodiesOfTheUsualShapes)
{
    struct Case
    {
        const char *name;
        QByteArray message;
        bool firstShowPlain;
        DisplayPage page;
        bool hasHtml, hasText;
        QString plainText;   // empty: not checked
        QString htmlPart;    // a piece the HTML page must hold
    };
    // The preamble before the first boundary must never reach the plain text, which the check at
    // the end of the loop verifies.
    const QByteArray alternative =
        kHead + "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\nPreamble\r\n--b\r\n"
                "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                "Gr=C3=BC=C3=9Fe\r\n> zitiert\r\n--b\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n"
                "<html><body><p>Gr\xfc\xdf" "e</p></body></html>\r\n--b--\r\n";
    const QList<Case> cases = {
        {"text and HTML open on HTML", alternative, false, DisplayPage::Html, true, true,
         QStringLiteral("Grüße\n> zitiert"), QStringLiteral("Grüße")},
        {"with First Show Plain on the plain page", alternative, true, DisplayPage::Plain, true, true, {}, {}},
        {"HTML only is always HTML",
         kHead + "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Nur HTML \xe2\x82\xac</p>\r\n", true,
         DisplayPage::Html, true, false, QString(), QStringLiteral("Nur HTML €")},
        {"plain UTF-8 quoted-printable decoded once",
         kHead + "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                 "=C3=A4=3D41 bleibt\r\n",
         false, DisplayPage::Plain, false, true, QStringLiteral("ä=41 bleibt"), {}},
        {"Latin-1 text by its charset",
         kHead + "Content-Type: text/plain; charset=ISO-8859-1\r\n\r\n\xc4rger\r\n", false, DisplayPage::Plain,
         false, true, QStringLiteral("Ärger"), {}},
        {"multipart with one HTML part",
         kHead + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/html\r\n\r\n"
                 "<b>fett</b>\r\n--m--\r\n",
         false, DisplayPage::Html, true, false, QString(), QStringLiteral("<b>fett</b>")},
        {"multipart with one text part",
         kHead + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n"
                 "nur Text\r\n--m--\r\n",
         false, DisplayPage::Plain, false, true, QStringLiteral("nur Text"), {}},
        {"mixed: text, attachment, forwarded message",
         kHead + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n"
                 "oben\r\n--m\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; "
                 "filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--m\r\n"
                 "Content-Type: text/plain\r\n\r\nunten\r\n--m--\r\n",
         false, DisplayPage::Plain, false, true, QStringLiteral("oben\nunten"), {}},
        {"no MIME at all", "From: a@b\r\nSubject: alt\r\n\r\nText ohne MIME\r\n", false, DisplayPage::Plain, false,
         true, QStringLiteral("Text ohne MIME"), {}},
        {"empty body", kHead + "Content-Type: text/plain\r\n\r\n", false, DisplayPage::Plain, false, false,
         QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TIdMessage message = read(c.message);
        const DisplayedBody body = ShowMailBody(message, DisplayOptions{c.firstShowPlain});
        EXPECT_EQ(body.page, c.page);
        EXPECT_EQ(body.hasHtml, c.hasHtml);
        EXPECT_EQ(body.hasText, c.hasText);
        // A {} or QString() entry is a null string and skips this check. The empty-body case
        // relies on that.
        if (!c.plainText.isNull()) {
            EXPECT_EQ(body.plainText.trimmed(), c.plainText);
        }
        if (!c.htmlPart.isEmpty()) {
            EXPECT_TRUE(body.html.contains(c.htmlPart)) << body.html.toStdString();
            // GetHtmlBody must give the same HTML whichever page was chosen.
            EXPECT_TRUE(GetHtmlBody(message).contains(c.htmlPart));
        }
        if (!c.hasHtml) {
            EXPECT_TRUE(GetHtmlBody(message).isEmpty());
        }
        EXPECT_FALSE(body.plainText.contains(QStringLiteral("Preamble")));
    }
}

TEST(MessageDisplay, QuotesMarkersAndQuoteRemoval)
{
    EXPECT_EQ(quotedLines(QStringLiteral("a\n> b\n\n>>c\n >d\n>")), (QList<int>{1, 3, 5}));
    EXPECT_TRUE(quotedLines(QString()).isEmpty());

    // MailIsEncrypt looks only at the very start of the text, so a leading blank or an earlier
    // line hides the marker.
    EXPECT_TRUE(MailIsEncrypt(QStringLiteral("-----BEGIN PGP MESSAGE-----\nabc")));
    EXPECT_TRUE(MailIsEncrypt(QStringLiteral("---- ANFANG TARVIO MESSAGE ----")));
    EXPECT_TRUE(MailIsEncrypt(QStringLiteral("-----BEGIN PGP SIGNED MESSAGE-----\r\nx")));
    EXPECT_FALSE(MailIsEncrypt(QStringLiteral(" -----BEGIN PGP MESSAGE-----")));
    EXPECT_FALSE(MailIsEncrypt(QStringLiteral("Hallo\n-----BEGIN PGP MESSAGE-----")));

    // Every leading ">" is removed together with one blank after it, so ">  Text" keeps one blank.
    EXPECT_EQ(RemoveQuoteMarks(QStringLiteral("> > Text\n>>Text\n>  Text\nohne\n> \n")),
              QStringLiteral("Text\nText\n Text\nohne\n\n"));
}

TEST(MessageDisplay, AnEditedMultipartMessageIsSavedAsPlainTextThatReadsBackAsEdited)
{
    const TIdMessage message =
        read(kHead + "Content-Type: multipart/mixed;\r\n boundary=\"m\"\r\nContent-Transfer-Encoding: base64\r\n"
                     "X-Mailer: Test\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nalt\r\n--m--\r\n");
    // The edited text replaces the multipart body. The old type, its folded boundary line and the
    // transfer encoding go, while other headers stay.
    QList<QByteArray> lines = editedMessageLines(message, QStringLiteral("Neu: Grüße\r\n.punkt\n> zitiert"));
    const QByteArray stored = JoinLines(lines);
    EXPECT_FALSE(stored.contains("multipart"));
    EXPECT_FALSE(stored.contains("base64"));
    EXPECT_FALSE(stored.contains(" boundary")) << "the folded line of the old type goes too";
    EXPECT_TRUE(stored.contains("X-Mailer: Test\r\n"));
    // A line starting with "." gains a second dot when stored, and reading it back removes it
    // again.
    EXPECT_TRUE(stored.contains("\r\n..punkt\r\n")) << "stored dot-stuffed";

    const TIdMessage back = read(stored);
    EXPECT_EQ(back.Subject, QStringLiteral("Test"));
    const DisplayedBody body = ShowMailBody(back, {});
    // The CRLF inside the edited text reads back as LF.
    EXPECT_EQ(body.plainText, QStringLiteral("Neu: Grüße\n.punkt\n> zitiert"));
}

// The read receipt is asked for only when the message has Disposition-Notification-To, is unread
// and lies in a folder other than Outbox, Sent, Trash or Drafts.
TEST(MessageDisplay, TheReadReceiptIsAskedForOnlyForUnreadMailOutsideTheOwnFolders)
{
    const TIdMessage asking = read(kHead + "Disposition-Notification-To: anna@example.org\r\n\r\nText\r\n");
    const TIdMessage silent = read(kHead + "\r\nText\r\n");
    EXPECT_TRUE(shouldAskReadReceipt(asking, true, ReceiptFolder::Other));
    EXPECT_FALSE(shouldAskReadReceipt(asking, false, ReceiptFolder::Other));
    for (ReceiptFolder folder : {ReceiptFolder::Outbox, ReceiptFolder::Sent, ReceiptFolder::Trash, ReceiptFolder::Drafts})
        EXPECT_FALSE(shouldAskReadReceipt(asking, true, folder));
    EXPECT_FALSE(shouldAskReadReceipt(silent, true, ReceiptFolder::Other));
}
