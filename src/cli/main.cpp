// tarvio-cli: the program's core for scripts.
//   tarvio-cli [--home DIR] [-u USER] COMMAND ...

#include "cli/Commands.h"
#include "platform/Interaction.h"
#include "platform/ProgramDir.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>
#include <iterator>

using namespace tarvio;
using namespace tarvio::cli;

namespace {

// Each entry has a name, a one-line summary and a handler. The order here is the order in the
// usage, and the lookup in main compares names exactly.
const Command kCommands[] = {
    {"paths", "Verzeichnisse und Benutzer des Profils", &runPaths},
    {"records", "Datensatzdateien lesen und schreiben (dump, write)", &runRecords},
    {"mime", "Nachrichten lesen und schreiben (parse, write)", &runMime},
    {"folders", "die Ordner mit ihren Nachrichtenzahlen", &runFolders},
    {"folder", "Ordner und Nachrichten (add, list, append, show, delete, compact, ...)", &runFolder},
    {"settings", "Einstellungen des Benutzers (dump, get, set)", &runSettings},
    {"accounts", "Internetkonten (list, add, set, remove, rename, protect, unprotect)", &runAccounts},
    {"pop3-check", "Anmeldung am Posteingangsserver eines Kontos prüfen", &runPop3Check},
    {"send-file", "eine Nachrichtendatei über ein Konto senden", &runSendFile},
    {"receive", "Nachrichten der Konten empfangen (wie \"Alle empfangen\")", &runReceive},
    {"rules", "Filterregeln, Junk- und Whiteliste (list, check, junk add, white add)", &runRules},
    {"html2text", "eine HTML-Datei als reinen Text (wie beim Antworten zitiert)", &runHtml2Text},
    {"message", "eine Nachricht so zeigen, wie die Vorschau sie zeigt (view)", &runMessage},
    {"compose", "eine Nachricht schreiben, beantworten oder weiterleiten und speichern oder senden", &runCompose},
    {"send-outbox", "Nachrichten aus dem Postausgang senden", &runSendOutbox},
};

// The names are padded to the longest one; the negative width in arg() left-aligns. With "paths"
// (5) and "send-outbox" (11), the width is 11 and "paths" gets 6 spaces.
void printUsage(Io &io)
{
    io.printLine(QStringLiteral("Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] BEFEHL ...\n\nBefehle:"));
    qsizetype width = 0;
    for (const Command &command : kCommands)
        width = std::max(width, qsizetype(qstrlen(command.name)));
    for (const Command &command : kCommands)
        io.printLine(QStringLiteral("  %1  %2")
                         .arg(QString::fromLatin1(command.name), -int(width))
                         .arg(QString::fromUtf8(command.summary)));
    io.printLine(QStringLiteral("\n'tarvio-cli BEFEHL --help' zeigt die Hilfe eines Befehls."));
}

// Whether the command draws widgets or lays out text ("message" draws the preview,
// "compose" turns formatted text into HTML).
bool needsWidgets(int argc, char **argv)
{
    // Every argument is compared, not only the command word, so "message", "compose" or
    // "send-outbox" anywhere on the line, for example as a later argument, also selects widgets.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "message") == 0 || qstrcmp(argv[i], "compose") == 0
            || qstrcmp(argv[i], "send-outbox") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets are drawn offscreen unless a platform was asked for.
    const bool widgets = needsWidgets(argc, argv);
    // A QT_QPA_PLATFORM set by the caller is kept; the offscreen platform is only a default, and
    // it is set before the application object is created.
    if (widgets && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only widget commands get a QApplication; the others get a bare QCoreApplication. Either one
    // is held through the base pointer until main returns.
    const std::unique_ptr<QCoreApplication> app =
        widgets ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    Io io;
    // Messages the program would show in a window go to the error output instead; headless stays
    // registered until main returns.
    HeadlessInteraction headless;
    headless.onMessage = [&io](const HeadlessInteraction::Shown &shown) { io.error(shown.text); };
    setInteraction(&headless);

    QStringList words = QCoreApplication::arguments();
    // The program directory is set up from the full list, with --home still in it, before that
    // argument is removed; removeFirst then drops the program name.
    initProgramDirectory(words);
    words = withoutHomeArgument(words);
    words.removeFirst();

    // No arguments prints the usage and gives ExitUsage, while an explicit --help or -h gives
    // ExitOk.
    if (words.isEmpty() || words.first() == u"--help" || words.first() == u"-h") {
        printUsage(io);
        return words.isEmpty() ? ExitUsage : ExitOk;
    }
    // "-u USER" before the command selects the user of the commands that need one.
    while (!words.isEmpty() && words.first() == u"-u") {
        words.removeFirst();
        if (words.isEmpty()) {
            io.error(QStringLiteral("-u braucht einen Benutzernamen."));
            return ExitUsage;
        }
        setRequestedUser(words.takeFirst());
    }
    // "-u USER" with no command after it is a wrong call.
    if (words.isEmpty()) {
        printUsage(io);
        return ExitUsage;
    }
    const QString name = words.takeFirst();
    for (const Command &command : kCommands) {
        if (name == QLatin1String(command.name)) {
            // Only the words after the command name reach the command's Args.
            Args args(words);
            return command.run(io, args);
        }
    }
    // An unknown command name gives ExitUsage without the usage text.
    io.error(QStringLiteral("Unbekannter Befehl: %1").arg(name));
    return ExitUsage;
}
