/*
 * Sends ICMP echo requests over a non-blocking datagram socket and turns what comes back into
 * Events. open creates the socket for one family and asks for the reply's TTL or hop limit and for
 * queued errors; send builds a 64-byte request with the caller's sequence; read, called when the
 * descriptor is readable, returns one Event per call. The family chosen in open (m_v6) decides the
 * packet types, the address layout and the control messages that read looks for.
 */
#include "online/IcmpEchoSocket.h"

#include <QNetworkInterface>

#include <array>
#include <cerrno>
#include <cstring>

#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvio {

namespace {

constexpr int kPayloadSize = 56; // the usual echo payload: 64 bytes with the header
constexpr size_t kEchoHeaderSize = 8;

// Only IPv4 and IPv6 senders give an address; any other family yields a null QHostAddress, so
// Event::from can be null.
QHostAddress addressOf(const sockaddr *address)
{
    if (address->sa_family == AF_INET || address->sa_family == AF_INET6)
        return QHostAddress(address);
    return {};
}

// Reads the big-endian sequence from an echo header: bytes 6 and 7 of 0x01 and 0x02 give 258. A
// datagram shorter than the 8-byte header gives 0.
quint16 sequenceOf(const unsigned char *header, ssize_t size)
{
    // type, code, checksum, identifier, sequence: the sequence is bytes 6 and 7.
    if (size < static_cast<ssize_t>(kEchoHeaderSize))
        return 0;
    return static_cast<quint16>(header[6] << 8 | header[7]);
}

int openSocket(bool v6)
{
    const int protocol = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    // Datagram rather than raw, so the kernel fills in the identifier and checksum; the socket is
    // non-blocking and closed on exec.
    return ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

} // namespace

IcmpEchoSocket::~IcmpEchoSocket()
{
    close();
}

// Probes permission by opening and at once closing a socket of the family; any failure, whatever
// its errno, counts as unavailable.
bool IcmpEchoSocket::available(QAbstractSocket::NetworkLayerProtocol family)
{
    const int fd = openSocket(family == QAbstractSocket::IPv6Protocol);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool IcmpEchoSocket::open(QAbstractSocket::NetworkLayerProtocol family)
{
    // Closing first lets open be called again on the same object without keeping the old
    // descriptor.
    close();
    m_v6 = family == QAbstractSocket::IPv6Protocol;
    m_fd = openSocket(m_v6);
    if (m_fd < 0) {
        m_errorText = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    // The reply's TTL (hop limit) and the errors routers report, on the error queue.
    if (m_v6) {
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    } else {
        ::setsockopt(m_fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        ::setsockopt(m_fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    }
    // open succeeds once the socket exists, whether or not the options were accepted; without them
    // replies carry no TTL message and ttl stays -1.
    return true;
}

void IcmpEchoSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // An m_fd of -1 marks the closed state, in which read returns None; close can be called any
    // number of times.
    m_fd = -1;
}

int IcmpEchoSocket::send(const QHostAddress &to, quint16 sequence)
{
    // The 8-byte echo header followed by the payload; value-initialised, so header bytes not set
    // below are 0.
    std::array<unsigned char, kEchoHeaderSize + kPayloadSize> packet{};
    packet[0] = m_v6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    // code, checksum and identifier stay 0: the kernel fills in checksum and identifier.
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence & 0xff);
    for (int i = 0; i < kPayloadSize; ++i)
        packet[kEchoHeaderSize + i] = static_cast<unsigned char>(i);

    sockaddr_storage storage{};
    socklen_t length = 0;
    if (m_v6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = to.toIPv6Address();
        std::memcpy(&address->sin6_addr, bytes.c, sizeof bytes.c);
        // a link-local address names its interface: by index or by name
        bool numeric = false;
        // A numeric scope such as "3" is taken as the index; a name such as "eth0" is looked up,
        // and an unknown name gives index 0.
        const uint index = to.scopeId().toUInt(&numeric);
        address->sin6_scope_id = numeric ? index : static_cast<uint>(QNetworkInterface::interfaceIndexFromName(to.scopeId()));
        length = sizeof(sockaddr_in6);
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(to.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const ssize_t sent =
        ::sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&storage), length);
    return sent < 0 ? errno : 0;
}

namespace {

// One datagram with its sender and its control messages, read by recvmsg.
struct Datagram
{
    std::array<unsigned char, 1500> data{};
    std::array<char, 512> control{};
    sockaddr_storage from{};
    iovec vector{};
    msghdr message{};

    // Rebuilds the message header on every call because recvmsg rewrites msg_namelen and
    // msg_controllen with what it filled in.
    ssize_t receive(int fd, int flags)
    {
        vector = {data.data(), data.size()};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        return ::recvmsg(fd, &message, flags);
    }
};

} // namespace

// Takes one entry from the kernel's error queue: None when the queue is empty (recvmsg fails), an
// error event for the first error control message, Ignored when the entry carries none.
IcmpEchoSocket::Event IcmpEchoSocket::readErrorQueue()
{
    Event event;
    Datagram datagram;
    msghdr &message = datagram.message;
    const std::array<unsigned char, 1500> &data = datagram.data;
    const ssize_t size = datagram.receive(m_fd, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0)
        return event;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        const bool isError = (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR)
            || (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR);
        if (!isError)
            continue;
        const auto *error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
        // The queued datagram is the request the error answers.
        event.sequence = sequenceOf(data.data(), size);
        // An error from an ICMP message names the router that sent it; any other origin is a local
        // error reported by its errno.
        if (error->ee_origin == SO_EE_ORIGIN_ICMP || error->ee_origin == SO_EE_ORIGIN_ICMP6) {
            event.kind = Event::IcmpError;
            event.icmpType = error->ee_type;
            event.from = addressOf(SO_EE_OFFENDER(error));
        } else {
            event.kind = Event::SocketError;
            event.errorNumber = static_cast<int>(error->ee_errno);
        }
        return event;
    }
    // Something on the error queue that we do not know: read away.
    event.kind = Event::Ignored;
    return event;
}

IcmpEchoSocket::Event IcmpEchoSocket::read()
{
    if (m_fd < 0)
        return {};
    // The error queue is read first, so a router's error for a request comes out before later
    // replies.
    Event queued = readErrorQueue();
    if (queued.kind != Event::None)
        return queued;

    Event event;
    Datagram datagram;
    msghdr &message = datagram.message;
    const std::array<unsigned char, 1500> &data = datagram.data;
    const sockaddr_storage &from = datagram.from;
    const ssize_t size = datagram.receive(m_fd, MSG_DONTWAIT);
    if (size < 0) {
        // Nothing to read, or an interrupted call, gives None rather than an error, so a caller
        // can loop until None.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return event;
        event.kind = Event::SocketError;
        event.errorNumber = errno;
        return event;
    }
    const int replyType = m_v6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY;
    // Anything shorter than a header or not an echo reply of the family is Ignored, so the caller
    // reads on.
    if (size < static_cast<ssize_t>(kEchoHeaderSize) || data[0] != replyType) {
        event.kind = Event::Ignored;
        return event;
    }
    event.kind = Event::Reply;
    event.sequence = sequenceOf(data.data(), size);
    event.from = addressOf(reinterpret_cast<const sockaddr *>(&from));
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
            || (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)) {
            int ttl = 0;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            event.ttl = ttl;
        }
    }
    return event;
}

bool IcmpEchoSocket::isUnreachableType(int icmpType) const
{
    // Destination unreachable is type 3 for ICMP and 1 for ICMPv6, so the family picked in open
    // decides the comparison.
    return icmpType == (m_v6 ? ICMP6_DST_UNREACH : ICMP_DEST_UNREACH);
}

} // namespace tarvio
