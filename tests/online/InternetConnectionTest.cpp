/*
 * Tests the mapping from reachability to online and the dial-up wrapper TKaInternetCon.
 * ScopedReachability sets the state IsOnline reports. A RecordingDialer passed to the
 * TKaInternetCon constructor records dial and hang-up calls, so the tests can check that setActive
 * dials or hangs up only on a change of state. The log fixture points TransferLogs at a temporary
 * profile so dial failures can be read back as transfer-log lines.
 */
#include "online/InternetConnection.h"

#include "OnlineTestSupport.h"
#include "profile/Profile.h"
#include "transport/log/TransferLog.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Only Disconnected counts as offline; for each state, reachabilityIsOnline, the free IsOnline and
// TKaInternetCon::IsOnline must agree.
TEST(Reachability, OnlyDisconnectedCountsAsOffline)
{
    const struct
    {
        Reachability reachability;
        bool online;
    } cases[] = {
        {Reachability::Unknown, true}, // no backend, or the system cannot tell
        {Reachability::Disconnected, false},
        {Reachability::Local, true},
        {Reachability::Site, true},
        {Reachability::Online, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        EXPECT_EQ(reachabilityIsOnline(c.reachability), c.online);
        ScopedReachability state(c.reachability);
        EXPECT_EQ(IsOnline(), c.online);
        EXPECT_EQ(TKaInternetCon().IsOnline(), c.online);
    }
}

TEST(Reachability, SystemStateAnswersOnOtherThreadsWithoutTheBackend)
{
    Reachability seen = Reachability::Online;
    // The query runs on a plain std::thread with no ScopedReachability set; the expected answer
    // there is Unknown, which still counts as online.
    std::thread worker([&seen] { seen = systemReachability(); });
    worker.join();
    EXPECT_EQ(seen, Reachability::Unknown);
    EXPECT_TRUE(reachabilityIsOnline(seen));
}

TEST(KaInternetCon, DialModesPassTheirFlags)
{
    // The recorded dial line prints these flags in hex, so UNATTENDED appears there as 8000 and
    // FORCE_ONLINE as 1.
    EXPECT_EQ(dailFlags(KaDail::FORCE_ONLINE), 1u);
    EXPECT_EQ(dailFlags(KaDail::UNATTENDED), 0x8000u);
    EXPECT_EQ(dailFlags(KaDail::FORCE_UNATTENDED), 2u);
    EXPECT_EQ(dailFlags(KaDail::AUTODIAL_FLAGS_MASK), 7u);
}

class KaInternetConLogTest : public ::testing::Test
{
protected:
    KaInternetConLogTest()
        : profile(dir.path())
    {
        // The user data directory must exist before TransferLogs is built on the profile. Making
        // the logs current lets TKaInternetCon write into them, and the destructor clears current
        // before logs is freed.
        QDir().mkpath(profile.UserDataPath());
        logs = std::make_unique<TransferLogs>(profile);
        TransferLogs::setCurrent(logs.get());
    }
    ~KaInternetConLogTest() override { TransferLogs::setCurrent(nullptr); }

    QStringList transferLogLines() const
    {
        const TProtocol *log = logs->existing(LogKind::Transfer);
        // Empty while no transfer log has been created, which is how the tests see that nothing
        // was logged.
        return log ? log->lines() : QStringList();
    }

    QTemporaryDir dir;
    Profile profile;
    std::unique_ptr<TransferLogs> logs;
};

TEST_F(KaInternetConLogTest, TheLinuxDialerDoesNothingAndLeavesTheStateToTheSystem)
{
    ScopedReachability state(Reachability::Disconnected);
    TKaInternetCon con;
    EXPECT_EQ(con.Dail, KaDail::FORCE_ONLINE);
    EXPECT_FALSE(con.Active());

    // Without a dialer, setActive only flips Active: Error stays 0, the Disconnected state is
    // unchanged and nothing is logged.
    con.setActive(true);
    EXPECT_TRUE(con.Active());
    EXPECT_EQ(con.Error(), 0);
    EXPECT_FALSE(con.IsOnline()) << "dialing does not make an offline system online";
    EXPECT_TRUE(transferLogLines().isEmpty());

    con.setActive(false);
    EXPECT_FALSE(con.Active());
    EXPECT_EQ(con.Error(), 0);
}

TEST_F(KaInternetConLogTest, ActiveDialsAndHangsUpOnlyOnAChange)
{
    RecordingDialer::Script script;
    QStringList calls;
    TKaInternetCon con(std::make_unique<RecordingDialer>(&script, &calls));
    con.Dail = KaDail::UNATTENDED;
    con.DailupConnection = QStringLiteral("T-DSL");

    // setActive dials only on a change from inactive to active and hangs up only on the reverse.
    // The dial passes the entry name and UNATTENDED flag, keeps the returned handle 42 for hangUp,
    // and the handle is 0 again afterwards.
    con.setActive(false);
    EXPECT_TRUE(calls.isEmpty()) << "already inactive";
    con.setActive(true);
    con.setActive(true);
    EXPECT_EQ(con.connectionHandle(), 42u);
    con.setActive(false);
    con.setActive(false);
    EXPECT_EQ(calls, QStringList({"dial T-DSL 8000", "hangUp 42"}));
    EXPECT_EQ(con.connectionHandle(), 0u);
}

TEST_F(KaInternetConLogTest, AFailedDialIsLoggedWithItsCode)
{
    RecordingDialer::Script script;
    script.dialResult = 633;
    QStringList calls;
    TKaInternetCon con(std::make_unique<RecordingDialer>(&script, &calls));

    // A nonzero dial result is stored in Error and written as one transfer-log line ending with
    // the code.
    con.setActive(true);
    EXPECT_EQ(con.Error(), 633);
    const QStringList lines = transferLogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral(" DFÜ-Netzwerk ")));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" Fehlermeldung 633")));

    // A nonzero hang-up result only replaces Error; the log keeps its single line.
    script.hangUpResult = 5;
    con.setActive(false);
    EXPECT_EQ(con.Error(), 5);
    EXPECT_EQ(transferLogLines().size(), 1) << "a hang-up error is kept, not logged";
}

} // namespace
