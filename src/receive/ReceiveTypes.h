#pragma once
// The values a receive run shares with the windows and the command-line tool: the run
// flags, the settings it reads, what it reports while it runs (ReceiveView) and what it
// returns. QtCore only.

#include "mime/Message.h"
#include "store/MailList.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvio {

class LineConnection;
class TFolderNode;
struct UserSettings;

// The process-wide flags of the transfers. Read and written from more than one thread
// only through the atomics.
struct ReceiveFlags
{
    std::atomic_bool IamReceiving{false};   // a receive run is active (sending refuses to start)
    std::atomic_bool IamSending{false};     // a send run is active (receiving refuses to start)
    std::atomic_bool HeadersOnlyMode{false}; // the run fetches headers only
    std::atomic_int NewMailCount{0};        // messages fetched by the last run
    std::atomic_bool NewMailPending{false}; // the last run stored messages: the idle pass reacts
};

// What a run takes from the settings and the command line.
struct ReceiveOptions
{
    QString caFile;                 // "CA File": certificates trusted besides the system's
    int replyTimeoutMs = 60000;     // "Reply TimeOut": each wait for the server
    int connectTimeoutSeconds = 60; // "TimeOut": the time-out counter while connecting; 0 none
    bool protocolCmdResults = false; // "Protocol CmdResults": the command-level log
    int bodyLines = 5;              // "Body Lines": body lines of a headers-only run
    bool filter = true;             // "Filter": the rules are used
    bool sortFirst = true;          // "SortFirst": new rows at the top of the list
    bool noSendReceiveWindow = false; // "No SendReceive Window": the window never stays open
    // Messages per slice of a mailbox: the headers of a slice are checked, then its messages
    // fetched, then the next slice follows.
    int sliceSize = 1000;
    // Makes the connection of an account's run, on the run's worker thread (it is used and
    // destroyed there). Null: the TLS line connection with caFile.
    std::function<std::unique_ptr<LineConnection>()> connectionFactory;
};
ReceiveOptions receiveOptionsFrom(const UserSettings &settings);

// The labels of the task window.
enum class TaskLabel {
    MailIndex,     // "Mail: ": "%s von %s"
    MailSize,      // "Bytes: ": the current message's size
    WorkCount,     // "Aktuell:": bytes of the current message so far
    MailboxSize,   // "Gesamt:": the size of the mailbox
};

// One account row of the task window ("Konto", "Status", the check box).
struct TaskRow
{
    QString account;
    bool leaveOnServer = false; // shown with image 45
    QString status;
    bool checked = false;       // finished without error
};

// One line of the list "Fehler".
struct TaskError
{
    QString when;    // the date and time, right-aligned in 16 characters
    QString account;
    QString text;
};

// A message the run stored (the main window's list may show it at once).
struct ReceivedRow
{
    QString account;    // the row's caption
    int image = 47;     // 47 with a sender, else 6
    QString sender;
    QString recipients;
    QString subject;
    QDateTime date;
    QString sizeText;   // messageSizeText (store/MailList.h)
    QByteArray identity; // the first 10 characters of the subject and the message id
    TFolderNode *folder = nullptr; // where it was filed (the inbox when it went there too)
    RecordRef where;     // its record in that folder's file
};

// A header of a headers-only run for "Posteingang Server".
struct ServerHeaderRow
{
    QString account;
    int number = 0;     // its number on the server in this run
    qint64 size = 0;    // from LIST
    QString sizeText;
    int image = 45;     // 45, or 82 when a rule matches
    int stateImage = -1; // 3 when that rule deletes on the server
    std::shared_ptr<TIdMessage> message; // the header and the first body lines (NoDecode)

    // The lines as the server sent them: the header, an empty line, the body lines; CR LF
    // line ends.
    QByteArray source() const;
};

// What one account's run did.
struct AccountReceipt
{
    QString account;
    bool started = false;   // the account was worked on (not skipped, not cancelled before)
    bool failed = false;    // something went wrong (see errors)
    bool cancelled = false; // the user's cancel or the time-out ended it
    bool serverRuleApplied = false;
    int count = -1;         // messages on the server when the run began (-1: not known)
    int fetched = 0;        // messages fetched and stored (headers-only: headers listed)
    int deletedOnServer = 0; // deletions the server confirmed at QUIT
    int leftOnServer = 0;   // messages still on the server afterwards
    QMap<QString, int> filed; // folder (display name) -> messages stored there
    QStringList errors;     // the failures, in order
    QString resultText;     // what the row and the error list show
};

// What a run did.
struct ReceiveSummary
{
    bool started = false;   // false: refused (a run or a send is active, nothing to do)
    bool headersOnly = false;
    int total = 0;          // messages fetched (headers listed)
    bool keepWindowOpen = false; // the task window stays open on its page "Fehler"
    QList<AccountReceipt> accounts;
    QList<ServerHeaderRow> serverRows;
    bool anyFailed() const;
};

// What a run shows while it runs: the task window implements it (every call on the GUI
// thread), the command-line tool prints from it. The texts are the program's own.
class ReceiveView
{
public:
    virtual ~ReceiveView() = default;

    // The run begins: show the window (when the main window is the active one), clear the
    // error list.
    virtual void runStarted(bool headersOnly) { (void)headersOnly; }
    // The account rows of the run (ReadAufgabe).
    virtual void rowsListed(const QList<TaskRow> &rows) { (void)rows; }
    // An account begins: mark and show its row; reset the labels and the progress bar;
    // tray hint "Posteingang prüfen".
    virtual void accountStarted(int row) { (void)row; }
    virtual void rowStatus(int row, const QString &text) { (void)row, (void)text; }
    virtual void rowChecked(int row) { (void)row; }
    virtual void errorAdded(const TaskError &error) { (void)error; }
    // The main window's status bar text.
    virtual void statusText(const QString &text) { (void)text; }
    virtual void label(TaskLabel which, const QString &text) { (void)which, (void)text; }
    // The progress bar (maximum 0: reset).
    virtual void progress(qint64 position, qint64 maximum) { (void)position, (void)maximum; }
    // "Timeout: %d" in the task window's status bar; -1 when the counter stopped.
    virtual void timeoutCounter(int secondsLeft) { (void)secondsLeft; }
    // A message was stored (not in a headers-only run).
    virtual void messageAdded(const ReceivedRow &row) { (void)row; }
    // A header was listed (headers-only run).
    virtual void headerListed(const ServerHeaderRow &row) { (void)row; }
    // The account is done (its receipt is final).
    virtual void accountFinished(int row, const AccountReceipt &receipt) { (void)row, (void)receipt; }
    // The run is over: with keepOpen show the page "Fehler", "&Schließen", hide "Abbru&ch";
    // else hide the window.
    virtual void runFinished(bool keepOpen) { (void)keepOpen; }
};

// Numbers in the task window: a "." between each group of three digits.
QString groupedNumber(qint64 value);

} // namespace tarvio
