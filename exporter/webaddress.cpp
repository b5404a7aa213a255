/*
 * Joins host and port, bracketing IPv6, whose own colons would blur the port.
 */
#include "webaddress.h"

QString WebAddress::toString() const
{
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol
        ? '[' + host.toString() + ']'
        : host.toString();
    return shown + ':' + QString::number(port);
}
