#pragma once
// The mail files of the folders: appending messages, reading them back, flags and status
// written in place, the folder scan that builds a message list, the conversion between
// plain and encrypted folders, the rebuild of a damaged file and the ".send" files of the
// send pipeline.
//
// Every folder keeps its messages in user data directory + FileName + ".ms1", or ".msc"
// when the folder is encrypted (see MailRecord.h for the record layout). The store works
// on message source bytes: CR LF lines in the stored (dot-stuffed) form. The forms that
// take a message object go through the MIME writer and reader (see the seams below).
//
// Writes at a remembered offset take a RecordRef: the offset is refused when the file has
// a newer generation (compaction, rebuild, conversion) or is another file, and the record
// there must be framed by its markers.

#include "addon/FolderPassword.h"
#include "store/FolderTree.h"
#include "store/MailList.h"
#include "store/OperationPacer.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QIODevice;

namespace tarvio {

class StreamCipher;

struct FolderAccess
{
    bool ok = false;
    bool encrypted = false;
    bool cancelled = false; // the password window was cancelled (no message shown)
    QString path;
};

enum class ScanMode { Messages = 0, Notes = 1 };
// The list filters of ReadFolder.
inline constexpr int kFilterUnread = 0;
inline constexpr int kFilterAll = 1;

// A deletion handed over by the composer or the delete-on-server pipeline.
struct DeleteJob
{
    bool pending = false;
    RecordRef position;
    TOrdnerData *folder = nullptr;
    // Set by MarkDeletedByJob: the row of the current folder's list is to be removed.
    bool removeRow = false;
};

// An answer or a forward whose original is to be marked.
struct ReplyJob
{
    int kind = 0; // 1 reply, 2 reply to all, 3 forward; reset to 0 when done
    RecordRef position;
    TOrdnerData *folder = nullptr;
};

// The last deletion, for "Widerrufen".
struct UndoJob
{
    QString fileName; // the folder's FileName
    RecordRef position;
};

// The counts of a folder, read from the status bytes alone (no password needed).
struct FolderCounts
{
    int messages = 0;
    int read = 0; // read, answered or forwarded
    bool damaged = false;
};

// The stored form of a message file (as read from disk or dropped on the window): CR LF
// line ends, leading dots doubled.
QByteArray storedMessageForm(const QByteArray &file);

class MailStore
{
public:
    explicit MailStore(QString userDataDir);
    MailStore(const MailStore &) = delete;
    MailStore &operator=(const MailStore &) = delete;

    // With trailing "/".
    const QString &UserDataDir() const { return m_dir; }

    // --- state of the run
    bool AskEveryTime = true;          // "ask every time" for folder passwords; true at start
    bool NoSave = false;               // the profile must not be saved (wrong accounts password)
    OperationControl *Control = nullptr; // event loop and abort of long operations
    std::optional<UndoJob> LastDelete;
    // The tree whose SentFolder decides the sent-mail rule.
    void setFolderTree(const TFolderTree *tree) { m_tree = tree; }
    const TFolderTree *folderTree() const { return m_tree; }

    // --- what the store reports
    std::function<void(const QString &text)> onStatusText;
    // The small info window (title, text).
    std::function<void(const QString &title, const QString &text)> onProgressInfo;
    // The transfer log (category, text).
    std::function<void(const QString &category, const QString &text)> onTransferLog;
    // The last failure of an operation, for callers without a window.
    const QString &lastError() const { return m_lastError; }

    // --- paths
    QString FolderBasePath(const TOrdnerData &folder) const; // directory + safe file base name
    QString PlainFilePath(const TOrdnerData &folder) const;
    QString EncryptedFilePath(const TOrdnerData &folder) const;
    // The ".msc" file when it exists, else the ".ms1" file.
    QString FolderFilePath(const TOrdnerData &folder) const;
    QString FolderTreePath() const;

    // Makes the folder's file usable: for an encrypted file the password is asked (through
    // the add-on window) unless known and "ask every time" is off.
    FolderAccess OpenFolderForAccess(TOrdnerData &folder);
    // Gives the folder its password without a window (tarvio-cli): checked against the
    // file's password header.
    FolderPasswordCheck providePassword(TOrdnerData &folder, const QString &password);

    // --- appending
    // Appends source as a new record at the end of the folder's file and returns the
    // offset of the record, or -1 when nothing was written (no access, the file cannot be
    // opened or written; a partly written record is cut off again). In the sent-mail folder
    // the status is always 1 (read). With where, the record's position is returned there.
    qint64 AppendMessage(TOrdnerData &folder, QByteArrayView source, const QString &account, quint8 status,
                         RecordRef *where = nullptr);
    // The same for a message object, written in its stored form by the MIME writer; -1
    // also when the writer refuses the message (lastError() tells why).
    qint64 AppendMessage(TOrdnerData &folder, TIdMessage &message, const QString &account, quint8 status,
                         RecordRef *where = nullptr);
    // Writes one record at the end of stream; key enciphers the text (null: plain).
    static bool WriteRecord(QIODevice &stream, QByteArrayView source, quint8 status, const QString &account,
                            const QByteArray *key);
    // Appends a plain record to user data directory + baseName + ".ms1"; -1 on failure.
    qint64 AppendMessageToFile(const QString &baseName, QByteArrayView source, const QString &account, quint8 status);

    // --- reading
    // The stored text of the present record at where (deciphered); none for a deleted
    // record, a position outside the file, a stale position or a damaged record.
    std::optional<QByteArray> ReadMessageText(TOrdnerData &folder, const RecordRef &where);
    // Fills item.Lines and parses them into item.Message (delivery reports shown as plain
    // text); load state 2 when done. False when the record cannot be read or the user
    // aborted the decoding.
    bool LoadMessage(TOrdnerData &folder, THeadersData &item, const std::function<void(int percent)> &progress = {});

    // Builds the list of a folder: every present record is counted; records that pass the
    // filter (kFilterUnread: read bit clear; else all) and, unless days is -1, are dated
    // within the last days days, become items (notes mode: every present record). Returns
    // the number of present records, or -1 when the folder cannot be opened. A damaged
    // file ends the scan with the records before the damage and a status text. With a
    // sink the items are handed to it one by one instead of being kept in mails.Items
    // (a list builds its rows while the record is at hand).
    using MailSink = std::function<void(TOneMailLocal &&)>;
    int ReadFolder(TMailsLocal &mails, TOrdnerData &folder, ScanMode mode = ScanMode::Messages, int days = -1,
                   int filter = kFilterAll, const MailSink &sink = {});
    // The counts of a folder's file; none when it cannot be read.
    std::optional<FolderCounts> countMessages(const TOrdnerData &folder);

    // --- changes in place
    // Sets the deleted flag of the record at where (the caller removes its row); with
    // remember it becomes the deletion that UndoLastDelete takes back.
    bool MarkDeleted(TOrdnerData &folder, const RecordRef &where, bool remember);
    // The job's record is deleted; when the job's folder is the current one, its counters
    // are updated and job.removeRow is set.
    bool MarkDeletedByJob(DeleteJob &job, const TOrdnerData *currentFolder);
    bool UndoLastDelete();
    // Clears every deleted flag of the folder's file; true when any record came back.
    bool UndeleteAll(TOrdnerData &folder);
    bool SetStatus(TOrdnerData &folder, const RecordRef &where, quint8 status);
    // Sets the answered (kind 1, 2) or forwarded (kind 3) bit of the original.
    bool AddReplyMark(ReplyJob &job);
    // Deletes the folder's ".ms1" file.
    bool DeleteFolderFile(TOrdnerData &folder);

    // --- whole-file operations
    // Converts the folder's file between plain and encrypted (new password through the
    // add-on window). Walks the records of the file; deleted records are not carried over.
    // Nothing changes when the window is cancelled or the file is damaged.
    bool ToggleFolderEncryption(TOrdnerData &folder, bool encrypt);
    // Rebuilds a damaged plain file from the records framed by the two markers.
    bool RebuildFolderFile(TOrdnerData &folder);

    // --- ".send" files of the send pipeline
    QString SendFilePath(const QString &account) const;
    bool SaveSendFile(const QString &account, const QByteArray &source);
    // Appends the ".send" file's text (when it exists; then deletes it) or else
    // fallbackSource to the folder with status 0. Returns the offset or -1 (the file
    // stays when the append fails). (The form with a message object writes it first.)
    qint64 StoreSendFile(TOrdnerData &folder, const QString &account, const QByteArray &fallbackSource);
    bool DeleteSendFile(const QString &account);
    // Left-over ".send" files (paths).
    QStringList leftOverSendFiles() const;

    // --- generations and durability
    quint64 generationOf(const TOrdnerData &folder);
    // Gives the folder's file a new generation (after it was replaced).
    void newGeneration(const TOrdnerData &folder);
    // The start of the records in a file of this kind.
    static qint64 dataStart(bool encrypted) { return encrypted ? kEncryptedDataStart : kPlainDataStart; }
    // The identity of an open file (inode); 0 when unknown.
    static quint64 fileIdOf(const QFile &file);
    // Flushes the files appended to since the last call to the disk.
    bool syncWrittenFiles();

    // A path that names no existing file: path, else with "(1)", "(2)" … before the
    // extension.
    static QString uniqueFilePath(const QString &path);

    // Status texts and failures.
    void reportStatus(const QString &text);
    void setError(const QString &text) { m_lastError = text; }
    void log(const QString &category, const QString &text);

private:
    bool isSentFolder(const TOrdnerData &folder) const;
    bool ensureKey(TOrdnerData &folder, const QString &encryptedPath);
    // Opens the folder's file read-write for a single-byte change at where and checks the
    // record there; the field byte at fieldOffset is passed to change, which returns the
    // new value.
    bool changeByte(TOrdnerData &folder, const RecordRef &where, int fieldOffset,
                    const std::function<quint8(quint8 old, const RecordHead &head)> &change);
    void reportWriteError(const QString &path);

    QString m_dir;
    const TFolderTree *m_tree = nullptr;
    QString m_lastError;
    QHash<QString, quint64> m_generations;
    QSet<QString> m_written;
};

} // namespace tarvio
