/*
 * Implements the program's event-loop control and the pacer. On every step the pacer checks for an
 * abort, and at most once per interval it reports progress and turns the event loop.
 */
#include "store/OperationPacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tarvio {

bool EventLoopControl::abortRequested() const
{
    // A null flag means the operation is never aborted.
    return m_abortFlag && m_abortFlag->load(std::memory_order_relaxed);
}

void EventLoopControl::turnEventLoop()
{
    // Without an application instance, as in the command-line tool or tests, no events are
    // processed.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

namespace {
qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

OperationPacer::OperationPacer(OperationControl *control, qint64 intervalMs, Clock clock)
    : m_control(control)
    , m_interval(intervalMs)
    , m_clock(clock ? std::move(clock) : Clock(&steadyMilliseconds))
{
    // The interval counts from construction, so the first turn comes only after intervalMs.
    if (m_control)
        m_last = m_clock();
}

bool OperationPacer::step(qint64 done, qint64 total)
{
    if (!m_control)
        return true;
    const qint64 now = m_clock();
    if (now - m_last >= m_interval) {
        m_last = now;
        ++m_turns;
        m_control->progress(done, total);
        m_control->turnEventLoop();
    }
    // Abort is checked on every step, including those between turns.
    return !m_control->abortRequested();
}

} // namespace tarvio
