#ifndef CHECKEDDATAGRAM_H
#define CHECKEDDATAGRAM_H

#include "routerstatus.h"

#include <QByteArray>
#include <QtGlobal>

// A datagram as it arrived, with what the check of its length and version found: made once on
// its way in, so that whoever decodes, lists or counts it after relies on that verdict.
class CheckedDatagram
{
public:
    explicit CheckedDatagram(const QByteArray &datagram);

    const QByteArray &data() const { return bytes; }
    RouterStatus::Rejection rejection() const { return verdict; }
    bool isAccepted() const { return verdict == RouterStatus::Rejection::None; }
    // 0x0201 or 0x0301 for an accepted datagram; 0 for any other.
    quint16 version() const { return format; }
    // Whether it is an accepted datagram of the long format, with its scan list.
    bool hasScan() const { return format == 0x0301; }

private:
    QByteArray bytes;
    RouterStatus::Rejection verdict;
    quint16 format = 0;
};

#endif // CHECKEDDATAGRAM_H
