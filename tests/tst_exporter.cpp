/*
 * Runs real exporters inside the test process, feeds them status datagrams over loopback UDP and
 * checks what they serve over HTTP. A test usually builds a datagram from knownStatus(), sends it
 * through a Fixture, waits for the received counter to reach the expected total, then scrapes and
 * compares text. The wait has to come before the scrape because sending a UDP datagram says
 * nothing about whether it has been taken in. One fixture, filled once before the first test, is
 * shared by the tests that only read; tests that send more datagrams or need other options build
 * their own exporter.
 */
#include "exporter.h"
#include "exporteroptions.h"
#include "httpexchange.h"
#include "metricsserver.h"
#include "statusdatagram.h"

#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Milliseconds, and an upper bound for a single wait, not a fixed delay: the polling loops and
// socket waits below go on as soon as their condition holds.
constexpr int Timeout = 5000;

using HttpExchange::Reply;

// Sends a request as it stands on a new connection and reads the answer.
Reply exchange(const QString &host, quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    // A failed connection gives a default-constructed Reply, so callers notice it through their
    // check of the status or the body.
    if (!socket.waitForConnected(Timeout))
        return {};
    return HttpExchange::exchange(socket, request, Timeout);
}

// HTTP/1.0 has no persistent connection unless one is asked for, so the end of the answer is also
// the end of the connection.
Reply httpGet(const QString &host, quint16 port, const QByteArray &path)
{
    return exchange(host, port, "GET " + path + " HTTP/1.0\r\nHost: test\r\n\r\n");
}

quint16 portOf(const QString &address)
{
    // Cuts at the last colon because an IPv6 address has more of them: "[::1]:9100" gives 9100.
    // Text that is not a number gives 0.
    return quint16(address.mid(address.lastIndexOf(':') + 1).toUInt());
}

// The samples of an exposition: "name{labels}" to the value as written.
QMap<QString, QString> samples(const QByteArray &exposition)
{
    QMap<QString, QString> result;
    for (const QByteArray &line : exposition.split('\n')) {
        // Skips blank lines and the # HELP and # TYPE lines, which carry no value.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The last space separates the value, since a label value may contain spaces itself:
        // 'a{b="c d"} 1' becomes the key 'a{b="c d"}' and the value "1".
        const qsizetype space = line.lastIndexOf(' ');
        // A series that occurs twice is kept once, with its later value, so a map from here cannot
        // show duplicates.
        result.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return result;
}

// A 0x0301 datagram whose every value is different and recognisable.
StatusDatagram knownStatus()
{
    // The numbers are picked to expose narrow or signed types: a total of 2^32 + 1 would shrink to
    // 1 in 32 bits, 3000000001 is beyond a signed 32-bit integer, and channel 255 would turn into
    // -1 as a signed byte. The tests below repeat these values as literal text, so a change here
    // has to be made there too.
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
    // The most significant byte comes first in the dotted form: 0xCB, 0x00, 0x71, 0x07 is
    // 203.0.113.7.
    d.publicIP = 0xCB007107;
    d.wlanMAC = QByteArray::fromHex("0a0b0c0d0e0f");
    // The first station has the BSSID of the router's own network above, the second is a foreign
    // one; tests pick either by its position in this list.
    d.scan = {{QByteArray::fromHex("001a2b3c4d5e"), -60, -90, 0x86, "HomeNet"},
              {QByteArray::fromHex("00aabbccddee"), -81, -92, 11, "Nachbar"}};
    return d;
}

// An exporter on free ports of 127.0.0.1, and what a router sends it.
class Fixture
{
public:
    // Port 0 lets the system choose a free port, so several fixtures can exist at once. The extra
    // arguments follow the two listen addresses. Options that do not lead to a run abort the whole
    // program, because they are a mistake in the test itself.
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
        // A new socket for each datagram means the source port may change from one to the next;
        // the source address is what the router label shows. A failed check in here marks the test
        // as failed but returns only from send(), so the caller continues.
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress(from), 0));
        // Also holds for an empty datagram, where 0 bytes written equals the size 0; the too_short
        // test sends one.
        QCOMPARE(socket.writeDatagram(datagram, QHostAddress::LocalHost, exporter->routerPort()),
                 datagram.size());
    }

    // Needs a started exporter with at least one web address, as the first entry of the list is
    // taken unchecked.
    quint16 webPort() const { return portOf(exporter->webAddresses().constFirst()); }

    Reply get(const QByteArray &path)
    {
        return httpGet(QStringLiteral("127.0.0.1"), webPort(), path);
    }

    // Every call is a new HTTP request. Values that have to belong together must be read from one
    // returned map.
    QMap<QString, QString> scrape() { return samples(get("/metrics").body); }

    // Waits until the exporter has taken in that many datagrams, accepted or not.
    bool waitForDatagrams(int count)
    {
        // The count is the total since the exporter started, not the number still to come: a test
        // that has waited for 1 waits for 2 after its next send.
        const QString key = QStringLiteral("vdrs_exporter_datagrams_received_total");
        QElapsedTimer timer;
        timer.start();
        // A failed scrape or a missing counter reads as 0, which just leads to another round until
        // the time is up.
        while (scrape().value(key).toInt() < count) {
            if (timer.hasExpired(Timeout))
                return false;
            // Runs the event loop of this thread between two scrapes instead of merely sleeping.
            QTest::qWait(10);
        }
        return true;
    }

    // A pointer because the options have to be parsed and checked in the constructor body before
    // an exporter can be made from them.
    std::unique_ptr<Exporter> exporter;
    // Holds the result of start(). Tests check it right after building the fixture, before they
    // use any port.
    bool started = false;
};

} // namespace

// Qt Test calls the private slots in the order of their declaration, with initTestCase() first and
// cleanupTestCase() last. A slot ending in _data fills a table, and the slot of the same name then
// runs once for each row of it.
class tst_Exporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void valuesAsSent_data();
    void valuesAsSent();
    void shortDatagramHasNoMacAndNoScan();
    void textsStayLabelValues_data();
    void textsStayLabelValues();
    void optionalCollectors_data();
    void optionalCollectors();
    void rejectionsCountedByReason_data();
    void rejectionsCountedByReason();
    void silentRouterKeepsOnlyUpAndTimestamp();
    void twoSendersAreTwoRouters();
    void landingPageAndUnknownPaths();
    void methodsAndOddRequests_data();
    void methodsAndOddRequests();
    void connectionsPerAddressAreLimited();
    void processMetrics();
    void everyAddressTakesBothFamilies();
    void servesIPv6_data();
    void servesIPv6();
    void busyPortsAreNamed_data();
    void busyPortsAreNamed();
    void scrapesSeeWholeDatagrams();

private:
    // Shared by valuesAsSent(), methodsAndOddRequests() and processMetrics(). They must not send
    // to it: the expected counters are one datagram received and none rejected.
    std::unique_ptr<Fixture> knownSent;
};

void tst_Exporter::initTestCase()
{
    // The test's own sockets talk to loopback only; no thread to look up proxies.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    // A failed check in initTestCase() makes Qt Test skip the other tests, so they can rely on
    // knownSent being started and having taken in its datagram.
    knownSent = std::make_unique<Fixture>();
    QVERIFY(knownSent->started);
    knownSent->send(knownStatus().toByteArray());
    QVERIFY(knownSent->waitForDatagrams(1));
}

void tst_Exporter::cleanupTestCase()
{
    knownSent.reset();
}

// Series and values are compared as text. The labels must therefore come in exactly this order,
// and a number must be written out in full: 6750000 would not match 6.75e+06.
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
    // The channel is an unsigned byte; read as signed, 0xff would appear as -1.
    QTest::newRow("channel byte 0xff") << "vdrs_wlan_channel{" + r + "}"
                                       << "255";
    QTest::newRow("signal") << "vdrs_wlan_signal_dbm{" + r + "}"
                            << "-60";
    QTest::newRow("noise") << "vdrs_wlan_noise_dbm{" + r + "}"
                           << "-90";
    // Derived from two other fields: -60 - (-90) = 30.
    QTest::newRow("snr is signal - noise") << "vdrs_wlan_snr_db{" + r + "}"
                                           << "30";
    // 108 units of 500000 bit/s are 54000000 bit/s, and divided by 8 that is 6750000 bytes/s.
    QTest::newRow("108 units of 500 kbit/s") << "vdrs_wlan_link_rate_bytes_per_second{" + r + "}"
                                             << "6750000";
    QTest::newRow("receive rate") << "vdrs_receive_rate_bytes_per_second{" + r + "}"
                                  << "123456";
    QTest::newRow("transmit rate") << "vdrs_transmit_rate_bytes_per_second{" + r + "}"
                                   << "7890";
    QTest::newRow("total received 2^32 + 1") << "vdrs_receive_bytes_total{" + r + "}"
                                             << "4294967297";
    // Up to 2^53 a double holds every integer exactly, so the value survives even a conversion to
    // double, but not an output with fewer than its 16 digits.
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
    // The series for a reason has to exist with the value 0 before anything was rejected, not
    // appear with the first rejection.
    QTest::newRow("nothing rejected")
        << "vdrs_exporter_datagrams_rejected_total{reason=\"wrong_length\"}"
        << "0";
}

void tst_Exporter::valuesAsSent()
{
    QFETCH(QString, series);
    QFETCH(QString, value);

    const QMap<QString, QString> scraped = knownSent->scrape();
    // Checked before the value, because value() gives an empty string for a missing key. On
    // failure the message lists all the series there were.
    QVERIFY2(scraped.contains(series), qPrintable(QStringList(scraped.keys()).join('\n')));
    QCOMPARE(scraped.value(series), value);
}

// Sends a 0x0301 and then a 0x0201 datagram from the same address. The second one replaces the
// first as a whole: the MAC and the scan count of the first must not linger, while the signal,
// which both versions carry, stays.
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
    // The count has to be absent, not 0: a version without a scan list says nothing about how many
    // stations there are.
    QVERIFY(!scraped.contains("vdrs_wlan_scan_stations{router=\"127.0.0.2\"}"));
}

// Each row names the datagram field to fill, the raw bytes put there and the complete line
// expected in the exposition. The backslashes are doubled, once for C++ and once for the
// exposition's own escaping.
void tst_Exporter::textsStayLabelValues_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("line");

    // Lines as the exposition must hold them: escaped, and valid UTF-8 whatever arrived.
    QTest::newRow("quote, backslash and newline in the SSID")
        << QByteArray("ssid") << QByteArray("a\"b\\c\nd")
        << QByteArray("vdrs_wlan_info{router=\"127.0.0.2\",ssid=\"a\\\"b\\\\c\\nd\","
                      "bssid=\"00:1a:2b:3c:4d:5e\"} 1");
    // A field filled to its end has no terminator, so the reader must stop at 32 bytes by itself.
    QTest::newRow("33 SSID bytes without NUL are cut to 32")
        << QByteArray("ssid") << QByteArray(33, 'S')
        << "vdrs_wlan_info{router=\"127.0.0.2\",ssid=\"" + QByteArray(32, 'S')
            + "\",bssid=\"00:1a:2b:3c:4d:5e\"} 1";
    // 31 letters and the two bytes of an a-umlaut make 33 bytes. The cut at 32 leaves a lone 0xc3,
    // which must come out as the replacement character U+FFFD, the bytes ef bf bd.
    QTest::newRow("UTF-8 cut by the terminator byte")
        << QByteArray("ssid") << QByteArray(31, 'S') + "\xc3\xa4"
        << "vdrs_wlan_info{router=\"127.0.0.2\",ssid=\"" + QByteArray(31, 'S')
            + "\xef\xbf\xbd\",bssid=\"00:1a:2b:3c:4d:5e\"} 1";
    // Each of the two invalid bytes is replaced on its own, giving two U+FFFD and not one for the
    // pair.
    QTest::newRow("invalid UTF-8 in the state")
        << QByteArray("state") << QByteArray("on\xff\xfeline")
        << QByteArray("vdrs_connection_state{router=\"127.0.0.2\",state=\"on\xef\xbf\xbd"
                      "\xef\xbf\xbdline\"} 1");
    // Tab, carriage return and escape pass through unchanged: backslash, quote and newline are
    // what the escaping covers.
    QTest::newRow("control characters in the state")
        << QByteArray("state") << QByteArray("a\tb\rc\x1b[2J")
        << QByteArray("vdrs_connection_state{router=\"127.0.0.2\",state=\"a\tb\rc\x1b[2J\"} 1");
    // The first 16 bytes are kept, the quote and "0123456789abcde". The limit applies before
    // escaping, so the backslash added to the quote does not cost a character.
    QTest::newRow("user name with quote and 17 bytes")
        << QByteArray("user") << QByteArray("\"0123456789abcdefX")
        << QByteArray("vdrs_user_info{router=\"127.0.0.2\",user=\"\\\"0123456789abcde\"} 1");
    // The length 5 is given because the constructor would otherwise stop at the NUL. Unlike a
    // terminator, this NUL does not end the text but becomes U+FFFD. The expected literal is split
    // before "b" since that letter would be read as another hex digit of \xbd.
    QTest::newRow("scan SSID with NUL and newline")
        << QByteArray("scan") << QByteArray("a\0b\nc", 5)
        << QByteArray(
               "vdrs_wlan_scan_station_info{router=\"127.0.0.2\",bssid=\"00:aa:bb:cc:dd:ee\","
               "ssid=\"a\xef\xbf\xbd"
               "b\\nc\"} 1");
}

void tst_Exporter::textsStayLabelValues()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, line);

    // Both collectors must be switched on, as the user name and the single stations are not
    // exported by default.
    Fixture fixture({"--collector.user", "--collector.scan", "stations"});
    QVERIFY(fixture.started);
    StatusDatagram status = knownStatus();
    if (field == "ssid")
        status.ssid = bytes;
    else if (field == "state")
        status.state = bytes;
    else if (field == "user")
        status.username = bytes;
    else
        status.scan[1].ssid = bytes;
    fixture.send(status.toByteArray());
    QVERIFY(fixture.waitForDatagrams(1));

    // Looks for the line in the raw bytes, not through samples(): its conversion to QString would
    // itself replace invalid UTF-8 and so hide what the exporter really sent.
    const QByteArray exposition = fixture.get("/metrics").body;
    QVERIFY2(exposition.split('\n').contains(line), exposition.constData());
}

void tst_Exporter::optionalCollectors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    const QString user = QStringLiteral("vdrs_user_info{router=\"127.0.0.2\",user=\"kunde\"}");
    const QString count = QStringLiteral("vdrs_wlan_scan_stations{router=\"127.0.0.2\"}");
    // Signal and info are taken from different stations, the second and the first of
    // knownStatus(), so the rows cover both entries of the scan list.
    const QString signal = QStringLiteral("vdrs_wlan_scan_station_signal_dbm{router=\"127.0.0.2\","
                                          "bssid=\"00:aa:bb:cc:dd:ee\",channel=\"11\"}");
    const QString info = QStringLiteral("vdrs_wlan_scan_station_info{router=\"127.0.0.2\","
                                        "bssid=\"00:1a:2b:3c:4d:5e\",ssid=\"HomeNet\"}");
    QTest::newRow("defaults: no user, only the count")
        << QStringList() << QStringList {count} << QStringList {user, signal, info};
    QTest::newRow("user") << QStringList {"--collector.user"} << QStringList {user, count}
                          << QStringList {signal, info};
    // Switching the scan off removes the count as well, which is there by default.
    QTest::newRow("scan off") << QStringList {"--collector.scan", "off"} << QStringList()
                              << QStringList {user, count, signal, info};
    // Gives the value after an equals sign in one argument, where the row above uses two
    // arguments, so both spellings are covered.
    QTest::newRow("scan stations") << QStringList {"--collector.scan=stations"}
                                   << QStringList {count, signal, info} << QStringList {user};
}

void tst_Exporter::optionalCollectors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    Fixture fixture(arguments);
    QVERIFY(fixture.started);
    fixture.send(knownStatus().toByteArray());
    QVERIFY(fixture.waitForDatagrams(1));
    const QMap<QString, QString> scraped = fixture.scrape();
    for (const QString &series : present)
        QVERIFY2(scraped.contains(series), qPrintable(series));
    for (const QString &series : absent)
        QVERIFY2(!scraped.contains(series), qPrintable(series));
    // In rows that expect the station's signal its value is compared too; presence alone would not
    // tell a wrong sign or the noise from the signal.
    if (present.contains(QStringLiteral("vdrs_wlan_scan_station_signal_dbm{router=\"127.0.0.2\","
                                        "bssid=\"00:aa:bb:cc:dd:ee\",channel=\"11\"}")))
        QCOMPARE(scraped.value("vdrs_wlan_scan_station_signal_dbm{router=\"127.0.0.2\","
                               "bssid=\"00:aa:bb:cc:dd:ee\",channel=\"11\"}"),
                 QStringLiteral("-81"));
}

void tst_Exporter::rejectionsCountedByReason_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("count");

    const QByteArray v0201 = [] {
        StatusDatagram d = knownStatus();
        d.version = StatusDatagram::Version::V0201;
        return d.toByteArray();
    }();
    const QByteArray v0301 = knownStatus().toByteArray();
    QByteArray v0202 = v0201;
    // Byte 1 is part of the version. The datagram keeps the length of a 0x0201 one, so nothing but
    // its version can be the reason for the rejection.
    v0202[1] = '\x02';
    // Zero bytes and one byte cannot hold the two-byte version.
    QTest::newRow("too short") << QList<QByteArray> {QByteArray(), QByteArray("\x02", 1)}
                               << "too_short" << 2;
    QTest::newRow("unknown version") << QList<QByteArray> {v0202} << "unknown_version" << 1;
    // One byte too many, one too few, and the version alone. Two bytes are enough to read the
    // version, so the last one counts as wrong_length and not as too_short.
    QTest::newRow("wrong length") << QList<QByteArray> {v0201 + '\0', v0301.chopped(1),
                                                        v0201.left(2)}
                                  << "wrong_length" << 3;
}

void tst_Exporter::rejectionsCountedByReason()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QString, reason);
    QFETCH(int, count);

    Fixture fixture;
    QVERIFY(fixture.started);
    for (const QByteArray &datagram : datagrams)
        fixture.send(datagram);
    QVERIFY(fixture.waitForDatagrams(int(datagrams.size())));

    const QMap<QString, QString> scraped = fixture.scrape();
    // Checks the other reasons for 0 as well, so a datagram counted under two reasons fails. No
    // row provokes too_many_routers; here it is only expected to stay 0.
    for (const char *name : {"too_short", "unknown_version", "wrong_length", "too_many_routers"}) {
        const QString series
            = QStringLiteral("vdrs_exporter_datagrams_rejected_total{reason=\"%1\"}").arg(name);
        QCOMPARE(scraped.value(series), QString::number(name == reason ? count : 0));
    }
    // A rejected datagram makes no router.
    QVERIFY(!scraped.contains("vdrs_router_up{router=\"127.0.0.2\"}"));
}

void tst_Exporter::silentRouterKeepsOnlyUpAndTimestamp()
{
    Fixture fixture({"--router.stale-after", "300ms"});
    QVERIFY(fixture.started);
    fixture.send(knownStatus().toByteArray());
    QVERIFY(fixture.waitForDatagrams(1));
    // Read before the router goes stale, to be compared below with the value shown afterwards.
    const QString timestamp = fixture.scrape().value(
        "vdrs_router_last_datagram_timestamp_seconds{router=\"127.0.0.2\"}");
    // The metric is in seconds, so the clock's milliseconds are divided by 1000.
    QVERIFY(qAbs(timestamp.toDouble() - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 5);

    // The macro evaluates its first argument again on each try, which makes every try a new
    // scrape.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.scrape().value("vdrs_router_up{router=\"127.0.0.2\"}"),
                              QStringLiteral("0"), Timeout);
    QMap<QString, QString> device;
    const QMap<QString, QString> scraped = fixture.scrape();
    for (auto it = scraped.cbegin(); it != scraped.cend(); ++it) {
        if (it.key().contains("router=\"127.0.0.2\""))
            device.insert(it.key(), it.value());
    }
    // Comparing the whole map makes any further series of the silent router a failure, including
    // one added later. The timestamp must be the same text as before, as silence does not move it.
    const QMap<QString, QString> expected {
        {"vdrs_router_up{router=\"127.0.0.2\"}", "0"},
        {"vdrs_router_last_datagram_timestamp_seconds{router=\"127.0.0.2\"}", timestamp},
    };
    QCOMPARE(device, expected);

    // It comes back with its next datagram.
    fixture.send(knownStatus().toByteArray());
    // The signal below has to be scraped within the 300 ms that this datagram keeps the router up.
    QVERIFY(fixture.waitForDatagrams(2));
    QCOMPARE(fixture.scrape().value("vdrs_wlan_signal_dbm{router=\"127.0.0.2\"}"),
             QStringLiteral("-60"));
}

// The two datagrams differ in nothing but the signal, and both carry the same MAC, so it is the
// source address that keeps the routers apart.
void tst_Exporter::twoSendersAreTwoRouters()
{
    Fixture fixture;
    QVERIFY(fixture.started);
    StatusDatagram second = knownStatus();
    second.rssi = -70;
    fixture.send(knownStatus().toByteArray(), QStringLiteral("127.0.0.2"));
    fixture.send(second.toByteArray(), QStringLiteral("127.0.0.3"));
    QVERIFY(fixture.waitForDatagrams(2));
    const QMap<QString, QString> scraped = fixture.scrape();
    QCOMPARE(scraped.value("vdrs_wlan_signal_dbm{router=\"127.0.0.2\"}"), QStringLiteral("-60"));
    QCOMPARE(scraped.value("vdrs_wlan_signal_dbm{router=\"127.0.0.3\"}"), QStringLiteral("-70"));
}

void tst_Exporter::landingPageAndUnknownPaths()
{
    Fixture fixture({"--web.telemetry-path", "/probe"});
    QVERIFY(fixture.started);
    const Reply landing = fixture.get("/");
    QCOMPARE(landing.status, 200);
    QVERIFY2(landing.body.contains("<a href=\"/probe\">"), landing.body.constData());
    QCOMPARE(fixture.get("/probe").status, 200);
    QVERIFY(fixture.get("/probe").body.contains("# TYPE vdrs_router_up gauge"));
    // The option moves the metrics; the default path does not remain as a second name.
    QCOMPARE(fixture.get("/metrics").status, 404);
    QCOMPARE(fixture.get("/index.html").status, 404);
}

void tst_Exporter::methodsAndOddRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("allow");
    QTest::addColumn<QByteArray>("bodyStart");

    // Completes a request that so far has only a method and a path. HTTP/1.1 keeps connections
    // open by default, hence the request to close.
    const QByteArray host = " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n";
    const QByteArray metrics = "# HELP vdrs_router_up";
    const QByteArray allow = "GET, HEAD, OPTIONS";
    QTest::newRow("GET") << "GET /metrics" + host << 200 << QByteArray() << metrics;
    // The query is not part of the path that is looked up.
    QTest::newRow("GET with a query")
        << "GET /metrics?x=1" + host << 200 << QByteArray() << metrics;
    QTest::newRow("HEAD answers without a body")
        << "HEAD /metrics" + host << 200 << QByteArray() << QByteArray();
    QTest::newRow("POST is not allowed")
        << QByteArray("POST /metrics HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc") << 405
        << allow << QByteArray("405");
    QTest::newRow("DELETE of the landing page")
        << "DELETE /" + host << 405 << allow << QByteArray("405");
    QTest::newRow("OPTIONS of the server") << "OPTIONS *" + host << 200 << allow << QByteArray();
    QTest::newRow("OPTIONS of the metrics")
        << "OPTIONS /metrics" + host << 200 << allow << QByteArray();
    // The trailing slash makes it another path.
    QTest::newRow("unknown path") << "GET /metrics/" + host << 404 << QByteArray()
                                  << QByteArray("404");
    // 1 << 20 is 1048576 bytes. Too long a request line and too large headers have different
    // answers, 414 and 431.
    QTest::newRow("request line of 1 MiB")
        << "GET /" + QByteArray(1 << 20, 'a') + host << 414 << QByteArray() << QByteArray();
    QTest::newRow("headers of 1 MiB")
        << "GET /metrics HTTP/1.1\r\nHost: t\r\nX: " + QByteArray(1 << 20, 'a') + "\r\n\r\n"
        << 431 << QByteArray() << QByteArray();
    // Starts with a NUL and contains a line break in the middle, so no valid request line can be
    // found in it.
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += char(i);
    QTest::newRow("every byte value") << everyByte + "\r\n\r\n"
                                      << 400 << QByteArray() << QByteArray();
    QTest::newRow("unknown HTTP version")
        << QByteArray("GET / HTTP/9.9\r\n\r\n") << 505 << QByteArray() << QByteArray();
    QTest::newRow("TLS hello is dropped unanswered")
        << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n") << 0 << QByteArray()
        << QByteArray();
}

void tst_Exporter::methodsAndOddRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, allow);
    QFETCH(QByteArray, bodyStart);

    const Reply reply = exchange(QStringLiteral("127.0.0.1"), knownSent->webPort(), request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Allow"), allow);
    // An empty bodyStart matches any body in the check below. With status 200 it means that there
    // must be no body at all; for the error rows it leaves the body unchecked.
    if (bodyStart.isEmpty() && status == 200)
        QCOMPARE(reply.body, QByteArray());
    QVERIFY2(reply.body.startsWith(bodyStart), reply.body.left(200).constData());
    // The server still answers after each of them.
    QCOMPARE(knownSent->get("/metrics").status, 200);
}

void tst_Exporter::connectionsPerAddressAreLimited()
{
    Fixture fixture;
    QVERIFY(fixture.started);
    // Idle connections from one address, up to the limit and one more.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // The <= is intended: it opens ConnectionsPerAddress + 1 connections.
    for (unsigned i = 0; i <= MetricsServer::ConnectionsPerAddress; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        // Binding before connecting fixes the source address, so these connections are not counted
        // together with those of fixture.get(), which come from 127.0.0.1.
        QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.0.5"))));
        socket->connectToHost(QHostAddress::LocalHost, fixture.webPort());
        // Succeeds for the surplus connection too, since the system completes the TCP handshake
        // before the server decides; the refusal shows only as a disconnect.
        QVERIFY(socket->waitForConnected(Timeout));
        idle.push_back(std::move(socket));
    }
    // The one beyond the limit is closed at once, the others are held ...
    QVERIFY(idle.back()->waitForDisconnected(Timeout));
    // Leaves only connections that are within the limit.
    idle.pop_back();
    for (const auto &socket : idle)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    // ... while another address is served, and the held ones can still ask.
    QCOMPARE(fixture.get("/metrics").status, 200);
    QTcpSocket &held = *idle.front();
    held.write("GET / HTTP/1.0\r\n\r\n");
    QByteArray answer;
    // Ends when the server closes the connection after its answer, as expected for HTTP/1.0, or
    // after Timeout without data.
    while (held.waitForReadyRead(Timeout))
        answer += held.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
}

// The exporter lives in the test's process, so these figures describe the test program itself and
// can only be checked for plausible ranges.
void tst_Exporter::processMetrics()
{
    const QMap<QString, QString> scraped = knownSent->scrape();
    // A missing or unreadable metric gives -1, which the lower bounds below reject.
    const auto value = [&](const char *name) {
        bool ok = false;
        const double v = scraped.value(QLatin1String(name)).toDouble(&ok);
        return ok ? v : -1.0;
    };
    QVERIFY(value("process_cpu_seconds_total") >= 0);
    QVERIFY(value("process_open_fds") >= 3);
    QVERIFY(value("process_max_fds") >= value("process_open_fds"));
    // The bound also catches a wrong unit: 20 MiB reported in pages of 4096 bytes would be just
    // 5120.
    QVERIFY(value("process_resident_memory_bytes") > 1e6);
    QVERIFY(value("process_virtual_memory_bytes") > value("process_resident_memory_bytes"));
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // The start must lie within the last ten minutes, so this test has to be reached by then. The
    // extra second allows for now being cut to whole seconds.
    QVERIFY2(value("process_start_time_seconds") > now - 600
                 && value("process_start_time_seconds") <= now + 1,
             qPrintable(scraped.value("process_start_time_seconds")));
}

void tst_Exporter::everyAddressTakesBothFamilies()
{
    // A listen address without a host stands for all addresses of both families.
    Exporter exporter(ExporterOptions::parse(
        {"vdrs-exporter", "--web.listen-address", ":0", "--router.listen-address", "127.0.0.1:0"}));
    QVERIFY2(exporter.start(), qPrintable(exporter.errorString()));
    const QStringList addresses = exporter.webAddresses();
    // One socket has to serve both families; two sockets would show up as two addresses.
    QCOMPARE(addresses.size(), 1);
    if (addresses.constFirst().startsWith("0.0.0.0:"))
        QSKIP("no IPv6 here: the IPv4 fallback is tried by exporter_without_ipv6");
    QVERIFY2(addresses.constFirst().startsWith("[::]:"), qPrintable(addresses.constFirst()));
    QCOMPARE(httpGet("127.0.0.1", portOf(addresses.constFirst()), "/").status, 200);
    QCOMPARE(httpGet("::1", portOf(addresses.constFirst()), "/").status, 200);
}

// The metrics without the process's own, which change with every scrape.
QByteArray routerMetrics(const QByteArray &exposition)
{
    QByteArray kept;
    for (const QByteArray &line : exposition.split('\n')) {
        // Drops the HELP and TYPE lines of those metrics too, as they contain the name as well.
        if (!line.contains("process_"))
            kept += line + '\n';
    }
    return kept;
}

void tst_Exporter::servesIPv6_data()
{
    QTest::addColumn<bool>("withIPv4");
    QTest::newRow("IPv6 beside IPv4") << true;
    QTest::newRow("IPv6 alone") << false;
}

void tst_Exporter::servesIPv6()
{
    QFETCH(bool, withIPv4);

    QStringList arguments {
        "vdrs-exporter", "--web.listen-address", "[::1]:0", "--router.listen-address",
        "[::]:0",        "--collector.scan",     "stations"};
    if (withIPv4)
        arguments << "--web.listen-address"
                  << "127.0.0.1:0";
    Exporter exporter(ExporterOptions::parse(arguments));
    // A failing start() is taken as a machine without IPv6 and skips the test; the message passes
    // on the actual error.
    if (!exporter.start())
        QSKIP(qPrintable("no IPv6 on loopback here: " + exporter.errorString()));
    const QStringList addresses = exporter.webAddresses();
    QCOMPARE(addresses.size(), withIPv4 ? 2 : 1);
    // The addresses come in the order of the arguments, so index 0 is the IPv6 one and index 1, if
    // present, the IPv4 one.
    QVERIFY2(addresses[0].startsWith("[::1]:"), qPrintable(addresses[0]));
    const quint16 ipv6Port = portOf(addresses[0]);

    // A datagram over IPv6 and one over IPv4 reach the same dual-stack socket; many more, with
    // full scan lists, make an answer far larger than one socket buffer.
    StatusDatagram status = knownStatus();
    status.scan = QList<StatusDatagram::ScanEntry>(
        16, {QByteArray::fromHex("020000000001"), -70, -90, 1, QByteArray(32, 'x')});
    QUdpSocket socket;
    socket.writeDatagram(status.toByteArray(), QHostAddress::LocalHostIPv6, exporter.routerPort());
    for (int i = 1; i <= 40; ++i) {
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(QStringLiteral("127.0.7.%1").arg(i)), 0));
        // Changes the list in place for the following rounds too, so the last byte is 2 in the
        // first round and 41 in the fortieth.
        for (StatusDatagram::ScanEntry &entry : status.scan)
            entry.bssid[5] = char(entry.bssid[5] + 1);
        sender.writeDatagram(status.toByteArray(), QHostAddress::LocalHost, exporter.routerPort());
    }
    // One datagram over IPv6 and 40 over IPv4 make 41.
    QTRY_COMPARE_WITH_TIMEOUT(samples(httpGet("::1", ipv6Port, "/metrics").body)
                                  .value("vdrs_exporter_datagrams_received_total"),
                              QStringLiteral("41"), Timeout);
    const QByteArray overIPv6 = httpGet("::1", ipv6Port, "/metrics").body;
    QCOMPARE(samples(overIPv6).value("vdrs_router_up{router=\"::1\"}"), QStringLiteral("1"));
    QCOMPARE(samples(overIPv6).value("vdrs_router_up{router=\"127.0.7.40\"}"), QStringLiteral("1"));
    QVERIFY2(overIPv6.size() > 32768, QByteArray::number(overIPv6.size()).constData());
    // No datagram arrives between the two scrapes, so both listeners must give the same text once
    // the process metrics are removed.
    if (withIPv4)
        QCOMPARE(routerMetrics(overIPv6),
                 routerMetrics(httpGet("127.0.0.1", portOf(addresses[1]), "/metrics").body));
    QCOMPARE(httpGet("::1", ipv6Port, "/").status, 200);
    QCOMPARE(httpGet("::1", ipv6Port, "/nothing").status, 404);
}

void tst_Exporter::busyPortsAreNamed_data()
{
    QTest::addColumn<bool>("web");
    QTest::newRow("HTTP port") << true;
    QTest::newRow("UDP port") << false;
}

void tst_Exporter::busyPortsAreNamed()
{
    QFETCH(bool, web);

    // Both sockets keep their ports until the end of the test. Only the one under test is given to
    // the exporter; the other listen address gets port 0, so a failure can have just one cause.
    QTcpServer tcp;
    QUdpSocket udp;
    QVERIFY(tcp.listen(QHostAddress::LocalHost));
    QVERIFY(udp.bind(QHostAddress::LocalHost));
    const quint16 port = web ? tcp.serverPort() : udp.localPort();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    const ExporterOptions options = ExporterOptions::parse(
        {"vdrs-exporter", "--web.listen-address", web ? address : "127.0.0.1:0",
         "--router.listen-address", web ? "127.0.0.1:0" : address});
    Exporter exporter(options);
    QVERIFY(!exporter.start());
    // The message must hold both the address and the protocol, so that a user can tell which of
    // the two listen addresses is taken.
    QVERIFY2(exporter.errorString().contains(address), qPrintable(exporter.errorString()));
    QVERIFY2(exporter.errorString().contains(web ? "HTTP" : "UDP"),
             qPrintable(exporter.errorString()));
}

// A plain blocking HTTP GET on 127.0.0.1 without Qt, for a thread of the test's own.
QByteArray rawGet(quint16 port)
{
    // A failed connect or send leads to an empty result, not to an error.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray response;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const char request[] = "GET /metrics HTTP/1.0\r\n\r\n";
        // The - 1 leaves out the literal's closing NUL. MSG_NOSIGNAL keeps a connection closed by
        // the server from ending the test program with SIGPIPE.
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
            char buffer[65536];
            ssize_t n = 0;
            // recv() returns 0 when the server closes the connection and -1 on an error; either
            // ends the loop.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                response.append(buffer, n);
        }
    }
    ::close(fd);
    return response;
}

void tst_Exporter::scrapesSeeWholeDatagrams()
{
    Fixture fixture;
    QVERIFY(fixture.started);
    const QString address = fixture.exporter->webAddresses().constFirst();
    // Taken before the thread starts, so the scraper needs just this number and never touches the
    // exporter object.
    const quint16 port = quint16(address.mid(address.lastIndexOf(':') + 1).toUInt());

    // Scrapes on a thread of their own while datagrams arrive, each datagram's counter and
    // signal tied together: a scrape that mixed two datagrams would break the tie.
    std::atomic<bool> done {false};
    std::atomic<int> scrapes {0};
    std::atomic<int> torn {0};
    std::thread scraper([&] {
        while (!done) {
            // The response still has its HTTP headers. They become odd entries of the map, which
            // the lookups by full series name never hit.
            const QMap<QString, QString> scraped = samples(rawGet(port));
            for (const char *router : {"127.0.0.2", "127.0.0.3"}) {
                const QString r = QStringLiteral("{router=\"%1\"}").arg(router);
                const QString counter = scraped.value("vdrs_receive_bytes_total" + r);
                const QString signal = scraped.value("vdrs_wlan_signal_dbm" + r);
                // A router without a datagram so far has no counter and is passed over. For
                // datagram 257 the counter is 257 and the signal -57, and 257 % 100 is 57; a
                // signal from another datagram would almost always differ.
                if (!counter.isEmpty() && QString::number(-(counter.toLongLong() % 100)) != signal)
                    ++torn;
            }
            ++scrapes;
        }
    });
    StatusDatagram status = knownStatus();
    for (int i = 0; i < 400; ++i) {
        status.totalrxbytes = quint64(i);
        // The remainder keeps the signal between -99 and 0, within the range of a qint8.
        status.rssi = qint8(-(i % 100));
        fixture.send(status.toByteArray(), i % 2 ? "127.0.0.3" : "127.0.0.2");
        // Twenty short pauses over the 400 datagrams run the event loop. A burst without them
        // could overflow the UDP receive buffer, and a single lost datagram would keep the count
        // below 400.
        if (i % 20 == 0)
            QTest::qWait(5);
    }
    // Kept in a variable and checked after join(): a failed QVERIFY returns at once, and
    // destroying a std::thread that is still joinable terminates the program.
    const bool arrived = fixture.waitForDatagrams(400);
    QTRY_VERIFY(scrapes >= 20);
    done = true;
    // After this the scraper can no longer change torn, so the final comparison sees the complete
    // count.
    scraper.join();
    QVERIFY(arrived);
    QCOMPARE(torn.load(), 0);
}

// Creates a QCoreApplication, which gives the tests an event loop without a display. The moc file
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_Exporter)
#include "tst_exporter.moc"
