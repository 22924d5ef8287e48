// The main window's deferred work, the mark-as-read rules and the busy lock.

#include "addon/AddOnTestSupport.h"
#include "mailview/BusyLock.h"
#include "mailview/IdlePass.h"
#include "mailview/ListOperations.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarvio;

namespace {

// Handlers that write their step's name into a journal.
struct Journal
{
    // Names of the handlers in the order they actually ran. Unlike the list RunIdlePass returns,
    // it leaves out a step whose handler is null.
    QStringList ran;
    IdleHandlers handlers;

    Journal()
    {
        // note() builds a handler that appends its step name. Each handler captures this, so a
        // Journal must stay where it is, not copied or moved, while its handlers are used. Each
        // name comes from a string literal and so outlives the journal.
        const auto note = [this](const char *name) { return [this, name] { ran.append(QString::fromLatin1(name)); }; };
        handlers.start = note("start");
        handlers.updateActions = note("actions");
        handlers.showFirst = note("showFirst");
        handlers.receiveOnStart = note("receiveOnStart");
        handlers.quoteMark = note("quoteMark");
        handlers.attachments = note("attachments");
        handlers.newMail = note("newMail");
        handlers.showTip = note("showTip");
        handlers.contacts = note("contacts");
    }
};

// StartPending is not set here, yet "start" runs in the first test, so a default IdleFlags already
// has it pending. The other tests switch it off before raising their own flags.
IdleFlags allSet()
{
    IdleFlags flags;
    flags.ActionsDirty = flags.ShowFirstPending = flags.ReceiveOnStartPending = flags.QuoteMarkPending = true;
    flags.AttachmentsPending = flags.NewMailPending = flags.ShowTipPending = flags.ContactsPending = true;
    return flags;
}

} // namespace

TEST(IdlePass, RunsEachSetFlagOnceInTheFixedOrder)
{
    Journal journal;
    IdleFlags flags = allSet();
    // The expected list follows the order in which the pass serves its steps, not the order in
    // which the flags were set.
    const QStringList order = {"start",       "actions", "showFirst", "receiveOnStart", "quoteMark",
                               "attachments", "newMail", "showTip",   "contacts"};
    // The returned list and the journal match here because every handler is present.
    EXPECT_EQ(RunIdlePass(flags, journal.handlers), order);
    EXPECT_EQ(journal.ran, order);
    EXPECT_FALSE(flags.anyPending());
    // Nothing is left for the next pass.
    journal.ran.clear();
    // With every flag cleared, a second pass calls no handler and returns an empty list.
    EXPECT_TRUE(RunIdlePass(flags, journal.handlers).isEmpty());
    EXPECT_TRUE(journal.ran.isEmpty());

    // Only the set flags run; a missing handler skips its work but still clears its flag.
    flags.NewMailPending = flags.ActionsDirty = true;
    // With newMail null, the pass still names "newMail" in its result and clears NewMailPending,
    // but the journal records only "actions".
    journal.handlers.newMail = nullptr;
    EXPECT_EQ(RunIdlePass(flags, journal.handlers), (QStringList{"actions", "newMail"}));
    EXPECT_EQ(journal.ran, QStringList{"actions"});
    EXPECT_FALSE(flags.anyPending());
}

TEST(IdlePass, AFlagIsClearedBeforeItsWorkRuns)
{
    IdleFlags flags;
    // Switched off so that only the flags raised together below decide what runs.
    flags.StartPending = false;
    IdleHandlers handlers;
    int attachments = 0;
    // The start work raises later flags: they run in the same pass. A step that raises its
    // own flag again (or an earlier one) is served by the next pass.
    handlers.start = [&flags] { flags.ShowTipPending = true; };
    // Checks that its own flag is already false when it runs, which proves the clear comes first.
    // Raising the flag again leaves it set after the pass.
    handlers.updateActions = [&flags] {
        EXPECT_FALSE(flags.ActionsDirty);
        flags.ActionsDirty = true;
    };
    // Raises ShowFirstPending, which comes before attachments in the order, so it waits for the
    // next pass.
    handlers.attachments = [&flags, &attachments] {
        ++attachments;
        flags.ShowFirstPending = true;
    };
    flags.StartPending = flags.ActionsDirty = flags.AttachmentsPending = true;
    // ShowTipPending, raised by the start work, comes later in the order and is served in this
    // same pass.
    EXPECT_EQ(RunIdlePass(flags, handlers), (QStringList{"start", "actions", "attachments", "showTip"}));
    EXPECT_TRUE(flags.ActionsDirty);
    EXPECT_TRUE(flags.ShowFirstPending);
    // The second pass serves the raised-again actions flag and the earlier showFirst. Attachments
    // was cleared and does not run again, so its counter stays 1.
    EXPECT_EQ(RunIdlePass(flags, handlers), (QStringList{"actions", "showFirst"}));
    EXPECT_EQ(attachments, 1);
}

TEST(IdlePass, AChangedAddressBookReloadsTheContactsOnlyWhenThePaneIsOn)
{
    // The same setup with the pane off and on; only the answer of activateContact differs.
    for (const bool paneOn : {false, true}) {
        SCOPED_TRACE(paneOn);
        IdleFlags flags;
        flags.StartPending = false;
        flags.AddressBookChanged = true;
        IdleHandlers handlers;
        int reloads = 0;
        // The pass asks this predicate when the address book changed; only a true answer leads to
        // the contacts handler.
        handlers.activateContact = [paneOn] { return paneOn; };
        // The contact reader clears the flag of the address book.
        handlers.contacts = [&flags, &reloads] {
            ++reloads;
            flags.AddressBookChanged = false;
        };
        RunIdlePass(flags, handlers);
        EXPECT_EQ(reloads, paneOn ? 1 : 0);
        // With the pane off nobody clears AddressBookChanged, while ContactsPending ends false in
        // both runs.
        EXPECT_EQ(flags.AddressBookChanged, !paneOn) << "the pass itself leaves the flag alone";
        EXPECT_FALSE(flags.ContactsPending);
    }
}

TEST(MarkRead, WhenTheDelayStartsAndWhenItMarks)
{
    MailFlags unread;
    MailFlags read;
    read.Read = true;
    MailFlags answered;
    answered.Answered = true;
    MailFlags forwarded;
    forwarded.Forwarded = true;
    using K = ListFolderKind;
    using S = MarkReadStart;
    // Each case feeds the same inputs to both functions: start is what markReadAfterShow must
    // return, due what markReadWhenDue must return.
    struct Case
    {
        const char *name;
        K folder;
        bool hasRow;
        MailFlags flags;
        bool signMailRead;
        int ticks;
        S start;   // after the message was shown
        bool due;  // when the delay has run out
    };
    // Answered, forwarded and server-header rows start the timer but are never marked when due.
    // Drafts never start it yet would be marked. With Sign Mail Read off nothing starts, but the
    // row still counts as due.
    const QList<Case> cases = {
        {"an unread message, delay 4", K::Other, true, unread, true, 4, S::Timer, true},
        {"ticks 0 marks at once", K::Other, true, unread, true, 0, S::Immediately, true},
        {"Sign Mail Read off", K::Other, true, unread, false, 4, S::None, true},
        {"Sign Mail Read off with ticks 0", K::Other, true, unread, false, 0, S::None, true},
        {"already read", K::Other, true, read, true, 0, S::None, false},
        {"answered starts the delay but is not marked", K::Other, true, answered, true, 4, S::Timer, false},
        {"forwarded neither", K::Other, true, forwarded, true, 4, S::Timer, false},
        {"no row", K::Other, false, unread, true, 0, S::None, false},
        {"outbox never", K::Outbox, true, unread, true, 0, S::None, false},
        {"drafts never start the delay", K::Drafts, true, unread, true, 0, S::None, true},
        {"server headers start the delay but are not marked", K::ServerHeaders, true, unread, true, 4, S::Timer,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With ticks 0 and Sign Mail Read on, the result is Immediately instead of Timer.
        EXPECT_EQ(markReadAfterShow(c.folder, c.hasRow, c.flags, c.signMailRead, c.ticks), c.start);
        EXPECT_EQ(markReadWhenDue(c.folder, c.hasRow, c.flags), c.due);
    }
}

TEST(BusyLock, NestedGuardsCountAndOnlyTheOutermostChangesTheWindow)
{
    BusyLock lock;
    QList<QPair<bool, bool>> changes; // (busy, screen cursor)
    // Records every call as (busy, screen cursor), so the test can count exactly which takes and
    // releases changed the window.
    lock.onChange = [&changes](bool busy, bool screen) { changes.append({busy, screen}); };
    // A leftover abort from an earlier operation; only the outermost take is expected to reset it.
    lock.AbortRequested = true;
    {
        const BusyLock::Guard outer = lock.ToggleLock(true);
        EXPECT_FALSE(lock.IsIdle());
        EXPECT_TRUE(lock.screenBusy());
        EXPECT_FALSE(lock.AbortRequested) << "taking the lock clears an old abort";
        // Set again while the outer guard is held, to stand for an abort of the running operation.
        lock.AbortRequested = true;
        {
            // An inner take raises the depth to 2 without any callback and leaves AbortRequested
            // as it was.
            const BusyLock::Guard inner = lock.ToggleLock(true);
            EXPECT_EQ(lock.depth(), 2);
            EXPECT_TRUE(lock.AbortRequested) << "an inner take keeps the running operation's abort";
        }
        EXPECT_EQ(lock.depth(), 1);
        EXPECT_FALSE(lock.IsIdle());
        EXPECT_TRUE(lock.AbortRequested) << "releasing does not clear it";
    }
    EXPECT_TRUE(lock.IsIdle());
    EXPECT_FALSE(lock.screenBusy());
    // The nested guard added no entry: only the outermost take and release reported a change.
    EXPECT_EQ(changes, (QList<QPair<bool, bool>>{{true, true}, {false, false}}));

    // Without the screen cursor first: an inner guard that wants it changes the cursor
    // only, and gives it back when it ends.
    changes.clear();
    {
        // Taken without the screen cursor, so onChange reports (true, false).
        const BusyLock::Guard outer = lock.ToggleLock(false);
        EXPECT_FALSE(lock.screenBusy());
        {
            // An inner guard that asks for the cursor reports (true, true). Its release gives back
            // (true, false) while the lock stays held.
            const BusyLock::Guard inner = lock.ToggleLock(true);
            EXPECT_TRUE(lock.screenBusy());
        }
        EXPECT_FALSE(lock.screenBusy());
        EXPECT_FALSE(lock.IsIdle());
    }
    EXPECT_EQ(changes, (QList<QPair<bool, bool>>{{true, false}, {true, true}, {true, false}, {false, false}}));
}

TEST(BusyLock, AnExceptionReleasesTheLock)
{
    BusyLock lock;
    int releases = 0;
    // Counts only the calls that report not busy.
    lock.onChange = [&releases](bool busy, bool) { releases += busy ? 0 : 1; };
    // During unwinding both guards are destroyed, inner first. Only the outer release reports busy
    // false.
    const auto failing = [&lock] {
        const BusyLock::Guard outer = lock.ToggleLock(true);
        const BusyLock::Guard inner = lock.ToggleLock(false);
        throw std::runtime_error("kaputt");
    };
    EXPECT_THROW(failing(), std::runtime_error);
    EXPECT_TRUE(lock.IsIdle());
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_FALSE(lock.screenBusy());
    // Two guards ended, yet the release was reported once.
    EXPECT_EQ(releases, 1);
    // The lock can be taken again.
    {
        // Taking the lock again without an argument works after the exception, and the depth
        // counts from zero.
        const BusyLock::Guard again = lock.ToggleLock();
        EXPECT_EQ(lock.depth(), 1);
    }
    EXPECT_TRUE(lock.IsIdle());
}

TEST(BusyLock, AHeldLockKeepsTheListFromBeingRead)
{
    // The list operations refuse to start a second read while an operation holds the lock.
    MailStore store(QStringLiteral("/nonexistent/"));
    TFolderTree tree;
    TMailListModel model;
    BusyLock lock;
    MailListOperations ops(store, tree, model, lock);
    TFolderNode *node = tree.addChild(nullptr);
    node->Data.FileName = node->Data.Name = QStringLiteral("Ordner");
    const BusyLock::Guard held = lock.ToggleLock(false);
    // -2 is the refusal while the lock is held, and no folder becomes the shown one. The folder
    // node has a name but its store directory does not exist.
    EXPECT_EQ(ops.ReadMailsInFolder(node), -2);
    EXPECT_EQ(ops.shownFolder(), nullptr);
}
