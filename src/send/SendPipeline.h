#pragma once
// The send run: one message through the account's SMTP server on a worker thread while the
// calling (GUI) thread waits with its event loop turning, guarded by the restore file
// "<account>.send"; afterwards the message is filed - into "gesendete Mails" and by the
// send-phase rules, or into "Postausgang" when it did not go out. The outbox run sends the
// messages of "Postausgang" one after the other and stops at the first failure.
//
// Never lost, never sent twice. Before the transfer the message's stored form is written
// to "<account>.send". When the server has taken it, that file is renamed at once to
// "<account>.delivered"; the sent copy is filed from it, and only then the file goes (and,
// for the outbox, the outbox record). Every message carries a Message-ID, so that at the
// next start the left-over files are settled by it (settleLeftOverFiles): a ".delivered"
// file is filed into "gesendete Mails" unless its message is there already, and an outbox
// record of the same message goes; a ".send" file whose message is in "gesendete Mails"
// or still in "Postausgang" goes without a question. Only a ".send" file of a message that
// is nowhere else is offered again (the main window's question at start).
//
// Windows are reached through SendHooks and the task window through ReceiveView; questions
// and warnings through interaction(). QtCore and QtNetwork.

#include "compose/Composition.h"
#include "receive/ReceiveTypes.h"
#include "store/MailList.h"
#include "transport/session/TransferChecks.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace tarvio {

class AccountStore;
class MailStore;
class TFolderTree;
class TFolderNode;
class THRules;
class TkaSMTP;
class TransferLogs;
struct TOrdnerData;
struct UserSettings;

struct SendContext
{
    AccountStore *accounts = nullptr;
    MailStore *store = nullptr;
    TFolderTree *tree = nullptr;
    TransferLogs *logs = nullptr;   // null: no logs
    THRules *rules = nullptr;       // null: no send-phase rules
    ReceiveView *view = nullptr;    // the task window; null: nothing shown
    ReceiveFlags *flags = nullptr;  // null: the pipeline's own
    std::atomic_bool *AbortRequested = nullptr; // null: the pipeline's own
    TransferOptions transfer;       // CA file, reply time-out, HELO name, X-Mailer
    bool sendCopy = true;           // "Send Copy": the sent message is filed
    bool filter = true;             // "Filter": the send-phase rules are used
    ComposeOptions compose;         // how an outbox message is built again
};

// What the main window does around a run (all optional).
struct SendHooks
{
    // The connection check before a run; false: nothing is sent.
    std::function<bool()> checkOnline;
    // After the run: end a dial-up connection.
    std::function<void()> hangUp;
    // The main window's busy lock.
    std::function<void(bool busy)> lock;
    // A folder's file changed (a message stored into it or one of its records deleted).
    std::function<void(TOrdnerData *folder)> folderChanged;
};

// A mailing list: the members get the message, each with its own RCPT; the transmitted "To"
// names the sender; "X-ListId" and "X-ListGroup" say which list.
struct SendList
{
    QString group;
    TIdEmailAddressList members;
};

struct SendReport
{
    bool started = false;    // the transfer was tried
    bool ok = false;         // the server took the message
    QString error;           // why not (the server's reply, the failed step)
    QStringList refused;     // recipients the server refused ("address: reply")
    bool storedInOutbox = false; // the message was put into "Postausgang" (keep)
    bool filed = false;      // the sent copy was filed (Send Copy on)
    QByteArray messageId;
};

// One message of an outbox run.
struct OutboxItem
{
    RecordRef position;
    QString account;
    QString recipients;
    QString subject;
    SendReport report;
    QString skipped; // why it was not sent (no such account); empty when it was tried
};

class SendPipeline
{
public:
    explicit SendPipeline(const SendContext &context);
    ~SendPipeline();
    SendPipeline(const SendPipeline &) = delete;
    SendPipeline &operator=(const SendPipeline &) = delete;

    SendContext &context() { return m_context; }
    ReceiveFlags &flags() { return *m_context.flags; }
    std::atomic_bool &AbortRequested() { return *m_context.AbortRequested; }
    SendHooks hooks;

    // Sends msg (built for sending) through account (its SMTP password must be known:
    // EnsurePassword) and files it. keep: a message that did not go out is stored into
    // "Postausgang" (the composer's send); without keep it is still there (the outbox run).
    // The warning "Sendefehler: ..." goes through interaction(). Refused while a receive
    // run is active (not started).
    SendReport SendMail(TIdMessage &msg, const TKonto &account, const SendList *list, bool keep);

    // The outbox run ("Alle senden", "Einzeln senden"): the messages of "Postausgang" whose
    // records are in only (all when only is null), oldest first, each built again from its
    // stored form, sent, and its record removed after its send succeeded; the run stops at
    // the first failure (a missing account only skips its message).
    QList<OutboxItem> SendenPostAusgang(const QList<RecordRef> *only = nullptr);

    // While a receive run or another send is active nothing may start: says so (a warning;
    // its text into why) and returns true.
    bool refuseWhileBusy(QString *why = nullptr);

    // Cancel ("Abbru&ch") or the program closing: the running transfer ends at once.
    void Cancel();
    bool isSending() const { return m_sending; }

    // At start, before the question about left-over ".send" files: settles what a run that
    // ended early left behind (see the file comment). Returns the ".send" files that are
    // still to be offered.
    QStringList settleLeftOverFiles();

    // The ".delivered" file of an account (the message the server has taken).
    QString deliveredFilePath(const QString &account) const;

private:
    SendReport transfer(TIdMessage &msg, const TKonto &account, const SendList *list);
    bool fileSentCopy(const TIdMessage &msg, const QByteArray &source, const QString &account, QString *error);
    void failed(SendReport &report, const TIdMessage &msg, const TKonto &account, const QByteArray &source,
                bool keep);
    void log(const QString &source, const QString &text);

    SendContext m_context;
    ReceiveFlags m_ownFlags;
    std::atomic_bool m_ownAbort{false};
    QMutex m_clientMutex;
    TkaSMTP *m_client = nullptr;
    bool m_sending = false;
    // The outbox run's step after a message was filed: its record leaves the outbox.
    std::function<void()> m_afterFiled;
    bool m_inOutboxRun = false;
    bool m_rulesLoaded = false; // within an outbox run: the rule file was read already
};

// The stored message of "Postausgang" built again for sending (PutMailOuttextToMsg): the
// composition of setupFromStored (its formatting, attachments from the stored parts'
// own decoded files, Bcc, priority, receipt request, Message-ID) built by BuildMessage.
BuildResult PutMailOuttextToMsg(const TIdMessage &stored, const TKonto &account, const ComposeOptions &options,
                                TIdMessage &out);

// "Senden" of the composer without its window (SendThread): the message is built from
// fields and sent through account (whose SMTP password must be known); when it does not go
// out it is kept in "Postausgang". After a successful send the answered or forwarded
// message gets its mark and the composition's intermediate draft in "Entwurf" goes.
SendReport SendComposition(SendPipeline &pipeline, ComposeFields &fields, const TKonto &account,
                           const ComposeOptions &options, const SendList *list = nullptr);

// The settings a send run reads: "Send Copy", "Filter", "CA File", "Reply TimeOut",
// "Protocol CmdResults", "Localname Helo", and the composer's for building outbox messages.
void applySendSettings(SendContext &context, const UserSettings &settings);

// "Sendefehler: %s" and the text that the message waits in "Postausgang".
QString sendErrorWarning(const QString &reply);

} // namespace tarvio
