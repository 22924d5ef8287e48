/*
 * Gives the folder and message commands one profile with its mail store and folder tree, then
 * resolves a folder argument to a node, opens encrypted folders, reads a folder's message list and
 * loads one message from it. openSession must run first: it builds the Session whose store and
 * tree the other functions use. loadNamedMessage runs the steps in the order each depends on the
 * one before it: session, folder, unlock, scan, index, load. Failing steps report through Io and
 * hand back null, false or an exit code for the caller to return.
 */
#include "cli/FolderSession.h"

#include "cli/ProfileContext.h"
#include "profile/SettingsStore.h"
#include "store/FolderOperations.h"

#include <QFileInfo>

namespace tarvio::cli {

namespace {

// Case-insensitive equality, used only as the fallback when matching folder names.
bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The child of parent (the top level for null) called name: exact first, else ignoring case.
TFolderNode *childNamed(const TFolderTree &tree, const TFolderNode *parent, const QString &name)
{
    // A null parent walks the tree's top level instead of a node's children.
    const int count = parent ? parent->childCount() : tree.topLevelCount();
    TFolderNode *loose = nullptr;
    for (int i = 0; i < count; ++i) {
        TFolderNode *child = parent ? parent->child(i) : tree.topLevel(i);
        // An exact match returns at once, even when an earlier child matched only when ignoring
        // case. For example, with children "inbox" and "Inbox" and the name "Inbox", the second
        // child is returned.
        if (child->Data.Name == name)
            return child;
        // Only the first case-insensitive match is kept, so among several loose matches the
        // earliest child wins.
        if (!loose && sameText(child->Data.Name, name))
            loose = child;
    }
    return loose;
}

// Resolves parts one name per level. startIsParent says whether the first name is looked up among
// start's children, or at the top level, where start is ignored.
TFolderNode *followPath(const TFolderTree &tree, TFolderNode *start, const QStringList &parts, bool startIsParent)
{
    TFolderNode *node = start;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Only the first step can go to the top level; every later step descends from the node
        // found in the step before it.
        if (i == 0 && !startIsParent)
            node = childNamed(tree, nullptr, parts[i]);
        else
            node = childNamed(tree, node, parts[i]);
        // A missing name at any level ends the walk with null. An empty parts list would return
        // start unchanged, but findFolder never passes one.
        if (!node)
            return nullptr;
    }
    return node;
}

} // namespace

std::unique_ptr<Session> openSession(Io &io)
{
    auto session = std::make_unique<Session>();
    // If the profile cannot be opened, the partly built session is freed by its unique_ptr and no
    // Session is returned.
    session->profile = openProfile(io);
    if (!session->profile)
        return nullptr;
    const QString dir = session->profile->UserDataDir();
    // Without a data directory there is nowhere to read the folders from, so no store is created.
    if (dir.isEmpty()) {
        io.error(QStringLiteral("Das Verzeichnis der Mails kann nicht angelegt werden."));
        return nullptr;
    }
    session->store = std::make_unique<MailStore>(dir);
    MailStore &store = *session->store;
    store.AskEveryTime = false;
    // The store's status texts go to the error stream. io is captured by reference, so it must
    // outlive the store.
    store.onStatusText = [&io](const QString &text) { io.error(text); };
    // Reading the tree writes nothing; the commands that change it save it.
    store.NoSave = true;
    ReadOrdner0997(session->tree, store);
    // Restored after the tree is read, so that saves made by the command itself follow the
    // profile's own NoSave setting.
    store.NoSave = session->profile->NoSave;
    return session;
}

TFolderNode *findFolder(TFolderTree &tree, const QString &path)
{
    // Empty segments are dropped, so "/A//B/" resolves as A, then B.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    // Below the root ("Posteingang"), then from the top ("lokale Ordner/Posteingang").
    if (tree.RootFolder) {
        // Tried first, so a name under the root is found before a top-level folder with the same
        // path.
        if (TFolderNode *node = followPath(tree, tree.RootFolder, parts, true))
            return node;
    }
    if (TFolderNode *node = followPath(tree, nullptr, parts, false))
        return node;
    // The whole text, slashes included, is then tried as a file name: first exactly, then ignoring
    // case.
    if (TFolderNode *node = tree.FindFolderByFileName(path))
        return node;
    if (TFolderNode *node = tree.findByFileNameIgnoringCase(path))
        return node;
    // A name that only one folder has, wherever it is.
    TFolderNode *only = nullptr;
    // Last resort: an exact name anywhere in the tree. A second match returns null because the
    // name is ambiguous. For example, two folders both named "Projekte" give null.
    for (TFolderNode *node : tree.preorder()) {
        if (node->Data.Name == path) {
            if (only)
                return nullptr;
            only = node;
        }
    }
    return only;
}

bool isEncrypted(const MailStore &store, const TFolderNode *node)
{
    // A folder counts as encrypted exactly when its encrypted file exists on disk.
    return QFileInfo::exists(store.EncryptedFilePath(node->Data));
}

std::optional<int> readPassword(Io &io, Args &args, std::optional<QString> &password)
{
    return takePasswordFileOption(io, args, QStringLiteral("--password-file"), password);
}

std::optional<int> unlock(Io &io, MailStore &store, TFolderNode *node, const std::optional<QString> &password)
{
    // An unencrypted folder needs no password, and nullopt tells the caller to go on.
    if (!isEncrypted(store, node))
        return std::nullopt;
    if (!password) {
        io.error(QStringLiteral("Der Ordner %1 ist verschlüsselt: --password-file fehlt.").arg(node->Data.Name));
        // A missing password on an encrypted folder returns the same exit code as a wrong
        // password.
        return ExitWrongPassword;
    }
    switch (store.providePassword(node->Data, *password)) {
    case FolderPasswordCheck::Right:
        return std::nullopt;
    case FolderPasswordCheck::Wrong:
        io.error(QStringLiteral("Das Passwort ist falsch.\nDer verschlüsselte Ordner kann nicht geöffnet werden."));
        return ExitWrongPassword;
    case FolderPasswordCheck::Unreadable:
        // Unreadable leaves the switch and falls through to the read error below.
        break;
    }
    io.error(QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(store.EncryptedFilePath(node->Data)));
    return ExitFailure;
}

bool scan(Io &io, Session &s, TFolderNode *node, TMailsLocal &mails)
{
    // The list is cleared first, so a missing file or a failed read leaves it empty rather than
    // holding stale entries.
    mails.clear();
    // A folder with no file yet is an empty folder, not an error.
    if (!QFileInfo::exists(s.store->FolderFilePath(node->Data)))
        return true;
    // Only the tree's notes folder is read in notes mode; every other folder is read as messages.
    const ScanMode mode = node == s.tree.NotesFolder ? ScanMode::Notes : ScanMode::Messages;
    // A negative return is taken as failure, and the store's lastError then holds the text to
    // print.
    if (s.store->ReadFolder(mails, node->Data, mode, -1, kFilterAll) < 0) {
        io.error(s.store->lastError());
        return false;
    }
    return true;
}

std::optional<qsizetype> parseIndex(Io &io, const QString &text, const TMailsLocal &mails)
{
    bool ok = false;
    // Text that is not a number fails the ok check. The range check keeps the index inside the
    // list, so "3" fails on a list of three messages (indices 0 to 2).
    const qsizetype index = text.toLongLong(&ok);
    if (!ok || index < 0 || index >= mails.size()) {
        io.error(QStringLiteral("Keine Nachricht mit der Nummer %1.").arg(text));
        return std::nullopt;
    }
    return index;
}


std::optional<int> loadNamedMessage(Io &io, const std::optional<QString> &password, const QStringList &words,
                                    NamedMessage &named)
{
    named.session = openSession(io);
    if (!named.session)
        return ExitFailure;
    Session &s = *named.session;
    // words needs at least two entries. Both callers in the message command pass exactly two.
    named.node = findFolder(s.tree, words[0]);
    if (!named.node) {
        io.error(QStringLiteral("Kein Ordner %1.").arg(words[0]));
        // An unknown folder is a usage error (exit 2), not a failure.
        return ExitUsage;
    }
    // Unlocking comes before scan and LoadMessage, which both read the folder through the store.
    if (const std::optional<int> failed = unlock(io, *s.store, named.node, password))
        return failed;
    TMailsLocal mails;
    if (!scan(io, s, named.node, mails))
        return ExitFailure;
    const std::optional<qsizetype> index = parseIndex(io, words[1], mails);
    if (!index)
        return ExitUsage;
    // parseIndex has already range-checked the index, so the cast and the lookup stay in bounds.
    named.mail = mails.Items[static_cast<size_t>(*index)];
    named.data = THeadersData::fromScan(named.mail);
    // A failed load and a load that yields no Message both report the store's last error.
    if (!s.store->LoadMessage(named.node->Data, named.data) || !named.data.Message) {
        io.error(s.store->lastError());
        return ExitFailure;
    }
    return std::nullopt;
}

UserSettings settingsOf(const Profile &profile)
{
    // The settings are read from the profile's options file under the profile's current user name.
    const SettingsStore settingsStore(OptionsFilePath(profile), profile.CurrentUserName);
    return LoadUserSettings(settingsStore, MakeSettingsEnvironment(profile));
}

} // namespace tarvio::cli
