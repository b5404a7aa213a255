#include "scanstation.h"

#include "routerstatus.h"
#include "statuslayout.h"

#include <QtEndian>

namespace {

bool isV0301(const QByteArray &datagram)
{
    return RouterStatus::check(datagram) == RouterStatus::Rejection::None
        && datagram.size() == StatusLayout::V0301Size;
}

} // namespace

quint16 ScanStation::countIn(const QByteArray &datagram)
{
    if (!isV0301(datagram))
        return 0;
    return qFromBigEndian<quint16>(datagram.constData() + StatusLayout::StationCount);
}

QList<ScanStation> ScanStation::listIn(const QByteArray &datagram)
{
    using namespace StatusLayout;
    QList<ScanStation> stations;
    const int rows = qMin(int(countIn(datagram)), MaxEntries);
    stations.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const char *entry = datagram.constData() + ScanList + i * EntrySize;
        ScanStation station;
        station.bssid
            = QString::fromLatin1(QByteArray::fromRawData(entry + EntryBssid, MacSize).toHex(':'));
        station.rssi = qint8(entry[EntryRssi]);
        station.noise = qint8(entry[EntryNoise]);
        station.channel = quint8(entry[EntryChannel]) & 0x7f;
        station.flagged = (quint8(entry[EntryChannel]) & 0x80) != 0;
        const int length = qMin(int(quint8(entry[EntrySsidLength])), EntrySsidSize);
        station.ssid = QByteArray(entry + EntrySsid, length);
        stations << station;
    }
    return stations;
}
