/*
 * Checks a datagram once and reads its version only on acceptance, when those bytes surely exist.
 */
#include "checkeddatagram.h"

#include "statuslayout.h"

#include <QtEndian>

CheckedDatagram::CheckedDatagram(const QByteArray &datagram)
    : bytes(datagram)
    , verdict(RouterStatus::check(datagram))
{
    if (verdict == RouterStatus::Rejection::None)
        format = qFromBigEndian<quint16>(datagram.constData() + StatusLayout::Version);
}
