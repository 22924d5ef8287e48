#pragma once
// One account's receive run: the worker thread (TPeerThread) that talks POP3, the run's
// state on the owner thread (TOneMail) and the object that starts the runs and keeps the
// finished ones (TMails).
//
// The worker only talks to the server. Everything else runs on the owner thread through
// the run's SyncGate: the id check and the server rules for each header, storing each
// fetched message, and flushing the written files to the disk before QUIT. The client's
// status, platform-status and work events reach the owner thread in the order raised.
//
// Durability. A message is deleted on the server (DELE) only after it was appended to
// every mail file it goes to; the files written in the run, the ".ids" list and the
// journal of stored messages are flushed to the disk (fsync) before QUIT, the only moment
// the server really deletes. When the flush fails, the connection is dropped without QUIT
// and the server keeps everything. A message whose storing failed stays on the server and
// the failure is listed. Before each message is stored, the journal "<account>.stored"
// (transport/ids/StoredJournal.h) records where its record is going to be; a run that died
// before its QUIT is recognised by the next run of the account, which deletes the stored
// messages on the server without storing them again, and cuts off a record that a crash
// left incomplete.

#include "accounts/Accounts.h"
#include "receive/ReceiveRules.h"
#include "receive/ReceiveTypes.h"
#include "receive/SyncGate.h"
#include "transport/ids/StoredJournal.h"
#include "transport/pop3/TkaPOP3.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace tarvio {

class MailStore;
class Profile;
class TFolderTree;
class TServerIds;
class TransferLogs;
class TMails;
class TOneMail;

// What the runs work with; owned by the caller, alive as long as the TMails.
struct ReceiveContext
{
    AccountStore *accounts = nullptr;
    TServerIds *ids = nullptr;
    MailStore *store = nullptr;
    TFolderTree *tree = nullptr;
    TransferLogs *logs = nullptr;   // null: no logs
    ReceiveRules *rules = nullptr;  // null: no rules
    ReceiveView *view = nullptr;    // null: nothing shown
    ReceiveOptions options;
    ReceiveFlags *flags = nullptr;
    // Set by the cancel button and the time-out; read by the account loop and the runs.
    std::atomic_bool *AbortRequested = nullptr;
    // The password of the account's incoming server: the one typed in this run, else the
    // stored one. The command-line tool gives its own.
    std::function<QString(const TKonto &account)> passwordOf;
};

// The worker of one account's run. It ends by itself (also after Abort of its client);
// the owner waits for it.
class TPeerThread : public QThread
{
public:
    TPeerThread(TOneMail &mail, int mode);
    ~TPeerThread() override;

    // As the worker sees it (read on the owner thread only after the worker ended).
    QString AccountName;
    int Mode = 0;            // 0 receive (1 send: the send pipeline)
    std::atomic_int Current{0};   // number of the message being worked on
    std::atomic_int Count{-1};    // messages on the server (-1 before STAT)
    qint64 TotalSize = 0;        // from LIST
    bool QuitConfirmed = false;  // the server confirmed QUIT: its DELEs are done
    bool CompletePass = false;   // every message on the server was looked at
    bool AllDeletesOk = true;    // every DELE sent was accepted
    int Deletes = 0;             // DELEs accepted (rules, stored before, fetched)
    bool StoredAny = false;      // a message was stored in this run

protected:
    void run() override;

private:
    void receive(TkaPOP3 &pop3);
    // The headers of numbers checked (toFetch: those to fetch) and the deletions they call
    // for sent; false when a header could not be checked.
    bool checkHeaders(TkaPOP3 &pop3, const QList<int> &numbers, QList<int> &toFetch);
    void fetch(TkaPOP3 &pop3, const QList<int> &toFetch);
    void finishConnection(TkaPOP3 &pop3);
    void fail(const QString &text);

    TOneMail &m_mail;
};

class TOneMail
{
public:
    TOneMail(ReceiveContext &context, TMails &mails, const TKonto &account, int row, bool headersOnly);
    ~TOneMail();
    TOneMail(const TOneMail &) = delete;
    TOneMail &operator=(const TOneMail &) = delete;

    const TKonto &account() const { return m_account; }
    int row() const { return m_row; }
    bool headersOnly() const { return m_headersOnly; }
    bool leaveOnServer() const { return m_leaveOnServer; }
    const AccountReceipt &receipt() const { return m_receipt; }
    // The headers of a headers-only run.
    const QList<ServerHeaderRow> &serverRows() const { return m_serverRows; }

    // Owner thread: reads the journal of the account, finishes what a run that died left
    // behind, starts the worker, waits for it, and settles the journal. Returns the number
    // of messages fetched (headers listed).
    int Run();
    // Owner thread, any time: ends the run (cancel or time-out); the worker's blocked
    // command fails at once.
    void abortConnection(bool timeout);
    // Owner thread: later steps of the worker are refused (the program closes).
    void closeGate() { m_gate.close(); }
    // Owner thread: turns the event loop until the worker has ended.
    void waitForWorker()
    {
        if (m_thread)
            m_gate.waitFor(*m_thread);
    }

    // --- the worker's side
    SyncGate &gate() { return m_gate; }
    const ReceiveOptions &options() const { return m_context.options; }
    bool runAborted() const;
    std::unique_ptr<LineConnection> makeConnection() const;
    void attachClient(TkaPOP3 *client);
    // The password for the client (read once, before the worker starts).
    QString password() const { return m_password; }

    // --- steps on the owner thread (called through the gate)
    enum class HeaderDecision {
        Fetch,           // fetch it
        Skip,            // fetched before (its id is known)
        Listed,          // headers-only: listed
        DeleteUnfetched, // a server rule deletes it, or it is stored already: DELE
        LeaveByRule,     // a server rule leaves it
    };
    HeaderDecision checkHeader(int n, const std::shared_ptr<TIdMessage> &header, qint64 size);
    bool addMessage(int n, QList<QByteArray> &lines);
    bool syncBeforeQuit();
    void failed(const QString &text);
    // The messages of a slice are fetched (true) or its headers checked (false).
    void setFetchPass(bool fetching) { m_fetchPass = fetching; }

    // --- the client's events on the owner thread
    void onStatus(int kind, const QString &text);
    void onPlatformStatus(TkaPOP3::TIdStatus status, const QString &text);
    void onWork(qint64 workCount);

private:
    struct Candidate
    {
        QByteArray key;   // the message's identity on the server
        QByteArray msgId;
        qint64 size = 0;
        bool tracked = false; // remember the id once stored
    };
    struct Target
    {
        TFolderNode *node = nullptr;
        RecordRef where;
        qint64 offset = -1;
    };

    void recoverStored();
    bool verifyLocation(const StoredLocation &location, bool repairTail);
    TFolderNode *folderByFileName(const QString &fileName) const;
    bool appendTo(TFolderNode *node, const QByteArray &source, quint64 seq, const Candidate &candidate, Target &target,
                  QString &error);
    void rollBack(const QList<Target> &targets);
    void settleJournal();
    void log(const QString &text);
    void showStatus(const QString &text, bool inRow);
    QString folderLabel(const TFolderNode *node) const;

    ReceiveContext &m_context;
    TMails &m_mails;
    TKonto m_account;
    int m_row;
    bool m_headersOnly;
    bool m_leaveOnServer;
    QString m_password;
    AccountReceipt m_receipt;
    QList<ServerHeaderRow> m_serverRows;

    SyncGate m_gate;
    std::unique_ptr<TPeerThread> m_thread;
    QMutex m_clientMutex;
    TkaPOP3 *m_client = nullptr; // guarded by m_clientMutex; set while the worker has one

    std::unique_ptr<TStoredJournal> m_journal;
    QHash<QByteArray, QList<quint64>> m_awaiting; // key -> stored before, not deleted yet
    QList<quint64> m_awaitingMatched;             // of those, the ones deleted in this run
    QList<quint64> m_storedSeqs;                  // stored in this run
    bool m_journalBroken = false;
    QHash<int, Candidate> m_candidates;           // by message number
    int m_count = 0;
    bool m_fetchPass = false;
    int m_lastLoggedNumber = 0;
    qint64 m_progressMax = 0;
};

// The runs of the program: one account at a time. Owned by the main window (and by the
// command-line tool for its run).
class TMails
{
public:
    explicit TMails(ReceiveContext &context);
    // Aborts a run that is still going and waits for its worker.
    ~TMails();
    TMails(const TMails &) = delete;
    TMails &operator=(const TMails &) = delete;

    // --- state of the current account's run (owner thread)
    bool Failed = false;
    bool ServerRuleApplied = false;
    std::atomic_bool RunAbort{false}; // this account's run is to stop (read by the worker)
    bool TimedOut = false;
    QString ResultText;
    TOneMail *Current = nullptr;
    std::vector<std::unique_ptr<TOneMail>> Finished;

    // Receives the account's mail (mode 0) and returns the number of messages fetched
    // (headers listed). row: the account's row in the task window.
    int ReceiveAccount(const TKonto &account, int mode, int row);
    // Frees the finished runs (at the start of the next receive run).
    void FreeRuns();

    // The time-out counter of connecting ("TimeOut"): started before an account's run,
    // stopped when the connection stands.
    void StartTimeOut();
    void StopTimeOut();
    bool IsTimeOut() const { return m_timeoutExpired; }

    // Cancel: ends the current account's run at once (AbortRequested is set by the caller).
    void AbortCurrent();
    // The program closes: aborts the current run, refuses its later steps and waits for
    // the worker (the event loop turns meanwhile). Later runs are refused. Called from
    // inside a step of the worker (a window opened there), it cannot wait: the run then
    // ends as soon as that step returns.
    void Shutdown();
    bool isShutDown() const { return m_shutDown; }
    bool isRunning() const { return Current != nullptr; }

private:
    friend class TOneMail;
    void tick();

    ReceiveContext &m_context;
    bool m_shutDown = false;
    bool m_timeoutRunning = false;
    bool m_timeoutExpired = false;
    bool m_abortSeen = false;
    int m_timeoutShown = -1;
    QElapsedTimer m_timeoutClock;
};

} // namespace tarvio
