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

#endif // SAMPLEDATAGRAM_H
