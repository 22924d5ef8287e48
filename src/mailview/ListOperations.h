#pragma once
// What the main window does with the folder tree and the message list: showing a folder's
// messages, the unread counters on the tree, flags, deleting into "gelöschte Mails" and
// taking the last deletion back, copying and moving messages, dropped message files, the
// greeting message and the folder commands. Plain model code over the store, the tree and
// the list model; questions go through the Interaction interface. The window passes the
// selected rows; tarvio-cli runs the same operations.
//
// Order of every change: a copy is written (and counted) before its source is marked
// deleted, so a failed write never loses a message.

#include "mailview/BusyLock.h"
#include "mailview/IdlePass.h"
#include "mailview/MailListModel.h"
#include "store/FolderTree.h"
#include "store/MailStore.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace tarvio {

// The settings the list operations follow (keys of "options.ini").
struct ListSettings
{
    bool AskDelete = true;         // "Ask Delete"
    bool SortFirst = true;         // "SortFirst"
    bool MarkNodes = true;         // "Mark Nodes"
    bool ActivateFirstMail = true; // "Activate First Mail"
    bool ShowOnlyMailname = true;  // "Show Only Mailname"
};

// SetFlag's types.
enum class FlagType { Unread = 0, Read = 1, Answered = 2, Forwarded = 3, ToggleMark = 4 };
MailFlags applyFlagType(MailFlags flags, FlagType type);

enum class MoveOutcome {
    Done,           // every row was copied (and, when moving, removed from the source)
    Refused,        // nothing was done (no rows, bad target; a message was shown)
    PartlyFailed,   // some rows could not be stored; they stay where they were
};

// Where "Widerrufen" brought a message back.
struct UndoneDelete
{
    TFolderNode *folder = nullptr;
    qint64 offset = -1;
};

class MailListOperations
{
public:
    MailListOperations(MailStore &store, TFolderTree &tree, TMailListModel &model, BusyLock &busy);

    MailStore &store() const { return m_store; }
    TFolderTree &tree() const { return m_tree; }
    TMailListModel &model() const { return m_model; }
    BusyLock &busy() const { return m_busy; }

    ListSettings Settings;
    bool ViewAllMails = true;    // false: only unread messages are listed
    bool HeadersOnlyMode = false; // the list shows the server-headers folder
    std::array<bool, TMailListModel::ColumnCount> ColumnDirection{};
    int SortColumn = -1;
    bool SortAscending = true;

    // --- what the window hears
    std::function<void(const TFolderNode *node)> onNodeChanged; // caption, bold state
    std::function<void()> onTreeChanged;                        // structure
    // A message in "gelöschte Mails" is deleted for good: the id store forgets it.
    std::function<void(const QString &account, const QByteArray &messageId)> forgetServerId;
    // Makes a note of a message moved or copied to "Notizen"; false when it could not.
    std::function<bool(const QByteArray &source, const MailRow &row)> makeNote;

    // --- the shown folder
    TFolderNode *shownFolder() const { return m_shown; }
    ListFolderKind shownFolderKind() const { return folderKind(m_shown); }
    ListFolderKind folderKind(const TFolderNode *node) const;
    bool isServerHeadersFolder(const TFolderNode *node) const;
    // The folder's mail file is the encrypted kind (or the folder says so).
    bool isEncrypted(const TFolderNode *node) const;
    // The last read could not open the folder (a wrong or missing password).
    bool lastReadFailed() const { return m_lastReadFailed; }
    // Whether the first row should be shown after the read ("Activate First Mail").
    bool showFirstAfterRead() const { return m_showFirst; }

    // Reads folder into the list (the notes folder is left to the notes list: the list is
    // emptied). Returns the number of records present, or -1 when the folder cannot be
    // opened, -2 when the lock is held by another operation.
    int ReadMailsInFolder(TFolderNode *folder);
    // Forgets the shown folder (it is gone).
    void clearList();

    // --- "Posteingang Server", the headers of a headers-only receive
    // The top-level folder of the server headers: created once (or found, when the tree
    // was stored with it); its rows are emptied.
    TFolderNode *InitNodeServer();
    // The headers a run listed; shown at once when the folder is the shown one.
    void addServerHeaders(std::vector<MailRow> rows);
    int serverHeaderCount() const { return static_cast<int>(m_serverRows.size()); }
    // Sorts by date as after every read ("SortFirst": newest on top).
    void SortMails();
    // A click on a column's header: toggles its direction and sorts.
    void ColumnClick(int column);

    // --- counters and captions
    // Counts the list's unread rows into the shown folder's counters and caption.
    void OrdnerSetSelectedBold();
    // Shows a folder's caption and bold state from its counters.
    void OrdnerSetBold(TFolderNode *node);
    static void IncCountMails(TFolderNode *node, const MailFlags &flags);

    // --- rows (indexes into the list)
    // Deletes the rows: copies go to "gelöschte Mails" first (in that folder they are
    // deleted for good). 0 when nothing was done (no row, a question answered No), else 1.
    int DeleteSelectedMail(QList<int> rows, bool ask);
    // The row to show after deleting: the first row at or after index that is not
    // selected; else the row above the first selected one; none when there is none.
    static std::optional<int> NextNotSelectedItem(const QList<int> &selected, int rowCount, int index);
    // Copies or moves rows of the shown folder into target.
    MoveOutcome MoveMails(TFolderNode *target, QList<int> rows, bool copy);
    // Whether rows of the shown folder may be dropped on target; refusals that deserve a
    // word say so (an encrypted target).
    bool acceptsDroppedRows(const TFolderNode *target, bool tellWhy) const;
    // Sets the rows' flags; false when a flag could not be written (that row keeps its old
    // flags).
    bool SetFlag(const QList<int> &rows, FlagType type);
    // "Widerrufen": clears the delete mark of the last deletion.
    bool canUndo() const { return m_store.LastDelete.has_value(); }
    std::optional<UndoneDelete> UndoLastDelete();
    // Sender addresses of the rows joined by "," (cCopyAddress).
    QString senderAddresses(const QList<int> &rows) const;

    // --- files from outside
    // Stores a dropped ".eml" or ".nws" file (exact extension) into folder, which must be
    // a mail folder. False when it is not such a file or folder, or the file could not be
    // stored (a message was shown then).
    static bool isMessageFile(const QString &path);
    bool StoreDroppedFile(const QString &path, TFolderNode *folder);
    // The greeting message in "Posteingang": only without an account and with an empty
    // inbox. True when it was stored.
    bool MakeGreetingMail(bool hasAccount);

    // --- folder commands (node: the selected folder)
    TFolderNode *AddNode(TFolderNode *parent, const QString &name);
    bool RenameNode(TFolderNode *node, const QString &name);
    // Moves every message of the folder (listed or not) to "gelöschte Mails" and removes
    // the folder; a folder that cannot be opened or whose messages cannot all be copied
    // stays as it is.
    bool RemoveNode(TFolderNode *node);
    bool SortNode(TFolderNode *node);
    bool sortNodeDescendingNext() const { return m_sortDescendingNext; }
    // Moves a dragged folder below target; the check tells why not.
    TFolderTree::MoveCheck DropFolder(TFolderNode *node, TFolderNode *target);
    bool UndeleteNode(TFolderNode *node);
    bool RestoreNode(TFolderNode *node);
    // Writes "Ordner.lw"; false (after a message) when it cannot be written.
    bool saveTree();

private:
    // The stored text of a row's record (the loaded lines when there are any).
    std::optional<QByteArray> recordText(TFolderNode *folder, const THeadersData &row);
    // Appends a record to target with its account and flags; false when not stored.
    bool storeCopy(TFolderNode *target, const QByteArray &text, const QString &account, const MailFlags &flags);
    void nodeChanged(const TFolderNode *node);
    void treeChanged();
    void reportFailures(int failed, const QString &what);
    // Runs a whole-file operation of the store under the busy lock.
    bool underLock(const std::function<bool()> &work);

    MailStore &m_store;
    TFolderTree &m_tree;
    TMailListModel &m_model;
    BusyLock &m_busy;
    TFolderNode *m_shown = nullptr;
    int m_presentCount = 0;
    bool m_lastReadFailed = false;
    bool m_showFirst = false;
    std::vector<MailRow> m_serverRows; // "Posteingang Server" lives in memory only
    bool m_sortDescendingNext = false;
};

} // namespace tarvio
