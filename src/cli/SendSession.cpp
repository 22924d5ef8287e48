/*
 * Builds the shared state for the sending commands. takeSendOptions reads --ca-file and, by
 * default, --password-file into SendOptions. openSendSession then fills a SendSession: it either
 * borrows the session and account store a caller passes in or opens and owns its own. It then
 * wires settings, transfer logs, send-phase rules and a SendPipeline together, and settles the
 * files an earlier run left behind. The caller must call close() once sending is done so the logs
 * are written.
 */
#include "cli/SendSession.h"

#include "cli/AccountsContext.h"

#include "rules/Rules.h"
#include "send/SendPipeline.h"
#include "transport/log/TransferLog.h"

namespace tarvio::cli {

// Both are defaulted here rather than in the header because the unique_ptr members point to types
// that are only forward-declared there, and a unique_ptr's destructor needs the complete type.
SendSession::SendSession() = default;
SendSession::~SendSession() = default;

void SendSession::close()
{
    // logs is still null when openSendSession failed before creating it, for example when the
    // profile could not be opened, so close() is a no-op then.
    if (logs)
        logs->Close();
}

std::optional<int> takeSendOptions(Io &io, Args &args, SendOptions &options, bool withPasswordFile)
{
    bool missing = false;
    // missing is set when --ca-file appears without a file name; an absent option just leaves
    // caFile empty.
    options.caFile = args.takeOption(QStringLiteral("--ca-file"), &missing);
    if (missing) {
        io.error(QStringLiteral("--ca-file braucht einen Dateinamen."));
        return ExitUsage;
    }
    // The password-file result is returned as it stands: nullopt when it was read or not given, an
    // exit code after a message otherwise.
    if (withPasswordFile)
        return takePasswordFileOption(io, args, QStringLiteral("--password-file"), options.password);
    return std::nullopt;
}

std::optional<int> openSendSession(Io &io, Args &args, SendSession &s, const SendOptions &options, Session *session,
                                   AccountStore *accounts)
{
    // The password is copied so the lambda below captures it by value and does not depend on
    // options outliving the account store; without --password-file it stays nullopt for every
    // account.
    const std::optional<QString> typed = options.password;
    // With a session given, the caller keeps ownership and ownSession stays empty; only s.session
    // points to it.
    if (!session) {
        s.ownSession = openSession(io);
        if (!s.ownSession)
            return ExitFailure;
        session = s.ownSession.get();
    }
    s.session = session;
    if (!accounts) {
        // The owned store is built on the session's profile, so the session must already be set,
        // which the block above guarantees.
        s.ownAccounts = std::make_unique<AccountStore>(*session->profile);
        if (const std::optional<int> failed = loadAccounts(io, args, *s.ownAccounts))
            return failed;
        accounts = s.ownAccounts.get();
    }
    s.accounts = accounts;
    // No window asks: the password of the file stands in for the question.
    accounts->askAccountPassword = [typed](const QString &) { return typed; };
    s.settings = settingsOf(*session->profile);
    s.logs = std::make_unique<TransferLogs>(*session->profile, logSwitchesFrom(s.settings));
    s.rules = std::make_unique<THRules>(*session->profile, s.settings, session->tree);
    // The rules get raw pointers to the session's store and to s.logs, so both must outlive
    // s.rules.
    s.rules->Store = session->store.get();
    s.rules->Logs = s.logs.get();
    // Every account's address is collected, in the store's order, and handed to the rules.
    QStringList addresses;
    for (const TKonto &account : std::as_const(accounts->Accounts))
        addresses << account.Address;
    s.rules->setAccountAddresses(addresses);

    // The context holds only raw pointers. The owned objects live in s alongside the pipeline, but
    // a borrowed session or store must outlive s.
    SendContext context;
    context.accounts = accounts;
    context.store = session->store.get();
    context.tree = &session->tree;
    context.logs = s.logs.get();
    context.rules = s.rules.get();
    // Without --ca-file the transfer gets an empty string.
    context.transfer.caFile = options.caFile.value_or(QString());
    applySendSettings(context, s.settings);
    s.pipeline = std::make_unique<SendPipeline>(context);
    // Left-over files are only reported on the error output; they do not make opening fail, and
    // nullopt is still returned.
    const QStringList offered = s.pipeline->settleLeftOverFiles();
    for (const QString &file : offered)
        io.error(QStringLiteral("Eine Nachricht wurde nicht versendet und liegt noch in %1.").arg(file));
    return std::nullopt;
}

} // namespace tarvio::cli
