/*
 * Drives one receive run over a list of task rows, one account at a time. ReceiveAllMails checks
 * that no run is busy, builds the rows (ReadAufgabe for the automatic accounts, setAccounts for
 * named ones) and calls Empfangen. Empfangen wraps StartReceive in a guard that locks the window
 * and sets the receive flags. StartReceive hands each account to TMails::ReceiveAccount and turns
 * its outcome into a receipt, a row status and possibly a listed error. m_rows and m_receipts
 * share their index, and Cancel and Shutdown stop the loop through the shared AbortRequested flag.
 */
#include "receive/ReceivePipeline.h"

#include "platform/Interaction.h"
#include "profile/UserSettings.h"
#include "transport/ids/ServerIds.h"
#include "transport/log/TransferLog.h"

#include <QCoreApplication>
#include <QLocale>

namespace tarvio {

namespace {

// Looks the text up in the "Receive" translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("Receive", text);
}

} // namespace

// Inserts a dot every three digits from the right. For 1234567 the digits are "1234567": i=4 gives
// "1234.567", then i=1 gives "1.234.567". For -1234 the sign is put back in front, giving
// "-1.234".
QString groupedNumber(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u'.');
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

ReceiveOptions receiveOptionsFrom(const UserSettings &settings)
{
    ReceiveOptions options;
    options.caFile = settings.CaFile;
    // A reply time-out of zero or less becomes 1 second (1000 ms), and a negative connect time-out
    // becomes 0.
    options.replyTimeoutMs = std::max(1, settings.ReplyTimeout) * 1000;
    options.connectTimeoutSeconds = std::max(0, settings.TimeOut);
    options.protocolCmdResults = settings.ProtocolCmdResults;
    options.bodyLines = settings.BodyLines;
    options.filter = settings.Filter;
    options.sortFirst = settings.SortFirst;
    options.noSendReceiveWindow = settings.NoSendReceiveWindow;
    return options;
}

// Rebuilds the message text with a CRLF after each header line, a blank CRLF line, then each body
// line with CRLF. Without a message the result is empty.
QByteArray ServerHeaderRow::source() const
{
    QByteArray text;
    if (!message)
        return text;
    for (qsizetype i = 0; i < message->Headers.Count(); ++i)
        text += message->Headers[i] + "\r\n";
    text += "\r\n";
    for (const QByteArray &line : std::as_const(message->Body))
        text += line + "\r\n";
    return text;
}

bool ReceiveSummary::anyFailed() const
{
    for (const AccountReceipt &receipt : accounts) {
        if (receipt.failed)
            return true;
    }
    return false;
}

QString receiveFinishedText(const QDateTime &when)
{
    return QStringLiteral("Beendet... letzter Empfang :") + QStringLiteral(" ")
           + when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

ReceivePipeline::ReceivePipeline(const ReceiveContext &context)
    : m_context(context)
    , m_mails(m_context)
{
    // When the caller leaves the flags or the abort flag null, the pipeline's own members stand
    // in, so later code can dereference both without checks.
    if (!m_context.flags)
        m_context.flags = &m_ownFlags;
    if (!m_context.AbortRequested)
        m_context.AbortRequested = &m_ownAbort;
}

ReceivePipeline::~ReceivePipeline()
{
    // Aborts a run that is still going and waits for its worker before the members go away.
    Shutdown();
}

void ReceivePipeline::writeLog(const QString &name, const QString &text)
{
    if (m_context.logs)
        m_context.logs->WriteTransferLog(name, text);
}

void ReceivePipeline::addError(const QString &account, const QString &text)
{
    // The time is formatted with the locale of the logs, or the system locale without logs, and
    // right-aligned to a width of 16.
    const QLocale locale = m_context.logs ? m_context.logs->locale : QLocale::system();
    TaskError error;
    error.when = QStringLiteral("%1").arg(logDate(QDateTime::currentDateTime(), locale), 16);
    error.account = account;
    error.text = text;
    m_errors << error;
    if (m_context.view)
        m_context.view->errorAdded(error);
}

// Clamps first to 0 and stops at the last account. With automaticOnly, accounts without
// AutoReceive are left out. The "no account selected" message shows only when accounts exist but
// none made it into the list.
bool ReceivePipeline::ReadAufgabe(int first, int last, bool automaticOnly)
{
    m_rows.clear();
    const QList<TKonto> &accounts = m_context.accounts->Accounts;
    for (int i = std::max(0, first); i <= last && i < accounts.size(); ++i) {
        if (automaticOnly && !accounts[i].AutoReceive)
            continue;
        m_rows << TaskRow{accounts[i].Konto, accounts[i].LeaveOnServer, QString(), false};
    }
    if (m_context.view)
        m_context.view->rowsListed(m_rows);
    if (!accounts.isEmpty() && m_rows.isEmpty())
        interaction().message(Interaction::Icon::Information, QStringLiteral("Tarvio"),
                              QStringLiteral("Sie haben kein Konto ausgewählt!"));
    return !m_rows.isEmpty();
}

// All or nothing: if any name is unknown, m_rows stays unchanged and the unknown names are
// returned. A name given twice yields one row, so ["a","b","a"] gives two rows.
QStringList ReceivePipeline::setAccounts(const QStringList &names)
{
    QStringList unknown;
    QList<TaskRow> rows;
    for (const QString &name : names) {
        const int index = m_context.accounts->FindAccount(name);
        if (index < 0) {
            unknown << name;
            continue;
        }
        const TKonto &account = m_context.accounts->Accounts[index];
        bool listed = false;
        for (const TaskRow &row : std::as_const(rows))
            listed = listed || row.account == account.Konto;
        if (!listed)
            rows << TaskRow{account.Konto, account.LeaveOnServer, QString(), false};
    }
    if (!unknown.isEmpty())
        return unknown;
    m_rows = rows;
    if (m_context.view)
        m_context.view->rowsListed(m_rows);
    return {};
}

bool ReceivePipeline::PrepareEmpfangStart()
{
    const int count = int(m_context.accounts->Accounts.size());
    if (!ReadAufgabe(0, count - 1, true))
        return false;
    // Without a checkOnline hook the run counts as online.
    return !hooks.checkOnline || hooks.checkOnline();
}

int ReceivePipeline::StartReceive()
{
    // Read once, so the whole run uses one mode even if the flag changes meanwhile.
    const bool headersOnly = m_context.flags->HeadersOnlyMode.load();
    ReceiveView *view = m_context.view;
    if (view)
        view->runStarted(headersOnly);
    m_errors.clear();
    m_receipts.clear();
    // Each row gets a receipt up front, so m_receipts[row] matches m_rows[row] even for rows that
    // are skipped or never reached.
    for (const TaskRow &row : std::as_const(m_rows)) {
        AccountReceipt receipt;
        receipt.account = row.account;
        m_receipts << receipt;
    }
    writeLog(QStringLiteral(" "), QString());
    writeLog(QString::fromLatin1(headersOnly ? kHeaderReceiveStart : kReceiveStart), QStringLiteral(" "));

    bool keepOpen = false;
    int total = 0;
    // Processing events lets a pending cancel land before the next account, which is why the abort
    // flag is checked again right after.
    for (int row = 0; row < m_rows.size() && !m_context.AbortRequested->load() && !m_mails.isShutDown(); ++row) {
        TaskRow &taskRow = m_rows[row];
        AccountReceipt &receipt = m_receipts[row];
        if (view) {
            view->progress(0, 0);
            view->label(TaskLabel::MailSize, QString());
        }
        QCoreApplication::processEvents();
        if (m_context.AbortRequested->load())
            break;

        // Without a password the account is skipped.
        if (m_context.accounts->FindAccount(taskRow.account) < 0
            || !m_context.accounts->EnsurePassword(taskRow.account, false)) {
            receipt.failed = true;
            receipt.errors << tr("Kein Passwort für das Konto %1.").arg(taskRow.account);
            continue;
        }
        // A copy of the account taken after the password check; the run works with this copy.
        const TKonto account = m_context.accounts->Accounts[m_context.accounts->FindAccount(taskRow.account)];
        TServerIds *ids = m_context.ids;
        if (ids) {
            ids->RegisterAccount(account.Konto);
            // An id list that cannot be read would make every message look new.
            if (!ids->SelectAccount(account.Konto, account.LeaveOnServer) && account.LeaveOnServer && !headersOnly) {
                receipt.failed = true;
                receipt.errors << ids->lastError();
                taskRow.status = ids->lastError();
                if (view)
                    view->rowStatus(row, taskRow.status);
                addError(account.Konto, ids->lastError());
                keepOpen = !m_context.options.noSendReceiveWindow;
                continue;
            }
        }
        if (view)
            view->accountStarted(row);
        m_mails.StartTimeOut();
        // Only when ReceiveAccount appended a finished run does its receipt replace the prepared
        // one. Otherwise the receipt that only names the account stays.
        const size_t runsBefore = m_mails.Finished.size();
        const int received = m_mails.ReceiveAccount(account, 0, row);
        m_mails.StopTimeOut();
        total += received;
        if (m_mails.Finished.size() > runsBefore)
            receipt = m_mails.Finished.back()->receipt();

        // Choosing the text: a user cancel that was not a time-out shows "Userabbruch". Otherwise
        // ResultText is used, and an empty one becomes "Keine Verbindung". The cancel text is
        // added to the receipt's errors only if it is not there already.
        if (m_mails.Failed || m_mails.ServerRuleApplied) {
            QString text = m_mails.ResultText;
            if (m_context.AbortRequested->load() && !m_mails.TimedOut)
                text = QStringLiteral("Userabbruch");
            if (text.isEmpty())
                text = QStringLiteral("Keine Verbindung");
            if (m_context.AbortRequested->load() && !m_mails.TimedOut && !receipt.errors.contains(text))
                receipt.errors << text;
            receipt.resultText = text;
            taskRow.status = text;
            if (view)
                view->rowStatus(row, text);
            addError(account.Konto, text);
            keepOpen = !m_context.options.noSendReceiveWindow;
        } else {
            taskRow.checked = true;
            if (view)
                view->rowChecked(row);
            // A successful account with no new mail is checked but keeps its previous status text.
            if (received > 0) {
                taskRow.status = QStringLiteral("Mail(s) %1").arg(received);
                if (view)
                    view->rowStatus(row, taskRow.status);
            }
        }
        // The id list is saved after every account of a full receive, also after a failed one. A
        // failed save marks the receipt failed.
        if (ids && !headersOnly && !ids->SaveCurrent()) {
            receipt.failed = true;
            receipt.errors << ids->lastError();
        }
        if (view)
            view->accountFinished(row, receipt);
    }
    // The rows a cancel or a time-out left out.
    for (AccountReceipt &receipt : m_receipts) {
        // After a cancel, receipts that never started and did not already fail are marked
        // cancelled and failed.
        if (!receipt.started && !receipt.failed && m_context.AbortRequested->load()) {
            receipt.cancelled = true;
            receipt.failed = true;
            receipt.errors << QStringLiteral("Userabbruch");
        }
    }

    writeLog(QString::fromLatin1(headersOnly ? kHeaderReceiveEnd : kReceiveEnd), QStringLiteral(" "));
    if (view) {
        view->progress(0, 0);
        view->runFinished(keepOpen);
    }
    m_keepOpen = keepOpen;
    return total;
}

ReceiveSummary ReceivePipeline::Empfangen()
{
    ReceiveSummary summary;
    summary.started = true;
    summary.headersOnly = m_context.flags->HeadersOnlyMode.load();
    if (m_context.rules)
        m_context.rules->beginRun();
    if (hooks.selectFolder)
        hooks.selectFolder(summary.headersOnly);

    // The window is locked and the flags set for the run, and both are undone whatever
    // happens inside.
    struct RunGuard
    {
        ReceivePipeline &p;
        explicit RunGuard(ReceivePipeline &pipeline)
            : p(pipeline)
        {
            // Order of set-up: lock the window, clear a cancel left from before, free the previous
            // run's finished runs, then raise the receiving flags.
            if (p.hooks.lock)
                p.hooks.lock(true);
            p.m_context.AbortRequested->store(false);
            p.m_mails.FreeRuns();
            p.m_context.flags->IamReceiving = true;
            p.m_running = true;
        }
        // Undoes the constructor in reverse order, also when StartReceive leaves by an exception.
        ~RunGuard()
        {
            p.m_running = false;
            p.m_context.flags->IamReceiving = false;
            if (p.hooks.lock)
                p.hooks.lock(false);
        }
    };
    {
        // The inner scope ends the guard before endRun and the folder refresh, so the window is
        // unlocked and IamReceiving cleared by then.
        RunGuard guard(*this);
        summary.total = StartReceive();
    }
    if (m_context.rules)
        m_context.rules->endRun();
    if (!summary.headersOnly && hooks.refreshFolder)
        hooks.refreshFolder();

    summary.keepWindowOpen = m_keepOpen;
    summary.accounts = m_receipts;
    for (const auto &run : m_mails.Finished)
        summary.serverRows << run->serverRows();
    // A headers-only run counts no new mail. NewMailPending is only ever set here, never cleared.
    const int fetched = summary.headersOnly ? 0 : summary.total;
    m_context.flags->NewMailCount = fetched;
    if (fetched > 0)
        m_context.flags->NewMailPending = true;
    if (m_context.view)
        m_context.view->statusText(receiveFinishedText(QDateTime::currentDateTime()));
    if (hooks.finished)
        hooks.finished(summary);
    return summary;
}

ReceiveSummary ReceivePipeline::ReceiveAllMails(const QStringList &accounts, bool headersOnly)
{
    // Refuses while this pipeline runs, while sending or receiving is flagged, or after shutdown,
    // returning a default summary.
    if (m_running || m_context.flags->IamSending.load() || m_context.flags->IamReceiving.load() || m_mails.isShutDown())
        return {};
    m_context.flags->HeadersOnlyMode = headersOnly;
    bool ready = false;
    if (accounts.isEmpty())
        ready = PrepareEmpfangStart();
    else
        ready = setAccounts(accounts).isEmpty() && !m_rows.isEmpty() && (!hooks.checkOnline || hooks.checkOnline());
    if (!ready)
        return {};
    ReceiveSummary summary = Empfangen();
    if (hooks.hangUp)
        hooks.hangUp();
    return summary;
}

void ReceivePipeline::Cancel()
{
    // The view is told of the cancel only while a run is going. The abort flag, the time-out stop
    // and the abort of the current run happen in every case.
    if (m_context.view && m_running) {
        const TOneMail *current = m_mails.Current;
        if (current) {
            const QString text = QStringLiteral("Userabbruch. Bitte warten...");
            m_context.view->rowStatus(current->row(), text);
            m_context.view->statusText(QStringLiteral("%1 %2").arg(current->account().Konto, text));
            writeLog(current->account().Konto, text);
        }
        m_context.view->label(TaskLabel::MailIndex, QString());
        m_context.view->label(TaskLabel::MailSize, QString());
        m_context.view->label(TaskLabel::WorkCount, QString());
        m_context.view->label(TaskLabel::MailboxSize, QString());
    }
    m_context.AbortRequested->store(true);
    m_mails.StopTimeOut();
    m_mails.AbortCurrent();
}

void ReceivePipeline::Shutdown()
{
    // The flag is set first so the account loop stops taking further accounts once the current run
    // ends.
    m_context.AbortRequested->store(true);
    m_mails.Shutdown();
}

} // namespace tarvio
