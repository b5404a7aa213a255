/*
 * Turns a raw big-endian datagram into the fields of the record. Both decode() overloads go by the
 * verdict held in a CheckedDatagram, which gets it from check(); decodeV0201() and decodeV0301()
 * test size and version themselves. Every accepted datagram passes through decodeCommon(), and the
 * long format then adds its own fields. The readers take bare offsets and test no bounds, so the
 * exact length must be established before decoding starts.
 */
#include "routerstatus.h"

#include "checkeddatagram.h"
#include "scanreport.h"
#include "statuslayout.h"

#include <QtEndian>

namespace {

quint16 readU16(const char *data, int offset)
{
    return qFromBigEndian<quint16>(data + offset);
}

quint32 readU32(const char *data, int offset)
{
    return qFromBigEndian<quint32>(data + offset);
}

quint64 readU64(const char *data, int offset)
{
    return qFromBigEndian<quint64>(data + offset);
}

// The field's last byte is the terminator whatever the sender put there, so
// the text is never longer than size - 1 bytes.
QString readText(const char *data, int offset, int size)
{
    const char *text = data + offset;
    return QString::fromUtf8(text, qsizetype(qstrnlen(text, uint(size - 1))));
}

QString readMac(const char *data, int offset)
{
    // fromRawData() borrows the datagram's bytes without copying; toHex() makes its own array, so
    // the result does not depend on the datagram's lifetime.
    return QString::fromLatin1(
        QByteArray::fromRawData(data + offset, StatusLayout::MacSize).toHex(':'));
}

// Dotted decimal as inet_ntoa writes it; by hand, as asprintf would cost a
// quarter of the whole decode.
QString readIPv4(const char *data, int offset)
{
    char text[16];
    char *out = text;
    for (int i = 0; i < 4; ++i) {
        const uchar byte = uchar(data[offset + i]);
        if (i > 0)
            *out++ = '.';
        if (byte >= 100)
            *out++ = char('0' + byte / 100);
        // Tests the whole byte, not the digit, to keep an inner zero: 105 gives 1, then 105 / 10 %
        // 10 = 0, then 5.
        if (byte >= 10)
            *out++ = char('0' + byte / 10 % 10);
        *out++ = char('0' + byte % 10);
    }
    return QString::fromLatin1(text, out - text);
}

bool hasVersion(const QByteArray &datagram, int size, quint16 version)
{
    // The size is compared first, so the version is read only when its bytes are there.
    return datagram.size() == size && readU16(datagram.constData(), 0) == version;
}

} // namespace

RouterStatus::Rejection RouterStatus::check(const QByteArray &datagram)
{
    if (datagram.size() < 2)
        return Rejection::TooShort;
    switch (readU16(datagram.constData(), StatusLayout::Version)) {
    case 0x0201:
        return datagram.size() == StatusLayout::V0201Size ? Rejection::None
                                                          : Rejection::WrongLength;
    case 0x0301:
        return datagram.size() == StatusLayout::V0301Size ? Rejection::None
                                                          : Rejection::WrongLength;
    default:
        return Rejection::UnknownVersion;
    }
}

bool RouterStatus::decode(const QByteArray &datagram)
{
    return decode(CheckedDatagram(datagram));
}

bool RouterStatus::decode(const CheckedDatagram &datagram)
{
    // A rejected datagram has version 0 and lands in default, before any field is touched.
    switch (datagram.version()) {
    case 0x0201:
        decodeCommon(datagram.data().constData());
        return true;
    case 0x0301:
        decodeLong(datagram.data().constData());
        return true;
    default:
        return false;
    }
}

bool RouterStatus::decodeV0201(const QByteArray &datagram)
{
    if (!hasVersion(datagram, StatusLayout::V0201Size, 0x0201))
        return false;
    decodeCommon(datagram.constData());
    return true;
}

bool RouterStatus::decodeV0301(const QByteArray &datagram)
{
    if (!hasVersion(datagram, StatusLayout::V0301Size, 0x0301))
        return false;
    decodeLong(datagram.constData());
    return true;
}

void RouterStatus::decodeLong(const char *data)
{
    decodeCommon(data);
    wlanMAC = readMac(data, StatusLayout::WlanMAC);
    scanReport = ScanReport::format(data);
}

void RouterStatus::decodeCommon(const char *data)
{
    using namespace StatusLayout;
    buildNo = readU32(data, BuildNo);
    hwRev = data[HwRev];
    username = readText(data, Username, UsernameSize);
    state = readText(data, State, StateSize);
    uptime = readU32(data, Uptime);
    totaltxbytes = readU64(data, TotalTx);
    totalrxbytes = readU64(data, TotalRx);
    unbilledtxbytes = readU64(data, UnbilledTx);
    unbilledrxbytes = readU64(data, UnbilledRx);
    opentxbytes = readU64(data, OpenTx);
    openrxbytes = readU64(data, OpenRx);
    currentTxRate = readU32(data, CurrentTxRate);
    currentRxRate = readU32(data, CurrentRxRate);
    ssid = readText(data, Ssid, SsidSize);
    bssid = readMac(data, Bssid);
    // Plain char may be signed, so quint8 keeps 0x80 and above from becoming huge channel numbers;
    // rssi and noise want the sign, and 0xC4 gives -60.
    channel = quint8(data[Channel]);
    rssi = qint8(data[Rssi]);
    noise = qint8(data[Noise]);
    // One step is 500 kbit/s: a byte of 108 gives 54000.
    rate = quint32(quint8(data[Rate])) * 500;
    publicIP = readIPv4(data, PublicIP);
}
