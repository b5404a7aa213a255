/*
 * Writes the fields into a zero-filled buffer at the offsets of StatusLayout, numbers in
 * big-endian order. The version picks the buffer's size, and the short layout returns before the
 * scan fields, whose offsets lie past its end. Byte arrays go through putBytes(), which cuts them
 * to their field, so neighbouring fields stay intact.
 */
#include "statusdatagram.h"

#include "statuslayout.h"

#include <QtEndian>

#include <cstring>

namespace {

// Copies at most size bytes; the rest of the field stays NUL.
void putBytes(char *data, int offset, int size, const QByteArray &bytes)
{
    // A 20-byte user name loses its last 3 bytes in the 17-byte field, which then holds no NUL.
    memcpy(data + offset, bytes.constData(), size_t(qMin(qsizetype(size), bytes.size())));
}

template<typename T>
void putNumber(char *data, int offset, T value)
{
    // T alone decides how many bytes are written, so the argument's type must match the field's
    // width.
    qToBigEndian<T>(value, data + offset);
}

} // namespace

QByteArray StatusDatagram::toByteArray() const
{
    using namespace StatusLayout;
    const bool v0301 = version == Version::V0301;
    QByteArray datagram(v0301 ? V0301Size : V0201Size, '\0');
    char *data = datagram.data();

    // Qualified because the class's own enum Version hides the offset of that name.
    putNumber(data, StatusLayout::Version, quint16(version));
    putNumber(data, BuildNo, buildNo);
    data[HwRev] = hwRev;
    data[Byte7] = char(byte7);
    putBytes(data, Username, UsernameSize, username);
    putBytes(data, State, StateSize, state);
    putNumber(data, Uptime, uptime);
    putNumber(data, TotalTx, totaltxbytes);
    putNumber(data, TotalRx, totalrxbytes);
    putNumber(data, UnbilledTx, unbilledtxbytes);
    putNumber(data, UnbilledRx, unbilledrxbytes);
    putNumber(data, OpenTx, opentxbytes);
    putNumber(data, OpenRx, openrxbytes);
    putNumber(data, CurrentTxRate, currentTxRate);
    putNumber(data, CurrentRxRate, currentRxRate);
    putBytes(data, Ssid, SsidSize, ssid);
    putBytes(data, Bssid, MacSize, bssid);
    data[Channel] = char(channel);
    data[Rssi] = char(rssi);
    data[Noise] = char(noise);
    data[Rate] = char(rateUnits);
    putNumber(data, PublicIP, publicIP);
    if (!v0301)
        return datagram;

    putBytes(data, WlanMAC, MacSize, wlanMAC);
    putNumber(data, ScanAge, scanAge);
    // A count that is set goes out unchanged, even when it contradicts the list.
    putNumber(data, StationCount,
              stationCount.value_or(quint16(qMin(scan.size(), qsizetype(0xffff)))));
    // 16 entries of 42 bytes from offset 159 end exactly at 831, the buffer's size.
    const qsizetype entries = qMin(scan.size(), qsizetype(MaxEntries));
    for (qsizetype i = 0; i < entries; ++i) {
        const ScanEntry &entry = scan.at(i);
        char *e = data + ScanList + i * EntrySize;
        putBytes(e, EntryBssid, MacSize, entry.bssid);
        e[EntryRssi] = char(entry.rssi);
        e[EntryNoise] = char(entry.noise);
        e[EntryChannel] = char(entry.channel);
        // A 40-byte name writes a length of 40 but only its first 32 bytes.
        e[EntrySsidLength] = char(qMin(entry.ssid.size(), qsizetype(255)));
        putBytes(e, EntrySsid, EntrySsidSize, entry.ssid);
    }
    return datagram;
}
