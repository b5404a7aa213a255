/*
 * Builds a sample status and scan entries from constants and the arguments alone, so equal
 * arguments give equal content on every run.
 */
#include "benchrouter.h"

StatusDatagram BenchRouter::status(StatusDatagram::Version version)
{
    StatusDatagram status;
    status.version = version;
    status.buildNo = 2217;
    status.hwRev = '2';
    status.username = "benchkunde";
    status.state = "verbunden";
    // Widened before the shift, as 7 << 30 does not fit a 32-bit int.
    status.totalrxbytes = quint64(7) << 30;
    status.totaltxbytes = quint64(1) << 30;
    status.ssid = "VDRS-Bench";
    status.bssid = QByteArray::fromHex("02aabbccdd01");
    status.wlanMAC = QByteArray::fromHex("02aabbccdd02");
    status.channel = 6;
    status.rateUnits = 108;
    status.publicIP = 0xCB007107; // 203.0.113.7, a documentation address
    return status;
}

StatusDatagram::ScanEntry BenchRouter::station(int i, const QByteArray &ssid)
{
    StatusDatagram::ScanEntry entry;
    entry.bssid = QByteArray::fromHex("001122334400");
    // The index replaces the last address byte, so stations 0 to 15 get different addresses.
    entry.bssid[5] = char(i);
    entry.rssi = qint8(-50 - 2 * i);
    entry.noise = -92;
    // Every third station with the top bit of its channel byte set, its flag.
    entry.channel = quint8((i % 13 + 1) | (i % 3 == 0 ? 0x80 : 0));
    entry.ssid = ssid;
    return entry;
}
