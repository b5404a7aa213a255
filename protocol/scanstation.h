#ifndef SCANSTATION_H
#define SCANSTATION_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class CheckedDatagram;

// One station of the WLAN scan list that a version 0x0301 datagram carries, its fields as the
// router sent them, for a reader that wants the values rather than the report's table.
struct ScanStation
{
    QString bssid; // six lowercase hexadecimal pairs joined by colons
    qint8 rssi = 0; // dBm
    qint8 noise = 0; // dBm
    quint8 channel = 0; // bits 0..6 of the channel byte
    bool flagged = false; // bit 7 of the channel byte
    QByteArray ssid; // the bytes the length byte counts, at most 32, undecoded

    // The station count field of an accepted datagram of version 0x0301; 0 for any other.
    static quint16 countIn(const CheckedDatagram &datagram);
    // The first min(count, 16) stations of such a datagram; empty for any other.
    static QList<ScanStation> listIn(const CheckedDatagram &datagram);
};

#endif // SCANSTATION_H
