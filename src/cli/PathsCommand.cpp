/*
 * Prints the program directory, the profile files, the user and the data folders of the profile
 * that openProfile opens, one labelled line each. Help returns ExitOk before any profile is
 * opened. A positional word, or an unknown "-u" user, ends with ExitUsage.
 */
#include "cli/Commands.h"
#include "cli/ProfileContext.h"

namespace tarvio::cli {

int runPaths(Io &io, Args &args)
{
    if (args.wantsHelp()) {
        io.printLine(QStringLiteral("Aufruf: tarvio-cli [--home DIR] [-u BENUTZER] paths\n"
                                    "Zeigt Programmverzeichnis, Benutzer, Datenordner und Benutzerdatenverzeichnis."));
        return ExitOk;
    }
    if (!args.positional().isEmpty()) {
        io.error(QStringLiteral("paths erwartet keine Argumente."));
        return ExitUsage;
    }
    // Null only after openProfile has written its own message, so nothing more is printed here.
    const auto profile = openProfile(io);
    if (!profile)
        return ExitUsage;
    io.printLine(QStringLiteral("program-dir: ") + profile->ProgramDir);
    io.printLine(QStringLiteral("installation-ini: ") + profile->InstallationIniPath());
    io.printLine(QStringLiteral("user-list: ") + profile->UserListPath());
    io.printLine(QStringLiteral("user: ") + profile->CurrentUserName);
    io.printLine(QStringLiteral("data-folder: ") + profile->DataFolderName);
    io.printLine(QStringLiteral("user-base-dir: ") + profile->UserBaseDir);
    io.printLine(QStringLiteral("user-data-dir: ") + profile->UserDataPath());
    return ExitOk;
}

} // namespace tarvio::cli
