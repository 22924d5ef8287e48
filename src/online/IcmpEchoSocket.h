#pragma once
// An unprivileged ICMP echo socket (SOCK_DGRAM, IPPROTO_ICMP or IPPROTO_ICMPV6). The kernel
// lets a process open one when one of its groups lies in net.ipv4.ping_group_range; it sets
// the echo identifier itself and hands the socket only the replies to its own requests.
// Errors that routers report back (unreachable, time exceeded) arrive on the error queue.

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

namespace tarvio {

class IcmpEchoSocket
{
public:
    IcmpEchoSocket() = default;
    ~IcmpEchoSocket();
    IcmpEchoSocket(const IcmpEchoSocket &) = delete;
    IcmpEchoSocket &operator=(const IcmpEchoSocket &) = delete;

    // May this process open such a socket for the family (IPv4 or IPv6)?
    static bool available(QAbstractSocket::NetworkLayerProtocol family);

    // Opens a non-blocking socket; false (errorText()) when the system refuses.
    bool open(QAbstractSocket::NetworkLayerProtocol family);
    void close();
    int descriptor() const { return m_fd; }

    // Sends an echo request with sequence. 0 on success, else the errno of the failure.
    int send(const QHostAddress &to, quint16 sequence);

    struct Event
    {
        enum Kind { None, Reply, IcmpError, SocketError, Ignored };
        Kind kind = None;
        quint16 sequence = 0;  // of the request the event answers
        QHostAddress from;     // the replying or reporting address
        int ttl = -1;          // of a reply (hop limit for IPv6); -1 when not reported
        int icmpType = 0;      // of an error
        int errorNumber = 0;   // errno of a socket error
    };
    // Reads one pending event without waiting; None when nothing is pending, Ignored for a
    // datagram that is none of the others (read on).
    Event read();

    // The reply's ICMP type is "destination unreachable" for the socket's family.
    bool isUnreachableType(int icmpType) const;

    QString errorText() const { return m_errorText; }

private:
    Event readErrorQueue();

    int m_fd = -1;
    bool m_v6 = false;
    QString m_errorText;
};

} // namespace tarvio
