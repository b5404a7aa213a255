/*
 * Checks how a RouterTable, given a size limit and a stale time, admits, refreshes and drops
 * routers by sender address. Each test feeds it datagrams through update(), whose result says
 * whether the sender was taken, and then looks at find(), size() or the routerEvicted signal. The
 * helper datagram() supplies a full status in which just the RSSI varies, so a later read shows
 * which update was kept.
 */
#include "routertable.h"
#include "statusdatagram.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

CheckedDatagram datagram(qint8 rssi)
{
    StatusDatagram d;
    d.rssi = rssi;
    d.wlanMAC = QByteArray::fromHex("0a0b0c0d0e0f");
    return CheckedDatagram(d.toByteArray());
}

} // namespace

class tst_RouterTable : public QObject
{
    Q_OBJECT

private slots:
    void fullTableTurnsNewSendersAway();
    void staleRouterMakesRoomForNewSender();
    void shortDatagramKeepsNoMacOfEarlierOne();
    void floodStaysBounded();
};

void tst_RouterTable::fullTableTurnsNewSendersAway()
{
    RouterTable table(2, 10s);
    QSignalSpy evicted(&table, &RouterTable::routerEvicted);
    QVERIFY(table.update("10.0.0.1", datagram(-50)));
    QVERIFY(table.update("10.0.0.2", datagram(-51)));
    QVERIFY(!table.update("10.0.0.3", datagram(-52)));
    QCOMPARE(table.find("10.0.0.3"), nullptr);
    // The routers it holds still get through.
    QVERIFY(table.update("10.0.0.1", datagram(-53)));
    QCOMPARE(table.find("10.0.0.1")->status.rssi, -53);
    QCOMPARE(table.size(), 2);
    QCOMPARE(evicted.size(), 0);
}

void tst_RouterTable::staleRouterMakesRoomForNewSender()
{
    RouterTable table(2, 200ms);
    QSignalSpy evicted(&table, &RouterTable::routerEvicted);
    QVERIFY(table.update("10.0.0.1", datagram(-50)));
    // The gap gives the two routers different ages, so it is certain which one has been silent
    // longest.
    QTest::qWait(50);
    QVERIFY(table.update("10.0.0.2", datagram(-51)));
    // Past the stale time of both.
    QTest::qWait(250);

    // The router silent longest goes, however many are stale by now.
    QVERIFY(table.update("10.0.0.3", datagram(-52)));
    QCOMPARE(evicted.size(), 1);
    QCOMPARE(evicted.constFirst().constFirst().toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(table.find("10.0.0.1"), nullptr);
    QCOMPARE(table.size(), 2);

    // With both routers fresh again, a fourth sender must wait.
    QVERIFY(table.update("10.0.0.2", datagram(-51)));
    QVERIFY(!table.update("10.0.0.4", datagram(-53)));
    QCOMPARE(evicted.size(), 1);
}

void tst_RouterTable::shortDatagramKeepsNoMacOfEarlierOne()
{
    RouterTable table(1, 10s);
    QVERIFY(table.update("10.0.0.1", datagram(-50)));
    QCOMPARE(table.find("10.0.0.1")->status.wlanMAC, QStringLiteral("0a:0b:0c:0d:0e:0f"));
    StatusDatagram shortOne;
    shortOne.version = StatusDatagram::Version::V0201;
    // Same address, but a 0x0201 status in place of the one that had a MAC; nothing of the old
    // status may show through.
    QVERIFY(table.update("10.0.0.1", CheckedDatagram(shortOne.toByteArray())));
    QCOMPARE(table.find("10.0.0.1")->status.wlanMAC, QString());
    QCOMPARE(table.find("10.0.0.1")->version, quint16(0x0201));
    QVERIFY(table.find("10.0.0.1")->stations.isEmpty());
}

void tst_RouterTable::floodStaysBounded()
{
    RouterTable table(64, 10s);
    int accepted = 0;
    for (int i = 0; i < 1000; ++i)
        accepted
            += table.update(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), datagram(-50))
            ? 1
            : 0;
    QCOMPARE(accepted, 64);
    QCOMPARE(table.size(), 64);
}

QTEST_GUILESS_MAIN(tst_RouterTable)
#include "tst_routertable.moc"
