/*
 * Opens the profile of the program directory, reads its installation INI and switches to the user
 * asked for with "-u".
 */
#include "cli/ProfileContext.h"

#include "platform/ProgramDir.h"

namespace tarvio::cli {

std::unique_ptr<Profile> openProfile(Io &io)
{
    auto profile = std::make_unique<Profile>(programDirectory());
    profile->ReadInstallationIni();
    // An empty request keeps the user the profile has after ReadInstallationIni. Only a named user
    // that UseUser rejects gives null.
    if (!requestedUser().isEmpty() && !profile->UseUser(requestedUser())) {
        io.error(QStringLiteral("Unbekannter Benutzer: %1").arg(requestedUser()));
        return nullptr;
    }
    return profile;
}

} // namespace tarvio::cli
