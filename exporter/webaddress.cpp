#include "webaddress.h"

QString WebAddress::toString() const
{
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol
        ? '[' + host.toString() + ']'
        : host.toString();
    return shown + ':' + QString::number(port);
}

bool WebAddress::operator==(const WebAddress &other) const
{
    return host == other.host && port == other.port && ipv6Optional == other.ipv6Optional;
}
