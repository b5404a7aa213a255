/*
 * Renders the scan list of a long datagram as a text table under a translated header. format()
 * reads the count and age, then has putRow() write each entry into one stack buffer. The put
 * helpers return the position after their last character, where the next one starts, and check no
 * bounds; the buffer suffices because the row count and the SSID length are capped.
 */
#include "scanreport.h"

#include "statuslayout.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstring>

namespace {

// Longest row: "16 " + 17 + " 127 Y -128 -128 -255 * " + 32 SSID bytes + '\n'.
constexpr int MaxRowLength = 80;

// printf's "%<width>d" (blank padded) or "%0<width>d" (zero padded).
char *putDecimal(char *out, int value, int width, char pad)
{
    char digits[12];
    int count = 0;
    // Negated as unsigned, since negating the smallest int would overflow.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    int length = count + (value < 0 ? 1 : 0);
    // Blanks go before the sign and zeros after it: -5 at width 4 becomes "  -5" or "-005".
    if (pad == ' ') {
        for (; length < width; ++length)
            *out++ = ' ';
    }
    if (value < 0)
        *out++ = '-';
    for (; length < width; ++length)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

char *putHexByte(char *out, uchar byte)
{
    static const char hexDigits[] = "0123456789abcdef";
    *out++ = hexDigits[byte >> 4];
    *out++ = hexDigits[byte & 0x0f];
    return out;
}

// One row as "%2d %02x:%02x:%02x:%02x:%02x:%02x %02d %c %4d %5d %3d %c %s\n" would
// print it; written by hand because the report is rebuilt for every datagram.
char *putRow(char *out, int number, const uchar *entry, const uchar *currentBssid)
{
    using namespace StatusLayout;
    out = putDecimal(out, number, 2, ' ');
    *out++ = ' ';
    for (int i = 0; i < MacSize; ++i) {
        if (i > 0)
            *out++ = ':';
        out = putHexByte(out, entry[EntryBssid + i]);
    }
    *out++ = ' ';
    const uchar channel = entry[EntryChannel];
    // The low seven bits are the channel and the top bit picks the next column: 0x86 prints as "06
    // Y".
    out = putDecimal(out, channel & 0x7f, 2, '0');
    *out++ = ' ';
    *out++ = (channel & 0x80) ? 'Y' : 'N';
    *out++ = ' ';
    const int rssi = qint8(entry[EntryRssi]);
    const int noise = qint8(entry[EntryNoise]);
    out = putDecimal(out, rssi, 4, ' ');
    *out++ = ' ';
    out = putDecimal(out, noise, 5, ' ');
    *out++ = ' ';
    // Both values are ints by now, so the difference cannot wrap as a byte would: -60 and -90 give
    // 30.
    out = putDecimal(out, rssi - noise, 3, ' ');
    *out++ = ' ';
    *out++ = memcmp(entry + EntryBssid, currentBssid, MacSize) == 0 ? '*' : ' ';
    *out++ = ' ';
    // The length byte can claim up to 255; the cap keeps the copy inside the SSID field and the
    // row within MaxRowLength.
    const int ssidLength = qMin(int(entry[EntrySsidLength]), EntrySsidSize);
    for (int i = 0; i < ssidLength; ++i) {
        const char byte = char(entry[EntrySsid + i]);
        // Control bytes and anything outside 7-bit ASCII, read as a signed byte.
        if (qint8(byte) <= 31 || byte == ';')
            *out++ = '.';
        else
            *out++ = byte;
    }
    *out++ = '\n';
    return out;
}

} // namespace

QString ScanReport::format(const char *datagram)
{
    using namespace StatusLayout;
    const quint16 count = qFromBigEndian<quint16>(datagram + StationCount);
    if (count == 0)
        return QString();
    // The header names this capped number, so it matches the rows printed even when the datagram
    // claims more.
    const int rows = qMin(int(count), MaxEntries);
    const quint16 age = qFromBigEndian<quint16>(datagram + ScanAge);

    char table[MaxEntries * MaxRowLength];
    char *end = table;
    const auto *bytes = reinterpret_cast<const uchar *>(datagram);
    for (int i = 0; i < rows; ++i)
        end = putRow(end, i + 1, bytes + ScanList + i * EntrySize, bytes + Bssid);

    const QString header
        = QCoreApplication::translate("QObject", "WLAN AP Scan (%1 stations, %2 seconds ago):\n\n")
              .arg(QString::number(rows), QString::number(age));
    const QString columns = QCoreApplication::translate(
        "QObject", "No BSSID             Ch P RSSI Noise SNR A SSID\n");
    const QString rule = QCoreApplication::translate(
        "QObject", "===============================================================\n");
    QString report;
    report.reserve(header.size() + columns.size() + rule.size() + (end - table));
    report += header;
    report += columns;
    report += rule;
    // The table has no terminator, hence the explicit length; it is pure ASCII, as putRow() turns
    // other SSID bytes into dots.
    report += QLatin1StringView(table, end - table);
    return report;
}
