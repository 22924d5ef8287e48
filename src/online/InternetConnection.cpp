/*
 * Decides whether the computer counts as online and drives the dial-up connection through a
 * Dialer. IsOnline asks the process-wide reachability source, falling back to QNetworkInformation
 * when none is set, and counts every state but Disconnected as online. TKaInternetCon passes its
 * dial mode and entry to its Dialer and keeps the handle and error code between setActive calls.
 */
#include "online/InternetConnection.h"

#include "transport/log/TransferLog.h"

#include <QCoreApplication>
#include <QThread>

namespace tarvio {

namespace {

// Created on first use and shared by setReachabilitySource and IsOnline; it starts empty, which
// means the system's state.
ReachabilitySource &reachabilitySource()
{
    static ReachabilitySource source;
    return source;
}

} // namespace

bool reachabilityIsOnline(Reachability reachability)
{
    return reachability != Reachability::Disconnected;
}

Reachability systemReachability()
{
    // The backend is loaded once, by the application's thread; a thread without the
    // application object gets no answer from the system.
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return Reachability::Unknown;
    // The backend load is tried once per process; a failed load is not retried and every later
    // call returns Unknown.
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    if (!loaded || !QNetworkInformation::instance())
        return Reachability::Unknown;
    return QNetworkInformation::instance()->reachability();
}

void setReachabilitySource(ReachabilitySource source)
{
    reachabilitySource() = std::move(source);
}

bool IsOnline()
{
    const ReachabilitySource &source = reachabilitySource();
    // An empty std::function tests false, so no source set means the system's state.
    return reachabilityIsOnline(source ? source() : systemReachability());
}

quint32 dailFlags(KaDail dail)
{
    switch (dail) {
    case KaDail::FORCE_ONLINE:
        return 1;
    case KaDail::UNATTENDED:
        return 0x8000;
    case KaDail::FORCE_UNATTENDED:
        return 2;
    case KaDail::AUTODIAL_FLAGS_MASK:
        return 7;
    }
    // Reached only for a value outside the enumeration; it falls back to FORCE_ONLINE's flag.
    return 1;
}

int NoDialer::dial(const QString &entry, quint32 flags, quint64 &handle)
{
    Q_UNUSED(entry);
    Q_UNUSED(flags);
    // Returning 0 makes setActive record no error and write no log entry.
    handle = 0;
    return 0;
}

int NoDialer::hangUp(quint64 handle)
{
    Q_UNUSED(handle);
    return 0;
}

TKaInternetCon::TKaInternetCon(std::unique_ptr<Dialer> dialer)
    : m_dialer(dialer ? std::move(dialer) : std::make_unique<NoDialer>())
{
}

void TKaInternetCon::setActive(bool active)
{
    // An unchanged value returns early, so a second setActive(true) does not dial again.
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        m_handle = 0;
        m_error = m_dialer->dial(DailupConnection, dailFlags(Dail), m_handle);
        if (m_error != 0)
            WriteTransferLog(QStringLiteral("DFÜ-Netzwerk"),
                             QCoreApplication::translate("tarvio::TKaInternetCon", "Fehlermeldung %1").arg(m_error));
    } else {
        // Hangs up the handle the last dial stored, then clears it.
        m_error = m_dialer->hangUp(m_handle);
        m_handle = 0;
    }
}

bool TKaInternetCon::IsOnline() const
{
    return tarvio::IsOnline();
}

} // namespace tarvio
