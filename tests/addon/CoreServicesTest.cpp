// The services without windows: dangerous file names, context help texts and the greeting
// message, called through the service object as the program calls them.
#include "AddOnTestSupport.h"

#include "addon/CoreAddOnServices.h"
#include "addon/DangerousFiles.h"
#include "addon/GreetingMail.h"

#include <QList>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tarvio;

TEST(VerifyVirusDLLName, JudgesTheExtensionThatOpensTheFile)
{
    // Each name is paired with the verdict the extension that actually opens the file should give.
    struct Case
    {
        QString name;
        bool dangerous;
    } cases[] = {
        {QStringLiteral("Rechnung.exe"), true},
        {QStringLiteral("RECHNUNG.EXE"), true},
        {QStringLiteral("Rechnung.Exe"), true},
        {QStringLiteral("Bericht.pdf"), false},
        {QStringLiteral("Foto.JPG"), false},
        {QStringLiteral("notizen.txt"), false},
        // double extensions: the last one decides
        {QStringLiteral("Bericht.pdf.exe"), true},
        {QStringLiteral("Bericht.pdf      .scr"), true},
        {QStringLiteral("Bericht.exe.pdf"), false},
        {QStringLiteral("archiv.tar.gz"), false},
        // trailing dots and blanks are dropped by the system that opens the file
        {QStringLiteral("Rechnung.exe."), true},
        {QStringLiteral("Rechnung.exe "), true},
        {QStringLiteral("Rechnung.exe . . "), true},
        {QStringLiteral("Bericht.pdf."), false},
        // no extension, nothing at all
        {QStringLiteral("README"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("."), false},
        // the caller passes the stored folder and the name: only the name counts
        {QStringLiteral("/tmp/tarvio-x/Rechnung.exe"), true},
        {QStringLiteral("C:\\Temp\\bild.scr"), true},
        {QStringLiteral("/tmp/ordner.exe/liesmich.txt"), false},
        {QStringLiteral("/tmp/ordner.sh/liesmich"), false},
        // Linux launchers and installers
        {QStringLiteral("Spiel.AppImage"), true},
        {QStringLiteral("browser.desktop"), true},
        {QStringLiteral("paket.deb"), true},
        {QStringLiteral(".sh"), true},
        // look alike, but harmless
        {QStringLiteral("exe"), false},
        {QStringLiteral("bericht.exe-info.txt"), false},
        {QStringLiteral("daten.shx"), false},
    };
    CoreAddOnServices services;
    for (const Case &c : cases) {
        const AddOnResult<bool> verdict = services.VerifyVirusDLLName(c.name);
        // The verdict is always available and ok, even for an empty name.
        ASSERT_TRUE(verdict.ok()) << c.name.toStdString();
        EXPECT_EQ(verdict.value(), c.dangerous) << c.name.toStdString();
    }
}

TEST(VerifyVirusDLLName, FlagsProgramsScriptsAndShortcutsOfBothSystems)
{
    // 29 extensions, each checked in lower and upper case, so 58 names are checked against the
    // free function directly.
    const QStringList extensions = {
        "exe", "com", "bat", "cmd", "pif", "scr", "vbs", "vbe", "js", "jse", "wsf", "wsh", "hta", "msi", "msp",
        "lnk", "reg", "cpl", "ps1", "sh", "bash", "run", "bin", "py", "pl", "rb", "desktop", "jar", "appimage",
    };
    for (const QString &extension : extensions) {
        for (const QString &name : {"anhang." + extension, "ANHANG." + extension.toUpper()})
            EXPECT_TRUE(isPotentiallyDangerousFileName(name)) << name.toStdString();
    }
}

TEST(ContextHelpStr, KnownNumbersHaveTheirTextOthersKeineHilfe)
{
    CoreAddOnServices services;
    // Eight known numbers. The unknown list includes the neighbours of each group.
    const int known[] = {101, 104, 110, 111, 201, 206, 1001, 1004};
    QStringList texts;
    for (int context : known) {
        const AddOnResult<QString> help = services.ContextHelpStr(context);
        ASSERT_TRUE(help.ok()) << context;
        EXPECT_NE(help.value(), QStringLiteral("keine Hilfe")) << context;
        EXPECT_FALSE(help.value().isEmpty()) << context;
        texts += help.value();
    }
    texts.removeDuplicates();
    // After removing duplicates, eight distinct texts must remain.
    EXPECT_EQ(texts.size(), std::size(known)); // no number borrows another's text

    for (int context : {0, -1, 100, 112, 200, 207, 1000, 1002, 99999}) {
        const AddOnResult<QString> help = services.ContextHelpStr(context);
        // An unknown number is still an ok answer. Only its text says "keine Hilfe".
        ASSERT_TRUE(help.ok()) << context;
        EXPECT_EQ(help.value(), QStringLiteral("keine Hilfe")) << context;
    }
}

namespace {

// Decodes quoted-printable lines (soft breaks joined) to bytes.
QByteArray decodeQuotedPrintable(const QList<QByteArray> &lines)
{
    // A line ending in '=' is soft: the '=' is dropped and no CRLF follows, so it joins the next
    // line. Each "=XX" becomes one byte, so "a=3Db" decodes to "a=b".
    QByteArray out;
    for (const QByteArray &line : lines) {
        QByteArray text = line;
        const bool soft = text.endsWith('=');
        if (soft)
            text.chop(1);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The condition keeps a '=' with two characters after it as an escape. Any other '='
            // is copied as it is.
            if (text[i] == '=' && i + 2 < text.size()) {
                out += QByteArray::fromHex(text.mid(i + 1, 2));
                i += 2;
            } else {
                out += text[i];
            }
        }
        if (!soft)
            out += "\r\n";
    }
    // The CRLF added after the final hard line is removed. For empty input the single line ""
    // yields "\r\n", and chopping it returns "".
    out.chop(2);
    return out;
}

} // namespace

TEST(GreetingMail, QuotedPrintableLinesSurviveTransport)
{
    // The rows cover the risks in transport: 8-bit text, a literal '=', trailing blank or tab, a
    // leading dot, an over-long line, a break landing before a dot, an escape that cannot fit at
    // the end of a line, and empty input.
    const QByteArray cases[] = {
        "Willkommen",
        QStringLiteral("Schöne Grüße – „Tarvio“").toUtf8(),
        "a=b",
        "endet mit Blank ",
        "endet mit Tab\t",
        ".beginnt mit Punkt",
        QByteArray(200, 'x'),
        QByteArray(74, 'x') + "...",          // a dot lands at the start of a continuation line
        QByteArray(73, 'x') + QStringLiteral("ä").toUtf8(), // "=C3=A4" does not fit behind 73
        "",
    };
    for (const QByteArray &line : cases) {
        const QByteArray encoded = quotedPrintableLine(line);
        // Splitting on LF alone keeps each CR visible, so the check below can demand exactly "=\r"
        // before every break.
        const QList<QByteArray> lines = encoded.split('\n');
        QList<QByteArray> stripped;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray l = lines[i];
            if (i + 1 < lines.size()) {
                // Every line except the last must end in a soft break followed by CR. Only the CR
                // is chopped; the '=' stays for the decoder.
                ASSERT_TRUE(l.endsWith("=\r")) << line.constData();
                l.chop(1);
            }
            // 76 is measured with the soft-break '=' included.
            EXPECT_LE(l.size(), 76) << line.constData();
            EXPECT_FALSE(l.startsWith('.')) << line.constData();
            EXPECT_FALSE(l.endsWith(' ') || l.endsWith('\t')) << line.constData();
            // The check also rejects a CR in the last line, so the encoding may not end with a
            // line break.
            for (char c : l)
                EXPECT_TRUE(c >= 32 && c <= 126) << line.constData();
            stripped += l;
        }
        EXPECT_EQ(decodeQuotedPrintable(stripped), line);
    }
}

TEST(GreetingMail, IsACompleteGermanMessageInCrLfLines)
{
    // The offset of 3600 seconds must appear in the Date header as "+0100".
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone(3600));
    const QByteArray message = greetingMail(now);

    EXPECT_FALSE(message.endsWith("\r\n"));
    EXPECT_FALSE(message.contains('\0'));
    for (char c : message)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 128) << "8-bit byte in the message";
    // Matching counts of LF, CR and CRLF rule out any lone LF or lone CR.
    EXPECT_EQ(message.count('\n'), message.count("\r\n")) << "bare LF";
    EXPECT_EQ(message.count('\r'), message.count("\r\n")) << "bare CR";

    const QList<QByteArray> lines = message.split('\n');
    QList<QByteArray> header;
    QList<QByteArray> body;
    bool inBody = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        EXPECT_LE(line.size(), 78);
        // The first empty line separates header from body and is itself dropped. Later empty lines
        // stay in the body.
        if (!inBody && line.isEmpty())
            inBody = true;
        else
            (inBody ? body : header) += line;
    }
    ASSERT_TRUE(inBody);
    EXPECT_TRUE(header.contains("From: Tarvio <willkommen@tarvio.invalid>"));
    EXPECT_TRUE(header.contains("Subject: Willkommen bei Tarvio"));
    EXPECT_TRUE(header.contains("Date: 05 Mar 2024 14:07:09 +0100")) << header.join('|').constData();
    EXPECT_TRUE(header.contains("MIME-Version: 1.0"));
    EXPECT_TRUE(header.contains("Content-Type: text/plain; charset=\"UTF-8\""));
    EXPECT_TRUE(header.contains("Content-Transfer-Encoding: quoted-printable"));
    const QRegularExpression messageId(QStringLiteral("^Message-ID: <[^<>@ ]+@tarvio\\.invalid>$"));
    // Exactly one Message-ID header is allowed, with no angle bracket, '@' or blank in its local
    // part.
    EXPECT_EQ(std::count_if(header.begin(), header.end(),
                            [&](const QByteArray &l) { return messageId.match(QString::fromLatin1(l)).hasMatch(); }),
              1);

    const QString text = QString::fromUtf8(decodeQuotedPrintable(body));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Willkommen bei Tarvio!"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Schön"))) << "umlauts survive the encoding";

    // Two greetings are two messages.
    EXPECT_NE(greetingMail(now), message);

    CoreAddOnServices services;
    // The same message also comes through the service, ok and starting with the From line.
    const AddOnResult<QByteArray> served = services.GreetingMailPChar();
    ASSERT_TRUE(served.ok());
    EXPECT_TRUE(served.value().startsWith("From: Tarvio"));
}
