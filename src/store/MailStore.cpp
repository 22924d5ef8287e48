/*
 * Keeps a user's mail folders as files of appended records in one data directory: plain folders in
 * ".ms1" files, password-encrypted ones in ".msc" files, with the encrypted file taking precedence
 * whenever it exists. Callers go through OpenFolderForAccess, which derives the folder key from
 * the password header, asking through the add-on window when needed. They then append, scan, read
 * or flip single bytes of records addressed by a RecordRef. A RecordRef carries the record offset,
 * a per-folder generation that whole-file rewrites raise, and a file identity, so outdated
 * positions are refused. Encryption, decryption and rebuilding write through QSaveFile, so the old
 * file remains until the new one commits. Errors go to m_lastError and to the optional status, log
 * and progress callbacks.
 */
#include "store/MailStore.h"

#include "mime/MsgClient.h"
#include "addon/AddOnServices.h"
#include "addon/FolderPassword.h"
#include "platform/Interaction.h"
#include "platform/SafePath.h"
#include "records/StringCipher.h"
#include "store/FolderTreeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvio {

namespace {

// Applied only when a file is created here; an existing file keeps whatever permissions it already
// has.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// All strings of the anonymous-namespace helpers and of MailStore share one translation context,
// so one catalogue section covers both.
QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::MailStore", text);
}

// Shared by OpenFolderForAccess and ReadMessageText, so a failed password shows the same text in
// both places.
QString wrongPasswordText()
{
    return tr("Das Passwort ist falsch.\r\n\r\nDer verschlüsselte Ordner kann nicht geöffnet werden.");
}

// Creates an empty owner-only file; true when it exists afterwards.
bool createEmptyFile(const QString &path)
{
    QFile file(path);
    if (file.exists())
        return true;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
        return false;
    file.close();
    return true;
}

// Existence is checked before open, because opening the QSaveFile starts the write. Only a target
// that did not exist yet is given owner-only permissions.
bool openSaveFile(QSaveFile &file)
{
    const bool existed = QFileInfo::exists(file.fileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!existed)
        file.setPermissions(kOwnerOnly);
    return true;
}

} // namespace

// The user data directory is the root for every folder, tree and ".send" path built below.
MailStore::MailStore(QString userDataDir)
    : m_dir(std::move(userDataDir))
{
    // Paths are built by plain concatenation, so a trailing slash is added: "/home/u/mail" becomes
    // "/home/u/mail/". An empty directory stays empty, which leaves every path relative to the
    // working directory.
    if (!m_dir.isEmpty() && !m_dir.endsWith(u'/'))
        m_dir += u'/';
}

// --- paths ---------------------------------------------------------------------------------

QString MailStore::FolderBasePath(const TOrdnerData &folder) const
{
    // Every folder path starts from this base; only the extension added by the callers below tells
    // plain storage from encrypted storage.
    return m_dir + folderFileComponent(folder.FileName);
}

QString MailStore::PlainFilePath(const TOrdnerData &folder) const
{
    return FolderBasePath(folder) + QStringLiteral(".ms1");
}

QString MailStore::EncryptedFilePath(const TOrdnerData &folder) const
{
    return FolderBasePath(folder) + QStringLiteral(".msc");
}

// When both files exist, the ".msc" file is chosen. The plain path is returned even when no plain
// file exists yet.
QString MailStore::FolderFilePath(const TOrdnerData &folder) const
{
    const QString encrypted = EncryptedFilePath(folder);
    return QFileInfo::exists(encrypted) ? encrypted : PlainFilePath(folder);
}

QString MailStore::FolderTreePath() const
{
    return m_dir + QStringLiteral("Ordner.lw");
}

// Returns the path unchanged when it is free; otherwise it inserts "(n)" before the suffix,
// counting from 1. For example, "/d/Inbox.ms1" becomes "/d/Inbox(1).ms1", then "/d/Inbox(2).ms1".
// The loop has no upper bound and stops only at a free name.
QString MailStore::uniqueFilePath(const QString &path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString dir = info.path() + u'/';
    // suffix() is the part after the last dot, so "a.b.ms1" gives ".ms1" with base "a.b". A name
    // without a dot gets "(n)" appended at its end.
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size());
    for (int n = 1;; ++n) {
        const QString candidate = dir + base + u'(' + QString::number(n) + u')' + suffix;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// --- reports -------------------------------------------------------------------------------

void MailStore::reportStatus(const QString &text)
{
    // Each callback is optional; an unset callback makes the report a no-op.
    if (onStatusText)
        onStatusText(text);
}

void MailStore::log(const QString &category, const QString &text)
{
    if (onTransferLog)
        onTransferLog(category, text);
}

// One failure is recorded in three places: the last error, an "Info" progress message and the
// status line.
void MailStore::reportWriteError(const QString &path)
{
    const QString text = tr("Fehler beim Schreiben in Datei %1").arg(path);
    m_lastError = text;
    if (onProgressInfo)
        onProgressInfo(tr("Info"), text);
    reportStatus(text);
}

// --- generations ---------------------------------------------------------------------------

quint64 MailStore::generationOf(const TOrdnerData &folder)
{
    // Generations are keyed by the folder's base path and start at 1 on first lookup. Two
    // TOrdnerData values with the same FileName therefore share one counter.
    auto it = m_generations.find(FolderBasePath(folder));
    if (it == m_generations.end())
        it = m_generations.insert(FolderBasePath(folder), 1);
    return it.value();
}

void MailStore::newGeneration(const TOrdnerData &folder)
{
    // Raising the counter, for example from 1 to 2, makes every RecordRef that holds the old value
    // fail the generation check in ReadMessageText and changeByte.
    m_generations[FolderBasePath(folder)] = generationOf(folder) + 1;
}

quint64 MailStore::fileIdOf(const QFile &file)
{
    // The inode number, mixed with the birth time where the file system keeps one: an inode
    // freed by a deleted file may be given to the next new one.
    struct statx st;
    // Returns 0 when the file is not open or statx fails. A fileId of 0 in a RecordRef means
    // "unknown", and the readers then skip the identity check.
    if (file.handle() < 0 || ::statx(file.handle(), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0)
        return 0;
    quint64 id = st.stx_ino;
    // When the file system reports a birth time, its seconds and nanoseconds are folded into the
    // inode number.
    if (st.stx_mask & STATX_BTIME)
        id = id * 1000003u ^ (static_cast<quint64>(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec);
    // A computed identity of 0 is mapped to 1, so a real identity is never mistaken for "unknown".
    return id == 0 ? 1 : id;
}

// Flushes to disk every file appended to since the last call. It returns false if any of them
// could not be opened or synced.
bool MailStore::syncWrittenFiles()
{
    bool ok = true;
    for (const QString &path : std::as_const(m_written)) {
        QFile file(path);
        // A path that has vanished since the append, for example after a rewrite removed the file,
        // is skipped rather than counted as a failure.
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly) || ::fsync(file.handle()) != 0)
            ok = false;
    }
    // The set is emptied even after a failure, so failed paths are not tried again on the next
    // call.
    m_written.clear();
    return ok;
}

// --- access --------------------------------------------------------------------------------

bool MailStore::isSentFolder(const TOrdnerData &folder) const
{
    // The match is by FileName. Without a folder tree or a configured sent folder the result is
    // false.
    return m_tree && m_tree->SentFolder && m_tree->SentFolder->Data.FileName == folder.FileName;
}

bool MailStore::ensureKey(TOrdnerData &folder, const QString &encryptedPath)
{
    // A key already cached in the folder wins. Otherwise the key is derived from the stored
    // password and the password header at the start of the encrypted file, and cached on success.
    // It fails without a password, with an unreadable file, or when the header does not match.
    if (!folder.FolderKey.isEmpty())
        return true;
    if (folder.FolderPassword.isEmpty())
        return false;
    QFile file(encryptedPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::optional<QByteArray> key = matchPasswordHeader(file.read(kPasswordHeaderSize), folder.FolderPassword);
    if (!key)
        return false;
    folder.FolderKey = *key;
    return true;
}

// Checks run in a fixed order: a folder without a file name fails. Without a ".msc" file the plain
// path is returned as usable even if it does not exist yet, because callers create it. For an
// encrypted folder the stored password is reused unless AskEveryTime is set; otherwise the add-on
// window asks. access.path is filled even when access fails.
FolderAccess MailStore::OpenFolderForAccess(TOrdnerData &folder)
{
    FolderAccess access;
    if (folder.FileName.isEmpty()) {
        m_lastError = tr("Der Ordner hat keine Datei.");
        return access;
    }
    const QString encrypted = EncryptedFilePath(folder);
    if (!QFileInfo::exists(encrypted)) {
        access.ok = true;
        access.path = PlainFilePath(folder);
        return access;
    }
    access.encrypted = true;
    access.path = encrypted;
    // With AskEveryTime, the stored password is deliberately ignored, so every access goes through
    // the window.
    if (!folder.FolderPassword.isEmpty() && !AskEveryTime && ensureKey(folder, encrypted)) {
        access.ok = true;
        return access;
    }
    // The old password and key are dropped before asking, so a mismatching pair cannot be used
    // again.
    folder.forgetPassword();
    if (!LoadAddOn(1)) {
        m_lastError = tr("Verschlüsselte Ordner können ohne die Zusatzbibliothek nicht geöffnet werden.");
        return access;
    }
    const AddOnResult<QString> answer = addOnServices().ShowPwOrdnerWindow(encrypted, AskEveryTime);
    if (answer.ok()) {
        // The entered password is cut to kMaxFolderPasswordLength before the key is derived from
        // it.
        folder.FolderPassword = answer.value().left(kMaxFolderPasswordLength);
        if (ensureKey(folder, encrypted)) {
            access.ok = true;
            return access;
        }
    }
    // Reached both on cancel and on a wrong password. Clearing again makes the next access ask
    // anew rather than retry the rejected entry.
    folder.forgetPassword();
    if (answer.isCancelled()) {
        access.cancelled = true;
        m_lastError = tr("Abgebrochen.");
        return access;
    }
    m_lastError = wrongPasswordText();
    ShowErrorBox(wrongPasswordText());
    return access;
}

// Checks a password given directly rather than through the window. It starts by forgetting the old
// password, so after Unreadable or Wrong the folder holds neither a password nor a key.
FolderPasswordCheck MailStore::providePassword(TOrdnerData &folder, const QString &password)
{
    folder.forgetPassword();
    QFile file(EncryptedFilePath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return FolderPasswordCheck::Unreadable;
    const QByteArray head = file.read(kPasswordHeaderSize);
    // A header shorter than kPasswordHeaderSize counts as Unreadable, not Wrong, so a cut-off file
    // is not reported as a bad password.
    if (head.size() < kPasswordHeaderSize)
        return FolderPasswordCheck::Unreadable;
    const std::optional<QByteArray> key = matchPasswordHeader(head, password);
    if (!key)
        return FolderPasswordCheck::Wrong;
    folder.FolderPassword = password.left(kMaxFolderPasswordLength);
    folder.FolderKey = *key;
    return FolderPasswordCheck::Right;
}

// --- appending -----------------------------------------------------------------------------

bool MailStore::WriteRecord(QIODevice &stream, QByteArrayView source, quint8 status, const QString &account,
                            const QByteArray *key)
{
    // With a key, a copy of the source is encrypted before encoding, so the caller's bytes stay
    // unchanged. Without a key, the source is encoded as it is.
    QByteArray record;
    if (key) {
        QByteArray text = source.toByteArray();
        EncryptStringWithKey(text, *key);
        record = encodeRecord(text, account, status);
    } else {
        record = encodeRecord(source, account, status);
    }
    // Seeks to the end first, so the record is appended wherever the device position was left.
    if (!stream.seek(stream.size()))
        return false;
    // True only when the whole encoded record was written in one call.
    return stream.write(record) == record.size();
}

namespace {

// Appends one record to the file at path; the offset, or -1 with the file as it was.
qint64 appendRecordToPath(const QString &path, QByteArrayView source, quint8 status, const QString &account,
                          const QByteArray *key, quint64 *fileId)
{
    // Unbuffered mode sends each write straight to the file, so the size check below sees what
    // actually reached it.
    QFile file(path);
    const bool existed = file.exists();
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered, kOwnerOnly))
        return -1;
    const qint64 start = file.size();
    const bool written = MailStore::WriteRecord(file, source, status, account, key) && file.flush();
    // The size check requires the file to grow by exactly the source length plus kRecordOverhead.
    // For example, a 1000-byte message appended to an empty file must leave 1000 + kRecordOverhead
    // bytes, and offset 0 is returned.
    if (!written || file.size() != start + source.size() + kRecordOverhead) {
        // A record that is not complete would hide every later one from the scan.
        file.resize(start);
        file.close();
        // A file that this call created and left empty is removed, so a failed first append leaves
        // no empty folder file behind.
        if (!existed && start == 0)
            QFile::remove(path);
        return -1;
    }
    // The identity is taken while the file is still open, so the returned RecordRef matches the
    // file just written.
    if (fileId)
        *fileId = MailStore::fileIdOf(file);
    return start;
}

} // namespace

qint64 MailStore::AppendMessage(TOrdnerData &folder, QByteArrayView source, const QString &account, quint8 status,
                                RecordRef *where)
{
    // Goes through OpenFolderForAccess, so appending to an encrypted folder may ask for its
    // password and fails if access is refused or cancelled.
    const FolderAccess access = OpenFolderForAccess(folder);
    if (!access.ok)
        return -1;
    // The check keeps the text plus kRecordOverhead within the qint32 range; larger messages are
    // refused before anything is written.
    if (source.size() > std::numeric_limits<qint32>::max() - kRecordOverhead) {
        m_lastError = tr("Die Nachricht ist zu groß.");
        return -1;
    }
    // Messages stored in the sent folder are always saved as read, whatever status the caller
    // passed.
    if (isSentFolder(folder))
        status = MailStatus::Read;
    quint64 fileId = 0;
    const qint64 offset =
        appendRecordToPath(access.path, source, status, account, access.encrypted ? &folder.FolderKey : nullptr, &fileId);
    if (offset < 0) {
        reportWriteError(access.path);
        return -1;
    }
    // Remembered so that syncWrittenFiles can later flush this file to disk.
    m_written.insert(access.path);
    if (where)
        *where = RecordRef{offset, generationOf(folder), fileId};
    return offset;
}

qint64 MailStore::AppendMessage(TOrdnerData &folder, TIdMessage &message, const QString &account, quint8 status,
                               RecordRef *where)
{
    QList<QByteArray> lines;
    // The message is serialised into lines by TKaMsgClient. Those lines are joined and passed to
    // the byte-based overload, so both overloads store the same way.
    TKaMsgClient writer(lines);
    if (!writer.WriteMessage(message)) {
        m_lastError = writer.LastError();
        return -1;
    }
    return AppendMessage(folder, JoinLines(lines), account, status, where);
}

qint64 MailStore::AppendMessageToFile(const QString &baseName, QByteArrayView source, const QString &account,
                                      quint8 status)
{
    // Bypasses folder access: the record always goes to the plain ".ms1" file, unencrypted, with
    // no size limit, no sent-folder status change and no RecordRef returned.
    const QString path = m_dir + folderFileComponent(baseName) + QStringLiteral(".ms1");
    const qint64 offset = appendRecordToPath(path, source, status, account, nullptr, nullptr);
    if (offset < 0)
        reportWriteError(path);
    else
        m_written.insert(path);
    return offset;
}

// --- reading -------------------------------------------------------------------------------

std::optional<QByteArray> MailStore::ReadMessageText(TOrdnerData &folder, const RecordRef &where)
{
    // A position is refused at any of three checks: a generation changed by a rewrite, a different
    // file identity, or an offset before the data area.
    if (!where.isValid() || where.generation != generationOf(folder)) {
        m_lastError = tr("Die Position der Nachricht ist veraltet; der Ordner muss neu eingelesen werden.");
        return std::nullopt;
    }
    const QString path = FolderFilePath(folder);
    // Whether to decrypt is decided from the extension chosen by FolderFilePath, not from
    // folder.Encrypted.
    const bool encrypted = path.endsWith(QStringLiteral(".msc"));
    if (encrypted && !ensureKey(folder, path)) {
        m_lastError = wrongPasswordText();
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    if (where.fileId != 0 && fileIdOf(file) != where.fileId) {
        m_lastError = tr("Die Position der Nachricht ist veraltet; der Ordner muss neu eingelesen werden.");
        return std::nullopt;
    }
    if (where.offset < dataStart(encrypted))
        return std::nullopt;
    MailRecordReader reader(file, dataStart(encrypted));
    // A record marked deleted yields no text, just like a missing record.
    if (!reader.readAt(where.offset) || reader.head().deleted())
        return std::nullopt;
    QByteArray text = reader.text();
    // A text shorter than the length in its head means a cut-off record and is refused rather than
    // returned partly.
    if (text.size() != reader.head().length)
        return std::nullopt;
    if (encrypted)
        DecryptStringWithKey(text, folder.FolderKey);
    return text;
}

bool MailStore::LoadMessage(TOrdnerData &folder, THeadersData &item, const std::function<void(int)> &progress)
{
    // LoadState is 2 once loaded, 1 while loading and 0 after a failure or before any load; a
    // loaded item returns at once.
    if (item.LoadState == 2)
        return true;
    item.LoadState = 1;
    std::optional<QByteArray> text = ReadMessageText(folder, item.Position);
    if (!text) {
        item.LoadState = 0;
        return false;
    }
    // The raw text stays in item.Lines even when parsing below fails and LoadState drops back to
    // 0.
    item.Lines = std::move(*text);
    // Progress is reported as 50 once the raw text is read and 100 once it is parsed.
    if (progress)
        progress(50);
    auto message = std::make_shared<TIdMessage>();
    QList<QByteArray> lines = SplitLines(item.Lines);
    if (!ReadMessageLines(lines, *message)) {
        item.LoadState = 0;
        return false;
    }
    item.Message = std::move(message);
    if (progress)
        progress(100);
    item.LoadState = 2;
    return true;
}

int MailStore::ReadFolder(TMailsLocal &mails, TOrdnerData &folder, ScanMode mode, int days, int filter,
                          const MailSink &sink)
{
    // Results from an earlier scan are discarded first, so a failed call leaves mails empty.
    mails.clear();
    // With AskEveryTime, the password is forgotten before access, so each read of an encrypted
    // folder asks again.
    if (AskEveryTime)
        folder.forgetPassword();
    const FolderAccess access = OpenFolderForAccess(folder);
    if (!access.ok)
        return -1;
    // A folder whose file does not exist yet gets an empty one and counts as holding 0 messages.
    if (!QFileInfo::exists(access.path)) {
        if (!createEmptyFile(access.path))
            reportWriteError(access.path);
        return 0;
    }
    QFile file(access.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_lastError = tr("Kann Datei %1 nicht öffnen.").arg(access.path);
        return -1;
    }
    // Every item of this scan gets the same generation and file identity, so all their positions
    // go stale together after a rewrite.
    const quint64 generation = generationOf(folder);
    const quint64 fileId = fileIdOf(file);
    std::unique_ptr<StreamCipher> cipher;
    if (access.encrypted)
        cipher = std::make_unique<StreamCipher>(folder.FolderKey);

    const double now = toDelphiDateTime(QDateTime::currentDateTime());
    MailRecordReader reader(file, dataStart(access.encrypted));
    OperationPacer pacer(Control);
    // Keyed by the raw account field bytes, so each distinct field is decoded only once per scan.
    QHash<QByteArray, QString> accounts; // most records share a few account names

    while (reader.next()) {
        const RecordHead &head = reader.head();
        // When the pacer stops the scan, the items found so far are kept and the result is marked
        // as aborted.
        if (!pacer.step(head.offset, reader.size())) {
            mails.Aborted = true;
            break;
        }
        if (head.deleted())
            continue;
        // PresentCount counts every record not marked deleted, including those the filters below
        // skip, so it can exceed the number of returned items.
        ++mails.PresentCount;
        const MailFlags flags = MailFlags::fromStatus(head.status);
        if (mode == ScanMode::Messages) {
            if (filter == kFilterUnread && flags.Read)
                continue;
            if (head.length == 0)
                continue;
        }
        TOneMailLocal mail;
        mail.Position = RecordRef{head.offset, generation, fileId};
        mail.Flags = flags;
        auto account = accounts.constFind(head.accountBytes);
        if (account == accounts.constEnd())
            account = accounts.insert(head.accountBytes, accountFromField(head.accountBytes));
        mail.Account = account.value();
        mail.Size = head.length;
        // For encrypted folders the cipher decrypts only the header block here; plain folders pass
        // no cipher.
        const QByteArray block = reader.headerBlock(cipher.get());
        mail.Headers = scanListHeaders(block);
        // A days value of -1 turns the date filter off. Messages without a valid date are dropped
        // whenever the filter is on.
        if (mode == ScanMode::Messages && days != -1) {
            const QDateTime date = parseMessageDate(mail.Headers.date);
            // The date is rounded before comparing. With days 7 and now 100.4, a date rounding to
            // 93 is dropped (93 < 93.4) and one rounding to 94 is kept.
            if (!date.isValid() || std::round(toDelphiDateTime(date.toLocalTime())) < now - days)
                continue;
        }
        // With a sink, items are handed over one by one and mails.Items stays empty.
        if (sink)
            sink(std::move(mail));
        else
            mails.Items.push_back(std::move(mail));
    }

    // Damage ends the scan at the damage offset, but items found before it stay in the result, and
    // the offset is recorded for the rebuild.
    if (reader.damage() != RecordDamage::None) {
        mails.Damage = ScanDamage{reader.damageOffset(), reader.damage()};
        mails.StatusText = tr("Der Ordner %1 ist ab Byte %2 beschädigt (%3). Die Nachrichten davor werden angezeigt; "
                              "\"Restaurieren\" holt die übrigen zurück.")
                               .arg(folder.Name.isEmpty() ? folder.FileName : folder.Name)
                               .arg(reader.damageOffset())
                               .arg(recordDamageText(reader.damage()));
        m_lastError = mails.StatusText;
        reportStatus(mails.StatusText);
    } else if (mails.Aborted) {
        mails.StatusText = tr("Einlesen abgebrochen.");
        reportStatus(mails.StatusText);
    }
    return mails.PresentCount;
}

// Reads only record heads, so it needs no key even for an encrypted folder. A missing file gives
// zero counts, while an unreadable one gives no result at all.
std::optional<FolderCounts> MailStore::countMessages(const TOrdnerData &folder)
{
    const QString path = FolderFilePath(folder);
    FolderCounts counts;
    QFile file(path);
    if (!file.exists())
        return counts;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    MailRecordReader reader(file, dataStart(path.endsWith(QStringLiteral(".msc"))));
    while (reader.next()) {
        if (reader.head().deleted())
            continue;
        ++counts.messages;
        if (MailFlags::fromStatus(reader.head().status).countsAsRead())
            ++counts.read;
    }
    // Counts taken before the damage point are still returned, with the damaged flag set.
    counts.damaged = reader.damage() != RecordDamage::None;
    return counts;
}

// --- changes in place ----------------------------------------------------------------------

bool MailStore::changeByte(TOrdnerData &folder, const RecordRef &where, int fieldOffset,
                           const std::function<quint8(quint8, const RecordHead &)> &change)
{
    // Rewrites one head byte in place: field offset 0 is the deleted flag, and any other offset
    // reads the status as the old value. It applies the same staleness checks as ReadMessageText.
    if (!where.isValid() || where.generation != generationOf(folder)) {
        m_lastError = tr("Die Position der Nachricht ist veraltet; der Ordner muss neu eingelesen werden.");
        return false;
    }
    const QString path = FolderFilePath(folder);
    const bool encrypted = path.endsWith(QStringLiteral(".msc"));
    QFile file(path);
    // ExistingOnly keeps a missing folder file from being created here just to write one byte.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        m_lastError = tr("Kann Datei %1 nicht öffnen.").arg(path);
        return false;
    }
    if (where.fileId != 0 && fileIdOf(file) != where.fileId) {
        m_lastError = tr("Die Position der Nachricht ist veraltet; der Ordner muss neu eingelesen werden.");
        return false;
    }
    if (where.offset < dataStart(encrypted))
        return false;
    MailRecordReader reader(file, dataStart(encrypted));
    if (!reader.readAt(where.offset)) {
        m_lastError = tr("An dieser Stelle der Datei %1 steht keine Nachricht.").arg(path);
        return false;
    }
    const RecordHead head = reader.head();
    const quint8 old = fieldOffset == 0 ? head.deletedFlag : head.status;
    // The callback receives the old byte and the full head, so callers can combine bits or capture
    // the head before the change.
    const char value = static_cast<char>(change(old, head));
    // Only the single byte at offset plus field offset is written; the rest of the record and any
    // encrypted text stay as they are.
    if (!file.seek(where.offset + fieldOffset) || file.write(&value, 1) != 1 || !file.flush()) {
        reportWriteError(path);
        return false;
    }
    return true;
}

bool MailStore::MarkDeleted(TOrdnerData &folder, const RecordRef &where, bool remember)
{
    // Deleting only sets the flag to 1; the record stays in the file until a rewrite drops it.
    if (!changeByte(folder, where, 0, [](quint8, const RecordHead &) { return quint8(1); }))
        return false;
    // Only the latest deletion can be undone; remembering a new one replaces the old entry.
    if (remember)
        LastDelete = UndoJob{folder.FileName, where};
    return true;
}

bool MailStore::MarkDeletedByJob(DeleteJob &job, const TOrdnerData *currentFolder)
{
    // removeRow and pending are reset before any check, so a job is never left looking unfinished
    // or ready to remove a row.
    job.removeRow = false;
    if (!job.folder)
        return false;
    MailFlags flags;
    // The lambda captures the flags from the head before the byte changes, so the read count below
    // is adjusted by the message's previous read state.
    const bool done = changeByte(*job.folder, job.position, 0, [&flags](quint8, const RecordHead &head) {
        flags = MailFlags::fromStatus(head.status);
        return quint8(1);
    });
    job.pending = false;
    if (!done)
        return false;
    // Cached counts are adjusted only for the folder currently shown, and they are clamped so they
    // never go below 0.
    if (currentFolder && currentFolder == job.folder) {
        job.removeRow = true;
        job.folder->MessageCount = qMax(0, job.folder->MessageCount - 1);
        if (flags.countsAsRead())
            job.folder->ReadCount = qMax(0, job.folder->ReadCount - 1);
    }
    return true;
}

bool MailStore::UndoLastDelete()
{
    if (!LastDelete)
        return false;
    // A temporary folder with only the file name is enough: paths and the generation lookup depend
    // only on FileName.
    TOrdnerData folder;
    folder.FileName = LastDelete->fileName;
    const RecordRef where = LastDelete->position;
    // The undo entry is used up before the attempt, so a failed undo cannot be retried.
    LastDelete.reset();
    return changeByte(folder, where, 0, [](quint8, const RecordHead &) { return quint8(0); });
}

// Clears the deleted flag of every record. It returns true when at least one record was restored,
// even if damage or an abort stopped the pass early.
bool MailStore::UndeleteAll(TOrdnerData &folder)
{
    const FolderAccess access = OpenFolderForAccess(folder);
    if (!access.ok)
        return false;
    // A missing file is created empty, and the result is false because nothing could be restored.
    if (!QFileInfo::exists(access.path)) {
        createEmptyFile(access.path);
        return false;
    }
    QFile file(access.path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        reportWriteError(access.path);
        return false;
    }
    MailRecordReader reader(file, dataStart(access.encrypted));
    OperationPacer pacer(Control);
    bool restored = false;
    const char present = 0;
    while (reader.next()) {
        if (!pacer.step(reader.head().offset, reader.size()))
            break;
        if (!reader.head().deleted())
            continue;
        if (!file.seek(reader.head().offset) || file.write(&present, 1) != 1) {
            reportWriteError(access.path);
            break;
        }
        restored = true;
    }
    file.flush();
    // Damage is reported, but flags cleared before the damage point stay cleared.
    if (reader.damage() != RecordDamage::None) {
        m_lastError = tr("Die Datei %1 ist ab Byte %2 beschädigt (%3).")
                          .arg(access.path)
                          .arg(reader.damageOffset())
                          .arg(recordDamageText(reader.damage()));
        reportStatus(m_lastError);
    }
    return restored;
}

bool MailStore::SetStatus(TOrdnerData &folder, const RecordRef &where, quint8 status)
{
    // Replaces the whole status byte; AddReplyMark is the path that adds bits instead.
    return changeByte(folder, where, kStatusOffset, [status](quint8, const RecordHead &) { return status; });
}

bool MailStore::AddReplyMark(ReplyJob &job)
{
    const int kind = job.kind;
    // The job's kind is consumed before validation, so each job is applied at most once.
    job.kind = 0;
    if (!job.folder || kind < 1 || kind > 3)
        return false;
    // Kinds 1 and 2 both set Answered and kind 3 sets Forwarded. The bit is ORed in, so other
    // status bits survive.
    const quint8 bit = kind == 3 ? MailStatus::Forwarded : MailStatus::Answered;
    return changeByte(*job.folder, job.position, kStatusOffset,
                      [bit](quint8 old, const RecordHead &) { return quint8(old | bit); });
}

bool MailStore::DeleteFolderFile(TOrdnerData &folder)
{
    // Removes only the plain file. A missing file counts as success and leaves the generation
    // unchanged.
    const QString path = PlainFilePath(folder);
    if (!QFileInfo::exists(path))
        return true;
    if (!QFile::remove(path))
        return false;
    // Positions into the removed file must not be reused for a file created later under the same
    // name.
    newGeneration(folder);
    return true;
}

// --- whole-file operations -----------------------------------------------------------------

namespace {

// Copies the present records of reader into out, each text passed through convert.
// False at damage or a write error.
bool copyPresentRecords(MailRecordReader &reader, QIODevice &out, OperationPacer &pacer,
                        const std::function<void(QByteArray &)> &convert, bool *aborted)
{
    // Deleted records are skipped, so the output is compacted. The account field bytes and status
    // byte are copied unchanged.
    while (reader.next()) {
        if (!pacer.step(reader.head().offset, reader.size())) {
            *aborted = true;
            return false;
        }
        const RecordHead &head = reader.head();
        if (head.deleted())
            continue;
        QByteArray text = reader.text();
        // A cut-off text stops the copy rather than writing a shortened record.
        if (text.size() != head.length)
            return false;
        convert(text);
        const QByteArray record = encodeRecordWithField(text, head.accountBytes, head.status);
        if (out.write(record) != record.size())
            return false;
    }
    // Damage ends the reader's loop without an error, so the result is checked here to keep a
    // partial copy from looking complete.
    return reader.damage() == RecordDamage::None;
}

} // namespace

bool MailStore::ToggleFolderEncryption(TOrdnerData &folder, bool encrypt)
{
    const QString plain = PlainFilePath(folder);
    const QString encrypted = EncryptedFilePath(folder);
    OperationPacer pacer(Control);
    bool aborted = false;
    m_lastError.clear();

    if (encrypt) {
        // The encrypted file must not exist yet, because the password window creates it with its
        // header.
        if (QFileInfo::exists(encrypted)) {
            m_lastError = tr("Der Ordner ist schon verschlüsselt.");
            return false;
        }
        if (!LoadAddOn(1))
            return false;
        const AddOnResult<QString> answer = addOnServices().ShowPwOrdnerNewWindow(encrypted);
        if (!answer.ok()) {
            m_lastError = answer.isCancelled() ? tr("Abgebrochen.") : answer.error();
            return false;
        }
        const QString password = answer.value().left(kMaxFolderPasswordLength);
        // The window created the file with its password header. Until every record is
        // written the folder stays the plain one: the header is taken, the file removed,
        // and the complete encrypted file takes its place at the end.
        QByteArray header;
        {
            QFile created(encrypted);
            if (created.open(QIODevice::ReadOnly))
                header = created.read(kPasswordHeaderSize);
        }
        // Removed at once; the QSaveFile below recreates it only on commit, so a failure leaves
        // just the plain folder.
        QFile::remove(encrypted);
        const std::optional<QByteArray> key = matchPasswordHeader(header, password);
        // Without a key the header was unreadable or did not match the password just chosen.
        if (!key) {
            m_lastError = tr("Die Datei %1 kann nicht geschrieben werden.").arg(encrypted);
            return false;
        }

        QSaveFile out(encrypted);
        if (!openSaveFile(out) || out.write(header) != header.size()) {
            reportWriteError(encrypted);
            return false;
        }
        QFile in(plain);
        bool copied = true;
        // A folder without a plain file still gets an encrypted file that holds only the header.
        if (in.exists()) {
            if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                out.cancelWriting();
                m_lastError = tr("Kann Datei %1 nicht öffnen.").arg(plain);
                return false;
            }
            MailRecordReader reader(in, kPlainDataStart);
            StreamCipher cipher(*key);
            // The cipher is reset for each record, so each text is enciphered from the same
            // starting state and can be deciphered on its own.
            copied = copyPresentRecords(reader, out, pacer, [&cipher](QByteArray &text) {
                cipher.reset();
                cipher.encrypt(text);
            }, &aborted);
            // The damage text is set only when neither an abort nor a write error caused the
            // failure.
            if (!copied && !aborted && reader.damage() != RecordDamage::None)
                m_lastError = tr("Die Datei %1 ist ab Byte %2 beschädigt (%3); bitte zuerst \"Restaurieren\".")
                                  .arg(plain)
                                  .arg(reader.damageOffset())
                                  .arg(recordDamageText(reader.damage()));
        }
        if (!copied || !out.commit()) {
            out.cancelWriting();
            if (aborted)
                m_lastError = tr("Abgebrochen.");
            else if (m_lastError.isEmpty())
                m_lastError = tr("Fehler beim Schreiben in Datei %1").arg(encrypted);
            reportStatus(m_lastError);
            return false;
        }
        // The plain file is removed only after the encrypted one committed. The generation is
        // raised because offsets have shifted and deleted records are gone.
        QFile::remove(plain);
        folder.Encrypted = true;
        folder.FolderPassword = password;
        folder.FolderKey = *key;
        newGeneration(folder);
        return true;
    }

    // Decrypt.
    if (!QFileInfo::exists(encrypted)) {
        m_lastError = tr("Der Ordner ist schon entschlüsselt.");
        return false;
    }
    // A password entered since the start is used as it is; otherwise it is asked for.
    if (folder.FolderPassword.isEmpty() || !ensureKey(folder, encrypted)) {
        const FolderAccess access = OpenFolderForAccess(folder);
        if (!access.ok)
            return false;
    }
    QFile in(encrypted);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_lastError = tr("Kann Datei %1 nicht öffnen.").arg(encrypted);
        return false;
    }
    QSaveFile out(plain);
    if (!openSaveFile(out)) {
        reportWriteError(plain);
        return false;
    }
    MailRecordReader reader(in, kEncryptedDataStart);
    StreamCipher cipher(folder.FolderKey);
    // As when encrypting, the cipher is reset per record so each text is deciphered from the
    // starting state.
    const bool copied = copyPresentRecords(reader, out, pacer, [&cipher](QByteArray &text) {
        cipher.reset();
        cipher.decrypt(text);
    }, &aborted);
    // A plain file beside the encrypted one is kept under a name of its own, where the
    // check for lost folders finds it.
    const bool plainKept = !copied || !QFileInfo::exists(plain) || QFile::rename(plain, uniqueFilePath(plain));
    if (!copied || !plainKept || !out.commit()) {
        out.cancelWriting();
        if (!plainKept)
            m_lastError = tr("Kann Datei %1 nicht umbenennen.").arg(plain);
        else if (aborted)
            m_lastError = tr("Abgebrochen.");
        else if (reader.damage() != RecordDamage::None)
            m_lastError = tr("Die Datei %1 ist ab Byte %2 beschädigt (%3).")
                              .arg(encrypted)
                              .arg(reader.damageOffset())
                              .arg(recordDamageText(reader.damage()));
        else if (!aborted)
            reportWriteError(plain);
        return false;
    }
    // The encrypted file is removed only after the plain one committed; the password and key are
    // forgotten with it.
    QFile::remove(encrypted);
    folder.Encrypted = false;
    folder.forgetPassword();
    newGeneration(folder);
    return true;
}

bool MailStore::RebuildFolderFile(TOrdnerData &folder)
{
    // Only plain folders are rebuilt. A folder is refused when it is flagged encrypted or when its
    // ".msc" file exists.
    if (folder.Encrypted || QFileInfo::exists(EncryptedFilePath(folder))) {
        m_lastError = tr("Verschlüsselte Ordner können nicht restauriert werden.");
        return false;
    }
    const QString path = PlainFilePath(folder);
    // A missing file counts as success, with nothing to rebuild.
    QFile in(path);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly)) {
        m_lastError = tr("Kann Datei %1 nicht öffnen.").arg(path);
        return false;
    }
    const qint64 size = in.size();
    QByteArray whole;
    // The file is memory-mapped when possible and read whole otherwise; either way the scan below
    // works on one contiguous view.
    const uchar *mapped = size > 0 ? in.map(0, size) : nullptr;
    if (size > 0 && !mapped) {
        whole = in.readAll();
        if (whole.size() != size) {
            m_lastError = tr("Kann Datei %1 nicht lesen.").arg(path);
            return false;
        }
    }
    const QByteArrayView all = mapped ? QByteArrayView(reinterpret_cast<const char *>(mapped), size)
                                      : QByteArrayView(whole);

    QSaveFile out(path);
    if (!openSaveFile(out)) {
        reportWriteError(path);
        return false;
    }
    // Recovery scans for start markers instead of trusting the heads, so records after a damaged
    // head are found again. Every record is written back without a deleted flag, which restores
    // deleted messages too.
    const QByteArrayView start = recordStartMarker();
    const QByteArrayView end = recordEndMarker();
    OperationPacer pacer(Control);
    int recovered = 0;
    bool failed = false;
    qsizetype marker = all.indexOf(start);
    while (marker >= 0) {
        if (!pacer.step(marker, size)) {
            failed = true;
            break;
        }
        const qsizetype fieldStart = marker + kMarkerSize;
        // At least a full account field and the status byte must follow the marker; otherwise the
        // scan ends.
        if (fieldStart + kAccountFieldSize + 1 > all.size())
            break;
        QByteArray field = all.sliced(fieldStart, kAccountFieldSize).toByteArray();
        const qsizetype zero = field.indexOf('\0');
        if (zero >= 0)
            field.truncate(zero); // the name ends at the first zero byte
        const quint8 status = static_cast<quint8>(all[fieldStart + kAccountFieldSize]);
        const qsizetype textStart = fieldStart + kAccountFieldSize + 1;
        const qsizetype nextStart = all.indexOf(start, textStart);

        qsizetype textEnd = -1;
        qsizetype resume = -1;
        // When the record's length still fits its end marker, it frames the text exactly
        // (a text may itself contain the marker lines).
        const qsizetype recordStart = marker - 5;
        // The four bytes before the marker are read as a little-endian length. For example, with
        // textStart 120 and length 300, the end marker must start at 420, and scanning resumes at
        // 420 + kMarkerSize.
        if (recordStart >= 0) {
            const qint32 length = qFromLittleEndian<qint32>(all.data() + recordStart + 1);
            if (length >= 0 && textStart + qsizetype(length) + kMarkerSize <= all.size()
                && all.sliced(textStart + length, kMarkerSize) == end) {
                textEnd = textStart + length;
                resume = textEnd + kMarkerSize;
            }
        }
        if (textEnd < 0) {
            // Without a usable length, the text may reach at most to five bytes before the next
            // start marker, or to the end of the file.
            const qsizetype limit = nextStart >= 0 ? qMax(textStart, nextStart - 5) : all.size();
            const qsizetype endMarker = all.indexOf(end, textStart);
            if (endMarker >= 0 && endMarker <= limit) {
                textEnd = endMarker;
                resume = endMarker + kMarkerSize;
            } else {
                textEnd = limit;
                resume = nextStart >= 0 ? nextStart : all.size();
                if (nextStart < 0) {
                    // A file cut inside the end marker: the marker's first bytes are no text.
                    for (qsizetype n = kMarkerSize - 1; n >= 3; --n) {
                        if (textEnd - n >= textStart && all.sliced(textEnd - n, n) == end.first(n)) {
                            textEnd -= n;
                            break;
                        }
                    }
                }
            }
        }
        const QByteArray record = encodeRecordWithField(all.sliced(textStart, textEnd - textStart), field, status);
        if (out.write(record) != record.size()) {
            failed = true;
            break;
        }
        ++recovered;
        // Searching resumes after the recovered record. Resuming at or past the end stops the
        // loop.
        marker = resume < all.size() ? all.indexOf(start, resume) : -1;
    }
    if (mapped)
        in.unmap(const_cast<uchar *>(mapped));

    // A file in which no message can be found is left as it is.
    if (failed || (recovered == 0 && size > 0) || !out.commit()) {
        out.cancelWriting();
        m_lastError = tr("Kann Nachrichten nicht restaurieren.");
        ShowErrorBox(m_lastError);
        return false;
    }
    // Offsets change in the rebuilt file, so every earlier position is made stale.
    newGeneration(folder);
    return true;
}

// --- ".send" files -------------------------------------------------------------------------

QString MailStore::SendFilePath(const QString &account) const
{
    // Each account has one ".send" file in the data directory, holding a message waiting to be
    // stored.
    return m_dir + safePathComponent(account + QStringLiteral(".send"));
}

bool MailStore::SaveSendFile(const QString &account, const QByteArray &source)
{
    QSaveFile file(SendFilePath(account));
    // QSaveFile replaces the previous ".send" file only once the new content is complete.
    if (!openSaveFile(file) || file.write(source) != source.size() || !file.commit()) {
        file.cancelWriting();
        reportWriteError(SendFilePath(account));
        return false;
    }
    return true;
}

qint64 MailStore::StoreSendFile(TOrdnerData &folder, const QString &account, const QByteArray &fallbackSource)
{
    // A waiting ".send" file takes precedence over fallbackSource. Either way the message is
    // appended with status 0.
    const QString path = SendFilePath(account);
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_lastError = tr("Kann Datei %1 nicht öffnen.").arg(path);
            return -1;
        }
        const QByteArray source = file.readAll();
        file.close();
        const qint64 offset = AppendMessage(folder, source, account, 0);
        // The ".send" file is removed only after the append succeeded, so a failed store keeps the
        // message.
        if (offset >= 0)
            QFile::remove(path);
        return offset;
    }
    return AppendMessage(folder, fallbackSource, account, 0);
}

bool MailStore::DeleteSendFile(const QString &account)
{
    const QString path = SendFilePath(account);
    // A missing file counts as deleted.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QStringList MailStore::leftOverSendFiles() const
{
    QStringList out;
    const QFileInfoList entries =
        QDir(m_dir).entryInfoList(QStringList{QStringLiteral("*.send")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : entries)
        out.append(info.absoluteFilePath());
    return out;
}

// The stored form of a message file: CR LF line ends, leading dots doubled.
QByteArray storedMessageForm(const QByteArray &file)
{
    // Converts line by line: each line loses a trailing CR, gains a dot if it starts with one, and
    // ends in CR LF. For example, "a\n.b\n" becomes "a\r\n..b\r\n". A last line without LF gets no
    // CR LF.
    QByteArray out;
    // Reserves about 1/32 extra room for the added CR bytes and dots.
    out.reserve(file.size() + file.size() / 32);
    qsizetype pos = 0;
    while (pos < file.size()) {
        qsizetype end = file.indexOf('\n', pos);
        const bool lastLine = end < 0;
        if (lastLine)
            end = file.size();
        QByteArray line = file.mid(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('.'))
            out.append('.');
        out.append(line);
        if (!lastLine)
            out.append("\r\n");
        pos = end + 1;
    }
    return out;
}

} // namespace tarvio
