/*
 * Decodes a status datagram at fixed byte offsets into a Record. decode accepts two pairs of
 * version and length and writes nothing before that check has passed, so the helpers index without
 * bounds checks of their own. Numbers of several bytes are big-endian. For version 0x0301,
 * scanReport also builds a text table, one scanRow per station.
 */
#include "referencedecoder.h"

namespace {

using Bytes = const unsigned char *;

unsigned be16(Bytes p)
{
    return unsigned(p[0]) << 8 | unsigned(p[1]);
}

quint32 be32(Bytes p)
{
    // The casts come before the shifts: a plain byte is promoted to int, and 0x80 << 24 does not
    // fit in one.
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint64 be64(Bytes p)
{
    return quint64(be32(p)) << 32 | be32(p + 4);
}

int signedByte(unsigned char byte)
{
    // Two's complement by hand: 0xC4 is 196, which gives -60.
    return byte < 0x80 ? int(byte) : int(byte) - 256;
}

// Copies the field, forces its last byte to NUL and decodes up to the first NUL.
QString text(Bytes p, int fieldSize)
{
    // Holds the longest field, the 33-byte SSID; a larger fieldSize would overrun it.
    char field[33];
    for (int i = 0; i < fieldSize; ++i)
        field[i] = char(p[i]);
    field[fieldSize - 1] = '\0';
    return QString::fromUtf8(field);
}

QString mac(Bytes p)
{
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", p[0], p[1], p[2], p[3], p[4], p[5]);
}

QString scanRow(int number, Bytes entry, Bytes currentBssid)
{
    const int length = entry[9] > 32 ? 32 : entry[9];
    char ssid[33];
    for (int i = 0; i < length; ++i) {
        const unsigned char byte = entry[10 + i];
        // 0x7f passes unchanged. A NUL becomes a dot, so it cannot end the name early in the %s
        // below.
        ssid[i] = byte < 0x20 || byte > 0x7f || byte == ';' ? '.' : char(byte);
    }
    ssid[length] = '\0';

    bool current = true;
    for (int i = 0; i < 6; ++i)
        current = current && entry[i] == currentBssid[i];

    const int rssi = signedByte(entry[6]);
    const int noise = signedByte(entry[7]);
    return QString::asprintf("%2d %02x:%02x:%02x:%02x:%02x:%02x %02d %c %4d %5d %3d %c %s\n",
                             number, entry[0], entry[1], entry[2], entry[3], entry[4], entry[5],
                             entry[8] & 0x7f, (entry[8] & 0x80) ? 'Y' : 'N', rssi, noise,
                             rssi - noise, current ? '*' : ' ', ssid);
}

QString scanReport(Bytes d)
{
    const unsigned count = be16(d + 157);
    if (count == 0)
        return QString();
    // The cap keeps the reads inside the datagram: 159 + 42 * 16 is 831, its full length. The
    // header line shows the capped number too.
    const int rows = count > 16 ? 16 : int(count);
    QString report
        = QString::asprintf("WLAN AP Scan (%d stations, %u seconds ago):\n\n", rows, be16(d + 155));
    report += QString::asprintf("No BSSID             Ch P RSSI Noise SNR A SSID\n");
    report += QString(63, QLatin1Char('=')) + QLatin1Char('\n');
    for (int i = 0; i < rows; ++i)
        report += scanRow(i + 1, d + 159 + 42 * i, d + 135);
    return report;
}

} // namespace

bool ReferenceDecoder::decode(const unsigned char *bytes, std::size_t size, Record &record)
{
    if (size < 2)
        return false;
    const unsigned version = be16(bytes);
    const bool v0201 = version == 0x0201 && size == 149;
    const bool v0301 = version == 0x0301 && size == 831;
    if (!v0201 && !v0301)
        return false;

    Bytes d = bytes;
    record.buildNo = be32(d + 2);
    record.hwRev = char(d[6]);
    record.username = text(d + 8, 17);
    record.state = text(d + 25, 17);
    record.uptime = be32(d + 42);
    record.totaltxbytes = be64(d + 46);
    record.totalrxbytes = be64(d + 54);
    record.unbilledtxbytes = be64(d + 62);
    record.unbilledrxbytes = be64(d + 70);
    record.opentxbytes = be64(d + 78);
    record.openrxbytes = be64(d + 86);
    record.currentTxRate = be32(d + 94);
    record.currentRxRate = be32(d + 98);
    record.ssid = text(d + 102, 33);
    record.bssid = mac(d + 135);
    record.channel = d[141];
    record.rssi = signedByte(d[142]);
    record.noise = signedByte(d[143]);
    // Computed in unsigned arithmetic: 108 gives 54000, and the largest byte, 255, gives 127500.
    record.rate = d[144] * 500u;
    record.publicIP = QString::asprintf("%u.%u.%u.%u", d[145], d[146], d[147], d[148]);
    if (v0301) {
        record.wlanMAC = mac(d + 149);
        record.scanReport = scanReport(d);
    }
    return true;
}
