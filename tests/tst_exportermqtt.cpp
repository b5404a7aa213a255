/*
 * Runs the exporter as a child process between UDP datagrams and a real broker, and compares the
 * topics subscribers receive, and the text an HTTP scrape returns, with what was sent. The usual
 * path: start a broker, subscribe a recorder, start the exporter on free ports and wait for its
 * "online", send datagrams, then poll for the outcome, because results cross process boundaries
 * and arrive late. The two port members tie the helpers together: whoever starts an exporter sets
 * them, and sending or scraping makes sense after that. Each test brings its own broker, so
 * retained messages of one cannot satisfy another.
 */
#include "brokerpasswordfile.h"
#include "childprocess.h"
#include "credentialsdirectory.h"
#include "jsonpayload.h"
#include "mosquittobroker.h"
#include "routersimulator.h"
#include "routerstatus.h"
#include "sampledatagram.h"
#include "topicrecorder.h"
#include "watchedbroker.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

// The real vdrs-exporter publishing to a real Mosquitto broker, fed by the real simulator and
// by datagrams of the test's own, watched by a subscriber.
class tst_ExporterMqtt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void simulatedRouterAppears();
    // Qt Test runs the slot of the same name once for each row this one adds, so the two names
    // must change together.
    void lastWillOnEveryEnd_data();
    void lastWillOnEveryEnd();
    void brokerAwayAndBack();
    void evictedRouterIsRemoved();
    void manyIdentitiesOneDevice();
    void datagramsFlowWhileLookupHangs();
    void badMqttArguments_data();
    void badMqttArguments();
    void passwordNeverShown();

private:
    // Starts the exporter with the broker and the arguments; waits until it said "online".
    bool startExporter(QProcess &exporter, const MosquittoBroker &broker, TopicRecorder &recorder,
                       const QStringList &arguments = {});
    static void send(const QByteArray &datagram, const QHostAddress &from, quint16 port);
    QByteArray scrape();
    qint64 received();

    // Set anew for each exporter that is sent datagrams. passwordNeverShown() sends none and
    // leaves it as it is.
    quint16 udpPort = 0;
    // The port scrape() asks, and so received() too. It has to be set before either is called;
    // zero is no port a server can be reached on.
    quint16 webPort = 0;
};

namespace {

// Lists each config topic of a node once, in the order first seen. The slashes around the node
// make it match a whole level: "ip_127_0_0_2" does not match a topic of "ip_127_0_0_21". Payloads
// are not looked at, so a topic whose config was emptied later is still listed. Leaving out
// duplicates makes the size a number of configs rather than of messages.
QStringList configTopics(TopicRecorder &recorder, const QString &node)
{
    QStringList topics;
    for (const TopicRecorder::Message &message : recorder.all()) {
        if (message.topic.endsWith(QLatin1String("/config"))
            && message.topic.contains(QLatin1Char('/') + node + QLatin1Char('/'))
            && !topics.contains(message.topic))
            topics.append(message.topic);
    }
    return topics;
}

} // namespace

void tst_ExporterMqtt::initTestCase()
{
    // A skip here skips all tests of the class, so a machine without the broker reports a skip
    // instead of failures.
    if (MosquittoBroker::program().isEmpty())
        QSKIP("mosquitto is not installed (Debian package mosquitto)");
}

// The recorder must watch a filter that covers vdrs/status, or the wait runs into its ten seconds
// and returns false. The condition looks at the last status recorded, so an "online" left by an
// earlier exporter would satisfy it at once; callers therefore come with a newly started broker.
// The wait keeps the event loop running, through which the recorder gets its messages.
bool tst_ExporterMqtt::startExporter(QProcess &exporter, const MosquittoBroker &broker,
                                     TopicRecorder &recorder, const QStringList &arguments)
{
    udpPort = MosquittoBroker::freePort();
    webPort = MosquittoBroker::freePort();
    exporter.setProcessChannelMode(QProcess::ForwardedChannels);
    // The tests look for a state message within the five seconds a QTRY macro waits by default,
    // hence the interval of 0s. The caller's arguments are appended to these four.
    exporter.start(
        QStringLiteral(VDRS_EXPORTER),
        QStringList {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(webPort),
                     QStringLiteral("--router.listen-address=127.0.0.1:%1").arg(udpPort),
                     QStringLiteral("--mqtt.broker=mqtt://127.0.0.1:%1").arg(broker.port),
                     QStringLiteral("--mqtt.interval=0s")}
            + arguments);
    if (!exporter.waitForStarted())
        return false;
    return QTest::qWaitFor([&] { return recorder.last(QStringLiteral("vdrs/status")) == "online"; },
                           10000);
}

void tst_ExporterMqtt::send(const QByteArray &datagram, const QHostAddress &from, quint16 port)
{
    QUdpSocket socket;
    QVERIFY(socket.bind(from, 0));
    QCOMPARE(socket.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
}

// Returns whatever body has arrived when the request finishes or five seconds have passed. A
// refused connection gives an empty body rather than an error, so callers search the text and
// repeat the call where the exporter may not be ready.
QByteArray tst_ExporterMqtt::scrape()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(webPort))));
    // The reply emits finished from the event loop, which runs next inside wait(), so a spy made
    // after get() does not miss it.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(5000);
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

void tst_ExporterMqtt::simulatedRouterAppears()
{
    WatchedBroker broker(QStringLiteral("#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    ChildProcess exporter;
    // The short limit lets the "offline" at the end of this test come within the default wait of
    // QTRY_COMPARE.
    QVERIFY(startExporter(exporter, broker, recorder, {QStringLiteral("--router.stale-after=1s")}));

    // The simulator program and the simulator object below get the same seed and so produce the
    // same first datagram. That gives the expected values without writing them down here; scenario
    // and version of the object must stay those the program uses when it is not told.
    const quint32 seed = 20;
    QCOMPARE(QProcess::execute(QStringLiteral(VDRS_SIM),
                               {QStringLiteral("--to"), QStringLiteral("127.0.0.1:%1").arg(udpPort),
                                QStringLiteral("--count"), QStringLiteral("1"),
                                QStringLiteral("--seed"), QString::number(seed)}),
             0);
    RouterSimulator simulator(RouterSimulator::Scenario::Steady, StatusDatagram::Version::V0301,
                              seed, 1);
    const StatusDatagram sent = simulator.next();
    // Encoding and decoding the datagram gives the values as they arrive over the wire, which is
    // all the exporter can know.
    RouterStatus expected;
    QVERIFY(expected.decode(sent.toByteArray()));

    // A router that reports its WLAN MAC is named by it, without colons: 02:00:00:00:01:2c becomes
    // 02000000012c.
    const QString node = QString(expected.wlanMAC).remove(QLatin1Char(':'));
    const QString stateTopic = QStringLiteral("vdrs/%1/state").arg(node);
    QTRY_COMPARE(recorder.count(stateTopic), 1);
    const QJsonObject state = JsonPayload::object(recorder.last(stateTopic));
    QCOMPARE(state.value(QStringLiteral("rx_rate")).toInteger(), qint64(expected.currentRxRate));
    QCOMPARE(state.value(QStringLiteral("tx_rate")).toInteger(), qint64(expected.currentTxRate));
    QCOMPARE(state.value(QStringLiteral("total_rx")).toInteger(), qint64(expected.totalrxbytes));
    QCOMPARE(state.value(QStringLiteral("open_tx")).toInteger(), qint64(expected.opentxbytes));
    QCOMPARE(state.value(QStringLiteral("signal")).toInt(), expected.rssi);
    // The payload carries the distance between signal and noise, not the noise itself: -60 and -95
    // would give 35.
    QCOMPARE(state.value(QStringLiteral("snr")).toInt(), expected.rssi - expected.noise);
    QVERIFY(QDateTime::fromString(state.value(QStringLiteral("boot_time")).toString(), Qt::ISODate)
                .isValid());
    QCOMPARE(state.value(QStringLiteral("state")).toString(), expected.state);
    QCOMPARE(state.value(QStringLiteral("public_ip")).toString(), expected.publicIP);
    QCOMPARE(state.value(QStringLiteral("scan_stations")).toInt(), int(sent.scan.size()));
    // The user name is left out unless --collector.user asks for it.
    QVERIFY(!state.contains(QStringLiteral("username")));
    // Compared without a retry, which holds as long as the configs are published before the state
    // waited for above. This V0301 router has 21; an unchanged healthyLinkDatagram() gives 20 in
    // the tests below.
    QCOMPARE(configTopics(recorder, node).size(), 21);

    const QString availability = QStringLiteral("vdrs/%1/availability").arg(node);
    QCOMPARE(recorder.last(availability), QByteArray("online"));
    // No second datagram follows, so the router goes stale after its second. The exporter's own
    // status must stay "online" all the same: a silent router is not a silent exporter.
    QTRY_COMPARE(recorder.last(availability), QByteArray("offline"));
    QCOMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"));
    exporter.stop();
}

void tst_ExporterMqtt::lastWillOnEveryEnd_data()
{
    QTest::addColumn<int>("signalNumber");
    // The broker says it for a process that could not: the last will.
    QTest::newRow("killed") << int(SIGKILL);
    // The exporter says it itself before it leaves.
    QTest::newRow("terminated") << int(SIGTERM);
}

void tst_ExporterMqtt::lastWillOnEveryEnd()
{
    QFETCH(int, signalNumber);
    WatchedBroker broker(QStringLiteral("vdrs/status"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    ChildProcess exporter;
    QVERIFY(startExporter(exporter, broker, recorder));

    ::kill(pid_t(exporter.processId()), signalNumber);
    QVERIFY(exporter.waitForFinished(10000));
    // A process ended by SIGKILL has no exit code of its own to check. SIGTERM has to lead to an
    // orderly end with code 0.
    if (signalNumber == SIGTERM) {
        QCOMPARE(exporter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(exporter.exitCode(), 0);
    }
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("offline"));

    // It stays there for whoever asks later.
    TopicRecorder later(broker.port, QStringLiteral("vdrs/status"));
    QTRY_COMPARE(later.last(QStringLiteral("vdrs/status")), QByteArray("offline"));
    // The broker sets the retained flag on what it had stored when the subscription came, so the
    // first message proves that "offline" was kept and not just passed on live.
    QVERIFY(later.on(QStringLiteral("vdrs/status")).constFirst().retained);
}

void tst_ExporterMqtt::brokerAwayAndBack()
{
    // A plain broker with recorders made by hand, because the subscriber has to change with the
    // broker: one recorder ends before the stop, another begins after the restart with nothing
    // recorded.
    MosquittoBroker broker;
    QVERIFY(broker.start());
    ChildProcess exporter;
    {
        TopicRecorder recorder(broker.port, QStringLiteral("#"));
        QTRY_VERIFY(recorder.isSubscribed());
        QVERIFY(startExporter(exporter, broker, recorder));
        send(healthyLinkDatagram().toByteArray(), QHostAddress::LocalHost, udpPort);
        QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/ip_127_0_0_1/state")), 1);
    }

    broker.stop();
    // These values differ from the first datagram's, so a rate of 123 after the restart can only
    // come from the datagram sent while the broker was down.
    StatusDatagram changed = healthyLinkDatagram();
    changed.state = "getrennt";
    changed.currentRxRate = 123;
    send(changed.toByteArray(), QHostAddress::LocalHost, udpPort);
    // Prometheus is served all the while, with the datagram that came meanwhile.
    QTRY_VERIFY(scrape().contains("vdrs_receive_rate_bytes_per_second{router=\"127.0.0.1\"} 123"));

    // The exporter was told one port when it started and is not restarted, so the broker has to
    // come back on that same port.
    QVERIFY(broker.start());
    // A broker that forgot everything gets it all again: configs, availability, state.
    TopicRecorder recorder(broker.port, QStringLiteral("#"));
    // The exporter reconnects in its own time, hence the longer limit. The checks after it can do
    // with the default one.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"),
                              20000);
    QTRY_COMPARE(configTopics(recorder, QStringLiteral("ip_127_0_0_1")).size(), 20);
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/ip_127_0_0_1/availability")),
                 QByteArray("online"));
    QTRY_COMPARE(JsonPayload::object(recorder.last(QStringLiteral("vdrs/ip_127_0_0_1/state")))
                     .value(QStringLiteral("rx_rate"))
                     .toInt(),
                 123);
    exporter.stop();
}

void tst_ExporterMqtt::evictedRouterIsRemoved()
{
    WatchedBroker broker(QStringLiteral("#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    ChildProcess exporter;
    QVERIFY(startExporter(
        exporter, broker, recorder,
        {QStringLiteral("--router.max=1"), QStringLiteral("--router.stale-after=500ms")}));

    const QHostAddress first(QStringLiteral("127.0.0.2"));
    send(healthyLinkDatagram().toByteArray(), first, udpPort);
    QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/ip_127_0_0_2/state")), 1);
    // Remembered while the router is still known, to be looked up again once it has been removed.
    const QStringList removed = configTopics(recorder, QStringLiteral("ip_127_0_0_2"));
    QCOMPARE(removed.size(), 20);
    // Sets the order of events: the first router has been silent beyond its 500 ms before the
    // second one asks for the only place.
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/ip_127_0_0_2/availability")),
                 QByteArray("offline"));

    // The one place goes to the next router; the silent one leaves Home Assistant.
    send(healthyLinkDatagram().toByteArray(), QHostAddress(QStringLiteral("127.0.0.3")), udpPort);
    QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/ip_127_0_0_3/state")), 1);
    for (const QString &topic : removed) {
        // The first message was the config, the second must be empty. An empty retained message
        // deletes the stored one in the broker and makes Home Assistant drop the entity. Exactly
        // two also means that no config was sent again in between.
        QTRY_COMPARE(recorder.count(topic), 2);
        QVERIFY(recorder.last(topic).isEmpty());
    }
    exporter.stop();
}

// Reads the counter out of a scrape. With the multiline option ^ and $ match at each line, so the
// comment lines of the format, which begin with #, do not count. The value goes through a double
// because the format permits exponents. -1 stands for no answer or no such line and stays distinct
// from a real 0.
qint64 tst_ExporterMqtt::received()
{
    static const QRegularExpression count(
        QStringLiteral("^vdrs_exporter_datagrams_received_total (\\S+)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = count.match(QString::fromUtf8(scrape()));
    return match.hasMatch() ? qint64(match.captured(1).toDouble()) : -1;
}

void tst_ExporterMqtt::manyIdentitiesOneDevice()
{
    WatchedBroker broker(QStringLiteral("vdrs/#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    ChildProcess exporter;
    // Two places for two senders: if each MAC took a place of its own, none would be left for the
    // second address.
    QVERIFY(startExporter(exporter, broker, recorder, {QStringLiteral("--router.max=2")}));

    // One sender claims another MAC in every datagram: still one device, as in Prometheus.
    const QHostAddress churning(QStringLiteral("127.0.0.20"));
    StatusDatagram datagram = healthyLinkDatagram();
    datagram.version = StatusDatagram::Version::V0301;
    const int identities = 300;
    for (int i = 1; i <= identities; ++i) {
        // Seven fixed digits and five of the counter make the twelve of a MAC: 1 gives
        // 020000000001, 300 is 12c in hexadecimal and gives 02000000012c.
        datagram.wlanMAC
            = QByteArray::fromHex("0200000" + QByteArray::number(i, 16).rightJustified(5, '0'));
        send(datagram.toByteArray(), churning, udpPort);
        // No more at a time than a socket's buffer holds.
        if (i % 25 == 0)
            QTRY_COMPARE(received(), qint64(i));
    }
    send(healthyLinkDatagram().toByteArray(), QHostAddress(QStringLiteral("127.0.0.21")), udpPort);
    const QString last = QStringLiteral("0200000%1").arg(identities, 5, 16, QLatin1Char('0'));
    // Asks the broker rather than the recorder, which the broker may leave behind.
    QStringList retained;
    // The assignment inside the condition keeps the very list that passed, and the checks below
    // work on that one snapshot.
    QTRY_VERIFY((retained = TopicRecorder::retainedTopics(broker.port))
                    .contains(QStringLiteral("vdrs/%1/state").arg(last))
                && retained.contains(QStringLiteral("vdrs/ip_127_0_0_21/state")));

    QSet<QString> nodes;
    int configs = 0;
    for (const QString &topic : retained) {
        const QStringList levels = topic.split(QLatin1Char('/'));
        // Three levels mean vdrs, node and a last part. The exporter's own vdrs/status has two and
        // so adds no node.
        if (levels.first() == QLatin1String("vdrs") && levels.size() == 3)
            nodes.insert(levels.at(1));
        configs += topic.endsWith(QLatin1String("/config")) ? 1 : 0;
    }
    QCOMPARE(nodes, (QSet<QString> {last, QStringLiteral("ip_127_0_0_21")}));
    // Both routers' and the exporter's configs, state and availability; nothing else.
    QCOMPARE(configs, 21 + 20 + 1);
    // 42 configs, two topics for each of the two routers and two of the exporter make 48. Anything
    // left behind by one of the 299 earlier MACs would raise the number.
    QCOMPARE(retained.size(), configs + 2 * 2 + 2);
    exporter.stop();
}

void tst_ExporterMqtt::datagramsFlowWhileLookupHangs()
{
    if (qEnvironmentVariableIsEmpty("VDRS_PRIVATE_RESOLVER"))
        QSKIP("needs a resolver of its own: run as tst_exportermqtt_hanging_resolver");
    // The name server of /etc/resolv.conf here: it takes the questions and never answers.
    QUdpSocket nameServer;
    // Bound before the exporter starts, so that its question waits in this socket instead of being
    // rejected by a closed port.
    QVERIFY2(nameServer.bind(QHostAddress::LocalHost, 53), qPrintable(nameServer.errorString()));

    udpPort = MosquittoBroker::freePort();
    webPort = MosquittoBroker::freePort();
    // startExporter() cannot be used here: it waits for "online", and without a broker that never
    // comes.
    ChildProcess exporter;
    exporter.setProcessChannelMode(QProcess::ForwardedChannels);
    exporter.start(QStringLiteral(VDRS_EXPORTER),
                   {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(webPort),
                    QStringLiteral("--router.listen-address=127.0.0.1:%1").arg(udpPort),
                    QStringLiteral("--mqtt.broker=mqtt://broker.invalid")});
    QVERIFY(exporter.waitForStarted());
    QTRY_VERIFY(received() >= 0);
    // A waiting question proves that the lookup has begun. Without one nothing would hang, and the
    // loop below would show nothing.
    if (!QTest::qWaitFor([&] { return nameServer.hasPendingDatagrams(); }, 5000))
        QSKIP("the lookup does not reach the name server of /etc/resolv.conf here: "
              "/etc/nsswitch.conf sends it elsewhere");

    // Every datagram is counted at once while the exporter waits for the name server.
    const QByteArray datagram = healthyLinkDatagram().toByteArray();
    // Counts on from whatever was received so far: from 0 it expects 1 to 20. The pauses stretch
    // the twenty rounds over at least two seconds, and an exporter blocked in the lookup would
    // miss the one second allowed for each.
    for (qint64 sent = received() + 1, last = sent + 20; sent < last; ++sent) {
        send(datagram, QHostAddress::LocalHost, udpPort);
        QTRY_COMPARE_WITH_TIMEOUT(received(), sent, 1000);
        QTest::qWait(100);
    }

    // A stop does not wait for the lookup either.
    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(exporter.processId()), SIGTERM);
    QVERIFY(exporter.waitForFinished(10000));
    qInfo("stopped %lld ms after SIGTERM", stopping.elapsed());
    // The wait above allows twice as long, so a slow stop is still measured and reported before it
    // fails here.
    QVERIFY(stopping.elapsed() < 5000);
    QCOMPARE(exporter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(exporter.exitCode(), 0);
}

void tst_ExporterMqtt::badMqttArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("not an MQTT URL")
        << QStringList {"--mqtt.broker=http://broker.lan"} << "--mqtt.broker expects";
    QTest::newRow("MQTT option without broker")
        << QStringList {"--mqtt.topic-prefix=x"} << "--mqtt.topic-prefix needs --mqtt.broker";
    QTest::newRow("missing password file")
        << QStringList {"--mqtt.broker=mqtt://broker.lan", "--mqtt.username=u",
                        "--mqtt.password-file=/nonexistent/pw"}
        << "--mqtt.password-file: cannot read '/nonexistent/pw'";
    // A command line can be read by other processes on the machine, so this spelling has to stay
    // an unknown option.
    QTest::newRow("password as an argument")
        << QStringList {"--mqtt.broker=mqtt://broker.lan", "--mqtt.password=secret"}
        << "Unknown option 'mqtt.password'";
}

void tst_ExporterMqtt::badMqttArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    ChildProcess exporter;
    exporter.start(QStringLiteral(VDRS_EXPORTER), arguments);
    // The exporter has to give up by itself; one that kept running with such arguments would fail
    // here by timeout.
    QVERIFY(exporter.waitForFinished(10000));
    QCOMPARE(exporter.exitCode(), 2);
    const QString error = QString::fromUtf8(exporter.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
}

void tst_ExporterMqtt::passwordNeverShown()
{
    BrokerPasswordFile passwords;
    QVERIFY(passwords.create("exporter", "right"));
    MosquittoBroker broker(passwords.config());
    QVERIFY(broker.start());

    CredentialsDirectory credentials;
    // The file ends in a line break, as text files do, while the search at the end looks for the
    // password without it.
    QVERIFY(credentials.write(QStringLiteral("mqtt-password"), "Wr0ngPassw0rd\n"));

    // The broker turns the password away: the exporter says so, but not what it was, and
    // keeps serving Prometheus.
    ChildProcess exporter;
    // Both output channels arrive in one stream, so a single search covers whatever the exporter
    // prints.
    exporter.setProcessChannelMode(QProcess::MergedChannels);
    // The web port is stored in the member within the argument list because scrape() needs it. No
    // datagram is sent here, so the system may choose the UDP port.
    exporter.start(QStringLiteral(VDRS_EXPORTER),
                   {QStringLiteral("--web.listen-address=127.0.0.1:%1")
                        .arg(webPort = MosquittoBroker::freePort()),
                    QStringLiteral("--router.listen-address=127.0.0.1:0"),
                    QStringLiteral("--mqtt.broker=mqtt://127.0.0.1:%1").arg(broker.port),
                    QStringLiteral("--mqtt.username=exporter"),
                    QStringLiteral("--mqtt.password-file=")
                        + credentials.filePath(QStringLiteral("mqtt-password"))});
    QByteArray output;
    // readAll() empties the buffer, so each try appends to what came before. This way the final
    // search sees the whole output, including what is printed while stopping.
    QTRY_VERIFY_WITH_TIMEOUT((output += exporter.readAll()).contains("refused"), 10000);
    QVERIFY(scrape().contains("vdrs_exporter_build_info"));
    exporter.stop();
    output += exporter.readAll();
    QVERIFY2(!output.contains("Wr0ngPassw0rd"), output.constData());
}

QTEST_GUILESS_MAIN(tst_ExporterMqtt)
#include "tst_exportermqtt.moc"
