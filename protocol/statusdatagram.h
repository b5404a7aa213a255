#ifndef STATUSDATAGRAM_H
#define STATUSDATAGRAM_H

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include "statuslayout.h"

#include <optional>

// Builds a status datagram from raw wire values, the mirror of
// RouterStatus::decode. Nothing is validated: whatever is set is written,
// cut to the size of its field, so that malformed datagrams can be made too.
class StatusDatagram
{
public:
    enum class Version : quint16 { V0201 = 0x0201, V0301 = 0x0301 };

    static constexpr int V0201Size = StatusLayout::V0201Size;
    static constexpr int V0301Size = StatusLayout::V0301Size;
    static constexpr int MaxScanEntries = StatusLayout::MaxEntries;

    struct ScanEntry
    {
        QByteArray bssid; // 6 bytes
        qint8 rssi = 0; // dBm
        qint8 noise = 0; // dBm
        quint8 channel = 0; // bits 0..6 the channel, bit 7 the P flag
        // The length byte is the size of this array (at most 255); at most
        // 32 bytes of it are written.
        QByteArray ssid;
    };

    // The version also chooses the layout: 149 bytes for 0x0201, 831 for 0x0301.
    Version version = Version::V0301;
    quint32 buildNo = 0;
    char hwRev = 0;
    quint8 byte7 = 0; // unused by the receiver
    // Text fields hold up to 17 (username, state) or 33 (ssid) bytes, the
    // last one being the terminator byte; shorter texts are NUL-padded.
    QByteArray username;
    QByteArray state;
    quint32 uptime = 0;
    quint64 totaltxbytes = 0;
    quint64 totalrxbytes = 0;
    quint64 unbilledtxbytes = 0;
    quint64 unbilledrxbytes = 0;
    quint64 opentxbytes = 0;
    quint64 openrxbytes = 0;
    quint32 currentTxRate = 0; // bytes per second
    quint32 currentRxRate = 0; // bytes per second
    QByteArray ssid;
    QByteArray bssid; // 6 bytes
    quint8 channel = 0;
    qint8 rssi = 0;
    qint8 noise = 0;
    quint8 rateUnits = 0; // data rate in units of 500 kbit/s
    quint32 publicIP = 0; // e.g. 0xC0A80102 for 192.168.1.2

    // Version 0x0301 only.
    QByteArray wlanMAC; // 6 bytes
    quint16 scanAge = 0; // seconds
    // The station count field; unset means scan.size().
    std::optional<quint16> stationCount;
    QList<ScanEntry> scan; // at most MaxScanEntries are written

    QByteArray toByteArray() const;
};

#endif // STATUSDATAGRAM_H
