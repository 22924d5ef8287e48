#pragma once
// Helpers of the online tests: a dialer that records its calls and a scoped reachability.

#include "online/InternetConnection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>
#include <stdexcept>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarvio::test {

// The state IsOnline reports while the object lives.
class ScopedReachability
{
public:
    explicit ScopedReachability(Reachability reachability)
        : value(reachability)
    {
        setReachabilitySource([this] { return value; });
    }
    ~ScopedReachability() { setReachabilitySource({}); }
    ScopedReachability(const ScopedReachability &) = delete;
    ScopedReachability &operator=(const ScopedReachability &) = delete;

    Reachability value;
};

// Records dial and hang-up calls; a dial can bring the system online and return a code.
class RecordingDialer : public Dialer
{
public:
    struct Script
    {
        int dialResult = 0;
        int hangUpResult = 0;
        quint64 handle = 42;
        bool throwOnDial = false;
        std::function<void()> onDial;   // e.g. the system goes online
        std::function<void()> onHangUp; // e.g. the system goes offline
    };

    explicit RecordingDialer(Script *script, QStringList *calls)
        : m_script(script)
        , m_calls(calls)
    {
    }

    int dial(const QString &entry, quint32 flags, quint64 &handle) override
    {
        m_calls->append(QStringLiteral("dial %1 %2").arg(entry).arg(flags, 0, 16));
        if (m_script->throwOnDial)
            throw std::runtime_error("dial failed");
        if (m_script->onDial)
            m_script->onDial();
        handle = m_script->handle;
        return m_script->dialResult;
    }

    int hangUp(quint64 handle) override
    {
        m_calls->append(QStringLiteral("hangUp %1").arg(handle));
        if (m_script->onHangUp)
            m_script->onHangUp();
        return m_script->hangUpResult;
    }

private:
    Script *m_script;
    QStringList *m_calls;
};

} // namespace tarvio::test
