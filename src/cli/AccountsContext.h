#pragma once
// The accounts a command works with: loaded with the profile password of
// --profile-password-file when the profile is protected.

#include "cli/Cli.h"

#include "accounts/Accounts.h"

#include <optional>

namespace tarvio::cli {

// Takes --profile-password-file from args and loads store's accounts. An exit code after a
// message when that failed (3: the password is missing or wrong; 1: its file cannot be read).
std::optional<int> loadAccounts(Io &io, Args &args, AccountStore &store);

} // namespace tarvio::cli
