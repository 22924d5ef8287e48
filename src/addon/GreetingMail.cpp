/*
 * Builds the welcome message as raw bytes: fixed headers, a Date and a unique Message-ID taken
 * from the given time, then the translated body split into lines. Each body line is turned into
 * UTF-8 and encoded by quotedPrintableLine, and all lines are joined with CR LF.
 */
#include "addon/GreetingMail.h"

#include <QCoreApplication>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

namespace tarvio {

namespace {

// The longest encoded line allowed, counting a trailing soft-break "=".
constexpr qsizetype kMaxEncodedLine = 76;

QStringList greetingBody()
{
    const QString text = QCoreApplication::translate(
        "tarvio::GreetingMail",
        "Willkommen bei Tarvio!\n"
        "\n"
        "Schön, dass Sie sich für Tarvio entschieden haben. Diese Nachricht\n"
        "liegt in Ihrem Posteingang, damit Sie gleich sehen, wie eine\n"
        "empfangene Nachricht aussieht.\n"
        "\n"
        "So geht es weiter:\n"
        "\n"
        "- Im Menü Extra > Konten richten Sie Ihr E-Mail-Konto ein.\n"
        "- Alle empfangen holt Ihre neuen Nachrichten vom Server.\n"
        "- Unter Extra > Optionen passen Sie Tarvio Ihren Gewohnheiten an.\n"
        "- Die Taste F1 zeigt zu vielen Feldern eine kurze Erklärung.\n"
        "\n"
        "Diese Nachricht können Sie jederzeit löschen.\n"
        "\n"
        "Viel Freude mit Tarvio!\n"
        "Ihr Tarvio-Team");
    // Empty lines of the text remain as empty entries and become empty body lines.
    return text.split(u'\n');
}

QByteArray hexByte(uchar byte)
{
    // Upper-case hex digits, as quoted-printable requires.
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out("=");
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
    return out;
}

} // namespace

QByteArray quotedPrintableLine(const QByteArray &line)
{
    QByteArray out;
    QByteArray current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar c = static_cast<uchar>(line.at(i));
        const bool last = i == line.size() - 1;
        QByteArray piece;
        // Encoded are "=", control bytes, bytes above 126 (every byte of a multi-byte UTF-8
        // character, so "ü" becomes "=C3=BC"), a space or tab as the final byte, and a dot at the
        // start of an output line.
        if (c == '=' || c < 32 || c > 126 || ((c == ' ' || c == '\t') && last) || (c == '.' && current.isEmpty()))
            piece = hexByte(c);
        else
            piece = QByteArray(1, char(c));
        // Room for the piece and, unless the line ends here, a soft break "=".
        const qsizetype limit = last ? kMaxEncodedLine : kMaxEncodedLine - 1;
        // Pieces are never split, so an "=XX" sequence always stays on one line.
        if (current.size() + piece.size() > limit) {
            out += current + "=\r\n";
            current.clear();
            // After a soft break the piece starts a new line, so a plain dot there is encoded as
            // well; the test above saw a non-empty current.
            if (c == '.')
                piece = hexByte(c);
        }
        current += piece;
    }
    // The rest is appended without a soft break; an empty input gives an empty output.
    out += current;
    return out;
}

QByteArray greetingMail(const QDateTime &now)
{
    // The id is the time in milliseconds in base 36, a dot, then a random 64-bit number in base
    // 36, so two greetings made in the same millisecond still differ.
    const QByteArray id = QByteArray::number(now.toMSecsSinceEpoch(), 36) + '.'
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // The empty QByteArray at the end becomes the blank line that separates the headers from the
    // body.
    QList<QByteArray> lines = {
        QByteArrayLiteral("From: Tarvio <willkommen@tarvio.invalid>"),
        QByteArrayLiteral("Subject: Willkommen bei Tarvio"),
        "Date: " + now.toString(Qt::RFC2822Date).toLatin1(),
        "Message-ID: <greeting." + id + "@tarvio.invalid>",
        QByteArrayLiteral("MIME-Version: 1.0"),
        QByteArrayLiteral("Content-Type: text/plain; charset=\"UTF-8\""),
        QByteArrayLiteral("Content-Transfer-Encoding: quoted-printable"),
        QByteArray(),
    };
    for (const QString &line : greetingBody())
        lines += quotedPrintableLine(line.toUtf8());
    QByteArray message;
    // CR LF goes before every line except the first, so the message ends without a line break.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            message += "\r\n";
        message += lines.at(i);
    }
    return message;
}

} // namespace tarvio
