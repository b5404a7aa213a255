/*
 * Checks that ScanStation reads the stations of a datagram back as values, next to the text
 * report. Stations are written with StatusDatagram, turned into bytes and wrapped in a
 * CheckedDatagram, from which countIn() and listIn() read. The tests cover exact field values, the
 * limits of 16 entries and 32 SSID bytes, and datagrams that must yield no stations.
 */
#include "checkeddatagram.h"
#include "scanstation.h"
#include "statusdatagram.h"

#include <QtTest>

class tst_ScanStation : public QObject
{
    Q_OBJECT

private slots:
    void stationsAsSent();
    void listIsCut_data();
    void listIsCut();
    void otherDatagramsHaveNone_data();
    void otherDatagramsHaveNone();
};

void tst_ScanStation::stationsAsSent()
{
    StatusDatagram d;
    d.scan = {{QByteArray::fromHex("001a2b3c4d5e"), -60, -90, 0x86, "Home;Net"},
              {QByteArray::fromHex("00aabbccddee"), -100, -128, 0x0b, QByteArray("a\0b", 3)}};
    const QList<ScanStation> stations = ScanStation::listIn(CheckedDatagram(d.toByteArray()));
    QCOMPARE(stations.size(), 2);
    QCOMPARE(stations[0].bssid, QStringLiteral("00:1a:2b:3c:4d:5e"));
    QCOMPARE(stations[0].rssi, qint8(-60));
    QCOMPARE(stations[0].noise, qint8(-90));
    QCOMPARE(stations[0].channel, quint8(6));
    QCOMPARE(stations[0].flagged, true);
    // The bytes as they came: the report's dots are for the table only.
    QCOMPARE(stations[0].ssid, QByteArray("Home;Net"));
    // 0x0b has its top bit clear, so it is channel 11 without the flag.
    QCOMPARE(stations[1].channel, quint8(11));
    QCOMPARE(stations[1].flagged, false);
    QCOMPARE(stations[1].noise, qint8(-128));
    QCOMPARE(stations[1].ssid, QByteArray("a\0b", 3));
}

void tst_ScanStation::listIsCut_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("ssidLength");
    QTest::addColumn<int>("stations");
    QTest::addColumn<int>("ssidBytes");

    QTest::newRow("count 20: 16 entries") << 20 << 5 << 16 << 5;
    QTest::newRow("count 65535: 16 entries") << 65535 << 5 << 16 << 5;
    QTest::newRow("count 0: none") << 0 << 5 << 0 << 0;
    // The length byte claims more than the field holds, so the SSID ends at 32 bytes.
    QTest::newRow("length byte 40: 32 SSID bytes") << 1 << 40 << 1 << 32;
    QTest::newRow("length byte 255: 32 SSID bytes") << 1 << 255 << 1 << 32;
}

void tst_ScanStation::listIsCut()
{
    QFETCH(int, count);
    QFETCH(int, ssidLength);
    QFETCH(int, stations);
    QFETCH(int, ssidBytes);

    StatusDatagram d;
    // All 16 places are filled, so the count alone decides how many come back, even none for a
    // count of 0.
    d.scan = QList<StatusDatagram::ScanEntry>(
        16, {QByteArray::fromHex("020000000001"), -70, -90, 1, QByteArray(ssidLength, 'x')});
    d.stationCount = quint16(count);
    const CheckedDatagram datagram(d.toByteArray());
    // countIn() reports the number as sent, 20 or 65535, while listIn() stops at 16.
    QCOMPARE(ScanStation::countIn(datagram), quint16(count));
    const QList<ScanStation> list = ScanStation::listIn(datagram);
    QCOMPARE(list.size(), stations);
    if (!list.isEmpty())
        QCOMPARE(list.constFirst().ssid.size(), ssidBytes);
}

void tst_ScanStation::otherDatagramsHaveNone_data()
{
    QTest::addColumn<QByteArray>("bytes");

    StatusDatagram d;
    d.scan = {{QByteArray::fromHex("001a2b3c4d5e"), -60, -90, 6, "HomeNet"}};
    const QByteArray v0301 = d.toByteArray();
    d.version = StatusDatagram::Version::V0201;
    QTest::newRow("0x0201") << d.toByteArray();
    // 830 bytes instead of 831: the version is right but the size is not.
    QTest::newRow("0x0301 one byte short") << v0301.chopped(1);
    QByteArray v0202 = v0301;
    // Byte 1 is the low byte of the version, so 0x0301 turns into 0x0302 unless byte 0 changes
    // too; either way it is no longer 0x0301.
    v0202[1] = '\x02';
    QTest::newRow("0x0202, 831 bytes") << v0202;
    QTest::newRow("empty") << QByteArray();
}

void tst_ScanStation::otherDatagramsHaveNone()
{
    QFETCH(QByteArray, bytes);
    const CheckedDatagram datagram(bytes);
    QCOMPARE(ScanStation::countIn(datagram), quint16(0));
    QVERIFY(ScanStation::listIn(datagram).isEmpty());
}

QTEST_APPLESS_MAIN(tst_ScanStation)
#include "tst_scanstation.moc"
