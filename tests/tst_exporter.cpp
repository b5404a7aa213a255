#include "exporter.h"
#include "exporteroptions.h"
#include "statusdatagram.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

constexpr int Timeout = 5000;

struct Reply
{
    int status = 0;
    QByteArray body;
};

// One HTTP/1.0 request; the exporter answers on its own threads, so blocking here is fine.
Reply httpGet(const QString &host, quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(Timeout))
        return {};
    socket.write("GET " + path + " HTTP/1.0\r\nHost: test\r\n\r\n");
    QByteArray response;
    while (socket.waitForReadyRead(Timeout))
        response += socket.readAll();
    response += socket.readAll();
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (!response.startsWith("HTTP/1.") || headerEnd < 0)
        return {};
    return {response.mid(9, 3).toInt(), response.mid(headerEnd + 4)};
}

// The samples of an exposition: "name{labels}" to the value as written.
QMap<QString, QString> samples(const QByteArray &exposition)
{
    QMap<QString, QString> result;
    for (const QByteArray &line : exposition.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.lastIndexOf(' ');
        result.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return result;
}

// A 0x0301 datagram whose every value is different and recognisable.
StatusDatagram knownStatus()
{
    StatusDatagram d;
    d.version = StatusDatagram::Version::V0301;
    d.buildNo = 4711;
    d.hwRev = '2';
    d.username = "kunde";
    d.state = "verbunden";
    d.uptime = 90061;
    d.totalrxbytes = (quint64(1) << 32) + 1;
    d.totaltxbytes = quint64(1) << 53;
    d.unbilledrxbytes = 3000000001;
    d.unbilledtxbytes = 2000000002;
    d.openrxbytes = 4000003;
    d.opentxbytes = 5000004;
    d.currentRxRate = 123456;
    d.currentTxRate = 7890;
    d.ssid = "HomeNet";
    d.bssid = QByteArray::fromHex("001a2b3c4d5e");
    d.channel = 255;
    d.rssi = -60;
    d.noise = -90;
    d.rateUnits = 108;
    d.publicIP = 0xCB007107;
    d.wlanMAC = QByteArray::fromHex("0a0b0c0d0e0f");
    d.scan = {{QByteArray::fromHex("001a2b3c4d5e"), -60, -90, 0x86, "HomeNet"},
              {QByteArray::fromHex("00aabbccddee"), -81, -92, 11, "Nachbar"}};
    return d;
}

// An exporter on free ports of 127.0.0.1, and what a router sends it.
class Fixture
{
public:
    explicit Fixture(const QStringList &extra = {})
    {
        const ExporterOptions options = ExporterOptions::parse(
            QStringList {"vdrs-exporter", "--web.listen-address", "127.0.0.1:0",
                         "--router.listen-address", "127.0.0.1:0"}
            + extra);
        if (options.action != ExporterOptions::Action::Run)
            qFatal("bad fixture options: %s", qPrintable(options.text));
        exporter = std::make_unique<Exporter>(options);
        started = exporter->start();
    }

    // Sends from the given source address, one of 127.0.0.0/8 that loopback owns.
    void send(const QByteArray &datagram, const QString &from = QStringLiteral("127.0.0.2"))
    {
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress(from), 0));
        QCOMPARE(socket.writeDatagram(datagram, QHostAddress::LocalHost, exporter->routerPort()),
                 datagram.size());
    }

    Reply get(const QByteArray &path)
    {
        const QString address = exporter->webAddresses().constFirst();
        return httpGet(QStringLiteral("127.0.0.1"),
                       quint16(address.mid(address.lastIndexOf(':') + 1).toUInt()), path);
    }

    QMap<QString, QString> scrape() { return samples(get("/metrics").body); }

    // Waits until the exporter has taken in that many datagrams, accepted or not.
    bool waitForDatagrams(int count)
    {
        const QString key = QStringLiteral("vdrs_exporter_datagrams_received_total");
        QElapsedTimer timer;
        timer.start();
        while (scrape().value(key).toInt() < count) {
            if (timer.hasExpired(Timeout))
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    std::unique_ptr<Exporter> exporter;
    bool started = false;
};

} // namespace

class tst_Exporter : public QObject
{
    Q_OBJECT

private slots:
    void valuesAsSent_data();
    void valuesAsSent();
    void shortDatagramHasNoMacAndNoScan();
};

void tst_Exporter::valuesAsSent_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("value");

    const QString r = QStringLiteral("router=\"127.0.0.2\"");
    QTest::newRow("up") << "vdrs_router_up{" + r + "}"
                        << "1";
    QTest::newRow("info") << "vdrs_router_info{" + r
            + ",mac=\"0a:0b:0c:0d:0e:0f\",firmware=\"4711\",hardware=\"2\"}"
                          << "1";
    QTest::newRow("state") << "vdrs_connection_state{" + r + ",state=\"verbunden\"}"
                           << "1";
    QTest::newRow("external address") << "vdrs_external_ip_info{" + r + ",address=\"203.0.113.7\"}"
                                      << "1";
    QTest::newRow("wlan") << "vdrs_wlan_info{" + r
            + ",ssid=\"HomeNet\",bssid=\"00:1a:2b:3c:4d:5e\"}"
                          << "1";
    QTest::newRow("uptime") << "vdrs_router_uptime_seconds{" + r + "}"
                            << "90061";
    QTest::newRow("channel byte 0xff") << "vdrs_wlan_channel{" + r + "}"
                                       << "255";
    QTest::newRow("signal") << "vdrs_wlan_signal_dbm{" + r + "}"
                            << "-60";
    QTest::newRow("noise") << "vdrs_wlan_noise_dbm{" + r + "}"
                           << "-90";
    QTest::newRow("snr is signal - noise") << "vdrs_wlan_snr_db{" + r + "}"
                                           << "30";
    QTest::newRow("108 units of 500 kbit/s") << "vdrs_wlan_link_rate_bytes_per_second{" + r + "}"
                                             << "6750000";
    QTest::newRow("receive rate") << "vdrs_receive_rate_bytes_per_second{" + r + "}"
                                  << "123456";
    QTest::newRow("transmit rate") << "vdrs_transmit_rate_bytes_per_second{" + r + "}"
                                   << "7890";
    QTest::newRow("total received 2^32 + 1") << "vdrs_receive_bytes_total{" + r + "}"
                                             << "4294967297";
    QTest::newRow("total sent 2^53") << "vdrs_transmit_bytes_total{" + r + "}"
                                     << "9007199254740992";
    QTest::newRow("unbilled received") << "vdrs_billing_receive_bytes_total{" + r + "}"
                                       << "3000000001";
    QTest::newRow("unbilled sent") << "vdrs_billing_transmit_bytes_total{" + r + "}"
                                   << "2000000002";
    QTest::newRow("open session received") << "vdrs_session_receive_bytes_total{" + r + "}"
                                           << "4000003";
    QTest::newRow("open session sent") << "vdrs_session_transmit_bytes_total{" + r + "}"
                                       << "5000004";
    QTest::newRow("station count") << "vdrs_wlan_scan_stations{" + r + "}"
                                   << "2";
    QTest::newRow("build") << "vdrs_exporter_build_info{version=\"\"}"
                           << "1";
    QTest::newRow("received") << "vdrs_exporter_datagrams_received_total"
                              << "1";
    QTest::newRow("nothing rejected")
        << "vdrs_exporter_datagrams_rejected_total{reason=\"wrong_length\"}"
        << "0";
}

void tst_Exporter::valuesAsSent()
{
    QFETCH(QString, series);
    QFETCH(QString, value);

    static Fixture fixture;
    static bool sent = false;
    QVERIFY(fixture.started);
    if (!sent) {
        fixture.send(knownStatus().toByteArray());
        QVERIFY(fixture.waitForDatagrams(1));
        sent = true;
    }
    const QMap<QString, QString> scraped = fixture.scrape();
    QVERIFY2(scraped.contains(series), qPrintable(QStringList(scraped.keys()).join('\n')));
    QCOMPARE(scraped.value(series), value);
}

void tst_Exporter::shortDatagramHasNoMacAndNoScan()
{
    Fixture fixture;
    QVERIFY(fixture.started);
    StatusDatagram status = knownStatus();
    fixture.send(status.toByteArray());
    status.version = StatusDatagram::Version::V0201;
    fixture.send(status.toByteArray());
    QVERIFY(fixture.waitForDatagrams(2));

    const QMap<QString, QString> scraped = fixture.scrape();
    QCOMPARE(scraped.value("vdrs_router_info{router=\"127.0.0.2\",mac=\"\",firmware=\"4711\","
                           "hardware=\"2\"}"),
             QStringLiteral("1"));
    QCOMPARE(scraped.value("vdrs_wlan_signal_dbm{router=\"127.0.0.2\"}"), QStringLiteral("-60"));
    QVERIFY(!scraped.contains("vdrs_wlan_scan_stations{router=\"127.0.0.2\"}"));
}

QTEST_GUILESS_MAIN(tst_Exporter)
#include "tst_exporter.moc"
