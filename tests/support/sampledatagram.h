#ifndef SAMPLEDATAGRAM_H
#define SAMPLEDATAGRAM_H

#include "statusdatagram.h"

// A plain version 0x0201 datagram of a healthy link, the ground the window's tests vary.
inline StatusDatagram healthyLinkDatagram()
{
    StatusDatagram d;
    d.version = StatusDatagram::Version::V0201;
    d.buildNo = 4711;
    d.hwRev = '1';
    d.username = "jürgen";
    d.state = "online";
    d.uptime = 90061;
    d.totaltxbytes = 3 << 20;
    d.totalrxbytes = 5 << 20;
    d.unbilledtxbytes = (1 << 20) + 5;
    d.unbilledrxbytes = 7 << 20;
    d.opentxbytes = 0;
    d.openrxbytes = 1048575;
    d.currentTxRate = 2000;
    d.currentRxRate = 50000;
    d.ssid = "Küche";
    d.bssid = QByteArray::fromHex("001a2b3c4d5e");
    d.channel = 11;
    d.rssi = -60;
    d.noise = -90;
    d.rateUnits = 108;
    d.publicIP = 0xC0A80102;
    return d;
}

// The same router in the long format: with its WLAN MAC and a scan list of two stations.
inline StatusDatagram longFormatDatagram()
{
    StatusDatagram d = healthyLinkDatagram();
    d.version = StatusDatagram::Version::V0301;
    d.state = "verbunden";
    d.wlanMAC = QByteArray::fromHex("0a1b2c3d4e5f");
    d.scan
        = {StatusDatagram::ScanEntry {QByteArray::fromHex("020000000001"), -70, -95, 6, "Nachbar"},
           StatusDatagram::ScanEntry {QByteArray::fromHex("020000000002"), -80, -95, 1, "Gast"}};
    return d;
}

// A long-format datagram whose every field differs from an empty record and from the others, so
// that a field decoded into the wrong place, or not at all, shows.
inline StatusDatagram everyFieldSetDatagram()
{
    StatusDatagram d;
    d.version = StatusDatagram::Version::V0301;
    d.buildNo = 4711;
    d.hwRev = '2';
    d.username = "alice";
    d.state = "verbunden";
    d.uptime = 3600;
    d.totaltxbytes = 1;
    d.totalrxbytes = 2;
    d.unbilledtxbytes = 3;
    d.unbilledrxbytes = 4;
    d.opentxbytes = 5;
    d.openrxbytes = 6;
    d.currentTxRate = 7;
    d.currentRxRate = 8;
    d.ssid = "HomeNet";
    d.bssid = QByteArray::fromHex("001a2b3c4d5e");
    d.channel = 6;
    d.rssi = -60;
    d.noise = -90;
    d.rateUnits = 108;
    d.publicIP = 0xC0A80102;
    d.wlanMAC = QByteArray::fromHex("0a0b0c0d0e0f");
    d.scanAge = 12;
    d.scan = {{QByteArray::fromHex("001a2b3c4d5e"), -60, -90, 6, "HomeNet"}};
    return d;
}

#endif // SAMPLEDATAGRAM_H
