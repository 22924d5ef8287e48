#pragma once
// What the sending commands of tarvio-cli share: the profile's store and tree, the accounts
// (a password of --password-file answers for an account without a stored one), the
// settings, the logs, the send-phase rules and the send run; what a run that ended early
// left behind is settled first.

#include "cli/Cli.h"
#include "cli/FolderSession.h"

#include "accounts/Accounts.h"
#include "profile/UserSettings.h"

#include <memory>
#include <optional>

namespace tarvio {
class SendPipeline;
class THRules;
class TransferLogs;
} // namespace tarvio

namespace tarvio::cli {

struct SendSession
{
    SendSession();
    ~SendSession();
    std::unique_ptr<Session> ownSession;
    std::unique_ptr<AccountStore> ownAccounts;
    Session *session = nullptr;
    AccountStore *accounts = nullptr;
    UserSettings settings;
    std::unique_ptr<TransferLogs> logs;
    std::unique_ptr<THRules> rules;
    std::unique_ptr<SendPipeline> pipeline;
    // Writes the logs out.
    void close();
};

// The options of the sending commands: --ca-file and --password-file.
struct SendOptions
{
    std::optional<QString> caFile;
    std::optional<QString> password; // the first line of --password-file
};
// Takes the options from args; an exit code after a message when one has no value or the
// password file cannot be read.
std::optional<int> takeSendOptions(Io &io, Args &args, SendOptions &options, bool withPasswordFile = true);

// Opens everything (the profile's accounts with --profile-password-file from args); with
// session and accounts given those are used. An exit code after a message on failure.
std::optional<int> openSendSession(Io &io, Args &args, SendSession &s, const SendOptions &options,
                                   Session *session = nullptr, AccountStore *accounts = nullptr);

} // namespace tarvio::cli
