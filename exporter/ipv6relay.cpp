/*
 * Relays TCP connections from IPv6 listeners to an IPv4 port on loopback, in one thread with one
 * poll() loop. listen() is called once for each address and start() after that, since the thread
 * reads the listeners without a lock. Every client gets a Pipe with a second socket to the target
 * and a buffer for each direction. The destructor writes to a wake-up pipe to end the loop.
 */
#include "ipv6relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

constexpr size_t BufferSize = 16384;

// Leaves -1 behind, so that a second call does nothing.
void closeSocket(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The bytes read from one side and not yet written to the other.
struct Direction
{
    char data[BufferSize];
    // The unsent bytes run from begin up to end; the buffer is refilled only once they are gone,
    // so a slow receiver holds back its sender and memory stays bounded.
    size_t begin = 0;
    size_t end = 0;
    bool readerDone = false;

    bool empty() const { return begin == end; }
};

} // namespace

// One client connection and its counterpart at the target.
struct Ipv6Relay::Pipe
{
    int client = -1;
    int target = -1;
    Direction up; // client to target
    Direction down; // target to client

    ~Pipe()
    {
        closeSocket(client);
        closeSocket(target);
    }

    // Moves what it can; false once the target has said all it will and the client has it
    // (the HTTP server closes after each answer), or a side failed.
    bool pump(short clientEvents, short targetEvents)
    {
        return move(client, clientEvents, target, up) && move(target, targetEvents, client, down)
            && !(down.readerDone && down.empty());
    }

    static bool move(int from, short fromEvents, int to, Direction &d)
    {
        // A hang-up or error is read like data, so that recv() tells whether it is the end or a
        // failure.
        if (!d.readerDone && d.empty() && (fromEvents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(from, d.data, BufferSize, 0);
            if (n > 0) {
                d.begin = 0;
                d.end = size_t(n);
            } else if (n == 0) {
                // The end is seen only with an empty buffer, so all earlier bytes are sent before
                // the write side is shut; the other direction goes on.
                d.readerDone = true;
                ::shutdown(to, SHUT_WR);
            } else if (errno != EAGAIN && errno != EINTR) {
                return false;
            }
        }
        if (!d.empty()) {
            // Tried at once without waiting for POLLOUT. If 600 of 1000 bytes go, begin is 600 and
            // the other 400 wait for the next round. MSG_NOSIGNAL turns a closed peer into an
            // error instead of SIGPIPE.
            const ssize_t n = ::send(to, d.data + d.begin, d.end - d.begin, MSG_NOSIGNAL);
            if (n > 0)
                d.begin += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return true;
    }

    // out is what this socket is read into, in is what gets written to it. With 400 bytes waiting
    // in up, the client is not asked for more and the target is watched for POLLOUT.
    short eventsFor(const Direction &out, const Direction &in) const
    {
        short events = 0;
        if (!out.readerDone && out.empty())
            events |= POLLIN;
        if (!in.empty())
            events |= POLLOUT;
        return events;
    }
};

Ipv6Relay::~Ipv6Relay()
{
    if (thread.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wakeEnds[1], &byte, 1);
        // Joined before the descriptors are closed, as the thread polls them until it returns.
        thread.join();
    }
    for (int fd : std::as_const(listeners))
        ::close(fd);
    closeSocket(wakeEnds[0]);
    closeSocket(wakeEnds[1]);
}

bool Ipv6Relay::listen(const QString &address, quint16 port)
{
    sockaddr_in6 socketAddress = {};
    socketAddress.sin6_family = AF_INET6;
    socketAddress.sin6_port = htons(port);
    const QByteArray text = address.toLatin1();
    const auto fail = [&](const char *what) {
        error = QStringLiteral("cannot serve HTTP on [%1]:%2: %3: %4")
                    .arg(address)
                    .arg(port)
                    .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (::inet_pton(AF_INET6, text.constData(), &socketAddress.sin6_addr) != 1) {
        // inet_pton() sets no errno for malformed text, and fail() puts errno into the message.
        errno = EINVAL;
        return fail("not an IPv6 address");
    }
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("socket");
    const int on = 1;
    // IPv4 has its own listener, so "::" must not take IPv4 connections too.
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&socketAddress), sizeof socketAddress) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        // close() could overwrite the errno that fail() reports.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("bind");
    }
    // Reads back the port, which the system chose if 0 was asked for.
    socklen_t length = sizeof socketAddress;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&socketAddress), &length);
    setNonBlocking(fd);
    listeners << fd;
    boundPorts << ntohs(socketAddress.sin6_port);
    return true;
}

void Ipv6Relay::start(quint16 targetPort)
{
    if (listeners.isEmpty() || thread.joinable())
        return;
    if (::pipe2(wakeEnds, O_CLOEXEC) != 0)
        return;
    thread = std::thread(&Ipv6Relay::run, this, targetPort);
}

QList<quint16> Ipv6Relay::ports() const
{
    return boundPorts;
}

QString Ipv6Relay::errorString() const
{
    return error;
}

void Ipv6Relay::run(quint16 targetPort)
{
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(targetPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::vector<std::unique_ptr<Pipe>> pipes;
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({wakeEnds[0], POLLIN, 0});
        // A full house accepts nothing more; the clients wait in the listen queue.
        const bool accepting = pipes.size() < size_t(MaxConnections);
        // Listeners keep their places even with no events asked for, since the indexes below count
        // on this order: wake-up pipe, listeners, then two entries for each Pipe.
        for (const int fd : std::as_const(listeners))
            polled.push_back({fd, short(accepting ? POLLIN : 0), 0});
        // A socket with nothing to wait for is left out (-1), so that a hang-up it reports
        // again and again cannot keep the loop spinning.
        const auto entry = [](int fd, short events) {
            return pollfd {events ? fd : -1, events, 0};
        };
        for (const auto &pipe : pipes) {
            polled.push_back(entry(pipe->client, pipe->eventsFor(pipe->up, pipe->down)));
            polled.push_back(entry(pipe->target, pipe->eventsFor(pipe->down, pipe->up)));
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (polled[0].revents)
            return;

        // With two listeners the third Pipe has entries 7 and 8. index moves on after an erase
        // too, since polled still holds the erased one's entries.
        size_t index = 1 + size_t(listeners.size());
        for (auto it = pipes.begin(); it != pipes.end(); index += 2) {
            if ((*it)->pump(polled[index].revents, polled[index + 1].revents))
                ++it;
            else
                it = pipes.erase(it);
        }
        // New connections come last, as they have no entries in polled until the next round.
        for (qsizetype i = 0; i < listeners.size(); ++i) {
            if (!(polled[size_t(1 + i)].revents & POLLIN))
                continue;
            // Leaving the round early destroys the Pipe, which closes whatever it had opened.
            auto pipe = std::make_unique<Pipe>();
            pipe->client
                = ::accept4(listeners.at(i), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (pipe->client < 0)
                continue;
            pipe->target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // On loopback the connection is made at once; a blocking connect keeps it simple.
            if (pipe->target < 0
                || ::connect(pipe->target, reinterpret_cast<sockaddr *>(&target), sizeof target)
                    != 0)
                continue;
            setNonBlocking(pipe->target);
            pipes.push_back(std::move(pipe));
        }
    }
}
