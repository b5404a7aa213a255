/*
 * Turns the scan part of a checked datagram into values. listIn() takes its row count from
 * countIn(), whose 0 for a datagram without a scan makes the list empty.
 */
#include "scanstation.h"

#include "checkeddatagram.h"
#include "statuslayout.h"

#include <QtEndian>

quint16 ScanStation::countIn(const CheckedDatagram &datagram)
{
    if (!datagram.hasScan())
        return 0;
    return qFromBigEndian<quint16>(datagram.data().constData() + StatusLayout::StationCount);
}

QList<ScanStation> ScanStation::listIn(const CheckedDatagram &datagram)
{
    using namespace StatusLayout;
    QList<ScanStation> stations;
    // The count field may exceed the room in the datagram: a count of 20 still gives 16 rows.
    const int rows = qMin(int(countIn(datagram)), MaxEntries);
    stations.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const char *entry = datagram.data().constData() + ScanList + i * EntrySize;
        ScanStation station;
        station.bssid
            = QString::fromLatin1(QByteArray::fromRawData(entry + EntryBssid, MacSize).toHex(':'));
        station.rssi = qint8(entry[EntryRssi]);
        station.noise = qint8(entry[EntryNoise]);
        // A channel byte of 0x86 gives channel 6 with the flag set.
        station.channel = quint8(entry[EntryChannel]) & 0x7f;
        station.flagged = (quint8(entry[EntryChannel]) & 0x80) != 0;
        // Read as unsigned first: as a signed char, a length byte of 200 would turn negative and
        // slip under the limit of 32.
        const int length = qMin(int(quint8(entry[EntrySsidLength])), EntrySsidSize);
        station.ssid = QByteArray(entry + EntrySsid, length);
        stations << station;
    }
    return stations;
}
