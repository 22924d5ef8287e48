#pragma once
// The folder tree and the disk: loading "Ordner.lw" or building a new tree from the mail
// files present, saving it, creating folders with unique file names, the import hand-off
// through "Import*.txt" files, and what the folder chooser returns.

#include "store/FolderTree.h"
#include "store/MailStore.h"

#include <QString>
#include <QStringList>

namespace tarvio {

struct FolderTreeOptions
{
    bool markNodes = false;    // "Mark Nodes": captions with unread counters (stored captions)
    bool postEntrance = false; // "Post Entrance": select the inbox after loading
};

struct ReadOrdnerResult
{
    bool loaded = false;  // "Ordner.lw" was read
    bool rebuilt = false; // a new tree was built (no file, or a damaged one)
    QString error;        // why a file could not be read
};

// The base name of the file of the server-headers folder; never a user folder.
inline constexpr char16_t kServerHeadersFileBase[] = u"Posteingang Server";

// Loads "Ordner.lw" into tree, or builds a new tree from the standard folders and the mail
// files present (a damaged file is reported, removed and replaced). Identifies the standard
// folders, sets their images, selects the inbox or the root, and tells the store about the
// tree.
ReadOrdnerResult ReadOrdner0997(TFolderTree &tree, MailStore &store, const FolderTreeOptions &options = {});

// Writes "Ordner.lw" unless the tree is empty or the profile must not be saved.
bool SaveOrdner(const TFolderTree &tree, const MailStore &store);

// path, or with "(1)", "(2)" … between name and extension when a file of that name exists.
QString UniqueFileName(const QString &path);

// A file base name for a new folder called name: one safe path component, whose ".ms1"
// and ".msc" files do not exist and which no folder of the tree uses (without regard to
// case).
QString uniqueFolderFileName(const TFolderTree &tree, const MailStore &store, const QString &name);

// Adds a folder as the first child of the selected node; none (after a message) when the
// name is taken there or is empty.
TFolderNode *AddFolder(TFolderTree &tree, MailStore &store, const QString &name);

// Creates the folder's empty mail file (owner-only) unless a file is there; false when it
// cannot be made.
bool CreateFolderFile(MailStore &store, const TOrdnerData &folder);

// Adds a folder under the user folders' root, creates its empty mail file and selects it;
// none when there is no such root or the folder cannot be added.
TFolderNode *CreateImportFolder(TFolderTree &tree, MailStore &store, const QString &name);

struct ImportResult
{
    int imported = 0;
    QStringList failed; // files left in place because their message could not be stored
    bool treeChanged = false;
};

// Stores the messages of the "Import*.txt" files of the program's private temporary
// directory (or of directory, for tests): line 1 the folder's display name, line 2 the
// account, the rest the message. Each file is removed once its message is stored.
ImportResult ImportTextFiles(TFolderTree &tree, MailStore &store, const QString &directory = QString());

// The folder chooser's own tree: plain names, positions 0-7 with their images, later nodes
// 7 (8 when encrypted), position 7 expanded and selected, expanded nodes after it
// collapsed.
void buildChooserTree(const TFolderTree &main, TFolderTree &chooser);

struct ChosenFolder
{
    TFolderNode *node = nullptr;
    bool refusedEncrypted = false;
};
// The main tree's folder for the chooser's node with fileName: the inbox when there is
// none or it is the search results; none (after a warning) when it is encrypted.
ChosenFolder resolveChosenFolder(TFolderTree &main, const QString &fileName);

} // namespace tarvio
