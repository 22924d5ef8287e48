#pragma once
// What the receive run asks the rules: before a message is fetched (server phase) whether
// it is to be left or deleted on the server, and after it was fetched (client phase) where
// it is filed. The run itself writes the message into the folders, so that it knows that
// the message is stored before it deletes it on the server. QtCore only.
//
// The program plugs its rule engine in through this interface; NoReceiveRules (no rules:
// every message goes to the inbox) is what a run uses without one. Every call runs on the
// thread that owns the run (the GUI thread), inside the run's synchronised steps.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvio {

class TFolderNode;
class TIdMessage;

// What the server phase decides for a message whose header was fetched.
struct ServerRuleResult
{
    enum class Action {
        None,           // fetch it
        LeaveOnServer,  // "Auf Server belassen": not fetched, left on the server
        DeleteOnServer, // "Auf Server löschen" (also a junk list rule): deleted unfetched
    };
    Action action = Action::None;
    // A delete rule matched, but the sender is in the white list (the message is fetched;
    // action is None then).
    bool whitelisted = false;
};

// Where the client phase files a fetched message.
struct FilingResult
{
    enum class Target {
        Inbox, // "Posteingang" alone (no rule)
        Copy,  // the rule's folder and the inbox
        Move,  // the rule's folder alone
        Trash, // "gelöschte Mails" alone
    };
    Target target = Target::Inbox;
    // The rule's folder (Copy, Move); when null, folderFileName names it (its FileName).
    // A folder that does not exist, or one the rule must not use, makes the run file the
    // message into the inbox instead.
    TFolderNode *folder = nullptr;
    QString folderFileName;
    int rule = -1;      // the rule that decided (for the hooks); -1 for none
    int junkIndex = -1; // the junk list line that caught the message; -1 for none
};

// How a header of a headers-only run is marked in "Posteingang Server".
struct HeaderMarks
{
    bool serverRule = false;       // a server-phase rule matches (image 82)
    bool serverRuleDeletes = false; // ... and it deletes on the server (state image 3)
    bool clientRule = false;       // no server rule, but a client-phase rule matches (image 82)
};

class ReceiveRules
{
public:
    virtual ~ReceiveRules() = default;

    // Before the first account of a run: the rules are loaded again when they changed.
    virtual void beginRun() {}
    // After the last account: e.g. the junk list is saved when a counter changed.
    virtual void endRun() {}

    // Whether there are server-phase rules at all (else the server phase is skipped).
    virtual bool hasServerRules() const { return false; }
    // The server phase for a message of account: its header (TOP), and its size from LIST.
    // May write the filter log and count junk hits.
    virtual ServerRuleResult serverPhase(const QString &account, const TIdMessage &header, qint64 size)
    {
        (void)account;
        (void)header;
        (void)size;
        return {};
    }
    // The client phase for a fetched message: its parsed header and its lines in the
    // stored form. No side effects: the run reports what it did through filed().
    virtual FilingResult clientPhase(const QString &account, const TIdMessage &message, const QList<QByteArray> &lines)
    {
        (void)account;
        (void)message;
        (void)lines;
        return {};
    }
    // After the run filed a message as decided (stored: every copy was written; false: the
    // message stays on the server): the place to count a junk hit and write the filter log.
    virtual void filed(const QString &account, const TIdMessage &message, const FilingResult &decision, bool stored)
    {
        (void)account;
        (void)message;
        (void)decision;
        (void)stored;
    }
    // The marks of a header in a headers-only run (no side effects).
    virtual HeaderMarks marks(const QString &account, const TIdMessage &header, qint64 size)
    {
        (void)account;
        (void)header;
        (void)size;
        return {};
    }
};

// No rules: every message is fetched and goes to the inbox.
class NoReceiveRules final : public ReceiveRules
{
};

} // namespace tarvio
