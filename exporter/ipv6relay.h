#ifndef IPV6RELAY_H
#define IPV6RELAY_H

#include <QList>
#include <QString>

#include <atomic>
#include <thread>

// Accepts TCP connections on IPv6 addresses and passes each one through, byte for byte, to a
// port on 127.0.0.1. Debian's web server library is built without IPv6, so this is how its
// HTTP server is reached over IPv6; everything HTTP, limits and time-outs included, stays with
// it. Runs on a thread of its own with poll(), holding at most MaxConnections at a time.
class Ipv6Relay
{
public:
    static constexpr int MaxConnections = 64;

    Ipv6Relay() = default;
    ~Ipv6Relay();
    Ipv6Relay(const Ipv6Relay &) = delete;
    Ipv6Relay &operator=(const Ipv6Relay &) = delete;

    // Binds every address ("::", "::1", ...; port 0 picks a free one) before it returns, so
    // that a port it cannot have is reported here; false with errorString() naming it.
    bool listen(const QString &address, quint16 port);
    // Starts passing connections on to 127.0.0.1:targetPort.
    void start(quint16 targetPort);
    QList<quint16> ports() const;
    QString errorString() const;

private:
    struct Pipe;
    void run(quint16 targetPort);

    QList<int> listeners;
    QList<quint16> boundPorts;
    QString error;
    int wakeEnds[2] = {-1, -1};
    std::thread thread;
};

#endif // IPV6RELAY_H
