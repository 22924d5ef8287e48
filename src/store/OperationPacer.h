#pragma once
// Long operations on the GUI thread (folder scans, undelete, compaction, conversions) let
// the event loop turn now and then and stop when the user aborts. What "turn the event
// loop" and "abort" mean is given by an OperationControl, so the store runs the same in
// the program, in tarvio-cli and in tests.

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>

namespace tarvio {

class OperationControl
{
public:
    virtual ~OperationControl() = default;
    // True when the user asked to stop the operation.
    virtual bool abortRequested() const { return false; }
    // Lets pending events run (repaint, the abort button).
    virtual void turnEventLoop() {}
    // How far the operation is: done of total bytes.
    virtual void progress(qint64 done, qint64 total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
    }
};

// The control of the program: pending events run through QCoreApplication, and the abort
// flag is the process-wide one that the abort button sets.
class EventLoopControl : public OperationControl
{
public:
    explicit EventLoopControl(const std::atomic<bool> *abortFlag = nullptr)
        : m_abortFlag(abortFlag)
    {
    }
    bool abortRequested() const override;
    void turnEventLoop() override;

private:
    const std::atomic<bool> *m_abortFlag;
};

// Paces one operation: step() after every record asks for an abort and turns the event
// loop at most once per interval (not after every record).
class OperationPacer
{
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit OperationPacer(OperationControl *control, qint64 intervalMs = 50, Clock clock = {});

    // False when the operation is to stop.
    bool step(qint64 done, qint64 total);
    int turns() const { return m_turns; }

private:
    OperationControl *m_control;
    qint64 m_interval;
    Clock m_clock;
    qint64 m_last = 0;
    int m_turns = 0;
};

} // namespace tarvio
