// Writes the seed corpus of the decoder's fuzz target: valid datagrams of both
// versions and the edge cases of their lengths, versions and fields.
//
// Usage: vdrs_fuzz_seeds DIR

#include "statusdatagram.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdio>

namespace {

using Entry = StatusDatagram::ScanEntry;

const QByteArray CurrentBssid = QByteArray::fromHex("001a2b3c4d5e");

// The top bit of channel is a flag of its own: 0x86 is channel 6 with the flag set, which the
// report shows as Y.
Entry station(const char *bssidHex, qint8 rssi, qint8 noise, quint8 channel, const QByteArray &ssid)
{
    return {QByteArray::fromHex(bssidHex), rssi, noise, channel, ssid};
}

// The ordinary datagram that the other seeds are varied from, so that each of them differs from a
// valid one only in what it tests. The MAC and the scan are set for version 0x0301 alone.
StatusDatagram typical(StatusDatagram::Version version)
{
    StatusDatagram d;
    d.version = version;
    d.buildNo = 2207;
    d.hwRev = '2';
    d.byte7 = 0x5a;
    d.username = "anna@example";
    d.state = "online";
    d.uptime = 93784;
    d.totaltxbytes = Q_UINT64_C(1234567890123);
    d.totalrxbytes = Q_UINT64_C(9876543210987);
    // 2^32, whose low half is zero; the next value, 2^31, has just the top bit of its low half
    // set. A mix-up of the halves or a sign extension shows in either.
    d.unbilledtxbytes = 4294967296;
    d.unbilledrxbytes = 2147483648;
    d.opentxbytes = 1048576;
    d.openrxbytes = 52428800;
    d.currentTxRate = 12800;
    d.currentRxRate = 716800;
    d.ssid = "home-net";
    d.bssid = CurrentBssid;
    d.channel = 11;
    d.rssi = -60;
    d.noise = -90;
    d.rateUnits = 108;
    d.publicIP = 0xC0A80102;
    if (version == StatusDatagram::Version::V0301) {
        d.wlanMAC = QByteArray::fromHex("0a1b2c3d4e5f");
        d.scanAge = 42;
        // The first station has the current BSSID and gets the star. The other names need
        // replacing: the semicolon becomes a dot, and so do both bytes of the UTF-8 letter and the
        // tab, which gives "caf...x".
        d.scan = {station("001a2b3c4d5e", -60, -90, 11, "home-net"),
                  station("66778899aabb", -81, -95, 0x86, "neighbour;wifi"),
                  station("0c0d0e0f1011", -100, -100, 0x80, QByteArray("caf\xc3\xa4\tx", 7))};
    }
    return d;
}

StatusDatagram typical0201()
{
    return typical(StatusDatagram::Version::V0201);
}

StatusDatagram typical0301()
{
    return typical(StatusDatagram::Version::V0301);
}

// Overwrites the first two bytes and leaves the length alone, so bytes must hold at least two. The
// parameter is a copy; the caller's datagram stays as it was.
QByteArray withVersion(QByteArray bytes, quint16 version)
{
    qToBigEndian(version, bytes.data());
    return bytes;
}

// Cuts the end off or pads it with NUL bytes; the version at the front stays, so only the length
// is wrong.
QByteArray resized(QByteArray bytes, int size)
{
    bytes.resize(size, '\0');
    return bytes;
}

// Stores at most MaxScanEntries stations but claims count of them, so the two disagree for a large
// count.
StatusDatagram withStations(int count)
{
    StatusDatagram d = typical0301();
    d.scan.clear();
    for (int i = 0; i < qMin(count, int(StatusDatagram::MaxScanEntries)); ++i) {
        // The last two bytes differ from station to station, and the leading 02 keeps each BSSID
        // apart from CurrentBssid, so no row gets the star.
        const QByteArray bssid = QByteArray::fromHex("02000000") + char(i) + char(i * 7);
        d.scan.append({bssid, qint8(-40 - i), qint8(-92), quint8(1 + i % 13),
                       "station-" + QByteArray::number(i + 1)});
    }
    // Set apart from the list, since the claim may exceed it. With 17, a decoder that believed it
    // would look for the last entry at 159 + 42 * 16 = 831, just past the end.
    d.stationCount = quint16(count);
    return d;
}

StatusDatagram withSsidLengthByte(int length)
{
    StatusDatagram d = typical0301();
    // The length byte is the array's size; the bytes beyond 32 are never written.
    d.scan = {station("001a2b3c4d5e", -55, -95, 36, QByteArray(length, 'S'))};
    return d;
}

StatusDatagram withScanChannel(quint8 channel)
{
    StatusDatagram d = typical0301();
    d.scan = {station("102030405060", -70, -90, channel, "channel")};
    return d;
}

// Puts the same pair into the router's own fields and into a scan entry. The SNR needs more than
// eight bits: 127 and -128 give 255, the reverse gives -255.
StatusDatagram withSignal(qint8 rssi, qint8 noise)
{
    StatusDatagram d = typical0301();
    d.rssi = rssi;
    d.noise = noise;
    d.scan = {station("001a2b3c4d5e", rssi, noise, 1, "extreme")};
    return d;
}

// Values that turn negative or lose bits if a decoder reads them as signed or too narrow. Works on
// a datagram of either version.
StatusDatagram withTopBitCounters(StatusDatagram d)
{
    const quint64 top = Q_UINT64_C(0x8000000000000000);
    d.totaltxbytes = top;
    d.totalrxbytes = top | 1;
    d.unbilledtxbytes = ~quint64(0);
    // The top bit is set in both halves: if the low one were sign-extended when they are joined,
    // the high half would become all ones.
    d.unbilledrxbytes = top | 0x80000000u;
    d.opentxbytes = top + 4294967296;
    d.openrxbytes = ~quint64(0) - 1;
    d.buildNo = 0xffffffff;
    d.uptime = 0x80000000;
    d.currentTxRate = 0xffffffff;
    d.currentRxRate = 0x80000000;
    d.publicIP = 0xffffffff;
    d.rateUnits = 255;
    d.channel = 255;
    return d;
}

// Each text is as long as its whole field, which leaves no room for a NUL. The decoder gives the
// last byte up to the terminator, so 16, 16 and 32 characters remain.
StatusDatagram withLongTexts(StatusDatagram d)
{
    d.username = QByteArray(17, 'u');
    d.state = QByteArray(17, 's');
    d.ssid = QByteArray(33, 'w');
    return d;
}

StatusDatagram withInvalidUtf8(StatusDatagram d)
{
    // A lone continuation byte, a truncated sequence, bytes never valid in
    // UTF-8, and a four-byte sequence cut by the terminator byte.
    d.username = QByteArray("\x80u\xc3", 3);
    d.state = QByteArray("\xff\xfe\xc0\xaf", 4);
    // The 29 letters put the four-byte sequence at bytes 29 to 32. Byte 32 is the one the
    // terminator replaces, so three bytes of the sequence are left.
    d.ssid = QByteArray(29, 'a') + QByteArray("\xf0\x9f\x98\x80", 4);
    return d;
}

// Two stations share the current BSSID and both get the star. The one between them differs in the
// last byte only, 5f against 5e, so a comparison that stops early would mark it too.
StatusDatagram withStationsAtCurrentBssid()
{
    StatusDatagram d = typical0301();
    d.scan = {station("001a2b3c4d5e", -50, -90, 1, "twin-a"),
              station("001a2b3c4d5f", -51, -90, 1, "near miss"),
              station("001a2b3c4d5e", -52, -90, 1, "twin-b")};
    return d;
}

// Writes one file per seed into a folder that must exist already. A file of the same name is
// replaced, so a second run gives the same set.
class SeedWriter
{
public:
    explicit SeedWriter(const QDir &dir)
        : dir(dir)
    {
    }

    bool write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        // A short write counts as a failure too, since a truncated seed would test something other
        // than its name says.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size()) {
            fprintf(stderr, "cannot write %s\n", qUtf8Printable(file.fileName()));
            return false;
        }
        return true;
    }

    bool write(const QString &name, const StatusDatagram &datagram)
    {
        return write(name, datagram.toByteArray());
    }

private:
    QDir dir;
};

// The first failure ends the run: every later write is behind an && and is skipped. Seeds written
// before it stay in the folder.
bool writeSeeds(SeedWriter &out)
{
    const QByteArray v0201 = typical0201().toByteArray();
    const QByteArray v0301 = typical0301().toByteArray();
    // The lengths lie one byte either side of the valid 149 and 831. The swapped versions pair a
    // known version with the other one's length, which must be rejected as well.
    bool ok = out.write("v0201-typical", v0201) && out.write("v0301-typical", v0301)
        && out.write("short-0-bytes", QByteArray())
        && out.write("short-1-byte", QByteArray("\x02", 1))
        && out.write("short-2-bytes-version-0201", QByteArray("\x02\x01", 2))
        && out.write("v0201-148-bytes", resized(v0201, 148))
        && out.write("v0201-150-bytes", resized(v0201, 150))
        && out.write("v0301-830-bytes", resized(v0301, 830))
        && out.write("v0301-832-bytes", resized(v0301, 832))
        && out.write("v0201-at-831-bytes", withVersion(v0301, 0x0201))
        && out.write("v0301-at-149-bytes", withVersion(v0201, 0x0301))
        && out.write("version-0202-149-bytes", withVersion(v0201, 0x0202))
        && out.write("version-0000-149-bytes", withVersion(v0201, 0x0000))
        && out.write("version-ffff-831-bytes", withVersion(v0301, 0xffff))
        && out.write("v0201-long-texts", withLongTexts(typical0201()))
        && out.write("v0301-long-texts", withLongTexts(typical0301()))
        && out.write("v0201-invalid-utf8", withInvalidUtf8(typical0201()))
        && out.write("v0301-invalid-utf8", withInvalidUtf8(typical0301()))
        && out.write("v0201-counters-top-bit", withTopBitCounters(typical0201()))
        && out.write("v0301-counters-top-bit", withTopBitCounters(typical0301()))
        && out.write("v0301-stations-at-current-bssid", withStationsAtCurrentBssid());
    // No stations gives a null report, 1 and 16 are the ends of the valid range, and 17 and 65535
    // must be capped to 16 rows.
    for (const int count : {0, 1, 16, 17, 65535})
        ok = ok && out.write(QString("v0301-stations-%1").arg(count), withStations(count));
    // 32 is the longest name an entry can hold, 33 the first length to be capped and 255 the
    // largest the byte can state.
    for (const int length : {0, 32, 33, 255})
        ok = ok
            && out.write(QString("v0301-ssid-length-%1").arg(length), withSsidLengthByte(length));
    // 0xff and 0x7f are both channel 127, with and without the flag. The file name has the byte as
    // two hex digits.
    for (const int channel : {0x80, 0x86, 0xff, 0x7f})
        ok = ok
            && out.write(QString("v0301-channel-byte-%1").arg(channel, 2, 16, QLatin1Char('0')),
                         withScanChannel(quint8(channel)));
    ok = ok && out.write("v0301-signal-min", withSignal(-128, -128))
        && out.write("v0301-signal-max", withSignal(127, 127))
        && out.write("v0301-snr-max", withSignal(127, -128))
        && out.write("v0301-snr-min", withSignal(-128, 127));
    return ok;
}

} // namespace

// Returns 0 when all seeds are written, 1 when the folder or a file cannot be written and 2 for a
// wrong number of arguments.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes the seed corpus of the decoder's fuzz target.");
    parser.addHelpOption();
    parser.addPositionalArgument("dir", "Folder to write the seeds into.");
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // arguments that parsed.
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        fprintf(stderr, "%s: expected one folder\n\n%s", argv[0],
                qUtf8Printable(parser.helpText()));
        return 2;
    }
    const QString path = parser.positionalArguments().first();
    // Creates missing parent folders too and succeeds if the folder is already there.
    if (!QDir().mkpath(path)) {
        fprintf(stderr, "cannot create %s\n", qUtf8Printable(path));
        return 1;
    }
    SeedWriter out {QDir(path)};
    return writeSeeds(out) ? 0 : 1;
}
