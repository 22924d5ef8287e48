/*
 * Tests OnlineControl, which checks reachability before a transfer, dials when offline and hangs
 * up afterwards. makeControl rebuilds the control whenever settings or the dialer script change.
 * Every hook appends a tag to events, so the order of calls to the main window can be compared as
 * a list. headless.shown collects the messages the control displays. dialBringsOnline makes the
 * recorded dial switch the state to Online and the hang-up back to Disconnected, which separates a
 * dial that helps from one that leaves the system offline.
 */
#include "online/OnlineControl.h"

#include "OnlineTestSupport.h"
#include "platform/Interaction.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Status text shown when a check starts with TestOnline on; a cleared status line appears in
// events as a bare "status:".
const QString kTesting = QStringLiteral("Teste Verbindungsstatus...");

class OnlineControlTest : public ::testing::Test
{
protected:
    OnlineControlTest()
        : profile(dir.path())
        , state(Reachability::Online)
        , scopedInteraction(headless)
    {
        // Defaults for every test: the check is on and a dialled line is kept up unless a test
        // turns DfuDisconnect on.
        settings.TestOnline = true;
        settings.DfuDisconnect = false;
        makeControl();
    }

    // A control with a recording dialer and hooks that record what the main window is told.
    void makeControl()
    {
        // Each new control gets a fresh RecordingDialer that reads the fixture's script and
        // appends to dialerCalls, so both must outlive the control.
        control = std::make_unique<OnlineControl>(settings, profile,
                                                  std::make_unique<RecordingDialer>(&script, &dialerCalls));
        OnlineHooks &hooks = control->hooks;
        hooks.showStatus = [this](const QString &text) { events << QStringLiteral("status:") + text; };
        hooks.stopAutoReceive = [this] { events << QStringLiteral("stopTimer"); };
        hooks.showMainWindow = [this] { events << QStringLiteral("showMain"); };
        hooks.showHangUpBusy = [this](bool busy) { events << QStringLiteral("busy:%1").arg(busy); };
        hooks.processEvents = [this] { events << QStringLiteral("processEvents"); };
        // Returning true reports that the priority was set.
        hooks.setProcessPriority = [this](int level) {
            events << QStringLiteral("priority:%1").arg(level);
            return true;
        };
    }

    // The dial makes the system online.
    void dialBringsOnline()
    {
        script.onDial = [this] { state.value = Reachability::Online; };
        script.onHangUp = [this] { state.value = Reachability::Disconnected; };
    }

    QTemporaryDir dir;
    UserSettings settings;
    Profile profile;
    ScopedReachability state;
    HeadlessInteraction headless;
    ScopedInteraction scopedInteraction;
    RecordingDialer::Script script;
    QStringList dialerCalls;
    QStringList events;
    std::unique_ptr<OnlineControl> control;
};

TEST_F(OnlineControlTest, CheckOnlineByStateAndSettings)
{
    // One row per scenario: the TestOnline setting and state before the check, whether the dial
    // brings the line up, the quiet flag, and then the expected result, dialer calls, events and
    // whether a warning is shown.
    struct Case
    {
        const char *what;
        bool testOnline;
        Reachability before;
        bool dialHelps;
        bool quiet;
        bool result;
        QStringList dialerCalls;
        QStringList events;
        bool warned;
    };
    // Example row five: offline and still offline after "dial  1" (empty entry name, flag 1) gives
    // hangUp 42 to drop the useless line, false, and a warning. stopTimer is missing because the
    // check failed. With TestOnline off, only the status clear and stopTimer occur.
    const QList<Case> cases = {
        {"Test Online off: no test, whatever the state", false, Reachability::Disconnected, false, false, true, {},
         {"status:", "stopTimer"}, false},
        {"online: no dial", true, Reachability::Online, false, false, true, {},
         {"status:" + kTesting, "status:", "stopTimer"}, false},
        {"unknown counts as online", true, Reachability::Unknown, false, false, true, {},
         {"status:" + kTesting, "status:", "stopTimer"}, false},
        {"offline, the dial brings the line up", true, Reachability::Disconnected, true, false, true, {"dial  1"},
         {"status:" + kTesting, "showMain", "status:", "stopTimer"}, false},
        {"offline and still offline after the dial", true, Reachability::Disconnected, false, false, false,
         {"dial  1", "hangUp 42"}, {"status:" + kTesting, "status:"}, true},
        {"quiet: no warning", true, Reachability::Disconnected, false, true, false, {"dial  1", "hangUp 42"},
         {"status:" + kTesting, "status:"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings.TestOnline = c.testOnline;
        state.value = c.before;
        // The script is reset before dialBringsOnline so callbacks from an earlier case cannot
        // leak in. makeControl runs last so the control sees this case's settings.
        script = {};
        if (c.dialHelps)
            dialBringsOnline();
        dialerCalls.clear();
        events.clear();
        headless.shown.clear();
        makeControl();

        EXPECT_EQ(control->checkOnline(c.quiet), c.result);
        EXPECT_EQ(dialerCalls, c.dialerCalls);
        EXPECT_EQ(events, c.events);
        // The line stays active only when the dial actually brought the system online; a dial that
        // did not help is hung up again.
        EXPECT_EQ(control->InternetCon.Active(), c.result && c.dialHelps) << "a failed check leaves no line up";
        if (c.warned) {
            ASSERT_EQ(headless.shown.size(), 1);
            EXPECT_EQ(headless.shown.first().icon, Interaction::Icon::Warning);
            EXPECT_EQ(headless.shown.first().text, offlineWarningText());
            EXPECT_TRUE(offlineWarningText().startsWith(
                QStringLiteral("Die Nachricht kann nicht übertragen werden.\r\n\r\nWenn Sie über ein DFÜ-Netzwerk")));
        } else {
            EXPECT_TRUE(headless.shown.isEmpty());
        }
    }
}

TEST_F(OnlineControlTest, ALineTarvioDialledIsHungUpOnlyWithDfuDisconnect)
{
    for (bool disconnect : {true, false}) {
        SCOPED_TRACE(disconnect ? "DFU Disconnect on" : "DFU Disconnect off");
        // With DfuDisconnect on, HangUp drops the line the check dialled, clears DialledByTarvio
        // and wraps the hang-up in busy:1, processEvents, busy:0. With it off, nothing is called
        // and the line stays active.
        settings.DfuDisconnect = disconnect;
        state.value = Reachability::Disconnected;
        dialBringsOnline();
        dialerCalls.clear();
        makeControl();

        ASSERT_TRUE(control->checkOnline(true));
        EXPECT_TRUE(control->DialledByTarvio);
        events.clear();
        control->HangUp();
        if (disconnect) {
            EXPECT_EQ(dialerCalls, QStringList({"dial  1", "hangUp 42"}));
            EXPECT_FALSE(control->InternetCon.Active());
            EXPECT_FALSE(control->DialledByTarvio);
            EXPECT_EQ(events, QStringList({"busy:1", "processEvents", "busy:0"}));
        } else {
            EXPECT_EQ(dialerCalls, QStringList({"dial  1"})) << "the line stays up";
            EXPECT_TRUE(control->InternetCon.Active());
            EXPECT_TRUE(events.isEmpty());
        }
    }
}

TEST_F(OnlineControlTest, ALineThatWasAlreadyUpIsNotHungUp)
{
    // DfuDisconnect is on, so the only reason left not to hang up is that the check did not open
    // the line.
    settings.DfuDisconnect = true;
    // up before the check: nothing is dialled, so nothing is hung up
    ASSERT_TRUE(control->checkOnline(false));
    control->HangUp();
    EXPECT_TRUE(dialerCalls.isEmpty());

    // a line that is active but was not opened by checkOnline stays up as well
    control->InternetCon.setActive(true);
    dialerCalls.clear();
    control->HangUp();
    EXPECT_TRUE(dialerCalls.isEmpty());
    EXPECT_TRUE(control->InternetCon.Active());
}

TEST_F(OnlineControlTest, APriorityIsRaisedForTheTransferAndPutBackAfterIt)
{
    // For levels 1 and 2 the check raises the priority to the level and HangUp sets it back to 0.
    // Level 0 never calls the hook. This holds with TestOnline on and off.
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        profile.ProcessPriority = level;
        for (bool testOnline : {true, false}) {
            settings.TestOnline = testOnline;
            events.clear();
            ASSERT_TRUE(control->checkOnline(true));
            control->HangUp();
            const QStringList priorities = events.filter(QStringLiteral("priority:"));
            if (level == 0)
                EXPECT_TRUE(priorities.isEmpty());
            else
                EXPECT_EQ(priorities, QStringList({QStringLiteral("priority:%1").arg(level), "priority:0"}));
        }
    }
}

TEST_F(OnlineControlTest, AFailedCheckDoesNotRaiseThePriorityNorStopTheTimer)
{
    // Even with a priority configured, a failed check neither raises it nor calls stopAutoReceive.
    profile.ProcessPriority = 1;
    state.value = Reachability::Disconnected;
    EXPECT_FALSE(control->checkOnline(true));
    EXPECT_TRUE(events.filter(QStringLiteral("priority:")).isEmpty());
    EXPECT_FALSE(events.contains(QStringLiteral("stopTimer")));
}

TEST_F(OnlineControlTest, AnErrorWhileDialingEndsTheCheckWithFalse)
{
    state.value = Reachability::Disconnected;
    // The dialer throws, yet checkOnline returns false normally; the status line is still cleared
    // and stopAutoReceive is not called.
    script.throwOnDial = true;
    EXPECT_FALSE(control->checkOnline(false));
    EXPECT_EQ(events.last(), QStringLiteral("status:")) << "the status line is cleared";
    EXPECT_FALSE(events.contains(QStringLiteral("stopTimer")));
}

TEST_F(OnlineControlTest, FreeFunctionsUseTheCurrentControl)
{
    // Without a current control the free checkOnline answers true and HangUp does nothing. After
    // setCurrent both forward to the control, and destroying the control clears current.
    state.value = Reachability::Disconnected;
    EXPECT_TRUE(checkOnline(true)) << "without a control nothing is tested";
    HangUp();
    EXPECT_TRUE(dialerCalls.isEmpty());

    OnlineControl::setCurrent(control.get());
    EXPECT_FALSE(checkOnline(true));
    EXPECT_FALSE(dialerCalls.isEmpty());
    control.reset();
    EXPECT_EQ(OnlineControl::current(), nullptr) << "a destroyed control is no longer current";
}

} // namespace
