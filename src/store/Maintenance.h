#pragma once
// Keeping the mail files in order: compaction (one folder or all above a size), the check
// for mail files that have no folder in the tree, and locking and unlocking a folder.

#include "store/FolderTree.h"
#include "store/MailStore.h"
#include "store/OperationPacer.h"

#include <QString>
#include <QStringList>

namespace tarvio {

enum class CompactResult {
    NoFile,    // the folder has no mail file
    Compacted, // the file was replaced by one without deleted records
    Removed,   // the file was empty and is gone
    Failed,    // damaged or not writable: the file is as it was
};

// Compacts the folder's mail file (".msc" when it exists, else ".ms1"): the present records
// are copied into a new file beside it, which replaces the old one only when complete, so a
// crash at any moment leaves one complete file. A damaged record chain keeps the old file.
// "Widerrufen" becomes impossible (offsets change), the file gets a new generation.
CompactResult CompactFolder(MailStore &store, TOrdnerData &folder);

// The compaction window of CompactAllFolders.
class CompactionObserver : public OperationControl
{
public:
    virtual void compactionStarted(const QString &caption, qint64 fileSize)
    {
        Q_UNUSED(caption);
        Q_UNUSED(fileSize);
    }
    virtual void compactionsFinished() {}
};

// Compacts, in tree order, every folder whose mail file is larger than thresholdMegabytes
// (strictly); errors of one folder do not stop the others. With an observer, it is told of
// each folder and follows the progress. Returns the number of folders compacted or removed.
int CompactAllFolders(const TFolderTree &tree, MailStore &store, qint64 thresholdMegabytes,
                      CompactionObserver *observer = nullptr);

// Mail files of the user data directory that belong to no folder of the tree (paths, ".ms1"
// files first).
QStringList lostFolderFiles(const TFolderTree &tree, const MailStore &store);
// Offers the lost mail files and, when the user agrees, adds them under the user folders'
// root. Returns the number of folders added.
int CheckLostFolders(TFolderTree &tree, MailStore &store);

// "Sperren": converts a plain folder into an encrypted one (new password through the add-on
// window) and saves the tree. Nothing happens for a folder that is already encrypted.
bool LockFolder(TFolderTree &tree, MailStore &store, TFolderNode *node);
// "Entsperren": converts an encrypted folder whose password was entered back to a plain one
// and saves the tree; a plain folder gets "Der Ordner ist schon entschlüsselt.".
bool UnlockFolder(TFolderTree &tree, MailStore &store, TFolderNode *node);

} // namespace tarvio
