// The monitor's intake under load: a bounded amount of work per call of newUdpData, and
// histories that keep their size however many datagrams pass. Real datagrams on loopback.

#include "statusdatagram.h"
#include "vdrs.h"

#include <QHostAddress>
#include <QLabel>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

class tst_DatagramIntake : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void floodIsTakenInBoundedCalls();
    void oversizedDatagramRejected_data();
    void oversizedDatagramRejected();
    void historiesKeepTheirSize();

private:
    QLabel *label(const QString &name) const { return window->findChild<QLabel *>(name); }
    QUdpSocket *monitorSocket() const { return window->findChild<QUdpSocket *>(); }
    // Queues the datagrams in the monitor's socket without letting the monitor read them.
    void send(const QList<QByteArray> &datagrams);
    void readOnce();

    std::unique_ptr<VDRS> window;
    QUdpSocket sender;
};

namespace {

// A version 0x0201 datagram numbered n: the number is its build and, times ten, its rate.
QByteArray numbered(quint32 n, char hwRev = 'x')
{
    StatusDatagram d;
    d.version = StatusDatagram::Version::V0201;
    d.buildNo = n;
    d.hwRev = hwRev;
    d.currentRxRate = n * 10;
    d.rssi = -60;
    d.noise = -90;
    return d.toByteArray();
}

QList<double> ys(const QList<QPointF> &points)
{
    QList<double> result;
    for (const QPointF &p : points)
        result.append(p.y());
    return result;
}

// The rates of the datagrams numbered first ... last.
QList<double> rateRun(int first, int last)
{
    QList<double> result;
    for (int n = first; n <= last; ++n)
        result.append(n * 10);
    return result;
}

} // namespace

void tst_DatagramIntake::init()
{
    window = std::make_unique<VDRS>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY2(monitorSocket()->state() == QAbstractSocket::BoundState,
             "UDP port 26585 is held by another program");
}

void tst_DatagramIntake::cleanup()
{
    window.reset();
}

void tst_DatagramIntake::send(const QList<QByteArray> &datagrams)
{
    for (const QByteArray &bytes : datagrams) {
        if (sender.writeDatagram(bytes, QHostAddress::LocalHost, STATUS_PORT) != bytes.size())
            qFatal("sending a datagram failed: %s", qPrintable(sender.errorString()));
    }
}

void tst_DatagramIntake::readOnce()
{
    QVERIFY(QMetaObject::invokeMethod(window.get(), "newUdpData", Qt::DirectConnection));
}

void tst_DatagramIntake::floodIsTakenInBoundedCalls()
{
    // More datagrams wait than one call takes. The last of the first call and the very last
    // carry a known hardware code, every other one an unknown code that leaves the label be.
    const int total = DATAGRAMS_PER_CALL + 20;
    QList<QByteArray> flood;
    for (int n = 1; n <= total; ++n) {
        const char hwRev = n == DATAGRAMS_PER_CALL ? '1' : n == total ? '2' : 'x';
        flood.append(numbered(quint32(n), hwRev));
    }
    send(flood);

    readOnce();
    // One call: the labels show its last datagram, the rest is still waiting.
    QCOMPARE(label("buildNo")->text(), QString::number(DATAGRAMS_PER_CALL));
    QCOMPARE(label("hwRev")->text(), QStringLiteral("WRT54G V1"));
    QCOMPARE(ys(window->rxHistory), rateRun(DATAGRAMS_PER_CALL - 60, DATAGRAMS_PER_CALL));
    QVERIFY(monitorSocket()->hasPendingDatagrams());

    // The event loop comes back for the rest: every datagram counted once, none lost.
    QTRY_COMPARE(label("buildNo")->text(), QString::number(total));
    QCOMPARE(label("hwRev")->text(), QStringLiteral("WRT54G >=V2"));
    QCOMPARE(ys(window->rxHistory), rateRun(total - 60, total));
    QCOMPARE(window->snrHistory.size(), 121);
    QVERIFY(!monitorSocket()->hasPendingDatagrams());
}

void tst_DatagramIntake::oversizedDatagramRejected_data()
{
    QTest::addColumn<QByteArray>("oversized");

    StatusDatagram v0301;
    v0301.version = StatusDatagram::Version::V0301;
    v0301.buildNo = 99;
    QTest::newRow("version 0x0301 and one byte more") << v0301.toByteArray() + '\0';
    QTest::newRow("version 0x0201 grown to 4000 bytes") << numbered(99).leftJustified(4000, '\0');
}

void tst_DatagramIntake::oversizedDatagramRejected()
{
    QFETCH(QByteArray, oversized);

    // Longer than any valid datagram: rejected whole, also when it begins like a valid one.
    send({numbered(1), oversized, numbered(2), oversized});
    readOnce();
    QCOMPARE(label("buildNo")->text(), QStringLiteral("2"));
    QCOMPARE(ys(window->rxHistory), (QList<double> {10, 20}));
}

void tst_DatagramIntake::historiesKeepTheirSize()
{
    // The graphs share the histories; a history must not grow its storage with every datagram
    // it passes on.
    for (int batch = 0; batch < 10; ++batch) {
        QList<QByteArray> datagrams;
        for (int n = 1; n <= 50; ++n)
            datagrams.append(numbered(quint32(batch * 50 + n)));
        send(datagrams);
        readOnce();
    }
    QCOMPARE(label("buildNo")->text(), QStringLiteral("500"));
    QCOMPARE(ys(window->rxHistory), rateRun(440, 500));
    QVERIFY2(window->rxHistory.capacity() < 2 * 61,
             qPrintable(QString::number(window->rxHistory.capacity())));
    QVERIFY2(window->txHistory.capacity() < 2 * 61,
             qPrintable(QString::number(window->txHistory.capacity())));
    QVERIFY2(window->snrHistory.capacity() < 2 * 121,
             qPrintable(QString::number(window->snrHistory.capacity())));
}

QTEST_MAIN(tst_DatagramIntake)
#include "tst_datagramintake.moc"
