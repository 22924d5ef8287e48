#pragma once
// What the folder and message commands of tarvio-cli share: the profile's store and tree
// for one command, finding a folder by its path or name, opening an encrypted folder with
// the password of --password-file, and the list of a folder's messages.

#include "cli/Commands.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"
#include "store/FolderTree.h"
#include "store/MailList.h"
#include "store/MailStore.h"

#include <memory>
#include <optional>

namespace tarvio::cli {

// The profile's store and tree for one command.
struct Session
{
    std::unique_ptr<Profile> profile;
    std::unique_ptr<MailStore> store;
    TFolderTree tree;
};

// Opens the profile of the command line; null after an error was printed.
std::unique_ptr<Session> openSession(Io &io);
// A folder by its path of names ("Posteingang", "Datensicherung/Projekte"), its file
// name, or a name that only one folder has; null when there is none.
TFolderNode *findFolder(TFolderTree &tree, const QString &path);
bool isEncrypted(const MailStore &store, const TFolderNode *node);
// Reads the password of --password-file; an exit code on failure.
std::optional<int> readPassword(Io &io, Args &args, std::optional<QString> &password);
// Gives an encrypted folder its password; an exit code when it cannot be opened.
std::optional<int> unlock(Io &io, MailStore &store, TFolderNode *node, const std::optional<QString> &password);
// The folder's list (every present record with a text; in the notes folder every one);
// false when the folder cannot be read. A missing file is an empty list.
bool scan(Io &io, Session &s, TFolderNode *node, TMailsLocal &mails);
// The list index of text; none (after a message) when there is no such message.
std::optional<qsizetype> parseIndex(Io &io, const QString &text, const TMailsLocal &mails);

// The message a command names (FOLDER NUMBER), loaded from its folder.
struct NamedMessage
{
    std::unique_ptr<Session> session;
    TFolderNode *node = nullptr;
    TOneMailLocal mail;
    THeadersData data;
};

// Loads the message of words[0] (folder) and words[1] (number) into named, opening the
// profile; an exit code after a message on failure.
std::optional<int> loadNamedMessage(Io &io, const std::optional<QString> &password, const QStringList &words,
                                    NamedMessage &named);

// The user's settings of the profile.
UserSettings settingsOf(const Profile &profile);

} // namespace tarvio::cli
