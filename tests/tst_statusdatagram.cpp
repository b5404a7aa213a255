/*
 * Checks how a StatusDatagram is laid out as bytes and that RouterStatus reads the same bytes
 * back. The layout tests serialize with toByteArray() and compare slices at fixed offsets, so a
 * field that moves or changes width fails under its own row name. sample() supplies the shared
 * input, while the size, station count and SSID length tables each vary one property. The last
 * test decodes the sample and compares it with the values set, after truncation and formatting.
 * Offsets are worked out by hand, so widening one field shifts the rows behind it too.
 */
#include "routerstatus.h"
#include "statusdatagram.h"

#include <QtTest>

// QTest stores column values through Qt's meta-type system, which this type must be known to
// before a table can hold it.
Q_DECLARE_METATYPE(StatusDatagram::Version)

namespace {

// fromHex() skips characters that are not hex digits, so the spaces in the expected strings group
// fields without adding bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Arguments come in the order of the entry's bytes. The SSID is passed on uncut, so a caller can
// hand over one longer than its 32-byte field.
StatusDatagram::ScanEntry station(const char *bssidHex, qint8 rssi, qint8 noise, quint8 channel,
                                  const QByteArray &ssid)
{
    StatusDatagram::ScanEntry e;
    e.bssid = hex(bssidHex);
    e.rssi = rssi;
    e.noise = noise;
    e.channel = channel;
    e.ssid = ssid;
    return e;
}

// Every field set to a value whose bytes are easy to spot.
StatusDatagram sample()
{
    // Version and station count stay at their defaults; the rows expecting 0301 at offset 0 and
    // 0002 at offset 157 depend on that.
    StatusDatagram d;
    d.buildNo = 0xdeadbeef;
    d.hwRev = 'u';
    d.byte7 = 0x77;
    d.username = "ABCDEFGHIJKLMNOPQ"; // 17 bytes: the last one lands on the terminator
    d.state = "verbunden und noch mehr"; // cut to 17
    d.uptime = 86400;
    // 2^32 and 2^31 show a counter cut to 32 bits or sign-extended: the first would become 0, the
    // second would fill the upper half with ff.
    d.totaltxbytes = Q_UINT64_C(4294967296);
    d.totalrxbytes = Q_UINT64_C(2147483648);
    d.unbilledtxbytes = Q_UINT64_C(0x0102030405060708);
    d.unbilledrxbytes = Q_UINT64_C(0xffffffffffffffff);
    d.opentxbytes = 1;
    d.openrxbytes = 2;
    d.currentTxRate = 0x80000000;
    d.currentRxRate = 1048576;
    d.ssid = "HomeNet";
    d.bssid = hex("001a2b3c4d5e");
    d.channel = 0xff;
    d.rssi = -60;
    d.noise = -90;
    d.rateUnits = 108;
    d.publicIP = 0xC0A80102;
    d.wlanMAC = hex("aabbccddeeff");
    d.scanAge = 65535;
    d.scan = {station("001a2b3c4d5e", -60, -90, 0x86, "HomeNet"),
              station("112233445566", 127, -128, 0x0b, QByteArray(40, 'x'))};
    return d;
}

} // namespace

// Qt Test runs a slot ending in _data first, then calls the slot of the same name once per row, so
// each pair must keep matching names and column types.
class tst_StatusDatagram : public QObject
{
    Q_OBJECT

private slots:
    void bytes_data();
    void bytes();
    void sizeFollowsVersion_data();
    void sizeFollowsVersion();
    void stationCount_data();
    void stationCount();
    void ssidLengthByte_data();
    void ssidLengthByte();
    void decodesToWhatWasSet();
};

void tst_StatusDatagram::bytes_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("expected");

    // Each offset is the previous one plus the width before it: the user name at 8 takes 17 bytes,
    // so the state starts at 25 and the uptime at 42.
    QTest::newRow("version") << 0 << hex("0301");
    QTest::newRow("build number") << 2 << hex("deadbeef");
    QTest::newRow("hardware revision, byte 7") << 6 << hex("7577");
    QTest::newRow("user name with terminator byte") << 8 << QByteArray("ABCDEFGHIJKLMNOPQ");
    QTest::newRow("state cut to its field") << 25 << QByteArray("verbunden und noc");
    QTest::newRow("uptime") << 42 << hex("00015180");
    QTest::newRow("counters")
        << 46
        << hex("0000000100000000 0000000080000000 0102030405060708 ffffffffffffffff "
               "0000000000000001 0000000000000002");
    QTest::newRow("rates") << 94 << hex("80000000 00100000");
    QTest::newRow("ssid NUL-padded") << 102 << QByteArray("HomeNet").leftJustified(33, '\0');
    QTest::newRow("bssid to address") << 135 << hex("001a2b3c4d5e ff c4 a6 6c c0a80102");
    QTest::newRow("WLAN MAC, age, count") << 149 << hex("aabbccddeeff ffff 0002");
    // An entry is 42 bytes: 6 of BSSID, one each for RSSI, noise, channel and SSID length, then 32
    // of SSID. The second therefore starts at 159 + 42 = 201.
    QTest::newRow("entry 1") << 159
                             << hex("001a2b3c4d5e c4 a6 86 07")
            + QByteArray("HomeNet").leftJustified(32, '\0');
    QTest::newRow("entry 2") << 201 << hex("112233445566 7f 80 0b 28") + QByteArray(32, 'x');
    QTest::newRow("entries 3 to 16 empty") << 243 << QByteArray(14 * 42, '\0');
}

void tst_StatusDatagram::bytes()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, expected);

    const QByteArray datagram = sample().toByteArray();
    // Comparing as spaced hex keeps a failure readable. mid() returns fewer bytes past the end, so
    // a datagram that is too short fails as well.
    QCOMPARE(datagram.mid(offset, expected.size()).toHex(' '), expected.toHex(' '));
}

void tst_StatusDatagram::sizeFollowsVersion_data()
{
    QTest::addColumn<StatusDatagram::Version>("version");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("size");

    QTest::newRow("0x0201") << StatusDatagram::Version::V0201 << hex("0201") << 149;
    // The 149 shared bytes are followed by 6 of MAC, 2 of age and 2 of count, then 16 slots of 42:
    // 159 + 672 = 831.
    QTest::newRow("0x0301") << StatusDatagram::Version::V0301 << hex("0301") << 831;
}

void tst_StatusDatagram::sizeFollowsVersion()
{
    QFETCH(StatusDatagram::Version, version);
    QFETCH(QByteArray, head);
    QFETCH(int, size);

    StatusDatagram d = sample();
    d.version = version;
    const QByteArray datagram = d.toByteArray();
    QCOMPARE(datagram.size(), size);
    QCOMPARE(datagram.left(2), head);
    // The shared part does not depend on the version.
    QCOMPARE(datagram.mid(2, 147), sample().toByteArray().mid(2, 147));
}

void tst_StatusDatagram::stationCount_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("countBytes");
    QTest::addColumn<int>("written");

    // A count of -1 means the field is left unset and the list's size is sent. An explicit count
    // changes the two count bytes but not how many entries are written, and 18 entries still
    // announce 18 although 16 fit.
    QTest::newRow("from the list") << 3 << -1 << hex("0003") << 3;
    QTest::newRow("0 with entries") << 2 << 0 << hex("0000") << 2;
    QTest::newRow("20 with 2 entries") << 2 << 20 << hex("0014") << 2;
    QTest::newRow("18 entries, 16 written") << 18 << -1 << hex("0012") << 16;
}

void tst_StatusDatagram::stationCount()
{
    QFETCH(int, entries);
    QFETCH(int, count);
    QFETCH(QByteArray, countBytes);
    QFETCH(int, written);

    StatusDatagram d;
    for (int i = 0; i < entries; ++i)
        d.scan << station("0a0b0c0d0e0f", -50, -90, 1, "s");
    if (count >= 0)
        d.stationCount = quint16(count);
    const QByteArray datagram = d.toByteArray();
    QCOMPARE(datagram.size(), 831);
    QCOMPARE(datagram.mid(157, 2), countBytes);
    for (int i = 0; i < 16; ++i) {
        // Every entry built above has non-zero bytes, so an all-zero slot means that none was
        // written there.
        const bool filled = datagram.mid(159 + 42 * i, 42) != QByteArray(42, '\0');
        QCOMPARE(filled, i < written);
    }
}

void tst_StatusDatagram::ssidLengthByte_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lengthByte");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("32") << 32 << 32;
    QTest::newRow("40") << 40 << 40;
    // The length byte saturates: 300 gives 255, where plain narrowing would give 300 - 256 = 44.
    QTest::newRow("300") << 300 << 255;
}

void tst_StatusDatagram::ssidLengthByte()
{
    QFETCH(int, length);
    QFETCH(int, lengthByte);

    StatusDatagram d;
    d.scan = {station("0a0b0c0d0e0f", -50, -90, 1, QByteArray(length, 'y')),
              station("ffffffffffff", -50, -90, 1, "next")};
    const QByteArray datagram = d.toByteArray();
    QCOMPARE(int(uchar(datagram.at(159 + 9))), lengthByte);
    QCOMPARE(datagram.mid(159 + 10, 32), QByteArray(qMin(length, 32), 'y').leftJustified(32, '\0'));
    // The second entry must still start at 201, which shows that an overlong SSID did not spill
    // out of its slot.
    QCOMPARE(datagram.mid(201, 6), hex("ffffffffffff"));
}

void tst_StatusDatagram::decodesToWhatWasSet()
{
    RouterStatus s;
    QVERIFY(s.decode(sample().toByteArray()));
    QCOMPARE(s.buildNo, 0xdeadbeefu);
    QCOMPARE(s.hwRev, 'u');
    // Decoding keeps 16 of the 17 bytes, as the last is the terminator's place: the Q is dropped
    // here and the c of "noc" below.
    QCOMPARE(s.username, QString("ABCDEFGHIJKLMNOP"));
    QCOMPARE(s.state, QString("verbunden und no"));
    QCOMPARE(s.uptime, 86400u);
    QCOMPARE(s.totaltxbytes, Q_UINT64_C(4294967296));
    QCOMPARE(s.totalrxbytes, Q_UINT64_C(2147483648));
    QCOMPARE(s.unbilledtxbytes, Q_UINT64_C(0x0102030405060708));
    QCOMPARE(s.unbilledrxbytes, Q_UINT64_C(0xffffffffffffffff));
    QCOMPARE(s.opentxbytes, Q_UINT64_C(1));
    QCOMPARE(s.openrxbytes, Q_UINT64_C(2));
    QCOMPARE(s.currentTxRate, 0x80000000u);
    QCOMPARE(s.currentRxRate, 1048576u);
    QCOMPARE(s.ssid, QString("HomeNet"));
    QCOMPARE(s.bssid, QString("00:1a:2b:3c:4d:5e"));
    // The connected channel keeps all eight bits, whereas in the scan report below 0x86 appears as
    // channel 06 with Y in column P, and 0x0b as 11 with N.
    QCOMPARE(s.channel, 255u);
    QCOMPARE(s.rssi, -60);
    QCOMPARE(s.noise, -90);
    // One rate unit counts as 500: 108 * 500 = 54000.
    QCOMPARE(s.rate, 54000u);
    QCOMPARE(s.publicIP, QString("192.168.1.2"));
    QCOMPARE(s.wlanMAC, QString("aa:bb:cc:dd:ee:ff"));
    // SNR is RSSI minus noise, so the extremes give 127 - (-128) = 255, which needs more than a
    // signed byte. The 40-character SSID comes back as the 32 that were sent.
    QCOMPARE(s.scanReport,
             QString("WLAN AP Scan (2 stations, 65535 seconds ago):\n\n"
                     "No BSSID             Ch P RSSI Noise SNR A SSID\n"
                     "===============================================================\n"
                     " 1 00:1a:2b:3c:4d:5e 06 Y  -60   -90  30 * HomeNet\n"
                     " 2 11:22:33:44:55:66 11 N  127  -128 255   ")
                 + QString(32, 'x') + "\n");
}

QTEST_APPLESS_MAIN(tst_StatusDatagram)
#include "tst_statusdatagram.moc"
