#ifndef WEBADDRESS_H
#define WEBADDRESS_H

#include <QHostAddress>
#include <QString>

// One address to serve HTTP on, as --web.listen-address names it. The unspecified IPv6 address
// takes IPv4 clients too.
struct WebAddress
{
    QHostAddress host;
    quint16 port = 0;
    // Set where the user named no family (":PORT", "localhost:PORT"): on a kernel without IPv6
    // the unspecified IPv6 address becomes the IPv4 one, and ::1 is left out beside 127.0.0.1.
    bool ipv6Optional = false;

    // "127.0.0.1:9100", "[::1]:9100".
    QString toString() const;
};

#endif // WEBADDRESS_H
