// tarvio-cli html2text: an HTML file as the plain text that answering its message quotes.
//   html2text [DATEI|-]   the text on standard output (UTF-8, lines ended by CR LF)

#include "cli/Commands.h"

#include "htmltext/HtmlFile.h"

namespace tarvio::cli {

namespace {

const char kUsage[] =
    "Aufruf: tarvio-cli html2text [DATEI|-]\n"
    "\n"
    "Gibt die HTML-Datei DATEI (ohne DATEI oder mit - die Standardeingabe) als reinen Text\n"
    "aus, so wie eine HTML-Nachricht beim Antworten zitiert wird: Zeilen mit CR LF, nach\n"
    "75 Zeichen umbrochen, in UTF-8. Gelesen wird die Datei als UTF-8, oder im Zeichensatz,\n"
    "den ein <meta>-Tag der Datei nennt.\n"
    "\n"
    "Rückgabewerte: 0 erfolgreich, 1 Datei nicht lesbar, 2 falscher Aufruf.";

} // namespace

// Returns 0 on success, 1 when the input cannot be read, and 2 for more than one positional
// argument.
int runHtml2Text(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QString::fromUtf8(kUsage));
        return ExitOk;
    }
    const QStringList &words = args.positional();
    // More than one positional argument is a usage error; with none, standard input is read.
    if (words.size() > 1) {
        io.error(QStringLiteral("Falscher Aufruf: html2text %1\n%2").arg(words.join(u' '), QString::fromUtf8(kUsage)));
        return ExitUsage;
    }

    QByteArray bytes;
    // Both "-" and no argument at all read standard input.
    if (words.isEmpty() || words.first() == u"-") {
        bytes = io.in().readAll();
        // readAll returns whatever it managed to read, so the device error is checked on its own;
        // otherwise a failed read would be decoded as a shorter input.
        if (io.in().error() != QFileDevice::NoError) {
            io.error(QStringLiteral("Kann die Standardeingabe nicht lesen: %1").arg(io.in().errorString()));
            return ExitFailure;
        }
    } else {
        const QString path = words.first();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            io.error(QStringLiteral("Kann %1 nicht lesen: %2").arg(path, file.errorString()));
            return ExitFailure;
        }
        bytes = file.readAll();
        // The same check for the file: a read that stops early is reported instead of being
        // converted.
        if (file.error() != QFileDevice::NoError) {
            io.error(QStringLiteral("Kann %1 nicht lesen: %2").arg(path, file.errorString()));
            return ExitFailure;
        }
    }
    // Only fully read bytes reach decodeHtmlFile, which turns them into the text that is printed.
    io.print(decodeHtmlFile(bytes));
    return ExitOk;
}

} // namespace tarvio::cli
