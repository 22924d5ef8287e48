/*
 * Checks the Pinger in three layers. First, table-driven tests cover its pure helpers: the host
 * check, the window texts, parsing the ping program's output and building its arguments. Then
 * whole runs go through the external ping program, the automatic choice of method and the ICMP
 * socket. runPinger drives one run and collects what the signals deliver, and expectEchoes and
 * expectNoAnswers judge that collection against Pinger::kDefaultAttempts. The ICMP socket suite
 * prepares a private network once per suite when TARVIO_PRIVATE_NETWORK is set, and otherwise
 * skips where the system allows no such socket.
 */
#include "online/Pinger.h"

#include "OnlineTestSupport.h"
#include "online/IcmpEchoSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarvio;
using Status = PingResult::Status;

namespace {

// An address of TEST-NET-1 that no host answers for (192.0.2.1 is a gateway on some test
// machines).
const QString kSilentHost = QStringLiteral("192.0.2.199");
// Bounds for a whole run; never a measure of speed.
constexpr int kRunBoundMs = 60000;

// Everything one run produced. A false started means start() refused the host. A false finished
// means kRunBoundMs ran out before the finished signal.
struct PingRun
{
    bool started = false;
    bool finished = false;
    QList<PingResult> results;
    QStringList statusTexts;
};

// Connects to result and statusText, starts the run and waits for finished only when start()
// accepted it. A refused start emits nothing, so waiting would only use up the whole bound.
PingRun runPinger(Pinger &pinger, const QString &host, int timeoutMs)
{
    PingRun run;
    // The spy exists before start() is called, so a finished emission between start() and wait()
    // is still counted.
    QSignalSpy finished(&pinger, &Pinger::finished);
    // Both lambdas capture the local run by reference, which is why the connections are dropped
    // before it is returned.
    const auto onResult = QObject::connect(&pinger, &Pinger::result, [&run](const PingResult &r) { run.results << r; });
    const auto onStatus = QObject::connect(&pinger, &Pinger::statusText, [&run](const QString &t) { run.statusTexts << t; });
    run.started = pinger.start(host, timeoutMs);
    if (run.started)
        run.finished = finished.wait(kRunBoundMs);
    // Without these disconnects, a later run on the same pinger would append into a PingRun that
    // no longer exists.
    QObject::disconnect(onResult);
    QObject::disconnect(onStatus);
    return run;
}

// Assertions stop at the first failed precondition, so the loop never indexes results that are
// missing.
void expectEchoes(const PingRun &run, const QString &address)
{
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.finished);
    // The status texts go into the failure message, so a wrong count shows what the pinger
    // reported instead.
    ASSERT_EQ(run.results.size(), Pinger::kDefaultAttempts) << run.statusTexts.join(u'\n').toStdString();
    for (int i = 0; i < run.results.size(); ++i) {
        const PingResult &r = run.results[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.status, Status::Echo);
        // Sequence numbers count from 1 in arrival order: index 0 must carry sequence 1.
        EXPECT_EQ(r.sequence, i + 1);
        EXPECT_EQ(r.address, address);
        EXPECT_GT(r.ttl, 0);
        // Zero is allowed because sub-millisecond loopback answers are cut to 0. The parser table
        // shows 0.049 ms becoming 0.
        EXPECT_GE(r.timeMs, 0);
    }
}

// Every request to a silent host ends without an answer and without an error of ours: a
// time-out, or an unreachable report where no route leads there.
void expectNoAnswers(const PingRun &run)
{
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.results.size(), Pinger::kDefaultAttempts);
    for (int i = 0; i < run.results.size(); ++i) {
        const PingResult &r = run.results[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.sequence, i + 1);
        EXPECT_NE(r.status, Status::Echo);
        EXPECT_NE(r.status, Status::Error) << run.statusTexts.join(u'\n').toStdString();
        // The line shown for a time-out or unreachable report names the host. Only Other prints
        // just "Status: N", so it is exempt from the host check.
        EXPECT_TRUE(pingResultLine(r, kSilentHost).contains(kSilentHost) || r.status == Status::Other);
    }
}

// --- pure parts

TEST(PingHostCheck, OnlyHostNamesAndAddressesAreAccepted)
{
    // Acceptance rules as a table. Non-ASCII names, underscores, a trailing dot and one-letter
    // names pass. Refused are the empty name, a leading dash, whitespace, shell characters,
    // slashes, line breaks, empty labels and labels that begin or end with a dash.
    const struct
    {
        const char *host;
        bool accepted;
    } cases[] = {
        {"127.0.0.1", true},
        {"::1", true},
        {"pop.example.com", true},
        {"pop.example.com.", true},
        {"mail_intern", true},
        {"müller.de", true},
        {"xn--mller-kva.de", true},
        {"a", true},
        {"", false},
        {"-c 1 x", false},
        {"-fx", false},
        {"-", false},
        {"a;b", false},
        {"a b", false},
        {"$(reboot)", false},
        {"host\n-f", false},
        {"a/b", false},
        {"pop..example.com", false},
        {".example.com", false},
        {"pop-.example.com", false},
        {"x.-pop.example.com", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(isAcceptableHost(QString::fromUtf8(c.host)), c.accepted);
    }
    // Length limits. A label of 63 characters passes and one of 64 does not. Four 63-letter labels
    // joined by dots make 255 characters, so left(253) gives a 253-character name that passes, and
    // one more character is refused.
    const QString label63(63, u'a');
    EXPECT_TRUE(isAcceptableHost(label63 + QStringLiteral(".de")));
    EXPECT_FALSE(isAcceptableHost(label63 + QStringLiteral("a.de")));
    const QString name253 = QStringList(4, label63).join(u'.').left(253);
    EXPECT_TRUE(isAcceptableHost(name253));
    EXPECT_FALSE(isAcceptableHost(name253 + QStringLiteral("b")));
}

TEST(PingLines, ResultsBecomeTheWindowsTexts)
{
    // Builds a PingResult with only the status and the code set, so the expected text depends on
    // nothing else.
    auto result = [](Status status, int code = 0) {
        PingResult r;
        r.status = status;
        r.statusCode = code;
        return r;
    };
    const QString host = QStringLiteral("pop.example.com");
    // An echo produces no line of its own; only failures get text.
    EXPECT_EQ(pingResultLine(result(Status::Echo), host), QString());
    EXPECT_EQ(pingResultLine(result(Status::Error), host), QStringLiteral("Unbekannter Fehler"));
    EXPECT_EQ(pingResultLine(result(Status::TimeOut), host), QStringLiteral("TimeOut. Host pop.example.com"));
    EXPECT_EQ(pingResultLine(result(Status::Unreachable), host),
              QStringLiteral("Host pop.example.com berichtet: Server nicht erreichbar"));
    // Other shows only its numeric statusCode and never the host.
    EXPECT_EQ(pingResultLine(result(Status::Other, 11), host), QStringLiteral("Status: 11"));
    // A time of 0 ms is shown as "<1"; every other value is shown as its plain number.
    EXPECT_EQ(pingTimeText(0), QStringLiteral("<1"));
    EXPECT_EQ(pingTimeText(1), QStringLiteral("1"));
    EXPECT_EQ(pingTimeText(250), QStringLiteral("250"));
}

// Each row gives stdout, stderr, the exit code and the IPv6 flag, followed by the expected status,
// address, TTL, time in ms and status code.
TEST(PingProgramOutput, EachOutcomeIsRecognised)
{
    struct Case
    {
        const char *what;
        QByteArray out;
        QByteArray err;
        int exitCode;
        bool ipv6;
        Status status;
        QString address;
        int ttl;
        int timeMs;
        int code;
    };
    const QByteArray head = "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n";
    const QList<Case> cases = {
        {"answer", head + "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.049 ms\n\n--- 127.0.0.1 ping statistics ---\n",
         "", 0, false, Status::Echo, "127.0.0.1", 64, 0, 0},
        {"slow answer", head + "64 bytes from 10.1.2.3: icmp_seq=1 ttl=57 time=23.9 ms\n", "", 0, false, Status::Echo,
         "10.1.2.3", 57, 23, 0},
        {"IPv6 answer", "PING ::1(::1) 56 data bytes\n64 bytes from ::1: icmp_seq=1 ttl=64 time=0.059 ms\n", "", 0, true,
         Status::Echo, "::1", 64, 0, 0},
        {"no answer", head + "\n--- 127.0.0.1 ping statistics ---\n1 packets transmitted, 0 received\n", "", 1, false,
         Status::TimeOut, "", -1, 0, 0},
        {"host unreachable", head + "From 192.0.2.2 icmp_seq=1 Destination Host Unreachable\n", "", 1, false,
         Status::Unreachable, "192.0.2.2", -1, 0, 0},
        {"port unreachable", head + "From 21.4.0.203 icmp_seq=1 Destination Port Unreachable\n", "", 1, false,
         Status::Unreachable, "21.4.0.203", -1, 0, 0},
        {"time exceeded", head + "From 192.0.2.1 icmp_seq=1 Time to live exceeded\n", "", 1, false, Status::Other,
         "192.0.2.1", -1, 0, 11},
        {"no route", "", "ping: connect: Network is unreachable\n", 2, false, Status::Unreachable, "", -1, 0, 0},
        {"unknown name", "", "ping: nosuchhost.invalid: Name or service not known\n", 2, false, Status::Error, "", -1, 0,
         0},
        {"nothing at all", "", "", 0, false, Status::Error, "", -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Parsing uses only the captured text and the exit code. Times are cut, not rounded: 23.9
        // ms gives 23. Rows without an echo line expect TTL -1. "From X …" lines yield the address
        // of the reporting host, not the target's. An unknown name and empty output both yield
        // Error.
        const PingResult r = parsePingOutput(c.out, c.err, c.exitCode, c.ipv6);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.address, c.address);
        EXPECT_EQ(r.ttl, c.ttl);
        EXPECT_EQ(r.timeMs, c.timeMs);
        EXPECT_EQ(r.statusCode, c.code);
    }
}

TEST(PingProgramArguments, OneRequestWithItsTimeOutAndTheAddressLast)
{
    // -n, one request (-c 1), and -W with the time-out in seconds to three decimals: 300 ms gives
    // "0.300" and 5000 ms gives "5.000". A time-out of 0 is raised to "0.001". "--" comes before
    // the host, so the host can never be taken as an option.
    const QStringList arguments = pingArguments(QStringLiteral("192.0.2.7"), 300);
    EXPECT_EQ(arguments, QStringList({"-n", "-c", "1", "-W", "0.300", "--", "192.0.2.7"}));
    EXPECT_EQ(pingArguments(QStringLiteral("::1"), 5000).at(4), QStringLiteral("5.000"));
    EXPECT_EQ(pingArguments(QStringLiteral("::1"), 0).at(4), QStringLiteral("0.001"));
}

// --- the ping program

class PingProgram : public ::testing::Test
{
protected:
    // A missing ping program fails the test instead of skipping it. The method is forced so that
    // the automatic choice cannot take the socket.
    void SetUp() override
    {
        ASSERT_FALSE(findPingProgram().isEmpty()) << "the ping program (iputils-ping) is missing";
        pinger.setMethod(Pinger::Method::PingProgram);
    }
    Pinger pinger;
};

TEST_F(PingProgram, FourAnswersFromLoopback)
{
    const PingRun run = runPinger(pinger, QStringLiteral("127.0.0.1"), 2000);
    expectEchoes(run, QStringLiteral("127.0.0.1"));
    // methodInUse reports the method the run actually used, and the pinger is idle again once
    // finished has been emitted.
    EXPECT_EQ(pinger.methodInUse(), Pinger::Method::PingProgram);
    EXPECT_FALSE(pinger.isRunning());
}

TEST_F(PingProgram, AHostThatDoesNotAnswer)
{
    // The short per-request time-out keeps the run brief, since no answer is expected anyway.
    expectNoAnswers(runPinger(pinger, kSilentHost, 300));
}

TEST_F(PingProgram, AMissingProgramMakesEveryRequestAnError)
{
    // A path that cannot be executed turns each attempt into Error, and at least one status text
    // says why.
    pinger.setPingProgram(QStringLiteral("/nonexistent/ping"));
    const PingRun run = runPinger(pinger, QStringLiteral("127.0.0.1"), 300);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.results.size(), Pinger::kDefaultAttempts);
    for (const PingResult &r : run.results)
        EXPECT_EQ(r.status, Status::Error);
    EXPECT_FALSE(run.statusTexts.isEmpty());
}

// The 30 s time-out keeps the program certainly alive when stop() is called. qWaitFor polls until
// the pinger owns a QProcess child in the Running state.
TEST_F(PingProgram, StopEndsTheRunAndTheProgram)
{
    QSignalSpy results(&pinger, &Pinger::result);
    QSignalSpy finished(&pinger, &Pinger::finished);
    ASSERT_TRUE(pinger.start(kSilentHost, 30000));
    QProcess *process = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            process = pinger.findChild<QProcess *>();
            return process && process->state() == QProcess::Running;
        },
        kRunBoundMs));
    // processId() gives 0 once the program no longer runs, so it is read before stop().
    const qint64 pid = process->processId();
    ASSERT_GT(pid, 0);

    pinger.stop();
    EXPECT_FALSE(pinger.isRunning());
    // Signal 0 only checks whether the process exists. ESRCH means it is gone, not even left as a
    // zombie, so stop() both ended and reaped it.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << "the program was ended and reaped";
    EXPECT_EQ(errno, ESRCH);
    // Delivers queued and posted events, so any late result or finished from the stopped run would
    // have reached the spies by now.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(finished.count(), 0);
}

// --- either way

TEST(Pinger, RefusedHostsStartNothing)
{
    // Each refused host is rejected synchronously: start() returns false, nothing runs, and no
    // result is queued even after the events are processed.
    Pinger pinger;
    QSignalSpy results(&pinger, &Pinger::result);
    for (const char *host : {"-c 1 x", "-fx", "a;b", ""}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(pinger.start(QString::fromUtf8(host), 300));
        EXPECT_FALSE(pinger.isRunning());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(results.count(), 0);
}

TEST(Pinger, OneRunAtATime)
{
    Pinger pinger;
    // A second start() is refused while a run is active; after stop() a new one is accepted.
    ASSERT_TRUE(pinger.start(QStringLiteral("127.0.0.1"), 2000));
    EXPECT_FALSE(pinger.start(QStringLiteral("127.0.0.1"), 2000));
    pinger.stop();
    EXPECT_TRUE(pinger.start(QStringLiteral("127.0.0.1"), 2000)) << "a new run after stop";
}

TEST(Pinger, AnUnknownHostMakesEveryRequestAnError)
{
    Pinger pinger;
    // The unknown name yields Error for every attempt but only one status text for the whole run.
    const PingRun run = runPinger(pinger, QStringLiteral("nosuchhost.invalid"), 300);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.results.size(), Pinger::kDefaultAttempts);
    for (const PingResult &r : run.results)
        EXPECT_EQ(r.status, Status::Error);
    EXPECT_EQ(run.statusTexts, QStringList({"Der Server nosuchhost.invalid wurde nicht gefunden."}));
}

// A fresh pinger uses the automatic method. Which method it must end up with follows from whether
// an IPv4 ICMP socket is available here.
TEST(Pinger, AutomaticTakesTheSocketWhereTheSystemAllowsOne)
{
    Pinger pinger;
    const PingRun run = runPinger(pinger, QStringLiteral("127.0.0.1"), 2000);
    expectEchoes(run, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(pinger.methodInUse(), IcmpEchoSocket::available(QAbstractSocket::IPv4Protocol)
                                        ? Pinger::Method::IcmpSocket
                                        : Pinger::Method::PingProgram);
}

// --- the ICMP socket

// In a network namespace of our own (see in-private-network): the loopback interface up,
// and ICMP sockets allowed for our group.
bool preparePrivateNetwork(QString *problem)
{
    // Raises the loopback interface by reading its flags with SIOCGIFFLAGS and writing them back
    // with IFF_UP via SIOCSIFFLAGS on a plain datagram socket. The comma expression sets the flag
    // only after the read succeeded. Afterwards the ping group range is limited to the current
    // group alone.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    // The zeroed ifreq and the copy limit of IFNAMSIZ - 1 keep the name terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0
        && (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    // The descriptor is closed whether or not the ioctls succeeded.
    if (fd >= 0)
        ::close(fd);
    if (!up) {
        *problem = QStringLiteral("loopback: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    const QByteArray group = QByteArray::number(getgid());
    // "gid gid" sets the low and the high bound to the same group, so exactly our group may open
    // ICMP sockets.
    if (!range.open(QIODevice::WriteOnly) || range.write(group + ' ' + group + '\n') < 0) {
        *problem = QStringLiteral("ping_group_range: ") + range.errorString();
        return false;
    }
    return true;
}

class IcmpSocket : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so the network is prepared once. The outcome and the reason
    // for a failure stay in statics for each test's SetUp.
    static void SetUpTestSuite()
    {
        s_privateNetwork = qEnvironmentVariableIsSet("TARVIO_PRIVATE_NETWORK");
        if (s_privateNetwork)
            s_prepared = preparePrivateNetwork(&s_problem);
    }

    void SetUp() override
    {
        // Inside the private network a missing socket is a failure, because that run exists to
        // cover it. Elsewhere the suite is skipped instead.
        if (s_privateNetwork) {
            ASSERT_TRUE(s_prepared) << s_problem.toStdString();
            ASSERT_TRUE(IcmpEchoSocket::available(QAbstractSocket::IPv4Protocol));
        } else if (!IcmpEchoSocket::available(QAbstractSocket::IPv4Protocol)) {
            GTEST_SKIP() << "net.ipv4.ping_group_range allows no ICMP socket here (the run in a private "
                            "network namespace covers it)";
        }
        pinger.setMethod(Pinger::Method::IcmpSocket);
    }

    Pinger pinger;
    // Shared by all tests of the suite; they are set only in SetUpTestSuite.
    static inline bool s_privateNetwork = false;
    static inline bool s_prepared = false;
    static inline QString s_problem;
};

TEST_F(IcmpSocket, FourAnswersFromLoopback)
{
    const PingRun run = runPinger(pinger, QStringLiteral("127.0.0.1"), 2000);
    expectEchoes(run, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(pinger.methodInUse(), Pinger::Method::IcmpSocket);
}

TEST_F(IcmpSocket, FourAnswersFromIPv6Loopback)
{
    // IPv6 is checked on its own, because IPv4 availability says nothing about it.
    if (!IcmpEchoSocket::available(QAbstractSocket::IPv6Protocol))
        GTEST_SKIP() << "no IPv6 ICMP socket here";
    expectEchoes(runPinger(pinger, QStringLiteral("::1"), 2000), QStringLiteral("::1"));
}

TEST_F(IcmpSocket, AHostThatDoesNotAnswer)
{
    expectNoAnswers(runPinger(pinger, kSilentHost, 300));
}

} // namespace
