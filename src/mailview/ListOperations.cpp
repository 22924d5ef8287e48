/*
 * Carries out the main window's operations on the mail list and the folder tree: it reads a folder
 * into TMailListModel, deletes, moves, copies and flags rows, imports dropped message files, and
 * adds, renames, removes, sorts and restores folders. Row operations act on the folder in m_shown.
 * They write through MailStore first and change the model only after the store succeeded, then
 * refresh the node counters with OrdnerSetSelectedBold and OrdnerSetBold. Long runs hold the
 * BusyLock and hand its control to the store and to an OperationPacer, which can end a loop early.
 * Structure changes reach the view through onTreeChanged and onNodeChanged and are saved with
 * saveTree().
 */
#include "mailview/ListOperations.h"

#include "addon/AddOnServices.h"
#include "addon/NameRules.h"
#include "mime/HeaderScan.h"
#include "platform/Interaction.h"
#include "store/FolderOperations.h"
#include "store/FolderTreeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::MailListOperations", text);
}

QString appTitle()
{
    return QStringLiteral("Tarvio");
}

bool askYes(Interaction::Icon icon, const QString &text)
{
    // Any answer other than Yes gives false.
    return interaction().ask(icon, appTitle(), text, Interaction::Buttons::YesNo) == Interaction::Answer::Yes;
}

void warn(const QString &text)
{
    interaction().message(Interaction::Icon::Warning, tr("Warnung"), text);
}

void inform(const QString &text)
{
    interaction().message(Interaction::Icon::Information, appTitle(), text);
}

// Rows from the last to the first, each once.
QList<int> descending(QList<int> rows)
{
    // Sorting high to low lets removeRowAt work from the bottom, so indexes still to come keep
    // pointing at their rows; unique then drops duplicates, so {2,5,2} gives {5,2}.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

const QString kDeleteQuestion = QStringLiteral("Wollen Sie die Nachricht(en) löschen?");

} // namespace

// Read, Answered and Forwarded exclude one another: setting one clears the other two, Unread
// clears all three, and only ToggleMark touches Marked.
MailFlags applyFlagType(MailFlags flags, FlagType type)
{
    switch (type) {
    case FlagType::Unread:
        flags.Read = flags.Answered = flags.Forwarded = false;
        break;
    case FlagType::Read:
        flags.Read = true;
        flags.Answered = flags.Forwarded = false;
        break;
    case FlagType::Answered:
        flags.Answered = true;
        flags.Read = flags.Forwarded = false;
        break;
    case FlagType::Forwarded:
        flags.Forwarded = true;
        flags.Read = flags.Answered = false;
        break;
    case FlagType::ToggleMark:
        flags.Marked = !flags.Marked;
        break;
    }
    return flags;
}

MailListOperations::MailListOperations(MailStore &store, TFolderTree &tree, TMailListModel &model, BusyLock &busy)
    : m_store(store)
    , m_tree(tree)
    , m_model(model)
    , m_busy(busy)
{
}

bool MailListOperations::isServerHeadersFolder(const TFolderNode *node) const
{
    // The file name is compared exactly with kServerHeadersFileBase; a null node is not that
    // folder.
    return node && node->Data.FileName == QString::fromUtf16(kServerHeadersFileBase);
}

bool MailListOperations::isEncrypted(const TFolderNode *node) const
{
    // A folder counts as encrypted when its data says so or when its encrypted file exists on
    // disk.
    return node && (node->Data.Encrypted || QFileInfo::exists(m_store.EncryptedFilePath(node->Data)));
}

ListFolderKind MailListOperations::folderKind(const TFolderNode *node) const
{
    if (!node)
        return ListFolderKind::Other;
    if (node == m_tree.OutboxFolder)
        return ListFolderKind::Outbox;
    if (node == m_tree.DraftsFolder)
        return ListFolderKind::Drafts;
    if (isServerHeadersFolder(node))
        return ListFolderKind::ServerHeaders;
    return ListFolderKind::Other;
}

void MailListOperations::nodeChanged(const TFolderNode *node)
{
    if (onNodeChanged && node)
        onNodeChanged(node);
}

void MailListOperations::treeChanged()
{
    if (onTreeChanged)
        onTreeChanged();
}

void MailListOperations::reportFailures(int failed, const QString &what)
{
    if (failed <= 0)
        return;
    // The text in what carries a %1 for the count; the store's last error, when there is one,
    // follows after a blank line.
    QString text = what.arg(failed);
    if (!m_store.lastError().isEmpty())
        text += QStringLiteral("\r\n\r\n") + m_store.lastError();
    ShowErrorBox(text);
}

// --- reading

void MailListOperations::clearList()
{
    // The shown folder is forgotten together with the rows, so later operations see no folder.
    m_model.clear();
    m_shown = nullptr;
    m_presentCount = 0;
}

int MailListOperations::ReadMailsInFolder(TFolderNode *folder)
{
    if (!folder)
        return 0;
    // -2 tells the caller that another operation holds the lock, -1 that the read failed;
    // otherwise the result is the number of messages the scan found.
    if (!m_busy.IsIdle())
        return -2;
    m_showFirst = false;
    m_lastReadFailed = false;
    HeadersOnlyMode = isServerHeadersFolder(folder);
    const bool recipientsFirst = m_tree.listsRecipientsFirst(folder);
    // The notes folder shows an empty list and leaves the folder counters alone.
    if (folder == m_tree.NotesFolder) {
        m_model.setRows({}, recipientsFirst);
        m_shown = folder;
        m_presentCount = 0;
        return 0;
    }
    // The server-headers folder is shown from the rows addServerHeaders keeps in memory, without
    // reading a file or taking the lock.
    if (HeadersOnlyMode) {
        m_model.setRows(m_serverRows, false);
        m_shown = folder;
        m_presentCount = serverHeaderCount();
        return m_presentCount;
    }
    const BusyLock::Guard lock = m_busy.ToggleLock(true);
    // The list is emptied under the lock before the scan, so no rows of the previous folder are
    // shown with the new one.
    m_model.setRows({}, recipientsFirst);
    m_shown = folder;
    m_presentCount = 0;

    TMailsLocal mails;
    std::vector<MailRow> rows;
    rows.reserve(static_cast<size_t>(std::max(folder->Data.MessageCount, 0))); // the count the tree knows
    // The store reads under the lock's control, which lets the scan be paced and aborted.
    m_store.Control = m_busy.control();
    const bool onlyName = Settings.ShowOnlyMailname;
    // With ViewAllMails off only unread messages reach the callback, while present still counts
    // every message the scan found; each message becomes a MailRow at once.
    const int present = m_store.ReadFolder(mails, folder->Data, ScanMode::Messages, -1,
                                           ViewAllMails ? kFilterAll : kFilterUnread,
                                           [&rows, onlyName](TOneMailLocal &&mail) { rows.emplace_back(std::move(mail), onlyName); });
    // A failed read leaves the emptied list in place and sets m_lastReadFailed.
    if (present < 0) {
        m_lastReadFailed = true;
        OrdnerSetSelectedBold();
        return -1;
    }
    m_presentCount = present;
    const bool any = !rows.empty();
    m_model.setRows(std::move(rows), recipientsFirst);
    // Only a non-empty list is sorted, by date in the direction Settings.SortFirst gives.
    if (any)
        SortMails();
    OrdnerSetSelectedBold();
    // m_showFirst asks for the first row to be shown; it is never set in the trash and only when
    // ActivateFirstMail is set.
    m_showFirst = folder != m_tree.TrashFolder && Settings.ActivateFirstMail;
    return present;
}

TFolderNode *MailListOperations::InitNodeServer()
{
    const QString name = QString::fromUtf16(kServerHeadersFileBase);
    TFolderNode *node = nullptr;
    // An existing top-level server-headers folder is reused; otherwise one is added at the top
    // level with image index 10.
    for (int i = 0; i < m_tree.topLevelCount() && !node; ++i) {
        if (isServerHeadersFolder(m_tree.topLevel(i)))
            node = m_tree.topLevel(i);
    }
    if (!node) {
        node = m_tree.addChild(nullptr);
        node->Caption = name;
        node->Data.Name = name;
        node->Data.FileName = name;
        node->ImageIndex = node->SelectedIndex = 10;
        treeChanged();
    }
    // Each call starts a fresh header list: kept rows are dropped, and the shown list is cleared
    // when it is this folder.
    m_serverRows.clear();
    if (m_shown == node)
        m_model.clear();
    return node;
}

void MailListOperations::addServerHeaders(std::vector<MailRow> rows)
{
    // Rows always go into m_serverRows, and they enter the model as well only while the
    // server-headers folder is the one shown.
    const bool shown = m_shown && isServerHeadersFolder(m_shown);
    for (MailRow &row : rows) {
        if (shown)
            m_model.appendRow(row);
        m_serverRows.push_back(std::move(row));
    }
    if (shown)
        m_presentCount = serverHeaderCount();
}

void MailListOperations::SortMails()
{
    // ColumnClick flips the stored direction before it sorts, so the date column gets SortFirst
    // here and ends with its opposite: SortFirst true gives a descending sort.
    ColumnDirection[TMailListModel::DateColumn] = Settings.SortFirst;
    ColumnClick(TMailListModel::DateColumn);
}

void MailListOperations::ColumnClick(int column)
{
    if (column < 0 || column >= TMailListModel::ColumnCount)
        return;
    // Each click on the same column reverses its direction; directions are kept per column, so
    // another column resumes its own last direction.
    ColumnDirection[static_cast<size_t>(column)] = !ColumnDirection[static_cast<size_t>(column)];
    SortAscending = ColumnDirection[static_cast<size_t>(column)];
    SortColumn = column;
    m_model.sortRows(column, SortAscending);
}

// --- counters

void MailListOperations::OrdnerSetSelectedBold()
{
    TFolderNode *node = m_shown;
    // The notes folder has no counters, and without MarkNodes no caption changes.
    if (!node || node == m_tree.NotesFolder || !Settings.MarkNodes)
        return;
    const int unread = m_model.unreadCount();
    // With only unread messages listed, the folder's total is what the scan counted.
    const int total = ViewAllMails ? m_model.count() : std::max(m_presentCount, m_model.count());
    // For example, with 3 unread rows listed and 10 counted by the scan, this gives 10 messages
    // and 7 read.
    node->Data.MessageCount = total;
    node->Data.ReadCount = total - unread;
    m_tree.updateCaption(node, true);
    nodeChanged(node);
}

void MailListOperations::OrdnerSetBold(TFolderNode *node)
{
    if (!node)
        return;
    // Unlike OrdnerSetSelectedBold, this only redraws the caption from the node's existing
    // counters.
    m_tree.updateCaption(node, true);
    nodeChanged(node);
}

void MailListOperations::IncCountMails(TFolderNode *node, const MailFlags &flags)
{
    if (!node)
        return;
    // Only the counters change here; callers refresh the caption afterwards with OrdnerSetBold.
    ++node->Data.MessageCount;
    if (flags.countsAsRead())
        ++node->Data.ReadCount;
}

// --- rows

std::optional<QByteArray> MailListOperations::recordText(TFolderNode *folder, const THeadersData &row)
{
    // A row that already carries its text in Lines uses it; any other row reads the message from
    // the folder file at its position, and that read can fail.
    if (!row.Lines.isEmpty())
        return row.Lines;
    return m_store.ReadMessageText(folder->Data, row.Position);
}

bool MailListOperations::storeCopy(TFolderNode *target, const QByteArray &text, const QString &account,
                                   const MailFlags &flags)
{
    if (!target)
        return false;
    // A negative result from AppendMessage means the message was not stored, and the counters are
    // then left as they were.
    if (m_store.AppendMessage(target->Data, text, account, flags.toStatus()) < 0)
        return false;
    // The store keeps every message of the sent folder as read; the counters follow it.
    IncCountMails(target, target == m_tree.SentFolder ? MailFlags::fromStatus(MailStatus::Read) : flags);
    return true;
}

int MailListOperations::DeleteSelectedMail(QList<int> rows, bool ask)
{
    rows = descending(std::move(rows));
    TFolderNode *folder = m_shown;
    if (rows.isEmpty() || !folder)
        return 0;
    // Outside the trash, AskDelete decides whether to ask; in the trash the question is always
    // asked when ask is set, and no copy is kept.
    const bool inTrash = folder == m_tree.TrashFolder;
    if (!inTrash && Settings.AskDelete && ask && !askYes(Interaction::Icon::Question, kDeleteQuestion))
        return 0;
    if (inTrash && ask
        && !askYes(Interaction::Icon::Question, tr("Wollen Sie die Nachricht(en) unwiderruflich löschen?")))
        return 0;
    bool copies = !inTrash;
    // In an encrypted folder the user decides whether copies go to the trash; answering no deletes
    // without a copy.
    if (copies && isEncrypted(folder))
        copies = askYes(Interaction::Icon::Warning,
                        tr("Dieser Ordner ist verschlüsselt!\r\n\r\nSollen die zu löschenden Nachrichten auch in "
                           "den Ordner:\r\n\"gelöschte Mails\" verschoben werden?"));
    TFolderNode *trash = m_tree.TrashFolder;
    // The lock is taken without the hourglass.
    const BusyLock::Guard lock = m_busy.ToggleLock(false);
    OperationPacer pacer(m_busy.control());
    int failed = 0;
    int done = 0;
    for (const int index : rows) {
        // Indexes outside the model are skipped and do not count as failures.
        if (index < 0 || index >= m_model.count())
            continue;
        const MailRow &row = m_model.row(index);
        if (copies) {
            // The copy in "gelöschte Mails" must be stored before the message is marked.
            const std::optional<QByteArray> text = recordText(folder, row.data);
            if (!text || !storeCopy(trash, *text, row.data.Account, row.data.Flags)) {
                ++failed;
                continue;
            }
        }
        if (!m_store.MarkDeleted(folder->Data, row.data.Position, true)) {
            ++failed;
            continue;
        }
        // Only a deletion from the trash itself calls forgetServerId, with the row's account and
        // Message-ID.
        if (inTrash && forgetServerId)
            forgetServerId(row.data.Account, row.data.Headers.messageId);
        m_model.removeRowAt(index);
        --m_presentCount;
        ++done;
        // pacer.step gets the count done and the total; false ends the loop and leaves the
        // remaining rows in place.
        if (!pacer.step(done, rows.size()))
            break;
    }
    OrdnerSetSelectedBold();
    if (copies)
        OrdnerSetBold(trash);
    reportFailures(failed, tr("%1 Nachricht(en) konnten nicht gelöscht werden und sind im Ordner geblieben."));
    // 1 is returned once the questions were answered, even when some rows failed; 0 means nothing
    // was tried.
    return 1;
}

std::optional<int> MailListOperations::NextNotSelectedItem(const QList<int> &selected, int rowCount, int index)
{
    if (selected.isEmpty() || rowCount <= 0)
        return std::nullopt;
    // The search runs from index down the list for an unselected row; when there is none, it takes
    // the row just above the topmost selection, unless that row is selected or below 0. For
    // example, with {3,4} selected in 5 rows and index 3, rows 3 and 4 are taken, so the result is
    // 2.
    for (int i = std::max(index, 0); i < rowCount; ++i) {
        if (!selected.contains(i))
            return i;
    }
    const int first = *std::min_element(selected.begin(), selected.end());
    const int above = first - 1;
    if (above < 0 || selected.contains(above))
        return std::nullopt;
    return above;
}

bool MailListOperations::acceptsDroppedRows(const TFolderNode *target, bool tellWhy) const
{
    // A drop is refused onto the shown folder itself, while server headers are listed, onto the
    // server-headers folder, from the drafts and onto the root.
    if (!target || !m_shown || target == m_shown || HeadersOnlyMode || isServerHeadersFolder(target))
        return false;
    if (m_shown == m_tree.DraftsFolder || target == m_tree.RootFolder)
        return false;
    // Encrypted targets are refused, with a warning only when tellWhy is set.
    if (isEncrypted(target)) {
        if (tellWhy)
            warn(tr("Verschlüsselte Ordner können für diese Operation nicht genutzt werden."));
        return false;
    }
    return true;
}

MoveOutcome MailListOperations::MoveMails(TFolderNode *target, QList<int> rows, bool copy)
{
    rows = descending(std::move(rows));
    TFolderNode *source = m_shown;
    if (rows.isEmpty() || !source || !acceptsDroppedRows(target, true))
        return MoveOutcome::Refused;
    // The notes folder takes rows only through makeNote; without it the move is refused.
    if (target == m_tree.NotesFolder && !makeNote) {
        inform(tr("Die Nachricht kann nicht verschoben werden."));
        return MoveOutcome::Refused;
    }
    const BusyLock::Guard lock = m_busy.ToggleLock(true);
    OperationPacer pacer(m_busy.control());
    int failed = 0;
    int done = 0;
    for (const int index : rows) {
        if (index < 0 || index >= m_model.count())
            continue;
        const MailRow &row = m_model.row(index);
        const std::optional<QByteArray> text = recordText(source, row.data);
        bool stored = false;
        if (text) {
            if (target == m_tree.NotesFolder)
                stored = makeNote(*text, row);
            else
                stored = storeCopy(target, *text, row.data.Account, row.data.Flags);
        }
        if (!stored) {
            ++failed;
            continue;
        }
        // The source goes only once its copy is stored.
        if (!copy) {
            if (!m_store.MarkDeleted(source->Data, row.data.Position, false)) {
                ++failed;
                continue;
            }
            // Only moved rows leave the list and the present count; with copy set the source list
            // stays as it was.
            m_model.removeRowAt(index);
            --m_presentCount;
        }
        ++done;
        if (!pacer.step(done, rows.size()))
            break;
    }
    OrdnerSetSelectedBold();
    OrdnerSetBold(target);
    reportFailures(failed, copy ? tr("%1 Nachricht(en) konnten nicht kopiert werden.")
                                : tr("%1 Nachricht(en) konnten nicht verschoben werden und sind im Ordner geblieben."));
    // PartlyFailed tells the caller that some rows were not moved or copied; Refused means nothing
    // was tried.
    return failed > 0 ? MoveOutcome::PartlyFailed : MoveOutcome::Done;
}

bool MailListOperations::SetFlag(const QList<int> &rows, FlagType type)
{
    TFolderNode *folder = m_shown;
    // No flags are written while server headers are listed or nothing is shown, and that counts as
    // success.
    if (!folder || HeadersOnlyMode)
        return true;
    bool allWritten = true;
    QList<int> ordered = rows;
    // Rows are visited in ascending order; none are removed, so their indexes stay valid.
    std::sort(ordered.begin(), ordered.end());
    for (const int index : ordered) {
        if (index < 0 || index >= m_model.count())
            continue;
        MailRow &row = m_model.row(index);
        const MailFlags flags = applyFlagType(row.data.Flags, type);
        // A row whose status word would not change is not written.
        if (flags.toStatus() == row.data.Flags.toStatus())
            continue;
        // The list shows what the file holds: a flag that cannot be written is not shown.
        if (!m_store.SetStatus(folder->Data, row.data.Position, flags.toStatus())) {
            allWritten = false;
            continue;
        }
        row.data.Flags = flags;
        m_model.rowChanged(index);
    }
    OrdnerSetSelectedBold();
    if (!allWritten)
        ShowErrorBox(tr("Die Kennzeichnung konnte nicht gespeichert werden.") + QStringLiteral("\r\n\r\n")
                     + m_store.lastError());
    return allWritten;
}

std::optional<UndoneDelete> MailListOperations::UndoLastDelete()
{
    // Only the one delete the store keeps in LastDelete can be undone; the job is copied before
    // the undo so that its file name and offset are still at hand afterwards.
    if (!m_store.LastDelete)
        return std::nullopt;
    const UndoJob job = *m_store.LastDelete;
    if (!m_store.UndoLastDelete()) {
        ShowErrorBox(tr("Die Nachricht kann nicht wiederhergestellt werden.") + QStringLiteral("\r\n\r\n")
                     + m_store.lastError());
        return std::nullopt;
    }
    UndoneDelete undone;
    // The caller gets the folder found by the job's file name together with the message's offset.
    undone.folder = m_tree.FindFolderByFileName(job.fileName);
    undone.offset = job.position.offset;
    return undone;
}

QString MailListOperations::senderAddresses(const QList<int> &rows) const
{
    QStringList addresses;
    for (const int index : rows) {
        if (index < 0 || index >= m_model.count())
            continue;
        // Each row's From header is parsed; rows without an address add nothing, and the result
        // joins the addresses with commas, duplicates kept.
        const TIdEmailAddressItem sender = TIdEmailAddressItem::FromHeader(m_model.row(index).data.Headers.from);
        if (!sender.Address.isEmpty())
            addresses.append(sender.Address);
    }
    return addresses.join(u',');
}

// --- files from outside

bool MailListOperations::isMessageFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // Only the .eml and .nws extensions count, compared case-sensitively, so "a.EML" is not taken.
    return name.endsWith(QStringLiteral(".eml")) || name.endsWith(QStringLiteral(".nws"));
}

bool MailListOperations::StoreDroppedFile(const QString &path, TFolderNode *folder)
{
    if (!isMessageFile(path) || !folder)
        return false;
    // Only a mail folder takes a message: not the root, the notes or the server headers.
    if (folder->level() < 1 || folder == m_tree.NotesFolder || isServerHeadersFolder(folder))
        return false;
    QFile file(path);
    // A directory or a file that cannot be opened gives an error box.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        ShowErrorBox(tr("Kann Datei %1 nicht öffnen.").arg(path));
        return false;
    }
    // The file's bytes are converted to the stored form first, then appended with the folder's
    // name as account and status 0.
    const QByteArray source = storedMessageForm(file.readAll());
    if (m_store.AppendMessage(folder->Data, source, folder->Data.Name, 0) < 0) {
        ShowErrorBox(m_store.lastError());
        return false;
    }
    return true;
}

bool MailListOperations::MakeGreetingMail(bool hasAccount)
{
    TFolderNode *inbox = m_tree.InboxFolder;
    // The greeting goes only into an inbox when no account exists.
    if (hasAccount || !inbox)
        return false;
    // countMessages gives nothing when the inbox cannot be counted; a missing file then counts as
    // empty.
    const std::optional<FolderCounts> counts = m_store.countMessages(inbox->Data);
    if (counts && counts->messages > 0)
        return false;
    if (!counts && QFileInfo::exists(m_store.FolderFilePath(inbox->Data)))
        return false; // an inbox that cannot be read is not empty
    const AddOnResult<QByteArray> greeting = addOnServices().GreetingMailPChar();
    // A failed or empty greeting from the add-on is not stored.
    if (!greeting.ok() || greeting.value().isEmpty())
        return false;
    return m_store.AppendMessage(inbox->Data, greeting.value(), inbox->Data.Name, 0) >= 0;
}

// --- folders

bool MailListOperations::saveTree()
{
    // With NoSave set, a failed save is not reported.
    if (SaveOrdner(m_tree, m_store) || m_store.NoSave)
        return true;
    ShowErrorBox(tr("Die Ordnerliste kann nicht gespeichert werden."));
    return false;
}

TFolderNode *MailListOperations::AddNode(TFolderNode *parent, const QString &name)
{
    if (!parent)
        return nullptr;
    m_tree.select(parent);
    // When AddFolder gives null, nothing else is done.
    TFolderNode *node = AddFolder(m_tree, m_store, name);
    if (!node)
        return nullptr;
    // A node whose file cannot be created is taken out of the tree again, so the tree and the
    // files agree.
    if (!CreateFolderFile(m_store, node->Data)) {
        ShowErrorBox(tr("Kann Datei %1 nicht öffnen.").arg(m_store.PlainFilePath(node->Data)));
        m_tree.remove(node);
        treeChanged();
        return nullptr;
    }
    m_tree.sortChildren(parent);
    m_tree.select(node);
    treeChanged();
    saveTree();
    return node;
}

bool MailListOperations::RenameNode(TFolderNode *node, const QString &typedName)
{
    // The typed name is cleaned first; top-level and standard folders (level below 2) cannot be
    // renamed.
    const QString name = cleanNodeName(typedName);
    if (!node || node->level() < 2 || name.isEmpty())
        return false;
    if (TFolderTree::NameExists(node, name, true)) {
        warn(tr("Ein Ordner mit diesem Namen existiert schon."));
        return false;
    }
    const QString oldPath = m_store.FolderFilePath(node->Data);
    const QString extension = QFileInfo(oldPath).suffix();
    // A new unique file base is made from the name, and the file keeps its extension, so a ".msc"
    // file stays ".msc".
    const QString newBase = uniqueFolderFileName(m_tree, m_store, name);
    if (QFileInfo::exists(oldPath)) {
        const QString newPath = m_store.UserDataDir() + newBase + u'.' + extension;
        if (!QFile::rename(oldPath, newPath)) {
            ShowErrorBox(tr("Der Ordner kann nicht umbenannt werden."));
            return false;
        }
        m_store.newGeneration(node->Data);
    }
    // A pending undo for this folder is pointed at the new file name, so it still finds the file.
    if (m_store.LastDelete && m_store.LastDelete->fileName == node->Data.FileName)
        m_store.LastDelete->fileName = newBase;
    node->Data.Name = name;
    node->Data.FileName = newBase;
    node->Data.Changed = QDateTime::currentDateTime();
    node->Caption = name;
    m_tree.updateCaption(node, Settings.MarkNodes);
    nodeChanged(node);
    saveTree();
    return true;
}

bool MailListOperations::RemoveNode(TFolderNode *node)
{
    // Only a user folder (level 2 or deeper) that has no subfolders can be removed.
    if (!node || node->level() < 2)
        return false;
    if (node->childCount() > 0) {
        warn(tr("Dieser Ordner hat noch Unterordner.\r\nLöschen Sie zuerst diese Ordner."));
        return false;
    }
    if (!askYes(Interaction::Icon::Question,
                tr("Nachrichten werden in den Ordner \"gelöschte Mails\" verschoben.\r\n\r\nWollen Sie diesen "
                   "Ordner löschen?")))
        return false;
    if (!m_busy.IsIdle())
        return false;
    const BusyLock::Guard lock = m_busy.ToggleLock(true);
    const QString path = m_store.FolderFilePath(node->Data);
    // Every message of the file goes to the trash, also those the list does not show.
    TMailsLocal all;
    if (QFileInfo::exists(path)) {
        m_store.Control = m_busy.control();
        // A read error, a damaged file or an aborted scan keeps the folder, so no message is
        // removed unread.
        if (m_store.ReadFolder(all, node->Data, ScanMode::Messages, -1, kFilterAll) < 0 || all.Damage || all.Aborted) {
            ShowErrorBox(tr("Der Ordner \"%1\" kann nicht gelesen werden und wird nicht gelöscht.").arg(node->Data.Name));
            return false;
        }
    }
    if (!all.Items.empty()) {
        // AskDelete is asked only when the file holds messages; an empty folder is removed after
        // the first question alone.
        if (Settings.AskDelete && !askYes(Interaction::Icon::Question, kDeleteQuestion))
            return false;
        bool copies = true;
        if (isEncrypted(node))
            copies = askYes(Interaction::Icon::Warning,
                            tr("Dieser Ordner ist verschlüsselt!\r\n\r\nSollen die zu löschenden Nachrichten auch in "
                               "den Ordner:\r\n\"gelöschte Mails\" verschoben werden?"));
        if (copies) {
            OperationPacer pacer(m_busy.control());
            qint64 done = 0;
            for (const TOneMailLocal &mail : all.Items) {
                const std::optional<QByteArray> text = m_store.ReadMessageText(node->Data, mail.Position);
                // The first message that cannot be copied ends the removal and the folder stays;
                // copies already made remain in the trash, whose counters are refreshed.
                if (!text || !storeCopy(m_tree.TrashFolder, *text, mail.Account, mail.Flags)) {
                    ShowErrorBox(tr("Die Nachrichten des Ordners \"%1\" können nicht in den Ordner \"gelöschte "
                                    "Mails\" verschoben werden. Der Ordner bleibt erhalten.")
                                     .arg(node->Data.Name)
                                 + QStringLiteral("\r\n\r\n") + m_store.lastError());
                    OrdnerSetBold(m_tree.TrashFolder);
                    return false;
                }
                pacer.step(++done, static_cast<qint64>(all.Items.size()));
            }
            OrdnerSetBold(m_tree.TrashFolder);
        }
    }
    // The file is removed only after the copies, when any were asked for, are all stored.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        ShowErrorBox(tr("Kann Datei %1 nicht löschen.").arg(path));
        return false;
    }
    m_store.newGeneration(node->Data);
    // A pending undo for the removed file is dropped.
    if (m_store.LastDelete && m_store.LastDelete->fileName == node->Data.FileName)
        m_store.LastDelete.reset();
    // A shown folder is cleared from the list before its node is removed, so m_shown does not keep
    // the removed node.
    if (m_shown == node)
        clearList();
    m_tree.remove(node);
    treeChanged();
    saveTree();
    return true;
}

bool MailListOperations::SortNode(TFolderNode *node)
{
    if (!node)
        return false;
    // Standard folders (level 1 or 0) cannot be sorted, but UserFoldersRoot can.
    if (node->level() <= 1 && node != m_tree.UserFoldersRoot) {
        warn(tr("Standardordner können nicht sortiert werden."));
        return false;
    }
    // Successive sorts alternate their direction, and that direction is shared across all nodes.
    m_tree.sortChildren(node, m_sortDescendingNext);
    m_sortDescendingNext = !m_sortDescendingNext;
    treeChanged();
    saveTree();
    return true;
}

TFolderTree::MoveCheck MailListOperations::DropFolder(TFolderNode *node, TFolderNode *target)
{
    // Null nodes are reported as SameFolder without a warning.
    if (!node || !target)
        return TFolderTree::MoveCheck::SameFolder;
    const TFolderTree::MoveCheck check = m_tree.MoveFolder(node, target);
    if (check != TFolderTree::MoveCheck::Allowed) {
        warn(TFolderTree::moveCheckText(check));
        return check;
    }
    target->Expanded = true;
    treeChanged();
    saveTree();
    return check;
}

bool MailListOperations::underLock(const std::function<bool()> &work)
{
    // The lock is taken with the hourglass, and its control goes to the store for as long as the
    // work runs.
    const BusyLock::Guard lock = m_busy.ToggleLock(true);
    m_store.Control = m_busy.control();
    return work();
}

bool MailListOperations::UndeleteNode(TFolderNode *node)
{
    if (!node || !m_busy.IsIdle())
        return false;
    // When UndeleteAll gives false, nothing was undeleted, and this is reported as having no
    // deleted messages.
    const bool any = underLock([&] { return m_store.UndeleteAll(node->Data); });
    if (!any)
        inform(tr("Keine gelöschten Nachrichten vorhanden"));
    return any;
}

bool MailListOperations::RestoreNode(TFolderNode *node)
{
    // An encrypted folder cannot be rebuilt; the call then returns false without a message.
    if (!node || isEncrypted(node) || !m_busy.IsIdle())
        return false;
    const bool ok = underLock([&] { return m_store.RebuildFolderFile(node->Data); });
    if (!ok)
        ShowErrorBox(tr("Kann Nachrichten nicht restaurieren."));
    // A pending undo for this folder is dropped after the rebuild, whether or not the rebuild
    // succeeded.
    if (m_store.LastDelete && m_store.LastDelete->fileName == node->Data.FileName)
        m_store.LastDelete.reset();
    return ok;
}

} // namespace tarvio
