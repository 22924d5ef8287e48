#pragma once
// A receive run over the accounts, as "Alle empfangen", "Alle empfangen (nur Kopfzeilen)",
// the automatic receive and tarvio-cli start it: the account rows of the task window, the
// loop over them (password, id list, the account's run, its row and error list entry),
// the transfer log's run markers, cancel and time-out, and the flags. Everything that is
// a window (locking the main window, selecting and refreshing folders, the tray, the
// timer) is reached through ReceiveHooks; what the task window shows through ReceiveView.
// QtCore and QtNetwork; runs on the GUI thread (the main thread of tarvio-cli).
//
// The main window:
//   ReceivePipeline receive(context);          // context: accounts, ids, store, tree, ...
//   receive.context().view = &taskWindow;      // the task window implements ReceiveView
//   receive.hooks.lock = ...; receive.hooks.checkOnline = ...; ...
//   "Alle empfangen":                    receive.ReceiveAllMails({}, false)
//   "Alle empfangen (nur Kopfzeilen)":   receive.ReceiveAllMails({}, true) -> serverRows
//   the cancel button:                   receive.Cancel()
//   closing the program during a run:    receive.Shutdown() (aborts, waits for the worker)

#include "receive/Mails.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarvio {

// What the main window does around a run (all optional).
struct ReceiveHooks
{
    // The connection check before a run (online state, dial-up); false: no run. Without
    // it the machine counts as online.
    std::function<bool()> checkOnline;
    // After the run: end a dial-up connection, the normal process priority again.
    std::function<void()> hangUp;
    // Takes (true) and gives back (false) the main window's busy lock (hourglass, preview
    // cleared); also the tray images of a running transfer.
    std::function<void(bool busy)> lock;
    // Selects "Posteingang Server" (headers-only run) or the inbox before the run.
    std::function<void(bool headersOnly)> selectFolder;
    // After a normal run: shows the selected folder's list again from its file.
    std::function<void()> refreshFolder;
    // The run is over (the automatic receive timer starts again here).
    std::function<void(const ReceiveSummary &summary)> finished;
};

class ReceivePipeline
{
public:
    // context.flags and context.AbortRequested may be null: the pipeline's own are used.
    explicit ReceivePipeline(const ReceiveContext &context);
    // Aborts a run that is still going and waits for its worker.
    ~ReceivePipeline();
    ReceivePipeline(const ReceivePipeline &) = delete;
    ReceivePipeline &operator=(const ReceivePipeline &) = delete;

    ReceiveContext &context() { return m_context; }
    ReceiveFlags &flags() { return *m_context.flags; }
    std::atomic_bool &AbortRequested() { return *m_context.AbortRequested; }
    TMails &mails() { return m_mails; }
    ReceiveHooks hooks;

    // --- the task window's rows
    // Lists the accounts from first to last (in account order; automaticOnly: only those
    // with AutoReceive). When accounts exist but none was listed: "Sie haben kein Konto
    // ausgewählt!". True when a row was added.
    bool ReadAufgabe(int first, int last, bool automaticOnly);
    // Lists the named accounts in their order; returns the names that are no accounts
    // (nothing is listed then).
    QStringList setAccounts(const QStringList &names);
    const QList<TaskRow> &rows() const { return m_rows; }
    const QList<TaskError> &errors() const { return m_errors; }
    // One receipt per row of the last run, in row order.
    const QList<AccountReceipt> &receipts() const { return m_receipts; }

    // --- the run
    // The accounts with AutoReceive, then the connection check. True when there is
    // something to receive.
    bool PrepareEmpfangStart();
    // One run over the listed accounts: the rules are prepared, the main window locked,
    // the earlier runs freed, StartReceive, the junk list saved, the folder refreshed,
    // NewMailCount and NewMailPending set.
    ReceiveSummary Empfangen();
    // The loop over the rows; returns the number of messages fetched (headers listed).
    int StartReceive();
    // "Alle empfangen" (accounts empty: those with AutoReceive; else the named ones, which
    // must exist) or "Alle empfangen (nur Kopfzeilen)": refused (started false) while a
    // run or a send is active, after Shutdown, or when there is nothing to receive.
    ReceiveSummary ReceiveAllMails(const QStringList &accounts, bool headersOnly);

    // The cancel button "Abbru&ch": the current account's run ends at once, the remaining
    // accounts are not started.
    void Cancel();
    // The program closes: as Cancel, and waits (the event loop turning) until the worker
    // has ended; no run starts afterwards. Call it from the close handler; destroy the
    // pipeline only after the run's call (ReceiveAllMails) has returned: the close handler
    // may run inside that call. isRunning() tells whether it is still on the stack.
    void Shutdown();
    bool isRunning() const { return m_running; }

private:
    void writeLog(const QString &name, const QString &text);
    void addError(const QString &account, const QString &text);

    ReceiveContext m_context;
    ReceiveFlags m_ownFlags;
    std::atomic_bool m_ownAbort{false};
    TMails m_mails;
    QList<TaskRow> m_rows;
    QList<TaskError> m_errors;
    QList<AccountReceipt> m_receipts;
    bool m_running = false;
    bool m_keepOpen = false;
};

// The status bar text after a run: "Beendet... letzter Empfang :" and the date and time.
QString receiveFinishedText(const QDateTime &when);

} // namespace tarvio
