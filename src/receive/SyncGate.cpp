#include "receive/SyncGate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

namespace tarvio {

namespace {
constexpr int kPollMs = 20;
}

SyncGate::SyncGate()
    : m_context(std::make_unique<QObject>())
{
}

SyncGate::~SyncGate() = default;

bool SyncGate::run(const std::function<void()> &step)
{
    if (m_closed.load())
        return false;
    Q_ASSERT(QThread::currentThread() != m_context->thread());
    bool ran = false;
    // A queued step whose context goes away is dropped and the waiting worker released.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, &step, &ran] {
            if (m_closed.load())
                return;
            ++m_stepDepth;
            step();
            --m_stepDepth;
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

void SyncGate::post(std::function<void()> event)
{
    if (m_closed.load())
        return;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, event = std::move(event)] {
            if (!m_closed.load())
                event();
        },
        Qt::QueuedConnection);
}

void SyncGate::close()
{
    m_closed = true;
}

void SyncGate::waitFor(QThread &thread, int tick, const std::function<void()> &onTick)
{
    QEventLoop loop;
    // Connected before the check: a thread that finishes in between is seen either way.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // A wait that began inside the handler of a posted event (a window closed from a
    // queued call) does not get the posted events delivered by the nested loop on every
    // platform: the worker's steps and the end of the thread are then picked up here.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &thread, &loop] {
        QCoreApplication::sendPostedEvents(m_context.get());
        if (thread.isFinished())
            loop.quit();
    });
    poll.start(kPollMs);
    QTimer timer;
    if (tick > 0 && onTick) {
        QObject::connect(&timer, &QTimer::timeout, &loop, [&onTick] { onTick(); });
        timer.start(tick);
    }
    if (!thread.isFinished())
        loop.exec();
    thread.wait();
    QCoreApplication::sendPostedEvents(m_context.get());
}

} // namespace tarvio
