/*
 * Loads the accounts a command works with, using the profile password from
 * --profile-password-file. It prints each load problem and a blocked save but leaves to the
 * command what to do about a blocked save.
 */
#include "cli/AccountsContext.h"

namespace tarvio::cli {

std::optional<int> loadAccounts(Io &io, Args &args, AccountStore &store)
{
    std::optional<QString> password;
    // A missing file name or an unreadable file returns its exit code before anything is loaded.
    if (const std::optional<int> failed = takePasswordFileOption(io, args, QStringLiteral("--profile-password-file"), password))
        return failed;
    // The same password answers the question again when the protection is removed.
    store.askAccountsPassword = [password]() { return password; };
    // The password of a single account is never asked for on the command line.
    store.askAccountPassword = [](const QString &) { return std::optional<QString>(); };
    if (!store.LoadAccounts()) {
        io.error(password ? QStringLiteral("Das Profilpasswort ist falsch.")
                          : QStringLiteral("Das Profil ist geschützt: --profile-password-file DATEI fehlt."));
        return ExitWrongPassword;
    }
    for (const QString &problem : store.loadProblems())
        io.error(problem);
    if (store.saveBlocked())
        io.error(store.lastError());
    return std::nullopt;
}

} // namespace tarvio::cli
