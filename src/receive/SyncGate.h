#pragma once
// The gate between a transfer's worker thread and the thread that owns the run (the GUI
// thread, or the main thread of tarvio-cli). The worker does only the network dialogue;
// every step that touches folders, rules, ids, logs or windows runs on the owner thread:
//
//   run(step)   from the worker: runs step on the owner thread and waits until it is done
//   post(event) from the worker: hands an event (a status, progress) to the owner thread
//               without waiting
//
// Both go through the owner thread's event queue, so steps and events are handled in the
// order the worker raised them. The owner must keep its event loop turning while a worker
// runs (waitFor() does, without spinning). close() makes every later run() return false
// at once, and a step that is still queued when the gate closes is not run.

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvio {

class SyncGate
{
public:
    // Made on the owner thread.
    SyncGate();
    ~SyncGate();
    SyncGate(const SyncGate &) = delete;
    SyncGate &operator=(const SyncGate &) = delete;

    // From the worker. True when step ran on the owner thread; false when the gate is
    // closed (the step did not run).
    bool run(const std::function<void()> &step);
    // From the worker (or the owner): event runs on the owner thread later, in order.
    // Dropped when the gate is closed by then.
    void post(std::function<void()> event);

    // On the owner thread.
    void close();
    bool isClosed() const { return m_closed.load(); }
    // On the owner thread: a step of the worker is running (and the worker waits for it),
    // e.g. when a window opened inside a step lets the event loop turn.
    bool inStep() const { return m_stepDepth > 0; }

    // On the owner thread: turns the event loop until thread has finished; every tick
    // milliseconds (when > 0) onTick runs. The events the worker posted are all handled
    // when it returns.
    void waitFor(QThread &thread, int tick = 0, const std::function<void()> &onTick = {});

private:
    std::unique_ptr<QObject> m_context; // lives on the owner thread
    std::atomic_bool m_closed{false};
    int m_stepDepth = 0; // owner thread only
};

} // namespace tarvio
