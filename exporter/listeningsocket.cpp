/*
 * Makes a non-blocking TCP socket, binds it and listens, all in the constructor, so that an object
 * holds either a listening descriptor or the errno and name of the call that failed. Whoever still
 * has the descriptor closes it: the destructor here, or the new owner after release().
 */
#include "listeningsocket.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ListeningSocket::ListeningSocket(const QHostAddress &host, quint16 port)
{
    sockaddr_storage address = {};
    socklen_t length = 0;
    const bool ipv6 = host.protocol() == QAbstractSocket::IPv6Protocol;
    if (ipv6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        // These bytes are in network order already, unlike the IPv4 address below, which needs
        // htonl().
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof in6->sin6_addr);
        length = sizeof *in6;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&address);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(host.toIPv4Address());
        length = sizeof *in;
    }

    fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        step = "socket";
        return;
    }
    const int on = 1;
    // A restart must not wait for the connections of the last run to time out.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6) {
        // Only the unspecified address takes IPv4 too, whatever the system's default says.
        const int v6only = host == QHostAddress::AnyIPv6 ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        step = "bind";
    } else if (::listen(fd, SOMAXCONN) != 0) {
        step = "listen";
    } else {
        return;
    }
    // Saved before close(), which may change errno.
    error = errno;
    ::close(fd);
    fd = -1;
}

ListeningSocket::~ListeningSocket()
{
    if (fd >= 0)
        ::close(fd);
}

bool ListeningSocket::isListening() const
{
    return fd >= 0;
}

bool ListeningSocket::lacksFamily() const
{
    return error == EAFNOSUPPORT;
}

QString ListeningSocket::errorString() const
{
    // Meant for use after a failure; step is still null while the socket listens.
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(strerror(error)));
}

int ListeningSocket::release()
{
    const int released = fd;
    // With -1 left behind, the destructor closes nothing and isListening() turns false.
    fd = -1;
    return released;
}
