// The gate between a run's worker and the thread that owns the run: steps and events reach
// the owner thread in the order the worker raised them, a closed gate runs nothing, and
// the owner's wait hands out every event before it returns.

#include "receive/SyncGate.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace tarvio;

TEST(SyncGate, StepsAndEventsArriveInTheOrderRaised)
{
    SyncGate gate;
    const QThread *owner = QThread::currentThread();
    QList<int> seen;
    std::atomic_int wrongThread{0};
    int stepsRun = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i % 7 == 0) {
                const bool ran = gate.run([&, i] {
                    if (QThread::currentThread() != owner)
                        ++wrongThread;
                    seen << i;
                    ++stepsRun;
                });
                if (!ran)
                    ++wrongThread;
            } else {
                gate.post([&, i] {
                    if (QThread::currentThread() != owner)
                        ++wrongThread;
                    seen << i;
                });
            }
        }
    }));
    worker->start();
    gate.waitFor(*worker);
    EXPECT_TRUE(worker->isFinished());
    EXPECT_EQ(wrongThread.load(), 0);
    ASSERT_EQ(seen.size(), 2000) << "every event was handled before the wait returned";
    for (int i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_EQ(stepsRun, (2000 + 6) / 7);
}

TEST(SyncGate, AClosedGateRunsNothing)
{
    SyncGate gate;
    bool ran = false;
    bool refused = false;
    bool eventHandled = false;
    std::atomic_bool closed{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // Waits until the owner closed the gate, as a worker does whose owner goes away.
        while (!gate.isClosed())
            QThread::yieldCurrentThread();
        refused = !gate.run([&] { ran = true; });
        gate.post([&] { eventHandled = true; });
        closed = true;
    }));
    worker->start();
    gate.close();
    gate.waitFor(*worker);
    EXPECT_TRUE(closed.load());
    EXPECT_TRUE(refused);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(eventHandled);
}

TEST(SyncGate, AStepQueuedWhenTheGateClosesIsNotRunAndTheWorkerGoesOn)
{
    SyncGate gate;
    std::atomic_bool stepRan{false};
    std::atomic_bool result{true};
    // The owner closes the gate from an event that comes before the worker's step.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        gate.post([&] { gate.close(); });
        result = gate.run([&] { stepRan = true; });
    }));
    worker->start();
    gate.waitFor(*worker);
    EXPECT_FALSE(stepRan.load());
    EXPECT_FALSE(result.load());
}
