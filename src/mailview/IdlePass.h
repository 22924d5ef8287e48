#pragma once
// The main window's deferred work: handlers and worker threads only raise one-shot flags,
// and the idle pass (run when the event queue is empty) consumes them in a fixed order,
// each flag cleared before its work runs. Also the rules of the mark-as-read delay.

#include "store/MailList.h"

#include <QStringList>

#include <functional>

namespace tarvio {

struct IdleFlags
{
    bool StartPending = true;          // only at program start
    bool ActionsDirty = false;         // action states are to be computed again
    bool ShowFirstPending = false;     // show the first row of the list
    bool ReceiveOnStartPending = false;
    bool QuoteMarkPending = false;
    bool AttachmentsPending = false;
    bool NewMailPending = false;
    bool ShowTipPending = false;
    bool AddressBookChanged = false;   // set by writes of the address book
    bool ContactsPending = false;

    bool anyPending() const
    {
        return StartPending || ActionsDirty || ShowFirstPending || ReceiveOnStartPending || QuoteMarkPending
            || AttachmentsPending || NewMailPending || ShowTipPending || AddressBookChanged || ContactsPending;
    }
};

// The work behind each flag; a missing handler skips its step.
struct IdleHandlers
{
    std::function<void()> start;          // the deferred start work
    std::function<void()> updateActions;  // UpdateActionlist
    std::function<void()> showFirst;
    std::function<void()> receiveOnStart;
    std::function<void()> quoteMark;
    std::function<void()> attachments;
    std::function<void()> newMail;
    std::function<void()> showTip;
    std::function<bool()> activateContact; // "Activate Contact"
    std::function<void()> contacts;        // ReadKontaktGruppe
};

// One idle pass (AppIdle). Returns the names of the steps that ran, in order.
QStringList RunIdlePass(IdleFlags &flags, const IdleHandlers &handlers);

// What kind of folder a list shows, as far as marking as read cares.
enum class ListFolderKind { Other, Outbox, Drafts, ServerHeaders };

// After a message was shown: whether the mark-read delay starts.
enum class MarkReadStart { None, Timer, Immediately };
MarkReadStart markReadAfterShow(ListFolderKind folder, bool hasRow, const MailFlags &flags, bool signMailRead,
                                int ticksSeconds);
// When the delay has run out: whether the row becomes read.
bool markReadWhenDue(ListFolderKind folder, bool hasRow, const MailFlags &flags);

} // namespace tarvio
