/*
 * Turns a composed or outbox message into its wire form, saves it as a per-account restore file,
 * runs the SMTP transfer on a worker thread while the caller's thread waits in an event loop, and
 * then files the sent copy, through the send-phase rules when filtering is on. Once the server
 * accepts, the restore file "<account>.send" is renamed to ".delivered", and a ".pos" file records
 * where the sent folder's file ended; both go away after filing, and settleLeftOverFiles finishes
 * whatever a killed run left behind. SendenPostAusgang rebuilds each outbox record and passes it
 * to SendMail, which removes the record through m_afterFiled only after a successful send. The
 * busy flags, AbortRequested and m_client are shared with Cancel and with the worker thread.
 */
#include "send/SendPipeline.h"

#include "accounts/Accounts.h"
#include "attach/AttachmentList.h"
#include "compose/HtmlDraft.h"
#include "mime/HeaderScan.h"
#include "mime/MsgClient.h"
#include "mime/TextCoding.h"
#include "platform/Interaction.h"
#include "profile/UserSettings.h"
#include "profile/Version.h"
#include "read/MessageDisplay.h"
#include "rules/Rules.h"
#include "store/FolderTree.h"
#include "store/MailRecord.h"
#include "store/MailStore.h"
#include "transport/log/TransferLog.h"
#include "transport/smtp/TkaSMTP.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QMultiHash>
#include <QTextDocument>
#include <QThread>

namespace tarvio {

namespace {

// Translates in the "SendPipeline" context, so the free functions here can use tr without a
// QObject.
QString tr(const char *text)
{
    return QCoreApplication::translate("SendPipeline", text);
}

const QString kTitle = QStringLiteral("Tarvio");

// The transfer on its own thread; the rest of the run stays on the caller's.
class SendWorker : public QThread
{
public:
    // Set before start(); run() calls it on the new thread, so everything it captures by reference
    // must outlive the thread. transfer() guarantees this by calling wait() before it returns.
    std::function<void()> work;

protected:
    void run() override { work(); }
};

// *ok only tells whether the file opened. A file that opens but is empty gives ok true and no
// data, which callers then treat as a message without a Message-ID.
QByteArray readFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The records of a folder's present messages by their Message-ID (one scan).
QMultiHash<QByteArray, RecordRef> messageIdsOf(MailStore &store, TOrdnerData &folder)
{
    QMultiHash<QByteArray, RecordRef> ids;
    TMailsLocal mails;
    // A folder whose file does not exist yet has no records, and the store is not asked to read
    // it.
    if (!QFileInfo::exists(store.FolderFilePath(folder)))
        return ids;
    store.ReadFolder(mails, folder, ScanMode::Messages, -1, kFilterAll);
    for (const TOneMailLocal &mail : mails.Items) {
        // Records without a Message-ID are left out, so an id-less message never matches another.
        // Duplicate ids keep all their records in the multi-hash.
        if (!mail.Headers.messageId.trimmed().isEmpty())
            ids.insert(mail.Headers.messageId.trimmed(), mail.Position);
    }
    return ids;
}

QByteArray messageIdOfSource(const QByteArray &source)
{
    // Trimmed in the same way as the keys of messageIdsOf, so lookups compare equal forms.
    return scanListHeaders(source).messageId.trimmed();
}

// Where the sent folder's file ended before the sent copy was appended ("<account>.delivered"
// + ".pos"): a record that a kill left incomplete there is cut off before it is filed again.
QString positionFilePath(const QString &deliveredPath)
{
    // For example "bob.delivered" becomes "bob.delivered.pos".
    return deliveredPath + QStringLiteral(".pos");
}

bool writePosition(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The size is stored as decimal text. The result is false when nothing was written or the
    // flush failed.
    return file.write(QByteArray::number(size)) > 0 && file.flush();
}

// Cuts off an incomplete record at the end of path that begins at start: only when the
// file grew past start and no second record begins after it (nothing else was written).
void cutIncompleteTail(const QString &path, qint64 start)
{
    QFile file(path);
    // Nothing is cut for a negative start, a file that cannot be opened, or a file no longer than
    // start. For example, start 5000 with size 5000 means the append never wrote a byte.
    if (start < 0 || !file.open(QIODevice::ReadWrite) || file.size() <= start || !file.seek(start))
        return;
    const QByteArray tail = file.readAll();
    // The search begins 6 bytes into the tail, so the marker at the start of the incomplete record
    // itself is not counted. Any later marker means more was written after it, and the tail is
    // kept.
    if (tail.indexOf(recordStartMarker(), 6) >= 0)
        return;
    // Truncates the file back to its size before the interrupted append.
    file.resize(start);
}

QString recipientsText(const TIdMessage &msg)
{
    // To, Cc and Bcc are joined on a copy for log lines; msg itself is not changed.
    TIdEmailAddressList all = msg.Recipients;
    all.append(msg.CCList);
    all.append(msg.BccList);
    return all.Text();
}

} // namespace

QString sendErrorWarning(const QString &reply)
{
    // The reply followed by the note that the message was kept in the outbox. failed() uses it
    // only when the outbox append succeeded.
    return tr("Sendefehler: %1").arg(reply) +
           tr("\r\n\r\nDie Nachricht konnte nicht übertragen werden und ist im Ordner\r\nPostausgang abgespeichert "
              "worden.\r\nVersuchen Sie die Nachricht zu einem späteren Zeitpunkt erneut zu\r\nübertragen.");
}

BuildResult PutMailOuttextToMsg(const TIdMessage &stored, const TKonto &account, const ComposeOptions &options,
                                TIdMessage &out)
{
    // Rebuilds a stored outbox message the way the composer would: the displayed body's plain text
    // feeds the compose setup, and the setup yields the fields.
    const DisplayedBody shown = ShowMailBody(stored, DisplayOptions{});
    const ComposeSetup setup = setupFromStored(stored, shown.plainText, account.Konto);
    ComposeFields fields = fieldsFromSetup(setup);
    // A formatted message is built from its formatting, as the composer would build it.
    QTextDocument document;
    // If the stored HTML cannot be read, the message is built from the plain text alone.
    if (setup.format == sfTextAndHtml && readComposedHtml(setup.richHtml, document))
        fields.document = &document;
    return BuildMessage(out, fields, account, options, false);
}

SendReport SendComposition(SendPipeline &pipeline, ComposeFields &fields, const TKonto &account,
                           const ComposeOptions &options, const SendList *list)
{
    SendReport report;
    TIdMessage msg;
    const BuildResult built = BuildMessage(msg, fields, account, options, false);
    if (!built.ok) {
        report.error = built.error;
        interaction().message(Interaction::Icon::Warning, kTitle, built.error);
        return report;
    }
    // keep true: a failed send stores the message in the outbox, and the report is returned before
    // any compose state is cleared.
    report = pipeline.SendMail(msg, account, list, true);
    if (!report.ok)
        return report;
    auto &globals = composeGlobals();
    if (MailStore *store = pipeline.context().store) {
        TOrdnerData *marked = markAnsweredMessage(*store);
        // The draft the composition stored on its way (automatic save, "Speichern", or the
        // stored message it edits) has gone out now.
        TOrdnerData *removed = removeCompositionRecord(*store);
        // Either folder may be null; each non-null one is reported to the hook so views can
        // refresh.
        for (TOrdnerData *folder : {marked, removed}) {
            if (folder && pipeline.hooks.folderChanged)
                pipeline.hooks.folderChanged(folder);
        }
    }
    // The compose state is reset only after a successful send. On failure it stays, so the
    // composition can still be saved or sent again.
    globals.ComposeOrigin.Clear();
    globals.SavedRecord.Clear();
    globals.AnswerMode = amNew;
    return report;
}

void applySendSettings(SendContext &context, const UserSettings &settings)
{
    context.sendCopy = settings.SendCopy;
    context.filter = settings.Filter;
    // A CA file already set on the context takes precedence over the one in the settings.
    if (context.transfer.caFile.isEmpty())
        context.transfer.caFile = settings.CaFile;
    // ReplyTimeout is in seconds and is at least 1. For example, 0 becomes 1000 ms and 30 becomes
    // 30000 ms.
    context.transfer.replyTimeoutMs = std::max(1, settings.ReplyTimeout) * 1000;
    context.transfer.protocolCmdResults = settings.ProtocolCmdResults;
    context.transfer.heloName = settings.LocalnameHelo;
    context.transfer.mailAgent = MailAgentString();
    context.compose = ComposeOptions::fromSettings(settings);
    context.compose.programVersion = ProgramVersionString();
}

SendPipeline::SendPipeline(const SendContext &context)
    : m_context(context)
{
    // When the caller supplies no shared flags or abort flag, the pipeline's own members are used.
    // This way flags() and AbortRequested() always have a target.
    if (!m_context.flags)
        m_context.flags = &m_ownFlags;
    if (!m_context.AbortRequested)
        m_context.AbortRequested = &m_ownAbort;
}

SendPipeline::~SendPipeline()
{
    // Sets the abort flag and aborts a client that is still registered.
    Cancel();
}

// Receiving is checked before an own send in progress. The warning is shown and also copied to
// *why when given; false means the send may go ahead.
bool SendPipeline::refuseWhileBusy(QString *why)
{
    QString text;
    if (flags().IamReceiving)
        text = tr("Der Nachrichtenempfang ist gerade aktiv.\r\nBitte warten Sie, bis der Empfang beender ist, "
                  "oder\r\nspeichern Sie Ihre Nachricht in den Postausgang.");
    else if (m_sending)
        text = tr("Es wird gerade eine Nachricht versendet.");
    else
        return false;
    interaction().message(Interaction::Icon::Warning, kTitle, text);
    if (why)
        *why = text;
    return true;
}

void SendPipeline::Cancel()
{
    // The flag is set before the lock, so a client registered later through onClient sees it and
    // aborts at once. m_client is read under the mutex because the worker thread sets it.
    AbortRequested() = true;
    QMutexLocker lock(&m_clientMutex);
    if (m_client)
        m_client->Abort();
}

QString SendPipeline::deliveredFilePath(const QString &account) const
{
    QString path = m_context.store->SendFilePath(account);
    // Drops the ".send" suffix of the restore file path, so ".../bob.send" becomes
    // ".../bob.delivered".
    path.chop(QStringLiteral(".send").size());
    return path + QStringLiteral(".delivered");
}

void SendPipeline::log(const QString &source, const QString &text)
{
    // Without logs nothing is written; there is no fallback here.
    if (m_context.logs)
        m_context.logs->WriteTransferLog(source, text);
}

SendReport SendPipeline::transfer(TIdMessage &msg, const TKonto &account, const SendList *list)
{
    SendReport report;
    report.started = true;
    TransferOptions options = m_context.transfer;
    // The worker never writes to the logs directly; all its entries go through logTo.
    options.logs = nullptr;
    // The worker's log entries and statuses are handed to this thread.
    QObject relay;
    TransferLogs *logs = m_context.logs;
    ReceiveView *view = m_context.view;
    // Runs on the worker thread and queues a call on relay, which lives on this thread, so log
    // writes and view updates happen here. Server lines go to the server log; other lines go to
    // the transfer log and, when not blank, to row 0's status.
    options.logTo = [&relay, logs, view](bool server, const QString &source, const QString &text) {
        QMetaObject::invokeMethod(
            &relay,
            [logs, view, server, source, text] {
                if (logs && server)
                    logs->WriteServerLog(source, text);
                else if (logs)
                    logs->WriteTransferLog(source, text);
                if (view && !server && !text.trimmed().isEmpty())
                    view->rowStatus(0, text);
            },
            Qt::QueuedConnection);
    };
    SendRequest request;
    request.listMode = list != nullptr;
    // The POP3 password, fetched with passwordFor(account, false), is passed along only when the
    // account does not use SMTP authentication.
    if (!account.SmtpAuth)
        request.pop3Password = m_context.accounts ? m_context.accounts->passwordFor(account, false) : QString();
    // The worker hands over its client, or null, so Cancel can reach it. An abort requested before
    // the client existed is applied as soon as it registers.
    request.onClient = [this](TkaSMTP *client) {
        QMutexLocker lock(&m_clientMutex);
        m_client = client;
        if (client && AbortRequested())
            client->Abort();
    };
    const QString password = m_context.accounts ? m_context.accounts->passwordFor(account, true) : QString();

    SendOutcome outcome;
    // The worker works on its own copy: the caller's message is never touched by two
    // threads.
    TIdMessage copy = msg;
    SendWorker worker;
    worker.work = [&] { outcome = sendMessage(account, password, copy, options, request); };
    QEventLoop loop;
    // finished is emitted on the worker thread; the queued connection delivers the quit to this
    // thread's loop.
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker.start();
    // The loop keeps the GUI responsive and delivers queued log calls. wait() ensures run() has
    // returned, and sendPostedEvents then flushes the calls still queued for relay before relay is
    // destroyed.
    loop.exec();
    worker.wait();
    QCoreApplication::sendPostedEvents(&relay);

    // An abort turns even a transfer the server accepted into a failed report.
    report.ok = outcome.ok && !AbortRequested();
    report.refused = outcome.refused;
    if (!report.ok) {
        report.error = outcome.error.trimmed();
        // With an empty error text, the abort text is used when an abort was requested, and
        // otherwise the generic refusal. Refused recipients are appended on a new line.
        if (report.error.isEmpty())
            report.error = AbortRequested() ? tr("Userabbruch, kein Versand.") : tr("Die Nachricht wurde nicht angenommen.");
        if (!outcome.refused.isEmpty())
            report.error += QLatin1Char('\n') + tr("Abgewiesene Empfänger: %1").arg(outcome.refused.join(QStringLiteral(", ")));
    }
    return report;
}

bool SendPipeline::fileSentCopy(const TIdMessage &msg, const QByteArray &source, const QString &account,
                                QString *error)
{
    bool toSent = true;
    if (m_context.rules && m_context.filter) {
        // The rule file is read for every send, but only once for a whole outbox run.
        if (!m_rulesLoaded)
            m_context.rules->LoadRules(false, false);
        m_rulesLoaded = m_inOutboxRun;
        // False from FileSentMessage means a rule moved the message elsewhere, so nothing is
        // appended to the sent folder.
        toSent = m_context.rules->FileSentMessage(msg, source, account);
    }
    if (!toSent)
        return true;
    TFolderNode *sent = m_context.tree ? m_context.tree->SentFolder : nullptr;
    if (!sent) {
        *error = tr("Der Ordner \"gesendete Mails\" fehlt.");
        return false;
    }
    if (m_context.store->AppendMessage(sent->Data, source, account, 1) < 0) {
        *error = m_context.store->lastError();
        return false;
    }
    // The counts are kept in step with the append here; a sent copy counts as read.
    ++sent->Data.MessageCount;
    ++sent->Data.ReadCount;
    if (hooks.folderChanged)
        hooks.folderChanged(&sent->Data);
    return true;
}

void SendPipeline::failed(SendReport &report, const TIdMessage &msg, const TKonto &account, const QByteArray &source,
                          bool keep)
{
    // The subject is cut to 30 characters for the log line.
    const QString subject = msg.Subject.left(30);
    log(account.Konto, tr("Sendefehler: %1 %2\t Betreff: %3").arg(report.error, recipientsText(msg), subject));
    if (m_context.view) {
        TaskError error;
        // The timestamp is right-aligned in a 16-character field.
        error.when = QStringLiteral("%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")), 16);
        error.account = account.Konto;
        error.text = report.error;
        m_context.view->errorAdded(error);
    }
    MailStore &store = *m_context.store;
    bool sendFileMayGo = true;
    // With keep, the message goes into the outbox. If that append fails, the restore file is kept,
    // since it is now the only copy.
    if (keep) {
        TFolderNode *outbox = m_context.tree ? m_context.tree->OutboxFolder : nullptr;
        if (outbox && store.AppendMessage(outbox->Data, source, account.Konto, 0) >= 0) {
            report.storedInOutbox = true;
            ++outbox->Data.MessageCount;
            if (hooks.folderChanged)
                hooks.folderChanged(&outbox->Data);
        } else {
            // The restore file is the only copy now: it stays and is offered at the next start.
            sendFileMayGo = false;
            report.error += QLatin1Char('\n') +
                            tr("Die Nachricht konnte nicht im Postausgang gespeichert werden: %1")
                                .arg(store.lastError());
        }
    }
    if (sendFileMayGo)
        store.DeleteSendFile(account.Konto);
    // The long warning about the outbox appears only when the message really was stored there.
    interaction().message(Interaction::Icon::Warning, kTitle,
                          keep && report.storedInOutbox ? sendErrorWarning(report.error)
                                                        : tr("Sendefehler: %1").arg(report.error));
}

SendReport SendPipeline::SendMail(TIdMessage &msg, const TKonto &account, const SendList *list, bool keep)
{
    SendReport report;
    if (refuseWhileBusy(&report.error))
        return report;
    // The flags are set before any work; Done clears them on every return path below.
    m_sending = true;
    flags().IamSending = true;
    AbortRequested() = false;
    struct Done
    {
        SendPipeline &p;
        ~Done()
        {
            p.flags().IamSending = false;
            p.m_sending = false;
        }
    } done{*this};

    if (m_context.view) {
        m_context.view->rowsListed({TaskRow{account.Konto, false, QString(), false}});
        m_context.view->runStarted(false);
        m_context.view->accountStarted(0);
    }
    // The transmitted form and the restore file must be the same message: the date, the
    // X-Mailer and the list headers are fixed before either is written.
    if (!msg.Date.isValid())
        msg.Date = QDateTime::currentDateTime();
    if (!m_context.transfer.mailAgent.isEmpty())
        msg.ExtraHeaders.SetValue("X-Mailer", cleanHeaderBytes(m_context.transfer.mailAgent.toUtf8()));
    if (list) {
        msg.ExtraHeaders.SetValue("X-ListId", cleanHeaderBytes(msg.From.Text().toUtf8()));
        msg.ExtraHeaders.SetValue("X-ListGroup", cleanHeaderBytes(list->group.toUtf8()));
        // A list send replaces the recipients with the list's members.
        msg.Recipients = list->members;
    }
    report.messageId = msg.MsgId;

    QList<QByteArray> lines;
    TKaMsgClient writer(lines);
    if (!writer.WriteMessage(msg)) {
        report.error = writer.LastError();
        interaction().message(Interaction::Icon::Warning, kTitle, tr("Sendefehler: %1").arg(report.error));
        if (m_context.view)
            m_context.view->runFinished(true);
        return report;
    }
    const QByteArray source = JoinLines(lines);
    MailStore &store = *m_context.store;
    // The restore file is written before the transfer, so a run that dies mid-transfer leaves a
    // file that settleLeftOverFiles offers at the next start.
    if (!store.SaveSendFile(account.Konto, source)) {
        report.error = tr("Die Sicherungsdatei %1 kann nicht geschrieben werden.").arg(store.SendFilePath(account.Konto));
        failed(report, msg, account, source, keep);
        if (m_context.view)
            m_context.view->runFinished(true);
        return report;
    }
    // The lock hook is held only around the transfer.
    if (hooks.lock)
        hooks.lock(true);
    const SendReport sent = transfer(msg, account, list);
    if (hooks.lock)
        hooks.lock(false);
    report.started = sent.started;
    report.ok = sent.ok;
    report.error = sent.error;
    report.refused = sent.refused;

    if (!report.ok) {
        failed(report, msg, account, source, keep);
        if (m_context.view)
            m_context.view->runFinished(true);
        return report;
    }

    // The server has it: from now on the message must never be offered for sending again.
    const QString sendPath = store.SendFilePath(account.Konto);
    const QString deliveredPath = deliveredFilePath(account.Konto);
    // An older ".delivered" file of this account is removed first, because QFile::rename does not
    // overwrite an existing file.
    QFile::remove(deliveredPath);
    // If the rename fails, marked stays false, and the ".send" file is the one removed later.
    const bool marked = QFile::rename(sendPath, deliveredPath);
    TFolderNode *sentNode = m_context.tree ? m_context.tree->SentFolder : nullptr;
    // Records the sent folder file's size before the append. For example, 120000 means a later
    // cutIncompleteTail trims the file back to 120000 bytes.
    if (marked && sentNode)
        writePosition(positionFilePath(deliveredPath), QFileInfo(store.FolderFilePath(sentNode->Data)).size());
    // With sendCopy off nothing is filed, and report.filed stays false.
    if (m_context.sendCopy) {
        QString error;
        if (fileSentCopy(msg, source, account.Konto, &error)) {
            report.filed = true;
        } else {
            // Nothing is dropped: the message goes back to the outbox, and the user learns
            // that it went out all the same.
            report.ok = false;
            report.error = tr("Die Nachricht wurde versendet, konnte aber nicht in \"gesendete Mails\" gespeichert "
                              "werden: %1")
                               .arg(error);
            // In an outbox run (keep false) the record is still in the outbox, so no second copy
            // is appended.
            if (keep) {
                TFolderNode *outbox = m_context.tree ? m_context.tree->OutboxFolder : nullptr;
                report.storedInOutbox = outbox && store.AppendMessage(outbox->Data, source, account.Konto, 0) >= 0;
            }
            interaction().message(Interaction::Icon::Warning, kTitle, report.error);
            // The restore files are removed only when the message survives in the outbox.
            // Otherwise they stay, and the next start files the message.
            if (!keep || report.storedInOutbox) {
                QFile::remove(marked ? deliveredPath : sendPath);
                QFile::remove(positionFilePath(deliveredPath));
            }
            if (m_context.view)
                m_context.view->runFinished(true);
            return report;
        }
    }
    // The outbox record goes before the mark that the server has the message: a run that
    // dies in between leaves the mark, and the next start settles the rest.
    if (m_afterFiled)
        m_afterFiled();
    QFile::remove(marked ? deliveredPath : sendPath);
    QFile::remove(positionFilePath(deliveredPath));
    // Success is logged with the recipients and a 30-character subject.
    log(account.Konto, tr("An: %1\tBetreff: %2").arg(recipientsText(msg), msg.Subject.left(30)));
    if (m_context.view) {
        m_context.view->rowChecked(0);
        m_context.view->runFinished(false);
    }
    return report;
}

QList<OutboxItem> SendPipeline::SendenPostAusgang(const QList<RecordRef> *only)
{
    QList<OutboxItem> items;
    TFolderNode *outbox = m_context.tree ? m_context.tree->OutboxFolder : nullptr;
    if (!outbox || !m_context.store)
        return items;
    if (refuseWhileBusy())
        return items;
    MailStore &store = *m_context.store;
    m_inOutboxRun = true;
    // RunEnd resets both flags on every return, so a single send after the run reloads the rules.
    struct RunEnd
    {
        SendPipeline &p;
        ~RunEnd()
        {
            p.m_inOutboxRun = false;
            p.m_rulesLoaded = false;
        }
    } runEnd{*this};
    TMailsLocal mails;
    if (QFileInfo::exists(store.FolderFilePath(outbox->Data)))
        store.ReadFolder(mails, outbox->Data, ScanMode::Messages, -1, kFilterAll);
    // Reset before the loop; a Cancel during any send then stops the run at the next check.
    AbortRequested() = false;
    for (const TOneMailLocal &mail : mails.Items) {
        if (AbortRequested())
            break;
        // With only, a record is sent only if its offset appears in the list.
        if (only) {
            bool wanted = false;
            for (const RecordRef &ref : *only)
                wanted = wanted || ref.offset == mail.Position.offset;
            if (!wanted)
                continue;
        }
        OutboxItem item;
        item.position = mail.Position;
        item.account = mail.Account;
        THeadersData data = THeadersData::fromScan(mail);
        const int index = m_context.accounts ? m_context.accounts->FindAccount(mail.Account) : -1;
        // A message for an unknown account is skipped with an error, and the run goes on with the
        // next one.
        if (index < 0) {
            item.skipped = tr("Das Konto %1 existiert nicht.\r\nDie Nachricht wird nicht versendet.\r\nÄndern Sie den "
                              "Absender.")
                               .arg(mail.Account);
            interaction().message(Interaction::Icon::Error, kTitle, item.skipped);
            items.append(item);
            continue;
        }
        // A record that cannot be loaded ends the run.
        if (!store.LoadMessage(outbox->Data, data) || !data.Message) {
            item.report.error = store.lastError();
            items.append(item);
            break;
        }
        const TIdMessage &stored = *data.Message;
        item.subject = stored.Subject;
        item.recipients = stored.Recipients.Text();
        const QStringList missing = missingAttachmentFiles(stored);
        if (!missing.isEmpty()) {
            item.report.error = missingAttachmentsWarning(missing);
            interaction().message(Interaction::Icon::Warning, kTitle, item.report.error);
            items.append(item);
            break;
        }
        // The account is copied by index before EnsurePassword may fill in the password.
        const TKonto account = m_context.accounts->Accounts[index];
        if (!m_context.accounts->EnsurePassword(account.Konto, true)) {
            // Without the password nothing goes out, and the run ends here.
            item.report.error = tr("Kein Passwort für das Konto %1.").arg(account.Konto);
            items.append(item);
            break;
        }
        // The entry is read again by reference, so the password that EnsurePassword obtained is
        // used.
        const TKonto &withPassword = m_context.accounts->Accounts[index];
        TIdMessage msg;
        const BuildResult built = PutMailOuttextToMsg(stored, withPassword, m_context.compose, msg);
        if (!built.ok) {
            item.report.error = built.error;
            interaction().message(Interaction::Icon::Warning, kTitle, built.error);
            items.append(item);
            break;
        }
        // Only a message that went out leaves the outbox.
        m_afterFiled = [&] {
            if (store.MarkDeleted(outbox->Data, mail.Position, false)) {
                // The message count is clamped at 0 when it is decreased.
                outbox->Data.MessageCount = qMax(0, outbox->Data.MessageCount - 1);
                if (hooks.folderChanged)
                    hooks.folderChanged(&outbox->Data);
            }
        };
        // keep false: on failure the record simply stays in the outbox and the run stops.
        item.report = SendMail(msg, withPassword, nullptr, false);
        m_afterFiled = nullptr;
        items.append(item);
        if (!item.report.ok)
            break; // the run stops at the first failure
    }
    return items;
}

QStringList SendPipeline::settleLeftOverFiles()
{
    QStringList offer;
    MailStore &store = *m_context.store;
    TFolderNode *sent = m_context.tree ? m_context.tree->SentFolder : nullptr;
    TFolderNode *outbox = m_context.tree ? m_context.tree->OutboxFolder : nullptr;
    const QDir dir(store.UserDataDir());
    // Both lists are sorted by name, so leftovers are handled in a fixed order.
    const QStringList delivered = dir.entryList({QStringLiteral("*.delivered")}, QDir::Files, QDir::Name);
    const QStringList pending = dir.entryList({QStringLiteral("*.send")}, QDir::Files, QDir::Name);
    if (delivered.isEmpty() && pending.isEmpty())
        return offer;
    // Both id hashes are built in one scan each, before any file is handled.
    QMultiHash<QByteArray, RecordRef> sentIds = sent ? messageIdsOf(store, sent->Data) : QMultiHash<QByteArray, RecordRef>();
    QMultiHash<QByteArray, RecordRef> outboxIds =
        outbox ? messageIdsOf(store, outbox->Data) : QMultiHash<QByteArray, RecordRef>();

    // Messages the server took: filed now, and their outbox record goes.
    for (const QString &name : delivered) {
        const QString path = dir.filePath(name);
        bool ok = false;
        const QByteArray source = readFile(path, &ok);
        if (!ok)
            continue;
        const QByteArray id = messageIdOfSource(source);
        const QString account = QFileInfo(name).completeBaseName();
        // A message already in the sent folder by its Message-ID needs only the cleanup below.
        bool filed = !id.isEmpty() && sentIds.contains(id);
        const QString positionPath = positionFilePath(path);
        // The append may have been interrupted: any incomplete record after the stored position is
        // cut off before the message is appended again.
        if (!filed && sent) {
            // The run may have died while it appended the sent copy.
            bool known = false;
            const QByteArray position = readFile(positionPath, &known);
            bool number = false;
            const qint64 start = position.trimmed().toLongLong(&number);
            if (known && number)
                cutIncompleteTail(store.FolderFilePath(sent->Data), start);
        }
        // With sendCopy off the message counts as filed without an append. With sendCopy on and no
        // sent folder it stays unfiled, and the file remains.
        if (!filed && sent && m_context.sendCopy)
            filed = store.AppendMessage(sent->Data, source, account, 1) >= 0;
        else if (!m_context.sendCopy)
            filed = true;
        if (!filed)
            continue; // tried again at the next start
        // Every outbox record with the same Message-ID is marked deleted.
        if (!id.isEmpty() && outbox) {
            for (const RecordRef &record : outboxIds.values(id))
                store.MarkDeleted(outbox->Data, record, false);
            outboxIds.remove(id);
        }
        // Recorded as sent, so a ".send" file with the same id in the next loop is recognised and
        // removed.
        sentIds.insert(id, RecordRef());
        QFile::remove(path);
        QFile::remove(positionPath);
    }
    // Restore files: a message that is filed as sent or still waits in the outbox is not
    // offered again.
    for (const QString &name : pending) {
        const QString path = dir.filePath(name);
        bool ok = false;
        const QByteArray source = readFile(path, &ok);
        const QByteArray id = ok ? messageIdOfSource(source) : QByteArray();
        // A restore file that cannot be read or has no Message-ID is always offered again.
        if (!id.isEmpty() && (sentIds.contains(id) || outboxIds.contains(id))) {
            QFile::remove(path);
            continue;
        }
        offer.append(path);
    }
    return offer;
}

} // namespace tarvio
