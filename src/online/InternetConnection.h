#pragma once
// Whether the computer is online, and the dial-up connection Tarvio may open itself before a
// transfer. The state comes from QNetworkInformation; a state the system cannot tell counts
// as online, so a machine without a network information backend never blocks a transfer.
// Dialing goes through a Dialer: on Linux there is no dial-up entry to open, so the one the
// program uses does nothing and the state stays what the system reports. QtCore and QtNetwork.

#include <QNetworkInformation>
#include <QString>

#include <functional>
#include <memory>

namespace tarvio {

using Reachability = QNetworkInformation::Reachability;

// Online for every state but Disconnected: Unknown (no backend, or the backend cannot tell),
// Local and Site (a network is there; a mail server may sit in it) and Online.
bool reachabilityIsOnline(Reachability reachability);

// The system's state: the default QNetworkInformation backend, loaded on first use (on the
// thread that created the application object); Unknown when none can be loaded.
Reachability systemReachability();

// The state IsOnline asks for: the system's, or the one a test set. An empty source
// restores the system's.
using ReachabilitySource = std::function<Reachability()>;
void setReachabilitySource(ReachabilitySource source);

// The system's internet connection state: true when the system reports a connection or
// cannot tell.
bool IsOnline();

// Dial modes; each passes its flag to the dialer.
enum class KaDail { FORCE_ONLINE, UNATTENDED, FORCE_UNATTENDED, AUTODIAL_FLAGS_MASK };
// FORCE_ONLINE 1, UNATTENDED 0x8000, FORCE_UNATTENDED 2, AUTODIAL_FLAGS_MASK 7.
quint32 dailFlags(KaDail dail);

// Opens and closes a dial-up connection.
class Dialer
{
public:
    virtual ~Dialer() = default;
    // Dials entry (empty: the system's default entry) with flags; sets handle to the
    // connection opened. Returns 0 on success, else an error code.
    virtual int dial(const QString &entry, quint32 flags, quint64 &handle) = 0;
    // Closes the connection of handle. Returns 0 on success, else an error code.
    virtual int hangUp(quint64 handle) = 0;
};

// The Linux dialer: Linux has no dial-up entries a mail program could open (a modem line is
// brought up by the system's network manager), so dialing and hanging up do nothing and
// succeed; whether the computer is online is then still what the system reports.
class NoDialer : public Dialer
{
public:
    int dial(const QString &entry, quint32 flags, quint64 &handle) override;
    int hangUp(quint64 handle) override;
};

// The dial-up connection of the process: made at program start with FORCE_ONLINE and
// inactive. Main thread only.
class TKaInternetCon
{
public:
    // Without a dialer the connection uses a NoDialer.
    explicit TKaInternetCon(std::unique_ptr<Dialer> dialer = {});

    KaDail Dail = KaDail::FORCE_ONLINE;
    QString DailupConnection; // the dial-up entry; empty: the system's default

    bool Active() const { return m_active; }
    // True dials (a failure writes the transfer log entry "DFÜ-Netzwerk" with
    // "Fehlermeldung <code>"), false hangs the kept connection up; both keep their result in
    // Error. Setting the current value does nothing. The connection counts as active after a
    // dial whatever its result, until it is set inactive.
    void setActive(bool active);

    int Error() const { return m_error; }
    quint64 connectionHandle() const { return m_handle; }

    // The system's state (IsOnline()).
    bool IsOnline() const;

    Dialer &dialer() { return *m_dialer; }

private:
    std::unique_ptr<Dialer> m_dialer;
    bool m_active = false;
    int m_error = 0;
    quint64 m_handle = 0;
};

} // namespace tarvio
