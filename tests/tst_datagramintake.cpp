// The monitor's intake under load: a bounded amount of work per call of newUdpData, histories
// that keep their size however many datagrams pass, and a flood of valid and malformed datagrams
// that it must survive without decoding anything twice. Real datagrams on loopback.

#include "routerstatus.h"
#include "statusdatagram.h"
#include "statusfeed.h"
#include "statuslayout.h"
#include "vdrs.h"

#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTextEdit>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <memory>

// Every decode of the monitor passes through here: the test is linked with the linker's --wrap for
// RouterStatus::decode, so that it sees each accepted datagram, in order, with the monitor
// unchanged. A datagram decoded twice shows as a download rate that does not rise.
struct DecodeLog
{
    qint64 accepted = 0;
    quint32 lastRxRate = 0;
    qint64 notRising = 0;
};
static DecodeLog decodeLog;

extern "C" bool __real__ZN12RouterStatus6decodeERK10QByteArray(RouterStatus *status,
                                                               const QByteArray &datagram);
extern "C" bool __wrap__ZN12RouterStatus6decodeERK10QByteArray(RouterStatus *status,
                                                               const QByteArray &datagram)
{
    if (!__real__ZN12RouterStatus6decodeERK10QByteArray(status, datagram))
        return false;
    if (status->currentRxRate <= decodeLog.lastRxRate)
        ++decodeLog.notRising;
    decodeLog.lastRxRate = status->currentRxRate;
    ++decodeLog.accepted;
    return true;
}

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
    void floodOfValidAndMalformedDatagrams();

private:
    QLabel *label(const QString &name) const { return window->findChild<QLabel *>(name); }
    QUdpSocket *monitorSocket() const { return window->findChild<QUdpSocket *>(); }
    // Queues the datagrams in the monitor's socket without letting the monitor read them.
    void send(const QList<QByteArray> &datagrams) { feed.send(datagrams); }
    void readOnce();

    std::unique_ptr<VDRS> window;
    StatusFeed feed;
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

// Makes a flood: a seeded mix of what a router, a broken router or anybody else on the network
// may send. The valid datagrams carry their running number 1, 2, 3, ... as the download rate,
// so that each one can be told apart and the order they were sent in shows in the history.
class FloodSource
{
public:
    enum Kind { Valid0201, Valid0301, Truncated, WrongVersion, Oversized, RandomBytes, KindCount };

    explicit FloodSource(quint32 seed);

    QByteArray next(Kind *kind);
    quint32 lastNumber() const { return number; }

private:
    QByteArray randomBytes(int size);
    StatusDatagram randomDatagram(StatusDatagram::Version version);
    const QByteArray &someTemplate();
    QByteArray numbered(const QList<QByteArray> &templates);

    QRandomGenerator random;
    // Valid datagrams with random contents: any text bytes, counters, levels and scan lists.
    QList<QByteArray> templates0201;
    QList<QByteArray> templates0301;
    quint32 number = 0;
};

FloodSource::FloodSource(quint32 seed)
    : random(seed)
{
    for (int i = 0; i < 16; ++i) {
        templates0201.append(randomDatagram(StatusDatagram::Version::V0201).toByteArray());
        templates0301.append(randomDatagram(StatusDatagram::Version::V0301).toByteArray());
    }
}

QByteArray FloodSource::randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

StatusDatagram FloodSource::randomDatagram(StatusDatagram::Version version)
{
    StatusDatagram d;
    d.version = version;
    d.buildNo = random.generate();
    d.hwRev = char(random.bounded(256));
    d.byte7 = quint8(random.bounded(256));
    d.username = randomBytes(random.bounded(18));
    d.state = randomBytes(random.bounded(18));
    d.uptime = random.generate();
    d.totaltxbytes = random.generate64();
    d.totalrxbytes = random.generate64();
    d.unbilledtxbytes = random.generate64();
    d.unbilledrxbytes = random.generate64();
    d.opentxbytes = random.generate64();
    d.openrxbytes = random.generate64();
    d.currentTxRate = random.generate();
    d.ssid = randomBytes(random.bounded(34));
    d.bssid = randomBytes(6);
    d.channel = quint8(random.bounded(256));
    d.rssi = qint8(random.bounded(256));
    d.noise = qint8(random.bounded(256));
    d.rateUnits = quint8(random.bounded(256));
    d.publicIP = random.generate();
    d.wlanMAC = randomBytes(6);
    d.scanAge = quint16(random.bounded(65536));
    if (random.bounded(2) == 0)
        d.stationCount = quint16(random.bounded(65536));
    for (int i = random.bounded(StatusDatagram::MaxScanEntries + 1); i > 0; --i) {
        StatusDatagram::ScanEntry entry;
        entry.bssid = random.bounded(4) == 0 ? d.bssid : randomBytes(6);
        entry.rssi = qint8(random.bounded(256));
        entry.noise = qint8(random.bounded(256));
        entry.channel = quint8(random.bounded(256));
        entry.ssid = randomBytes(random.bounded(256));
        d.scan.append(entry);
    }
    return d;
}

const QByteArray &FloodSource::someTemplate()
{
    const QList<QByteArray> &templates = random.bounded(2) == 0 ? templates0201 : templates0301;
    return templates.at(random.bounded(templates.size()));
}

QByteArray FloodSource::numbered(const QList<QByteArray> &templates)
{
    QByteArray datagram = templates.at(random.bounded(templates.size()));
    qToBigEndian(++number, datagram.data() + StatusLayout::CurrentRxRate);
    return datagram;
}

QByteArray FloodSource::next(Kind *kind)
{
    const int roll = random.bounded(100);
    if (roll < 30) {
        *kind = Valid0201;
        return numbered(templates0201);
    }
    if (roll < 60) {
        *kind = Valid0301;
        return numbered(templates0301);
    }
    if (roll < 70) {
        *kind = Truncated;
        const QByteArray &whole = someTemplate();
        return whole.left(random.bounded(whole.size()));
    }
    if (roll < 80) {
        // Mostly unknown versions, sometimes the other known version at the wrong length.
        *kind = WrongVersion;
        QByteArray datagram = someTemplate();
        quint16 version = datagram.size() == StatusLayout::V0201Size ? 0x0301 : 0x0201;
        if (random.bounded(4) != 0) {
            do {
                version = quint16(random.bounded(65536));
            } while (version == 0x0201 || version == 0x0301);
        }
        qToBigEndian(version, datagram.data() + StatusLayout::Version);
        return datagram;
    }
    if (roll < 82) {
        // Up to the largest UDP payload over IPv4; half of them begin like a valid datagram.
        *kind = Oversized;
        QByteArray datagram = randomBytes(StatusLayout::V0301Size + 1
                                          + random.bounded(65507 - StatusLayout::V0301Size));
        if (random.bounded(2) == 0) {
            const QByteArray &start = someTemplate();
            datagram.replace(0, start.size(), start);
        }
        return datagram;
    }
    // Noise of any length; its first word is kept off the two versions, so that none of it can
    // be valid by chance and spoil the numbering.
    *kind = RandomBytes;
    QByteArray datagram = randomBytes(random.bounded(2049));
    if (datagram.size() >= 2) {
        const quint16 version = qFromBigEndian<quint16>(datagram.constData());
        if (version == 0x0201 || version == 0x0301)
            datagram[0] = char(0xFF);
    }
    return datagram;
}

struct FloodReport
{
    std::array<qint64, FloodSource::KindCount> sent {};
    qint64 unsent = 0;
    quint32 lastNumber = 0;
};

// Sends the flood to the monitor's port as fast as the system takes it. Runs on a thread of its
// own, so that the monitor reads while it is sent.
FloodReport sendFlood(int count, quint32 seed)
{
    QUdpSocket socket;
    FloodSource source(seed);
    FloodReport report;
    for (int i = 0; i < count; ++i) {
        FloodSource::Kind kind;
        const QByteArray datagram = source.next(&kind);
        // A full send queue is a passing state: wait a little for room rather than drop.
        int tries = 0;
        while (socket.writeDatagram(datagram, QHostAddress::LocalHost, STATUS_PORT)
                   != datagram.size()
               && ++tries < 1000)
            QThread::yieldCurrentThread();
        if (tries < 1000)
            ++report.sent[kind];
        else
            ++report.unsent;
    }
    report.lastNumber = source.lastNumber();
    return report;
}

// A line of the kernel's account of this process, such as "VmHWM:  51234 kB".
QByteArray processStatus(const QByteArray &key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed();
    }
    return "unknown";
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

void tst_DatagramIntake::floodOfValidAndMalformedDatagrams()
{
    constexpr int FloodSize = 100000;
    constexpr quint32 Seed = 26585;
    decodeLog = {};

    // Runs after every call of newUdpData, which the window connected first: the histories keep
    // their length and their storage, and the download history, the datagrams' numbers, rises
    // strictly and ends with the last datagram the decoder accepted.
    QString fault;
    const auto check = [this, &fault] {
        const struct
        {
            const char *name;
            const QList<QPointF> &history;
            int length;
        } histories[] = {{"download", window->rxHistory, 61},
                         {"upload", window->txHistory, 61},
                         {"SNR", window->snrHistory, 121}};
        for (const auto &h : histories) {
            if (h.history.size() > h.length || h.history.capacity() >= 2 * h.length)
                fault = QStringLiteral("%1 history at %2 points, room for %3")
                            .arg(h.name)
                            .arg(h.history.size())
                            .arg(h.history.capacity());
        }
        const QList<QPointF> &rx = window->rxHistory;
        for (qsizetype i = 1; i < rx.size(); ++i) {
            if (rx.at(i).y() <= rx.at(i - 1).y())
                fault = QStringLiteral("download history does not rise: %1, then %2")
                            .arg(rx.at(i - 1).y())
                            .arg(rx.at(i).y());
        }
        if (!rx.isEmpty() && rx.last().y() != decodeLog.lastRxRate)
            fault = QStringLiteral("download history ends at %1, the decoder at %2")
                        .arg(rx.last().y())
                        .arg(decodeLog.lastRxRate);
    };
    const QMetaObject::Connection checking
        = connect(monitorSocket(), &QUdpSocket::readyRead, this, check);
    const auto stopChecking = qScopeGuard([&checking] { disconnect(checking); });

    const QByteArray peakBefore = processStatus("VmHWM");
    FloodReport report;
    std::unique_ptr<QThread> flood(
        QThread::create([&report] { report = sendFlood(FloodSize, Seed); }));
    flood->start();
    QVERIFY(QTest::qWaitFor([&flood] { return flood->isFinished(); }, 600'000));
    QTRY_VERIFY_WITH_TIMEOUT(!monitorSocket()->hasPendingDatagrams(), 60'000);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // The status a router sends once the flood is over is what the window ends on.
    StatusDatagram last;
    last.version = StatusDatagram::Version::V0301;
    last.buildNo = 4242;
    last.hwRev = '2';
    last.username = "nach der Flut";
    last.state = "online";
    last.ssid = "Ruhe";
    last.bssid = QByteArray::fromHex("001a2b3c4d5e");
    last.publicIP = 0xC0A80102;
    last.currentRxRate = report.lastNumber + 1;
    last.scanAge = 7;
    last.scan.append({last.bssid, -60, -90, 6, "Ruhe"});
    send({last.toByteArray()});
    QTRY_COMPARE(label("buildNo")->text(), QStringLiteral("4242"));
    QCOMPARE(label("username")->text(), QStringLiteral("nach der Flut"));
    QCOMPARE(label("ssid")->text(), QStringLiteral("Ruhe"));
    QCOMPARE(label("bssid")->text(), QStringLiteral("00:1a:2b:3c:4d:5e"));
    QCOMPARE(label("publicIP")->text(), QStringLiteral("192.168.1.2"));
    QVERIFY(window->scanWindow.toPlainText().startsWith(
        QStringLiteral("WLAN AP Scan (1 stations, 7 seconds ago):")));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QCOMPARE(decodeLog.notRising, 0);
    QCOMPARE(decodeLog.lastRxRate, report.lastNumber + 1);
    const qint64 validSent
        = report.sent[FloodSource::Valid0201] + report.sent[FloodSource::Valid0301];
    QVERIFY(decodeLog.accepted <= validSent + 1);
    QCOMPARE(window->rxHistory.size(), 61);
    QCOMPARE(window->snrHistory.size(), 121);

    qInfo("sent %lld valid 0x0201, %lld valid 0x0301, %lld truncated, %lld of a wrong version, "
          "%lld oversized, %lld random; %lld not sent",
          report.sent[FloodSource::Valid0201], report.sent[FloodSource::Valid0301],
          report.sent[FloodSource::Truncated], report.sent[FloodSource::WrongVersion],
          report.sent[FloodSource::Oversized], report.sent[FloodSource::RandomBytes],
          report.unsent);
    qInfo("accepted %lld of %lld valid datagrams (the rest was dropped by the full socket)",
          decodeLog.accepted, validSent + 1);
    qInfo("peak memory %s before the flood, %s after", peakBefore.constData(),
          processStatus("VmHWM").constData());
}

QTEST_MAIN(tst_DatagramIntake)
#include "tst_datagramintake.moc"
