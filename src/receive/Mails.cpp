/*
 * Fetches the messages of one POP3 account into the local folders, or in headers-only mode only
 * lists their headers. TMails starts one TOneMail run per account and feeds it cancel and connect
 * time-out checks; the run owns every piece of state on the owner thread, while TPeerThread talks
 * to the server on a worker thread and reaches that state only through the gate, posting events or
 * running a step and waiting for it. The worker goes through the mailbox in slices: header checks
 * decide what to fetch or delete, addMessage files each fetched message under a journal entry, and
 * the files are synced before QUIT. Before the worker starts, recoverStored settles what an
 * earlier run left in the journal; after it ends, settleJournal drops the entries the server has
 * confirmed.
 */
#include "receive/Mails.h"

#include "mime/MsgClient.h"
#include "records/Digest.h"
#include "store/FolderTree.h"
#include "store/MailRecord.h"
#include "store/MailStore.h"
#include "transport/ids/ServerIds.h"
#include "transport/log/TransferLog.h"
#include "transport/net/SslLineConnection.h"
#include "transport/session/TransferChecks.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace tarvio {

namespace {

// Looks the text up in the translation context "Receive".
QString tr(const char *text)
{
    return QCoreApplication::translate("Receive", text);
}

// The identity of a message on the server across runs: its header lines as TOP gave them.
QByteArray headerKey(const TIdMessage &header)
{
    // Two messages with the same header lines get the same key, which is why m_awaiting keeps a
    // list of journal seqs for each key.
    return sha1HexOfLines(header.Headers.Lines());
}

// Makes new or renamed directory entries durable by running fsync on the directory itself; false
// when it cannot be opened or the sync fails.
bool syncDirectory(const QString &dir)
{
    // O_DIRECTORY makes the open fail for anything that is not a directory.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Reads a 32-bit little-endian length from bytes 1 to 4, skipping byte 0. The caller must pass at
// least 5 bytes. Example: 00 10 02 00 00 gives 0x0210 = 528.
qint32 readLength(QByteArrayView bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(bytes[1 + i])) << (8 * i);
    return qint32(value);
}

} // namespace

// --- TPeerThread ----------------------------------------------------------------------------

TPeerThread::TPeerThread(TOneMail &mail, int mode)
    : AccountName(mail.account().Konto)
    , Mode(mode)
    , m_mail(mail)
{
    // The worker holds a reference to its TOneMail, so the run must outlive the thread. ~TOneMail
    // waits for it, and so does this class's destructor.
    setObjectName(QStringLiteral("TPeerThread"));
}

TPeerThread::~TPeerThread()
{
    // Blocks until run() has returned, so no callback can reach the TOneMail after the thread
    // object is gone.
    wait();
}

void TPeerThread::fail(const QString &text)
{
    // failed() changes TMails and receipt state that belongs to the owner thread, so it is posted
    // there rather than called here.
    TOneMail *mail = &m_mail;
    m_mail.gate().post([mail, text] { mail->failed(text); });
}

void TPeerThread::run()
{
    // The connection is made, used and destroyed on this thread.
    std::unique_ptr<LineConnection> connection = m_mail.makeConnection();
    // The account and options are read here on the worker and are not copied; they must stay
    // unchanged while the run lasts.
    const TKonto &account = m_mail.account();
    const ReceiveOptions &options = m_mail.options();
    TkaPOP3 pop3(*connection, options.replyTimeoutMs);
    pop3.Host = account.Pop3Host;
    pop3.Port = pop3PortOf(account);
    pop3.UserId = account.Pop3User;
    pop3.Password = m_mail.password();
    pop3.Security = account.Pop3Security;
    pop3.ProtocolCmdResults = options.protocolCmdResults;
    pop3.RecvBufferSize = 8192;
    TOneMail *mail = &m_mail;
    SyncGate &gate = m_mail.gate();
    // Each client callback only posts a copy of its arguments; the handlers run later on the owner
    // thread, in the order they were posted.
    pop3.OnkaStatus = [mail, &gate](int kind, const QString &text) {
        gate.post([mail, kind, text] { mail->onStatus(kind, text); });
    };
    pop3.OnStatus = [mail, &gate](TkaPOP3::TIdStatus status, const QString &text) {
        gate.post([mail, status, text] { mail->onPlatformStatus(status, text); });
    };
    pop3.OnWork = [mail, &gate](qint64 count) { gate.post([mail, count] { mail->onWork(count); }); };
    // Registered so that abortConnection on the owner thread can interrupt a blocking call. It is
    // cleared before pop3 leaves this scope, after finishConnection has sent QUIT or aborted.
    m_mail.attachClient(&pop3);
    // Only mode 0 receives. With any other mode the client never connects, so finishConnection
    // returns at once.
    if (Mode == 0)
        receive(pop3);
    finishConnection(pop3);
    m_mail.attachClient(nullptr);
}

void TPeerThread::receive(TkaPOP3 &pop3)
{
    // A cancel that came before the worker started means no connection is made.
    if (m_mail.runAborted())
        return;
    if (!pop3.Connect()) {
        fail(pop3.ReplyText());
        return;
    }
    const int count = pop3.GetMailCount();
    Count = count;
    // A negative count means STAT failed, so the mailbox cannot be worked through. An empty
    // mailbox counts as a complete pass, so settleJournal may drop awaiting entries that are no
    // longer there.
    if (count < 0) {
        fail(pop3.ReplyText());
        return;
    }
    if (count == 0) {
        CompletePass = true;
        return;
    }
    // A negative result from LIST (a failure) is kept as 0.
    TotalSize = std::max<qint64>(0, pop3.ListMailSizes());

    // The mailbox is worked through in slices: the headers of a slice, its deletions, then
    // its messages. What is kept between a header and its fetch stays small however many
    // messages the mailbox holds, and the first messages arrive early.
    bool complete = true;
    // A size of 0 or less falls back to 1. Example: 7 messages with slices of 3 are handled as
    // [1..3], [4..6], [7].
    const int slice = std::max(1, m_mail.options().sliceSize);
    for (int first = 1; first <= count; first += slice) {
        QList<int> numbers;
        for (int n = first; n <= std::min(count, first + slice - 1); ++n)
            numbers << n;
        QList<int> toFetch;
        if (!checkHeaders(pop3, numbers, toFetch))
            complete = false;
        // A lost connection or a cancel stops the loop before the slice's fetch, and the pass is
        // then incomplete.
        if (m_mail.runAborted() || !pop3.Connected()) {
            complete = false;
            break;
        }
        if (!toFetch.isEmpty())
            fetch(pop3, toFetch);
        if (m_mail.runAborted() || !pop3.Connected()) {
            // Every header was already checked when the fetch of the last slice broke off (with 7
            // messages and slices of 3, first = 7 and 10 > 7), so the pass keeps its result. An
            // earlier slice makes it incomplete.
            complete = first + slice > count && complete;
            break;
        }
    }
    // Read by settleJournal: only a complete pass proves that an unmatched awaiting message has
    // left the server.
    CompletePass = complete;
}

bool TPeerThread::checkHeaders(TkaPOP3 &pop3, const QList<int> &numbers, QList<int> &toFetch)
{
    TOneMail *mail = &m_mail;
    // Tells onStatus that the message numbers coming now belong to header checks, not to fetches
    // with their progress bar.
    m_mail.gate().post([mail] { mail->setFetchPass(false); });
    // Body lines are asked for only when headers are listed; otherwise only the header is
    // requested. Negative settings count as 0.
    const int bodyLines = m_mail.headersOnly() ? std::max(m_mail.options().bodyLines, 0) : 0;
    QList<int> toDelete; // a server rule deletes it, or a run before stored it
    bool complete = true;
    // The headers come pipelined; each is checked on the owner thread as it arrives.
    const bool passOk = pop3.RetrieveHeaders(numbers, bodyLines, [&](int n, std::shared_ptr<TIdMessage> header) {
        if (m_mail.runAborted()) {
            complete = false;
            return false;
        }
        Current = n;
        // A missing header is reported, and the pass goes on only while the connection holds.
        if (!header) {
            fail(pop3.ReplyText());
            complete = false;
            return pop3.Connected();
        }
        const qint64 size = std::max<qint64>(0, pop3.GetMailSize(n));
        TOneMail::HeaderDecision decision = TOneMail::HeaderDecision::Skip;
        // checkHeader runs on the owner thread while this thread waits. A false result means the
        // gate was closed by a shutdown, so the pass stops.
        if (!m_mail.gate().run([&] { decision = m_mail.checkHeader(n, header, size); })) {
            complete = false;
            return false;
        }
        switch (decision) {
        case TOneMail::HeaderDecision::Fetch:
            toFetch << n;
            break;
        case TOneMail::HeaderDecision::DeleteUnfetched:
            toDelete << n;
            break;
        // Skip, Listed and LeaveByRule leave the message on the server untouched.
        case TOneMail::HeaderDecision::Skip:
        case TOneMail::HeaderDecision::Listed:
        case TOneMail::HeaderDecision::LeaveByRule:
            break;
        }
        return true;
    });
    // A pass that stopped while the connection still holds was already marked incomplete inside
    // the callback. Only a lost connection is added here.
    if (!passOk && !pop3.Connected())
        complete = false;
    // The deletions the header pass decided (the server carries them out at QUIT).
    for (const int n : std::as_const(toDelete)) {
        // Aborting the deletions reports the slice as incomplete, even when the header pass itself
        // was complete.
        if (m_mail.runAborted() || !pop3.Connected())
            return false;
        if (pop3.DeleteMail(n)) {
            ++Deletes;
        } else {
            // One failed DELE keeps settleJournal from dropping any stored entry in a run that
            // does not leave mail on the server.
            AllDeletesOk = false;
            fail(pop3.ReplyText());
        }
    }
    return complete;
}

void TPeerThread::fetch(TkaPOP3 &pop3, const QList<int> &toFetch)
{
    // In headers-only mode checkHeader returns Listed for every header, so there is never anything
    // to fetch.
    if (m_mail.headersOnly() || m_mail.runAborted() || !pop3.Connected())
        return;
    TOneMail *mail = &m_mail;
    m_mail.gate().post([mail] { mail->setFetchPass(true); });
    // With deleteStored set, the client deletes each message the callback reports as stored, and
    // only those.
    const bool deleteStored = !m_mail.leaveOnServer();
    const TkaPOP3::BatchResult batch = pop3.RetrieveMails(toFetch, deleteStored, [this](int n, QList<QByteArray> &lines) {
        if (m_mail.runAborted())
            return false;
        Current = n;
        bool stored = false;
        // Runs addMessage on the owner thread and waits for it. A closed gate leaves stored false,
        // so the message is neither counted as stored nor deleted.
        m_mail.gate().run([&] { stored = m_mail.addMessage(n, lines); });
        if (stored)
            StoredAny = true;
        return stored;
    });
    Deletes += batch.deleted;
    // Fewer deletions than stored messages mean some stored copies are still on the server. Their
    // journal entries then stay, and the next run deletes them by header key.
    if (deleteStored && batch.deleted < batch.stored)
        AllDeletesOk = false;
    if (!batch.ok && !m_mail.runAborted())
        fail(pop3.ReplyText());
}

void TPeerThread::finishConnection(TkaPOP3 &pop3)
{
    if (!pop3.Connected())
        return;
    // Syncing is needed only when something was written in this run.
    if (StoredAny) {
        // The server deletes at QUIT: what was stored must be on the disk by then.
        bool synced = false;
        if (!m_mail.gate().run([&] { synced = m_mail.syncBeforeQuit(); }) || !synced) {
            // Under POP3, marked deletions happen only after QUIT; aborting without QUIT keeps
            // every message on the server, because the stored copies are not known to be on the
            // disk.
            pop3.Abort(); // without QUIT the server keeps every message
            return;
        }
    }
    QuitConfirmed = pop3.Disconnect();
    // A QUIT that is not confirmed is only reported when deletions were pending, because only then
    // is the outcome on the server unknown.
    if (!QuitConfirmed && Deletes > 0)
        fail(pop3.ReplyText());
}

// --- TOneMail -------------------------------------------------------------------------------

TOneMail::TOneMail(ReceiveContext &context, TMails &mails, const TKonto &account, int row, bool headersOnly)
    : m_context(context)
    , m_mails(mails)
    , m_account(account)
    , m_row(row)
    , m_headersOnly(headersOnly)
    , m_leaveOnServer(account.LeaveOnServer)
{
    // The context's hook decides the password when it is set. Otherwise a non-empty session
    // password takes precedence over the stored POP3 password.
    if (context.passwordOf)
        m_password = context.passwordOf(account);
    else
        m_password = account.SessionPassword.isEmpty() ? account.Pop3Password : account.SessionPassword;
    m_receipt.account = account.Konto;
}

TOneMail::~TOneMail()
{
    // The gate is closed first so that any step the worker waits for returns false instead of
    // waiting on an owner that is itself waiting. Then the connection is aborted so the worker
    // leaves its blocking call, and only then does the owner wait.
    if (m_thread && m_thread->isRunning()) {
        m_gate.close();
        abortConnection(false);
        m_gate.waitFor(*m_thread);
    }
}

bool TOneMail::runAborted() const
{
    // RunAbort is atomic, because both the worker and the owner thread read it.
    return m_mails.RunAbort.load();
}

std::unique_ptr<LineConnection> TOneMail::makeConnection() const
{
    // The factory hook replaces the SSL line connection when it is set, for example to supply
    // another connection.
    if (m_context.options.connectionFactory)
        return m_context.options.connectionFactory();
    return std::make_unique<SslLineConnection>(m_context.options.caFile);
}

void TOneMail::attachClient(TkaPOP3 *client)
{
    // The mutex keeps the worker from swapping the client while the owner thread aborts through
    // it.
    QMutexLocker lock(&m_clientMutex);
    m_client = client;
}

void TOneMail::abortConnection(bool timeout)
{
    QMutexLocker lock(&m_clientMutex);
    // Before the client is attached, or after it is detached, there is nothing to interrupt.
    if (!m_client)
        return;
    // A time-out says so in the client's reply lines, whatever it was waiting for.
    if (timeout)
        m_client->TimeoutAbort();
    else
        m_client->Abort();
}

void TOneMail::log(const QString &text)
{
    if (m_context.logs)
        m_context.logs->WriteTransferLog(m_account.Konto, text);
}

void TOneMail::showStatus(const QString &text, bool inRow)
{
    if (!m_context.view)
        return;
    // The status line always names the account; the task row only gets the text when inRow is set.
    m_context.view->statusText(QStringLiteral("%1 %2").arg(m_account.Konto, text));
    if (inRow)
        m_context.view->rowStatus(m_row, text);
}

void TOneMail::failed(const QString &text)
{
    m_mails.Failed = true;
    m_receipt.failed = true;
    // An empty text stands for a failed connection.
    const QString shown = text.isEmpty() ? tr("Keine Verbindung") : text;
    m_mails.ResultText = shown;
    // Only a repeat of the last error is left out. Errors X, X, Y, X are kept as X, Y, X.
    if (m_receipt.errors.isEmpty() || m_receipt.errors.last() != shown)
        m_receipt.errors << shown;
}

TFolderNode *TOneMail::folderByFileName(const QString &fileName) const
{
    if (!m_context.tree || fileName.isEmpty())
        return nullptr;
    // A linear search in preorder; the first node with the file name wins, and null comes back
    // when none matches.
    for (TFolderNode *node : m_context.tree->preorder()) {
        if (node->Data.FileName == fileName)
            return node;
    }
    return nullptr;
}

QString TOneMail::folderLabel(const TFolderNode *node) const
{
    // The folder's data name comes first, and the node caption is used when that name is empty.
    return node->Data.Name.isEmpty() ? node->Caption : node->Data.Name;
}

// --- the journal of stored messages

bool TOneMail::verifyLocation(const StoredLocation &location, bool repairTail)
{
    // A location counts as stored when its folder still exists, the file is the same one (checked
    // by file id, with 0 meaning unknown), a record of exactly the journaled length starts at the
    // offset, and, in an unencrypted file, its text has the journaled SHA-1.
    TFolderNode *node = folderByFileName(location.folderFile);
    if (!node)
        return false;
    MailStore &store = *m_context.store;
    const QString path = store.FolderFilePath(node->Data);
    // The file is treated as encrypted when the folder's path is its encrypted path, and that
    // decides where the record data start.
    const bool encrypted = path == store.EncryptedFilePath(node->Data);
    QFile file(path);
    if (!file.open(repairTail ? QIODevice::ReadWrite : QIODevice::ReadOnly))
        return false;
    if (location.fileId != 0 && MailStore::fileIdOf(file) != location.fileId)
        return false; // another file now (compacted, rebuilt, converted)
    MailRecordReader reader(file, MailStore::dataStart(encrypted));
    bool complete = reader.readAt(location.offset) && reader.head().end() - reader.head().offset == location.recordLength;
    if (complete && !encrypted && !location.textSha1.isEmpty())
        complete = sha1Hex(reader.text()) == location.textSha1;
    if (complete || !repairTail)
        return complete;

    // A record that a crash left incomplete at the end of the file hides every record
    // appended after it: it is cut off when it is plainly the one this entry announced
    // and nothing else was written after it.
    const qint64 size = file.size();
    // A cut is only made when the file ends inside the announced record. Example: offset 1000 and
    // length 500 allow file sizes from 1001 to 1499.
    if (size <= location.offset || size >= location.offset + location.recordLength || !file.seek(location.offset))
        return false;
    const QByteArray tail = file.readAll();
    // The tail must begin with a zero byte, as a record start does.
    if (tail.isEmpty() || tail[0] != 0)
        return false;
    // A length field that was written must match the journaled record.
    if (tail.size() >= 5 && readLength(tail) != location.recordLength - kRecordOverhead)
        return false;
    // A second record start after the header bytes means something was appended later, and that
    // must not be cut off.
    if (tail.indexOf(recordStartMarker(), 6) >= 0)
        return false;
    // After the cut the message still counts as not stored, so the result stays false.
    if (file.resize(location.offset))
        ::fsync(file.handle());
    log(tr("Unvollständige Nachricht am Ende von %1 entfernt").arg(path));
    return false;
}

void TOneMail::recoverStored()
{
    QString fileName = m_context.ids ? m_context.ids->storedFileName(m_account.Konto) : QString();
    // Without a name from the id store, the journal lives in the user data directory as
    // "<account>.stored".
    if (fileName.isEmpty())
        fileName = m_context.store->UserDataDir() + m_account.Konto + QStringLiteral(".stored");
    m_journal = std::make_unique<TStoredJournal>(fileName);
    if (!m_journal->load()) {
        // A journal that cannot be loaded blocks every store in this run, because addMessage
        // checks m_journalBroken.
        m_journalBroken = true;
        failed(m_journal->lastError());
        return;
    }
    if (m_journal->messages().isEmpty())
        return;

    QList<quint64> keep;
    QList<quint64> remembered;
    bool rememberedAny = false;
    for (const StoredMessage &message : m_journal->messages()) {
        bool all = true;
        QList<bool> verified;
        for (const StoredLocation &location : message.locations) {
            verified << verifyLocation(location, false);
            all = all && verified.last();
        }
        if (all) {
            // When mail is left on the server, remembering the id is enough for the next header
            // check to skip it. Otherwise the key is set aside so checkHeader deletes the server
            // copy instead of fetching it again.
            if (m_leaveOnServer) {
                // Its id was not saved before the run ended: it is now.
                if (m_context.ids && isStorableMessageId(message.msgId) && m_context.ids->RememberId(message.msgId))
                    rememberedAny = true;
                // Every fully stored entry is listed here, whether or not its id was new. Such
                // entries are dropped from the journal unless saving the ids fails.
                remembered << message.seq;
            } else {
                m_awaiting[message.key] << message.seq;
                keep << message.seq;
            }
            continue;
        }
        // Partly stored (the run ended between two copies): the copies go, and the message,
        // still on the server, is fetched again.
        for (qsizetype i = 0; i < message.locations.size(); ++i) {
            const StoredLocation &location = message.locations[i];
            // Unverified copies only get their incomplete tail cut, and the verified copies are
            // marked deleted. The entry is then left out of keep, so the message is fetched as
            // new.
            if (!verified[i]) {
                verifyLocation(location, true);
                continue;
            }
            TFolderNode *node = folderByFileName(location.folderFile);
            MailStore &store = *m_context.store;
            QFile file(store.FolderFilePath(node->Data));
            quint64 fileId = 0;
            // A file that cannot be opened gives file id 0.
            if (file.open(QIODevice::ReadOnly))
                fileId = MailStore::fileIdOf(file);
            file.close();
            store.MarkDeleted(node->Data, RecordRef{location.offset, store.generationOf(node->Data), fileId}, false);
        }
    }
    // When the ids cannot be saved, the remembered entries stay in the journal and are tried again
    // next time.
    if (rememberedAny && !m_context.ids->SaveCurrent()) {
        keep << remembered;
        failed(m_context.ids->lastError());
    }
    // Rewrites the journal with only the kept seqs. A failure blocks storing for this run.
    if (!m_journal->keepOnly(keep)) {
        m_journalBroken = true;
        failed(m_journal->lastError());
    }
}

void TOneMail::settleJournal()
{
    // Headers-only runs never load a journal, and a broken journal is not rewritten.
    if (m_headersOnly || !m_journal || m_journalBroken)
        return;
    QSet<quint64> drop;
    if (m_leaveOnServer) {
        // The ids of what was stored are in the ".ids" file once it is saved.
        if (!m_context.ids || m_context.ids->SaveCurrent())
            drop.unite(QSet<quint64>(m_storedSeqs.cbegin(), m_storedSeqs.cend()));
        else
            failed(m_context.ids->lastError());
    } else if (m_thread->QuitConfirmed && m_thread->AllDeletesOk) {
        drop.unite(QSet<quint64>(m_storedSeqs.cbegin(), m_storedSeqs.cend()));
        drop.unite(QSet<quint64>(m_awaitingMatched.cbegin(), m_awaitingMatched.cend()));
        // What a pass over the whole mailbox did not find is no longer on the server.
        if (m_thread->CompletePass) {
            for (const QList<quint64> &seqs : std::as_const(m_awaiting))
                drop.unite(QSet<quint64>(seqs.cbegin(), seqs.cend()));
        }
    }
    // Nothing settled (the server did not confirm): the journal stays as it is.
    if (drop.isEmpty()) {
        m_journal->close();
        return;
    }
    // The new journal keeps every loaded entry that is not dropped and every seq of this run that
    // is not dropped.
    QList<quint64> keep;
    for (const StoredMessage &message : m_journal->messages()) {
        if (!drop.contains(message.seq))
            keep << message.seq;
    }
    for (const quint64 seq : std::as_const(m_storedSeqs)) {
        if (!drop.contains(seq))
            keep << seq;
    }
    if (!m_journal->keepOnly(keep))
        failed(m_journal->lastError());
    m_journal->close();
}

// --- the run

int TOneMail::Run()
{
    m_receipt.started = true;
    // The journal must be recovered before the worker starts, because checkHeader reads m_awaiting
    // from the first header on.
    if (!m_headersOnly)
        recoverStored();
    m_thread = std::make_unique<TPeerThread>(*this, 0);
    m_thread->start();
    // Waits for the worker while running the posted events, and calls tick every 200 ms so a
    // cancel or the connect time-out can abort it.
    m_gate.waitFor(*m_thread, 200, [this] { m_mails.tick(); });

    m_receipt.count = m_thread->Count;
    // Deletions count only when QUIT was confirmed. Example: 10 messages and 4 confirmed deletions
    // leave 6; a failed STAT (count -1) gives 0.
    m_receipt.deletedOnServer = m_thread->QuitConfirmed ? m_thread->Deletes : 0;
    m_receipt.leftOnServer = std::max(0, m_thread->Count - m_receipt.deletedOnServer);
    m_receipt.serverRuleApplied = m_mails.ServerRuleApplied;
    m_receipt.cancelled = m_mails.RunAbort.load();
    settleJournal();
    // A cancelled run is reported as failed as well.
    m_receipt.failed = m_receipt.failed || m_mails.Failed || m_receipt.cancelled;
    // In headers-only mode this is the number of headers listed.
    return m_receipt.fetched;
}

TOneMail::HeaderDecision TOneMail::checkHeader(int n, const std::shared_ptr<TIdMessage> &header, qint64 size)
{
    const bool rulesOn = m_context.options.filter && m_context.rules;
    // Listing never fetches or deletes. The rules only mark the row, through the image numbers
    // below.
    if (m_headersOnly) {
        ServerHeaderRow row;
        row.account = m_account.Konto;
        row.number = n;
        row.size = size;
        row.sizeText = messageSizeText(size);
        row.message = header;
        if (rulesOn) {
            const HeaderMarks marks = m_context.rules->marks(m_account.Konto, *header, size);
            if (marks.serverRule || marks.clientRule)
                row.image = 82;
            if (marks.serverRule && marks.serverRuleDeletes)
                row.stateImage = 3;
        }
        ++m_receipt.fetched;
        m_serverRows << row;
        if (m_context.view)
            m_context.view->headerListed(row);
        return HeaderDecision::Listed;
    }

    Candidate candidate;
    candidate.key = headerKey(*header);
    candidate.msgId = header->MsgId;
    candidate.size = size;
    const QString id = QString::fromLatin1(header->MsgId);

    // Stored by a run that ended before the server confirmed its deletion.
    auto awaiting = m_awaiting.find(candidate.key);
    // Checked before the id store: a message that is already stored only has to be deleted.
    // takeFirst pairs each server copy with one journal entry when several share the same headers.
    if (awaiting != m_awaiting.end() && !awaiting->isEmpty()) {
        m_awaitingMatched << awaiting->takeFirst();
        log(tr("bereits gespeichert, wird auf dem Server gelöscht, MsgId: ") + id);
        return HeaderDecision::DeleteUnfetched;
    }

    if (m_context.ids) {
        switch (m_context.ids->CheckId(header->MsgId)) {
        case TServerIds::IdCheck::Skip:
            log(QStringLiteral("gelesen vom Server, MsgId: ") + id);
            return HeaderDecision::Skip;
        case TServerIds::IdCheck::Fetch:
            log(QStringLiteral("Neu vom Server, MsgId: ") + id);
            // Tracked messages have their id remembered once they are stored, in addMessage.
            candidate.tracked = true;
            break;
        case TServerIds::IdCheck::FetchUntracked:
            break;
        }
    }

    if (rulesOn && m_context.rules->hasServerRules()) {
        const ServerRuleResult result = m_context.rules->serverPhase(m_account.Konto, *header, size);
        if (result.action == ServerRuleResult::Action::LeaveOnServer) {
            m_mails.ServerRuleApplied = true;
            m_mails.ResultText = QStringLiteral("Regel auf Server belassen");
            return HeaderDecision::LeaveByRule;
        }
        if (result.action == ServerRuleResult::Action::DeleteOnServer) {
            m_mails.ServerRuleApplied = true;
            m_mails.ResultText = QStringLiteral("Regel auf dem Server löschen");
            return HeaderDecision::DeleteUnfetched;
        }
    }
    // The candidate waits under its message number until addMessage takes it.
    m_candidates.insert(n, candidate);
    return HeaderDecision::Fetch;
}

bool TOneMail::appendTo(TFolderNode *node, const QByteArray &source, quint64 seq, const Candidate &candidate,
                        Target &target, QString &error)
{
    MailStore &store = *m_context.store;
    const QString path = store.FolderFilePath(node->Data);
    const bool encrypted = path == store.EncryptedFilePath(node->Data);
    StoredLocation location;
    location.folderFile = node->Data.FileName;
    // The expected record position is the end of the file, but not before the data start, so a new
    // file starts at the data start.
    location.offset = MailStore::dataStart(encrypted);
    location.recordLength = source.size() + kRecordOverhead;
    if (!encrypted)
        location.textSha1 = sha1Hex(source);
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            location.fileId = MailStore::fileIdOf(file);
            location.offset = std::max(location.offset, file.size());
        }
    }
    // Written down before the record: a run that dies in between finds out which it was.
    if (!m_journal->addLocation(seq, candidate.key, candidate.msgId, location)) {
        error = m_journal->lastError();
        return false;
    }
    target.node = node;
    target.offset = store.AppendMessage(node->Data, source, m_account.Konto, 0, &target.where);
    if (target.offset < 0) {
        error = store.lastError().isEmpty() ? tr("Fehler beim Schreiben in Datei %1").arg(path) : store.lastError();
        return false;
    }
    // When the store appended somewhere other than predicted, the entry is written again with the
    // real offset.
    if (target.offset != location.offset) {
        location.offset = target.offset;
        m_journal->addLocation(seq, candidate.key, candidate.msgId, location);
    }
    return true;
}

void TOneMail::rollBack(const QList<Target> &targets)
{
    // Already-written copies are marked deleted, not removed.
    for (const Target &target : targets)
        m_context.store->MarkDeleted(target.node->Data, target.where, false);
}

bool TOneMail::addMessage(int n, QList<QByteArray> &lines)
{
    // Returning false means the message is not stored, so the worker does not delete it on the
    // server.
    if (runAborted())
        return false;
    const auto found = m_candidates.constFind(n);
    // Only numbers that checkHeader passed as Fetch are stored. The candidate is erased so a
    // repeated delivery of the same number is refused.
    if (found == m_candidates.constEnd())
        return false;
    const Candidate candidate = *found;
    m_candidates.erase(found);

    TIdMessage message;
    {
        TKaMsgClient reader(lines);
        reader.ReadHeader(message, ".");
    }
    const QByteArray source = JoinLines(lines);

    FilingResult decision;
    if (m_context.options.filter && m_context.rules)
        decision = m_context.rules->clientPhase(m_account.Konto, message, lines);
    TFolderTree *tree = m_context.tree;
    TFolderNode *inbox = tree ? tree->InboxFolder : nullptr;
    TFolderNode *ruleFolder = decision.folder ? decision.folder : folderByFileName(decision.folderFileName);
    QList<TFolderNode *> nodes;
    switch (decision.target) {
    case FilingResult::Target::Inbox:
        nodes << inbox;
        break;
    case FilingResult::Target::Copy:
        // With Copy, the rule's folder comes first and the inbox second. A rule folder that is the
        // inbox gets only one copy.
        if (ruleFolder && ruleFolder != inbox)
            nodes << ruleFolder;
        nodes << inbox;
        break;
    case FilingResult::Target::Move:
        nodes << (ruleFolder ? ruleFolder : inbox);
        break;
    case FilingResult::Target::Trash:
        nodes << (tree && tree->TrashFolder ? tree->TrashFolder : inbox);
        break;
    }
    // A missing inbox (or missing tree) fails the message before anything is written.
    if (nodes.contains(nullptr)) {
        failed(tr("Der Ordner \"Posteingang\" fehlt; die Nachricht bleibt auf dem Server."));
        if (m_context.rules)
            m_context.rules->filed(m_account.Konto, message, decision, false);
        return false;
    }
    if (m_journalBroken) {
        failed(m_journal ? m_journal->lastError() : tr("Kein Journal der gespeicherten Nachrichten."));
        return false;
    }

    // All copies of the message share one seq, so recoverStored judges them together.
    const quint64 seq = m_journal->nextSeq();
    QList<Target> done;
    for (TFolderNode *node : std::as_const(nodes)) {
        Target target;
        QString error;
        if (appendTo(node, source, seq, candidate, target, error)) {
            done << target;
            continue;
        }
        // A rule's folder that cannot take the message: the inbox takes it instead.
        QString inboxError;
        // Only a folder other than the inbox falls back, and only when the inbox is not a target
        // already. Move into a broken rule folder goes to the inbox, but Copy fails as a whole.
        if (node != inbox && !nodes.contains(inbox) && appendTo(inbox, source, seq, candidate, target, inboxError)) {
            log(error);
            done << target;
            continue;
        }
        failed(inboxError.isEmpty() ? error : inboxError);
        // On failure every copy written so far is marked deleted and the seq is cancelled. A
        // failed cancel blocks further stores.
        rollBack(done);
        if (!m_journal->cancel(seq))
            m_journalBroken = true;
        if (m_context.rules)
            m_context.rules->filed(m_account.Konto, message, decision, false);
        return false;
    }

    m_storedSeqs << seq;
    if (candidate.tracked && m_context.ids)
        m_context.ids->RememberId(candidate.msgId);
    if (m_context.rules)
        m_context.rules->filed(m_account.Konto, message, decision, true);

    ++m_receipt.fetched;
    for (const Target &target : std::as_const(done)) {
        ++m_receipt.filed[folderLabel(target.node)];
        ++target.node->Data.MessageCount;
        if (target.node == inbox)
            TFolderTree::SetFolderBold(inbox, true);
    }
    if (m_context.view) {
        ReceivedRow row;
        // The row shows the last copy written, which for Copy is the inbox copy.
        const Target &shown = done.last();
        row.account = m_account.Konto;
        row.image = message.From.IsEmpty() ? 6 : 47;
        row.sender = message.From.Text();
        row.recipients = message.Recipients.Text();
        row.subject = message.Subject;
        row.date = message.Date;
        row.sizeText = messageSizeText(source.size());
        // The identity joins the first 10 characters of the subject with the MsgId.
        row.identity = message.Subject.left(10).toUtf8() + message.MsgId;
        row.folder = shown.node;
        row.where = shown.where;
        m_context.view->messageAdded(row);
    }
    return true;
}

bool TOneMail::syncBeforeQuit()
{
    // Folder files, the journal and the data directory are all synced, even after one of them
    // fails, and any failure keeps the server copies.
    bool ok = m_context.store->syncWrittenFiles();
    if (m_journal && !m_journal->sync())
        ok = false;
    // New files are only safe once their directory entries are.
    if (!syncDirectory(m_context.store->UserDataDir()))
        ok = false;
    if (!ok)
        failed(tr("Die empfangenen Nachrichten konnten nicht sicher gespeichert werden; sie bleiben auf dem Server."));
    return ok;
}

// --- the client's events

void TOneMail::onStatus(int kind, const QString &text)
{
    ReceiveView *view = m_context.view;
    switch (kind) {
    case TkaPOP3::ksCommand:
        if (m_context.logs)
            m_context.logs->WriteServerLog(QString::fromLatin1(kPop3Sent), text);
        return;
    case TkaPOP3::ksReply:
        if (m_context.logs)
            m_context.logs->WriteServerLog(QString::fromLatin1(kPop3Received), text);
        return;
    case TkaPOP3::ksMailboxSize: {
        bool ok = false;
        const qint64 size = text.toLongLong(&ok);
        // A size that is not a number is shown as the raw text.
        if (view)
            view->label(TaskLabel::MailboxSize, ok ? groupedNumber(size) : text);
        return;
    }
    case TkaPOP3::ksMailSize: {
        const qint64 size = text.toLongLong();
        // Sizes of 0 or less leave the progress bar as it was.
        if (size > 0) {
            m_progressMax = size;
            if (view) {
                view->progress(0, size);
                view->label(TaskLabel::MailSize, groupedNumber(size));
            }
        }
        return;
    }
    case TkaPOP3::ksMailNumber: {
        const int n = text.toInt();
        if (view)
            view->label(TaskLabel::MailIndex,
                        QStringLiteral("%1 von %2").arg(groupedNumber(n), groupedNumber(std::max(m_count, 0))));
        // During a fetch, the bar's maximum is the size LIST gave for this candidate.
        if (m_fetchPass) {
            // The fetch of a message: the progress bar follows its size from LIST.
            const auto candidate = m_candidates.constFind(n);
            if (candidate != m_candidates.constEnd() && candidate->size > 0) {
                m_progressMax = candidate->size;
                if (view) {
                    view->progress(0, m_progressMax);
                    view->label(TaskLabel::MailSize, groupedNumber(m_progressMax));
                }
            }
            return;
        }
        // Reports of the same number come once in the status line and the log.
        if (n == m_lastLoggedNumber)
            return;
        m_lastLoggedNumber = n;
        const QString shown = QStringLiteral("Mail %1").arg(text);
        showStatus(shown, true);
        log(shown);
        return;
    }
    case TkaPOP3::ksMailCount:
        m_count = text.toInt();
        return;
    default:
        if (text.isEmpty())
            return;
        // Header info goes to the status line only, not to the task row.
        showStatus(text, kind != TkaPOP3::ksHeaderInfo);
        log(text);
        return;
    }
}

void TOneMail::onPlatformStatus(TkaPOP3::TIdStatus status, const QString &text)
{
    if (status == TkaPOP3::hsConnected) {
        // The time-out covers connecting only; a silent server ends by the reply time-out.
        m_mails.StopTimeOut();
        return;
    }
    if (status == TkaPOP3::hsDisconnecting || status == TkaPOP3::hsDisconnected || text.isEmpty())
        return;
    showStatus(text, true);
}

void TOneMail::onWork(qint64 workCount)
{
    if (!m_context.view)
        return;
    m_context.view->label(TaskLabel::WorkCount, groupedNumber(workCount));
    // Progress is drawn only within the maximum. Example: maximum 5000 and 6000 bytes done updates
    // only the label.
    if (m_progressMax > 0 && workCount <= m_progressMax)
        m_context.view->progress(workCount, m_progressMax);
}

// --- TMails ---------------------------------------------------------------------------------

TMails::TMails(ReceiveContext &context)
    : m_context(context)
{
}

TMails::~TMails()
{
    Shutdown();
    FreeRuns();
}

int TMails::ReceiveAccount(const TKonto &account, int mode, int row)
{
    // Flags are reset for each account, even when no run starts.
    Failed = false;
    ServerRuleApplied = false;
    RunAbort = false;
    TimedOut = false;
    ResultText.clear();
    m_abortSeen = false;
    // After a shutdown, or with any mode other than 0, nothing is received and 0 comes back.
    if (m_shutDown || mode != 0)
        return 0;
    const bool headersOnly = m_context.flags && m_context.flags->HeadersOnlyMode.load();
    auto mail = std::make_unique<TOneMail>(m_context, *this, account, row, headersOnly);
    Current = mail.get();
    // A cancel that came before the worker started.
    tick();
    const int received = mail->Run();
    Current = nullptr;
    // Finished runs keep their receipts until FreeRuns.
    Finished.push_back(std::move(mail));
    return received;
}

void TMails::FreeRuns()
{
    Finished.clear();
}

void TMails::StartTimeOut()
{
    m_timeoutExpired = false;
    // -1 makes the first tick draw the counter.
    m_timeoutShown = -1;
    // A time-out of 0 or less seconds never runs.
    m_timeoutRunning = m_context.options.connectTimeoutSeconds > 0;
    if (m_timeoutRunning)
        m_timeoutClock.start();
}

void TMails::StopTimeOut()
{
    if (!m_timeoutRunning)
        return;
    m_timeoutRunning = false;
    // -1 goes to the view once the timer stops.
    if (m_context.view)
        m_context.view->timeoutCounter(-1);
}

void TMails::tick()
{
    if (!Current)
        return;
    const bool abort = m_context.AbortRequested && m_context.AbortRequested->load();
    // m_abortSeen makes the cancel take effect once, however often tick runs afterwards.
    if (abort && !m_abortSeen) {
        // The cancel button (or whoever set the flag).
        m_abortSeen = true;
        RunAbort = true;
        Failed = true;
        Current->abortConnection(false);
    }
    if (!m_timeoutRunning)
        return;
    // Whole seconds left. Example: 30 seconds with 12500 ms elapsed gives 30 - 12 = 18.
    const int left = m_context.options.connectTimeoutSeconds - int(m_timeoutClock.elapsed() / 1000);
    if (left != m_timeoutShown) {
        m_timeoutShown = left;
        // The counter is redrawn only when the number changes, and not while a cancel is pending.
        if (!abort && m_context.view)
            m_context.view->timeoutCounter(std::max(left, 0));
    }
    if (left > 0)
        return;
    m_timeoutRunning = false;
    m_timeoutExpired = true;
    if (!TimedOut) {
        TimedOut = true;
        RunAbort = true;
        m_abortSeen = true;
        // The shared abort flag is set too, so everything that reads it stops as well.
        if (m_context.AbortRequested)
            *m_context.AbortRequested = true;
        // TimeoutAbort writes the time-out into the client's reply lines.
        Current->abortConnection(true);
    }
}

void TMails::AbortCurrent()
{
    // Without a run, or after its abort was already handled, nothing more happens.
    if (!Current || m_abortSeen)
        return;
    m_abortSeen = true;
    RunAbort = true;
    Failed = true;
    Current->abortConnection(false);
}

void TMails::Shutdown()
{
    // Later calls to ReceiveAccount return at once.
    m_shutDown = true;
    if (!Current)
        return;
    if (m_context.AbortRequested)
        *m_context.AbortRequested = true;
    RunAbort = true;
    m_abortSeen = true;
    // The gate is closed before the abort so the worker's pending and future steps return false
    // instead of waiting for this thread.
    Current->closeGate();
    Current->abortConnection(false);
    // Inside one of the worker's steps the worker waits for that step: the run ends as soon
    // as the step returns, and the caller of the run waits for it there.
    if (!Current->gate().inStep())
        Current->waitForWorker();
}

} // namespace tarvio
