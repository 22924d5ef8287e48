/*
 * Checks that SetProcessPriority changes the nice value of every thread in the process, not only
 * the calling one. ParkedThread keeps a second thread alive so its value can be read by thread id.
 * Level 1 aims at normal minus 10, capped at -20, and level 2 is served the same way without a
 * real-time scheduler. Other levels are refused. TearDown sets level 0 after each test, so no test
 * inherits a raised priority.
 */
#include "online/ProcessPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tarvio;

namespace {

// getpriority may return -1 as a valid nice value, so errno is cleared first and checked
// afterwards to tell an error from that value.
int niceOf(pid_t tid)
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    EXPECT_EQ(errno, 0);
    return value;
}

// A second thread that waits until it is told to end, so that its priority can be read.
class ParkedThread
{
public:
    // The constructor blocks until the thread has stored its id, so tid() is never 0 afterwards.
    // The thread then waits under the same mutex until m_end is set.
    ParkedThread()
        : m_thread([this] {
            std::unique_lock lock(m_mutex);
            m_tid = gettid();
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_end; });
        })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_tid != 0; });
    }
    // Sets m_end under the lock before notifying, so the thread cannot miss the wake-up, then
    // joins it.
    ~ParkedThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    pid_t tid() const { return m_tid; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    pid_t m_tid = 0;
    bool m_end = false;
    // Declared last so the thread starts only after the mutex, the condition variable and the
    // flags are constructed.
    std::thread m_thread;
};

class ProcessPriorityTest : public ::testing::Test
{
protected:
    void TearDown() override { SetProcessPriority(0); }

    const int normal = normalNiceValue();
    // For a normal value of 0 this gives -10; the cap keeps it at -20, the lowest nice value.
    const int high = std::max(-20, normal - 10);
};

TEST_F(ProcessPriorityTest, HighPriorityReachesEveryThreadOrNoneWhenRefused)
{
    ParkedThread other;
    ASSERT_EQ(niceOf(gettid()), normal);
    ASSERT_EQ(niceOf(other.tid()), normal);

    // Raising can fail without privileges, so the expected values follow from the return value.
    const bool raised = SetProcessPriority(1);
    // An unprivileged user may not lower his nice value: then nothing changes.
    const int expected = raised ? high : normal;
    EXPECT_EQ(niceOf(gettid()), expected);
    EXPECT_EQ(niceOf(other.tid()), expected) << "the whole process, not only the calling thread";

    EXPECT_TRUE(SetProcessPriority(0)) << "going back to normal is always allowed";
    EXPECT_EQ(niceOf(gettid()), normal);
    EXPECT_EQ(niceOf(other.tid()), normal);
}

TEST_F(ProcessPriorityTest, RealTimeIsNeverTaken)
{
    ParkedThread other;
    const bool raised = SetProcessPriority(2);
    for (pid_t tid : {gettid(), other.tid()}) {
        EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER);
        EXPECT_EQ(niceOf(tid), raised ? high : normal) << "real time is served as high priority";
    }
}

TEST_F(ProcessPriorityTest, OtherLevelsChangeNothing)
{
    for (int level : {-1, 3, 42}) {
        SCOPED_TRACE(level);
        EXPECT_FALSE(SetProcessPriority(level));
        EXPECT_EQ(niceOf(gettid()), normal);
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    }
}

} // namespace
