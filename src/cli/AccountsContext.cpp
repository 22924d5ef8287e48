#include "cli/AccountsContext.h"

namespace tarvio::cli {

std::optional<int> loadAccounts(Io &io, Args &args, AccountStore &store)
{
    bool missing = false;
    const std::optional<QString> file = args.takeOption(QStringLiteral("--profile-password-file"), &missing);
    if (missing) {
        io.error(QStringLiteral("--profile-password-file braucht einen Dateinamen."));
        return ExitUsage;
    }
    std::optional<QString> password;
    if (file) {
        QString error;
        password = readPasswordFile(*file, &error);
        if (!password) {
            io.error(error);
            return ExitFailure;
        }
    }
    // The same password answers the question again when the protection is removed.
    store.askAccountsPassword = [password]() { return password; };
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
