#ifndef LISTENINGSOCKET_H
#define LISTENINGSOCKET_H

#include <QHostAddress>
#include <QString>

// A TCP socket listening on one address, bound here rather than by the web server so that a
// failure can be told apart: a taken port, an address not configured, a kernel without IPv6.
// The unspecified IPv6 address listens for IPv4 clients too.
class ListeningSocket
{
public:
    ListeningSocket(const QHostAddress &host, quint16 port);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;

    bool isListening() const;
    // True when the socket could not even be made because the kernel has no IPv6.
    bool lacksFamily() const;
    // The system's words on the failure.
    QString errorString() const;
    // Gives the descriptor away (-1 when not listening); the socket no longer closes it.
    int release();

private:
    int fd = -1;
    int error = 0;
    const char *step = nullptr; // the call that failed
};

#endif // LISTENINGSOCKET_H
