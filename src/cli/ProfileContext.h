#pragma once
// The profile a command works in: the program directory of --home/TARVIO_HOME and the
// user of "-u" or, without it, the last user of tarvio.INI. Nothing is written.

#include "cli/Cli.h"
#include "profile/Profile.h"

#include <memory>

namespace tarvio::cli {

// The profile, or none after a message when the user of "-u" is unknown.
std::unique_ptr<Profile> openProfile(Io &io);

} // namespace tarvio::cli
