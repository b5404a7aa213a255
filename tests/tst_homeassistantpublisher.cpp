/*
 * Runs HomeAssistantPublisher against a Mosquitto broker of the test's own and checks what arrives
 * there. A test builds a StatusDatagram, decodes it, hands the RouterStatus to report() and waits
 * until a TopicRecorder has the message expected. A recorder subscribed before the publisher
 * starts sees the messages as they are sent; one that subscribes later first gets what the broker
 * has retained, and the tests use both views. Publisher and recorder work in the test's event
 * loop, so waiting must keep that loop running, as the QTRY macros and qWait() do.
 */
#include "brokerpasswordfile.h"
#include "credentialsdirectory.h"
#include "homeassistantpublisher.h"
#include "jsonpayload.h"
#include "mosquittobroker.h"
#include "printabletext.h"
#include "routerstatus.h"
#include "sampledatagram.h"
#include "topicrecorder.h"
#include "watchedbroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;

// The publisher against a real Mosquitto broker, seen by a subscriber of its own.
class tst_HomeAssistantPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configsRetainedForLaterSubscribers();
    void stateCarriesTheValues();
    void shortFormatRouterKnownBySender();
    void stateHeldBackForTheInterval();
    void silentRouterGoesOffline();
    void homeAssistantOnlineBringsTheConfigsAgain();
    void forgottenRouterIsRemoved();
    void restartedBrokerGetsEverythingAgain();
    void brokerDownAtStart();
    void hostileTextsStayValidJson_data();
    void hostileTextsStayValidJson();
    void tlsWithPasswordFile_data();
    void tlsWithPasswordFile();
    void oneDevicePerSender_data();
    void oneDevicePerSender();
    void leftoversReconciled_data();
    void leftoversReconciled();
    void failureSaidOnce_data();
    void failureSaidOnce();

private:
    // Publishing at most once an interval.
    static MqttSettings settingsFor(const MosquittoBroker &broker,
                                    std::chrono::milliseconds interval = 10s);
    static RouterStatus decoded(const StatusDatagram &datagram);
    // Most tests report from this one sender, because the publisher keeps one device per sender:
    // another datagram from it updates or replaces the device, and forget() names the router by
    // it.
    const QHostAddress sender {QStringLiteral("192.0.2.7")};
};

namespace {

// The router of longFormatDatagram() in topics and ids: its WLAN MAC as hex digits without
// separators.
const QString Node = QStringLiteral("0a1b2c3d4e5f");
// More than the tests have routers, so the bound plays no part in them. Only leftoversReconciled()
// gives the publisher it checks a bound of its own.
constexpr int MaxRouters = 4;
// What the exporter keeps on the broker for itself.
const QStringList ExporterTopics {
    QStringLiteral("homeassistant/sensor/vdrs_exporter/routers/config"),
    QStringLiteral("vdrs/state"), QStringLiteral("vdrs/status")};

QString configTopic(const QString &component, const QString &key,
                    const QString &node = QStringLiteral("0a1b2c3d4e5f"))
{
    // The node goes before the key in the topic, though the parameters come in the other order:
    // ("sensor", "snr") gives homeassistant/sensor/0a1b2c3d4e5f/snr/config.
    return QStringLiteral("homeassistant/%1/%2/%3/config").arg(component, node, key);
}

// Publishing the user name too.
RouterDiscovery::Options withUser()
{
    RouterDiscovery::Options options;
    options.withUser = true;
    return options;
}

// The warnings logged while keepWarning() is the message handler.
QStringList warnings;

// Messages of other types are dropped, not passed on, while this is installed. The list is shared
// between tests, so each one clears it before installing the handler and puts the previous handler
// back afterwards.
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}

} // namespace

// QtTest calls this before the tests, and a QSKIP here skips all of them, so they need not look
// for the two programs themselves.
void tst_HomeAssistantPublisher::initTestCase()
{
    if (MosquittoBroker::program().isEmpty())
        QSKIP("mosquitto is not installed (Debian package mosquitto)");
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")).isEmpty())
        QSKIP("mosquitto_sub is not installed (Debian package mosquitto-clients)");
}

MqttSettings tst_HomeAssistantPublisher::settingsFor(const MosquittoBroker &broker,
                                                     std::chrono::milliseconds interval)
{
    MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port;
    // The default of 10 s is longer than the 5 s a QTRY macro waits. A second state that arrives
    // within such a wait was therefore caused by something other than the interval running out.
    settings.interval = interval;
    return settings;
}

RouterStatus tst_HomeAssistantPublisher::decoded(const StatusDatagram &datagram)
{
    RouterStatus status;
    // QVERIFY returns without a value and so does not fit a function that returns a status;
    // qFatal() ends the run instead, before a half-filled status could be reported.
    if (!status.decode(datagram.toByteArray()))
        qFatal("the test's datagram was rejected");
    return status;
}

void tst_HomeAssistantPublisher::configsRetainedForLaterSubscribers()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    {
        // The block ends this publisher before the later recorder subscribes, so what that one
        // receives can only come from the broker's store.
        HomeAssistantPublisher publisher(settingsFor(broker), {}, MaxRouters);
        publisher.start();
        publisher.report(sender, decoded(longFormatDatagram()), 2);
        TopicRecorder early(broker.port, QStringLiteral("#"));
        // report() only hands the status over; it does not wait for the broker. The block must
        // therefore stay open until something of the router has arrived there.
        QTRY_VERIFY(early.count(QStringLiteral("vdrs/0a1b2c3d4e5f/state")) > 0);
    }
    // A subscriber that comes later gets the configs from the broker: they are retained, the
    // router's and the exporter's, each once and as they were built (tst_routerdiscovery checks
    // what they say).
    const RouterDiscovery discovery(settingsFor(broker), {});
    const RouterStatus status = decoded(longFormatDatagram());
    // The expected messages come from the same RouterDiscovery code with the same settings and
    // default options. This test therefore checks that they are delivered and retained unchanged,
    // not whether their content is right.
    const QList<MqttMessage> configs
        = discovery.configs(RouterIdentity::of(sender, status), status, true)
        + discovery.exporterConfigs();
    TopicRecorder recorder(broker.port, QStringLiteral("homeassistant/#"));
    for (const MqttMessage &config : configs) {
        QTRY_COMPARE(recorder.count(config.topic), 1);
        const TopicRecorder::Message received = recorder.on(config.topic).constFirst();
        QVERIFY(received.retained);
        QCOMPARE(received.payload, config.payload);
    }
    // The user name is published only when asked for.
    QCOMPARE(recorder.count(configTopic(QStringLiteral("sensor"), QStringLiteral("username"))), 0);
}

void tst_HomeAssistantPublisher::stateCarriesTheValues()
{
    WatchedBroker broker(QStringLiteral("vdrs/#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    HomeAssistantPublisher publisher(settingsFor(broker), withUser(), MaxRouters);
    publisher.start();
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"));

    StatusDatagram datagram = longFormatDatagram();
    // 2^53 - 1 is the largest of the integers that a double holds without gaps. It is read back
    // with toInteger(), so a detour through a rounded or shortened number would show.
    datagram.totalrxbytes = (quint64(1) << 53) - 1;
    publisher.report(sender, decoded(datagram), 2);
    const QString stateTopic = QStringLiteral("vdrs/0a1b2c3d4e5f/state");
    QTRY_COMPARE(recorder.count(stateTopic), 1);
    const QJsonObject state = JsonPayload::object(recorder.last(stateTopic));
    QCOMPARE(state.value(QStringLiteral("rx_rate")).toDouble(), 50000.0);
    QCOMPARE(state.value(QStringLiteral("tx_rate")).toDouble(), 2000.0);
    QCOMPARE(state.value(QStringLiteral("total_rx")).toInteger(), (qint64(1) << 53) - 1);
    QCOMPARE(state.value(QStringLiteral("unbilled_tx")).toInteger(), (1 << 20) + 5);
    QCOMPARE(state.value(QStringLiteral("open_rx")).toInteger(), 1048575);
    QCOMPARE(state.value(QStringLiteral("signal")).toInt(), -60);
    QCOMPARE(state.value(QStringLiteral("noise")).toInt(), -90);
    // The distance between the two values above: -60 - (-90) = 30.
    QCOMPARE(state.value(QStringLiteral("snr")).toInt(), 30);
    const QDateTime lastDatagram = QDateTime::fromString(
        state.value(QStringLiteral("last_datagram")).toString(), Qt::ISODate);
    // The time in the message has whole seconds, and the message needs a moment to arrive, so 2
    // seconds of difference are allowed.
    QVERIFY(qAbs(lastDatagram.secsTo(QDateTime::currentDateTimeUtc())) <= 2);
    const QDateTime booted
        = QDateTime::fromString(state.value(QStringLiteral("boot_time")).toString(), Qt::ISODate);
    // The boot time is the time of the datagram less its uptime: 90061 s are 1 day, 1 hour, 1
    // minute and 1 second. Rounding to whole seconds may move it by one.
    QVERIFY(qAbs(booted.secsTo(lastDatagram) - 90061) <= 1);
    QCOMPARE(state.value(QStringLiteral("ssid")).toString(), QStringLiteral("Küche"));
    QCOMPARE(state.value(QStringLiteral("bssid")).toString(), QStringLiteral("00:1a:2b:3c:4d:5e"));
    QCOMPARE(state.value(QStringLiteral("channel")).toInt(), 11);
    QCOMPARE(state.value(QStringLiteral("link_rate")).toInt(), 54000);
    QCOMPARE(state.value(QStringLiteral("state")).toString(), QStringLiteral("verbunden"));
    // The default given to toBool() is the wrong answer, so a missing value fails the check. The
    // check for the unconnected router below passes true for the same reason.
    QCOMPARE(state.value(QStringLiteral("connected")).toBool(false), true);
    QCOMPARE(state.value(QStringLiteral("public_ip")).toString(), QStringLiteral("192.168.1.2"));
    QCOMPARE(state.value(QStringLiteral("scan_stations")).toInt(), 2);
    QCOMPARE(state.value(QStringLiteral("username")).toString(), QStringLiteral("jürgen"));
    QCOMPARE(recorder.last(QStringLiteral("vdrs/0a1b2c3d4e5f/availability")), QByteArray("online"));

    // Any other state text is not connected. The time of the boot stays put while the uptime
    // drifts against our clock by less than a minute.
    datagram.state = "Verbunden";
    // Computed afresh from this uptime, the boot would lie 50 seconds later than before; the old
    // time has to stay.
    datagram.uptime -= 50;
    // Goes out at once in spite of the 10 s interval, because the state text has changed. The
    // third report relies on the same: without a new text its count would not be reached in time.
    publisher.report(sender, decoded(datagram), 2);
    QTRY_COMPARE(recorder.count(stateTopic), 2);
    QCOMPARE(JsonPayload::object(recorder.last(stateTopic))
                 .value(QStringLiteral("connected"))
                 .toBool(true),
             false);
    QCOMPARE(JsonPayload::object(recorder.last(stateTopic)).value(QStringLiteral("boot_time")),
             state.value(QStringLiteral("boot_time")));

    // A reboot moves it.
    datagram.state = "verbunden";
    datagram.uptime = 5;
    publisher.report(sender, decoded(datagram), 2);
    QTRY_COMPARE(recorder.count(stateTopic), 3);
    const QDateTime rebooted = QDateTime::fromString(JsonPayload::object(recorder.last(stateTopic))
                                                         .value(QStringLiteral("boot_time"))
                                                         .toString(),
                                                     Qt::ISODate);
    // With an uptime of 5 the boot was about 5 seconds ago; the tolerance covers rounding and the
    // way through the broker.
    QVERIFY(qAbs(rebooted.secsTo(QDateTime::currentDateTimeUtc()) - 5) <= 2);
}

void tst_HomeAssistantPublisher::shortFormatRouterKnownBySender()
{
    WatchedBroker broker(QStringLiteral("#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    HomeAssistantPublisher publisher(settingsFor(broker), {}, MaxRouters);
    publisher.start();
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"));

    // An IPv4 sender seen through an IPv6 socket is the same router as over IPv4.
    publisher.report(QHostAddress(QStringLiteral("::ffff:192.0.2.7")),
                     decoded(healthyLinkDatagram()), std::nullopt);
    // The short format brings no MAC, so the node is made from the sender's IPv4 address, with
    // underscores for the dots. The mapped IPv6 form given to report() must not show in it.
    const QString node = QStringLiteral("ip_192_0_2_7");
    const QString topic = configTopic(QStringLiteral("sensor"), QStringLiteral("rx_rate"), node);
    QTRY_COMPARE(recorder.count(topic), 1);
    const QJsonObject device
        = JsonPayload::object(recorder.last(topic)).value(QStringLiteral("device")).toObject();
    QCOMPARE(device.value(QStringLiteral("identifiers")).toArray(),
             QJsonArray {QStringLiteral("vdrs_ip_192_0_2_7")});
    // A connection would name the router's MAC, which is not known here.
    QVERIFY(!device.contains(QStringLiteral("connections")));
    QCOMPARE(device.value(QStringLiteral("name")).toString(), QStringLiteral("Router 192.0.2.7"));
    // The short format carries no scan list.
    QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/ip_192_0_2_7/state")), 1);
    // Checked only after the router's state has arrived; before that, a count of zero would say
    // little.
    QCOMPARE(recorder.count(
                 configTopic(QStringLiteral("sensor"), QStringLiteral("scan_stations"), node)),
             0);
    QVERIFY(!JsonPayload::object(recorder.last(QStringLiteral("vdrs/ip_192_0_2_7/state")))
                 .contains(QStringLiteral("scan_stations")));
}

void tst_HomeAssistantPublisher::stateHeldBackForTheInterval()
{
    WatchedBroker broker(QStringLiteral("vdrs/#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    // Long enough that the 300 ms wait below ends well within the interval, and short enough that
    // the interval ends within the 5 s of the QTRY after it.
    HomeAssistantPublisher publisher(settingsFor(broker, 1500ms), {}, MaxRouters);
    publisher.start();
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"));

    const QString stateTopic = QStringLiteral("vdrs/0a1b2c3d4e5f/state");
    StatusDatagram datagram = longFormatDatagram();
    publisher.report(sender, decoded(datagram), 2);
    QTRY_COMPARE(recorder.count(stateTopic), 1);
    // Three reports inside one interval must end up as a single message with the last rate, 3000;
    // the 1000 and the 2000 are never seen by a subscriber.
    for (quint32 rate : {1000u, 2000u, 3000u}) {
        datagram.currentRxRate = rate;
        publisher.report(sender, decoded(datagram), 2);
    }
    // Waits in the event loop, so that a state sent too early would have time to arrive and be
    // counted.
    QTest::qWait(300);
    QCOMPARE(recorder.count(stateTopic), 1);
    // The newest values go out when the interval is over, with no datagram to push them.
    QTRY_COMPARE(recorder.count(stateTopic), 2);
    QCOMPARE(
        JsonPayload::object(recorder.last(stateTopic)).value(QStringLiteral("rx_rate")).toInt(),
        3000);

    // A change of the connection state does not wait.
    datagram.state = "getrennt";
    publisher.report(sender, decoded(datagram), 2);
    // The second state has just gone out, so a new interval of 1500 ms has just begun. The limit
    // of 1000 ms is shorter, so a state that waited for the interval would miss it.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(stateTopic), 3, 1000);
    QCOMPARE(
        JsonPayload::object(recorder.last(stateTopic)).value(QStringLiteral("state")).toString(),
        QStringLiteral("getrennt"));
}

void tst_HomeAssistantPublisher::silentRouterGoesOffline()
{
    WatchedBroker broker(QStringLiteral("vdrs/#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    RouterDiscovery::Options options;
    options.staleAfter = 1s;
    HomeAssistantPublisher publisher(settingsFor(broker), options, MaxRouters);
    publisher.start();
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"));

    const QString availability = QStringLiteral("vdrs/0a1b2c3d4e5f/availability");
    publisher.report(sender, decoded(longFormatDatagram()), 2);
    QTRY_COMPARE(recorder.last(availability), QByteArray("online"));
    // Nothing is reported in between: the publisher has to notice by itself that the 1 s of
    // staleAfter has passed. The report further down shows that a router gone offline comes back
    // with its next datagram.
    QTRY_COMPARE(recorder.last(availability), QByteArray("offline"));
    // The exporter itself is still there.
    QCOMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"));

    publisher.report(sender, decoded(longFormatDatagram()), 2);
    QTRY_COMPARE(recorder.last(availability), QByteArray("online"));
}

void tst_HomeAssistantPublisher::homeAssistantOnlineBringsTheConfigsAgain()
{
    WatchedBroker broker(QStringLiteral("homeassistant/#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    HomeAssistantPublisher publisher(settingsFor(broker, 500ms), {}, MaxRouters);
    publisher.start();
    publisher.report(sender, decoded(longFormatDatagram()), 2);
    const QString topic = configTopic(QStringLiteral("sensor"), QStringLiteral("snr"));
    QTRY_COMPARE(recorder.count(topic), 1);

    // The same datagram again changes no config, so none is sent.
    publisher.report(sender, decoded(longFormatDatagram()), 2);
    // No message is expected, so there is nothing to wait for but time; the count is then compared
    // once.
    QTest::qWait(200);
    QCOMPARE(recorder.count(topic), 1);

    // Plays the part of Home Assistant, which announces itself on this topic when it starts.
    // execute() blocks the event loop until the program has ended, so the publisher reacts only in
    // the QTRY that follows.
    QProcess::execute(QStringLiteral("mosquitto_pub"),
                      {QStringLiteral("-p"), QString::number(broker.port), QStringLiteral("-t"),
                       QStringLiteral("homeassistant/status"), QStringLiteral("-m"),
                       QStringLiteral("online")});
    QTRY_COMPARE(recorder.count(topic), 2);
    QCOMPARE(recorder.on(topic).constLast().payload, recorder.on(topic).constFirst().payload);

    // A new firmware is a new config, sent an interval after the last one at the soonest.
    StatusDatagram updated = longFormatDatagram();
    // The build number is part of the device block that an entity's config carries, so it changes
    // even the config of the signal-to-noise sensor, whose own data stays the same.
    updated.buildNo = 4712;
    publisher.report(sender, decoded(updated), 2);
    QTRY_COMPARE(recorder.count(topic), 3);
    QCOMPARE(JsonPayload::object(recorder.last(topic))
                 .value(QStringLiteral("device"))
                 .toObject()
                 .value(QStringLiteral("sw_version"))
                 .toString(),
             QStringLiteral("4712"));
}

void tst_HomeAssistantPublisher::forgottenRouterIsRemoved()
{
    WatchedBroker broker(QStringLiteral("#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    HomeAssistantPublisher publisher(settingsFor(broker), {}, MaxRouters);
    publisher.start();
    publisher.report(sender, decoded(longFormatDatagram()), 2);
    QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/0a1b2c3d4e5f/state")), 1);
    QList<QString> configs;
    for (const TopicRecorder::Message &message : recorder.all()) {
        // The recorder hears all topics; asking for the node leaves out the config of the
        // exporter's own device, which must outlive the router.
        if (message.topic.endsWith(QLatin1String("/config")) && message.topic.contains(Node))
            configs.append(message.topic);
    }
    // 19 sensors, the connected binary sensor and the scan count; the user name is not asked for.
    // oneDevicePerSender() lists them by name, so a new entity changes both places.
    QCOMPARE(configs.size(), 21);

    publisher.forget(sender);
    for (const QString &topic : std::as_const(configs)) {
        // In MQTT an empty retained message deletes what the broker has stored for the topic. A
        // subscriber already there gets it as a second message, after the config itself, while a
        // later one gets nothing.
        QTRY_COMPARE(recorder.count(topic), 2);
        QVERIFY(recorder.last(topic).isEmpty());
    }
    // Nothing of it is left on the broker for a new subscriber: only the exporter's own device.
    QCOMPARE(TopicRecorder::retainedTopics(broker.port), ExporterTopics);
}

void tst_HomeAssistantPublisher::restartedBrokerGetsEverythingAgain()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    RouterDiscovery::Options options;
    // Longer than the outage and the waits for the reconnect together, so the router does not go
    // offline for lack of datagrams and "online" can be expected at the end.
    options.staleAfter = 60s;
    HomeAssistantPublisher publisher(settingsFor(broker), options, MaxRouters);
    publisher.start();
    StatusDatagram datagram = longFormatDatagram();
    publisher.report(sender, decoded(datagram), 2);
    {
        // This recorder belongs to the time before the stop; its block ends first, so that no old
        // subscriber takes part in the restart.
        TopicRecorder recorder(broker.port, QStringLiteral("vdrs/#"));
        QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/0a1b2c3d4e5f/state")), 1);
    }

    broker.stop();
    // What comes in while the broker is away is kept, only not sent.
    datagram.state = "getrennt";
    publisher.report(sender, decoded(datagram), 2);
    // Gives the publisher's event loop time to notice the loss while a changed state is waiting.
    QTest::qWait(500);
    QVERIFY(broker.start());

    // Let the publisher find the broker again before anyone asks.
    TopicRecorder recorder(broker.port, QStringLiteral("#"));
    // The publisher tries again at growing distances, so it may need longer than the usual 5 s
    // after the broker is back.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"),
                              15000);
    QTRY_COMPARE(recorder.count(configTopic(QStringLiteral("sensor"), QStringLiteral("rx_rate"))),
                 1);
    QTRY_COMPARE(recorder.last(QStringLiteral("vdrs/0a1b2c3d4e5f/availability")),
                 QByteArray("online"));
    QTRY_COMPARE(JsonPayload::object(recorder.last(QStringLiteral("vdrs/0a1b2c3d4e5f/state")))
                     .value(QStringLiteral("state"))
                     .toString(),
                 QStringLiteral("getrennt"));
}

void tst_HomeAssistantPublisher::brokerDownAtStart()
{
    MosquittoBroker broker;
    // The port is known before the broker runs, so the publisher can be pointed at an address
    // where nobody listens yet.
    HomeAssistantPublisher publisher(settingsFor(broker), {}, MaxRouters);
    publisher.start();
    publisher.report(sender, decoded(longFormatDatagram()), 2);
    // Covers the attempts at 0 and 1 seconds, both of which fail. The status reported before them
    // has to be kept for the attempt that succeeds.
    QTest::qWait(1500);
    QVERIFY(broker.start());
    TopicRecorder recorder(broker.port, QStringLiteral("#"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(QStringLiteral("vdrs/0a1b2c3d4e5f/state")), 1, 15000);
    QCOMPARE(recorder.last(QStringLiteral("vdrs/status")), QByteArray("online"));
}

void tst_HomeAssistantPublisher::hostileTextsStayValidJson_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("quote") << QByteArray("say \"hi\"");
    QTest::newRow("backslash") << QByteArray("C:\\path\\");
    QTest::newRow("newline") << QByteArray("two\nlines\r");
    // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 begins a two-byte character that the end of
    // the text cuts off.
    QTest::newRow("invalid UTF-8") << QByteArray("bad \xff\xfe \xc3");
    QTest::newRow("no terminator") << QByteArray("0123456789abcdefXYZ");
    // Includes the escape sequence that turns a terminal's text red, which must not reach a log as
    // it is.
    QTest::newRow("control characters") << QByteArray("\x01\x1b[31m\x7f\t\b");
    // U+202E in UTF-8. The literal is split because a hex escape takes as many hex digits as
    // follow: the c, b and a would be read as part of \xae.
    QTest::newRow("right-to-left override") << QByteArray("abc\xe2\x80\xae"
                                                          "cba");
    // Home Assistant's templates use these braces, so the text has to come through as plain text.
    QTest::newRow("template braces") << QByteArray("{{ 7*7 }}{%");
}

void tst_HomeAssistantPublisher::hostileTextsStayValidJson()
{
    QFETCH(QByteArray, text);
    WatchedBroker broker(QStringLiteral("#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    HomeAssistantPublisher publisher(settingsFor(broker), withUser(), MaxRouters);
    publisher.start();

    StatusDatagram datagram = longFormatDatagram();
    datagram.state = text;
    datagram.username = text;
    datagram.ssid = text + text;
    datagram.hwRev = text.at(0);
    // Decoded once and kept, because the checks below compare with the decoded texts, which may
    // differ from the raw bytes put into the datagram.
    const RouterStatus status = decoded(datagram);
    publisher.report(sender, status, 2);
    const QString stateTopic = QStringLiteral("vdrs/0a1b2c3d4e5f/state");
    QTRY_COMPARE(recorder.count(stateTopic), 1);

    for (const TopicRecorder::Message &message : recorder.all()) {
        // The status and availability topics are skipped, as they carry bare words such as online,
        // which are not JSON.
        if (!message.topic.endsWith(QLatin1String("/config")) && message.topic != stateTopic)
            continue;
        QJsonParseError error;
        QJsonDocument::fromJson(message.payload, &error);
        QVERIFY2(error.error == QJsonParseError::NoError,
                 qPrintable(message.topic + QLatin1String(": ") + error.errorString()));
    }
    // The same stand-ins as in the window, for whatever Home Assistant shows or logs.
    const QJsonObject state = JsonPayload::object(recorder.last(stateTopic));
    QCOMPARE(state.value(QStringLiteral("state")).toString(), PrintableText::of(status.state));
    QCOMPARE(state.value(QStringLiteral("username")).toString(),
             PrintableText::of(status.username));
    QCOMPARE(state.value(QStringLiteral("ssid")).toString(), PrintableText::of(status.ssid));
    for (const QJsonValue &value : state) {
        // toString() gives an empty string for numbers and booleans, so the check bites on the
        // text values only.
        const QString text = value.toString();
        QVERIFY2(std::none_of(text.cbegin(), text.cend(), &PrintableText::isHidden),
                 qPrintable(text));
    }
}

void tst_HomeAssistantPublisher::tlsWithPasswordFile_data()
{
    // How the broker's authority is trusted: named by --mqtt.ca-file, among the system's
    // authorities (which OpenSSL takes from SSL_CERT_FILE when that is set), or not at all.
    QTest::addColumn<QString>("trust");
    QTest::addColumn<bool>("connects");
    QTest::newRow("own CA file") << "ca-file" << true;
    QTest::newRow("system authorities") << "system" << true;
    QTest::newRow("unknown authority") << "none" << false;
}

void tst_HomeAssistantPublisher::tlsWithPasswordFile()
{
    QFETCH(QString, trust);
    QFETCH(bool, connects);
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("openssl is not installed");
    // Declared before the broker, so it is destroyed after it: the folder with the certificates
    // lasts as long as the broker runs.
    QTemporaryDir pki;
    const auto run = [&](const QStringList &arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(pki.path());
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        // False also when openssl cannot be started or takes longer than 30 seconds, so the
        // QVERIFY around each call covers these cases too.
        return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    };
    // A throwaway authority and a server certificate for the loopback address.
    QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                 "/CN=vdrs test CA", "-keyout", "ca.key", "-out", "ca.crt"}));
    QVERIFY(run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                 "server.key", "-out", "server.csr"}));
    QFile extensions(pki.filePath(QStringLiteral("san.ext")));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    // Clients check the host against these names. The broker is reached by its address, so an IP
    // entry is needed; a DNS entry alone would not match.
    extensions.write("subjectAltName = IP:127.0.0.1, DNS:localhost\n");
    extensions.close();
    QVERIFY(run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                 "-CAcreateserial", "-days", "1", "-extfile", "san.ext", "-out", "server.crt"}));

    BrokerPasswordFile passwords;
    QVERIFY(passwords.create("exporter", "s3cret \"pw\""));
    const QByteArray pkiPath = pki.path().toUtf8();
    MosquittoBroker broker(passwords.config(),
                           "cafile " + pkiPath + "/ca.crt\ncertfile " + pkiPath
                               + "/server.crt\nkeyfile " + pkiPath + "/server.key\n");
    QVERIFY(broker.start());

    // Reads the password as the exporter does, through $CREDENTIALS_DIRECTORY.
    CredentialsDirectory credentials;
    // The file ends with a newline that is not part of the password: the broker was given the
    // password without it, so a reader that kept it would be refused.
    QVERIFY(credentials.write(QStringLiteral("mqtt-password"), "s3cret \"pw\"\n"));
    QCommandLineParser parser;
    MqttOptions mqttOptions;
    mqttOptions.addTo(parser);
    QStringList arguments {QStringLiteral("vdrs-exporter"),
                           QStringLiteral("--mqtt.broker=mqtts://127.0.0.1:%1").arg(broker.port),
                           QStringLiteral("--mqtt.username=exporter"),
                           QStringLiteral("--mqtt.password-file=mqtt-password")};
    // Only this row names the authority on the command line. The other two leave the choice to
    // what OpenSSL finds through the environment set below.
    if (trust == QLatin1String("ca-file"))
        arguments.append(QStringLiteral("--mqtt.ca-file=") + pki.filePath("ca.crt"));
    // The system's authorities as OpenSSL finds them: another folder where none of them signed
    // the broker's certificate, or this test's authority alone.
    const QByteArray systemAuthorities = trust == QLatin1String("system")
        ? QFile::encodeName(pki.filePath("ca.crt"))
        : QFile::encodeName(pki.filePath("server.crt"));
    qputenv("SSL_CERT_FILE", systemAuthorities);
    // OpenSSL looks up certificates in a folder by hashed file names, so it does not find ca.crt
    // here. Setting the folder also keeps the machine's own authorities out of the test.
    qputenv("SSL_CERT_DIR", QFile::encodeName(pki.path()));
    // Runs on the early returns of QVERIFY and QSKIP as well. It is declared before the publisher,
    // so the variables stay set until the publisher is gone.
    const auto restore = qScopeGuard([] {
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");
    });
    QVERIFY(parser.parse(arguments));
    // Holds nothing but the credentials folder and is handed to read() directly, so the
    // environment of the test process stays as it is.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    QString error;
    const std::optional<MqttSettings> settings = mqttOptions.read(parser, environment, &error);
    QVERIFY2(settings, qPrintable(error));

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    const auto restoreHandler = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    HomeAssistantPublisher publisher(*settings, {}, MaxRouters);
    publisher.start();
    publisher.report(sender, decoded(longFormatDatagram()), 2);

    // Watches with the command-line client over the same TLS listener: the router's state, or
    // nothing within the seconds given.
    const auto watchState = [&](int seconds) {
        // Told to end after one message (-C 1) or after the given seconds (-W), whichever comes
        // first. A state already retained arrives as soon as it subscribes.
        QProcess watcher;
        watcher.start(QStringLiteral("mosquitto_sub"),
                      {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                       QString::number(broker.port), QStringLiteral("--cafile"),
                       pki.filePath("ca.crt"), QStringLiteral("-u"), QStringLiteral("exporter"),
                       QStringLiteral("-P"), QStringLiteral("s3cret \"pw\""), QStringLiteral("-t"),
                       QStringLiteral("vdrs/0a1b2c3d4e5f/state"), QStringLiteral("-C"),
                       QStringLiteral("1"), QStringLiteral("-W"), QString::number(seconds)});
        // The publisher works in this event loop, which must go on meanwhile.
        if (!QTest::qWaitFor([&] { return watcher.state() == QProcess::NotRunning; },
                             (seconds + 5) * 1000))
            watcher.kill();
        return watcher.readAllStandardOutput().trimmed();
    };
    if (!connects) {
        // A publisher that does not trust the broker sends nothing, however long one waits.
        const QByteArray received = watchState(4);
        // The 4 seconds also cover the repeated attempts at 1 and 3 seconds, so the single warning
        // checked next stands for several failures.
        QVERIFY2(received.isEmpty(), received.constData());
        // Said once, with the reason, however often it is tried again.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.constFirst().contains(QLatin1String("TLS failure")),
                 qPrintable(warnings.constFirst()));
        return;
    }
    QCOMPARE(JsonPayload::object(watchState(20)).value(QStringLiteral("state")).toString(),
             QStringLiteral("verbunden"));

    // A broker that restarts is found again over TLS, and given everything again.
    broker.stop();
    QVERIFY(broker.start());
    QCOMPARE(JsonPayload::object(watchState(20)).value(QStringLiteral("state")).toString(),
             QStringLiteral("verbunden"));
}

void tst_HomeAssistantPublisher::oneDevicePerSender_data()
{
    QTest::addColumn<StatusDatagram>("first");
    QTest::addColumn<StatusDatagram>("then");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("withScan");
    StatusDatagram otherMac = longFormatDatagram();
    // Differs from the usual router in its last byte only, 60 in place of 5f, and that is enough
    // for another device.
    otherMac.wlanMAC = QByteArray::fromHex("0a1b2c3d4e60");
    QTest::newRow("another MAC") << longFormatDatagram() << otherMac << "0a1b2c3d4e60" << true;
    QTest::newRow("short, then long format")
        << healthyLinkDatagram() << longFormatDatagram() << "0a1b2c3d4e5f" << true;
    // The router stays the device of its MAC; its scan count is gone with the scan list.
    QTest::newRow("long, then short format")
        << longFormatDatagram() << healthyLinkDatagram() << "0a1b2c3d4e5f" << false;
}

void tst_HomeAssistantPublisher::oneDevicePerSender()
{
    QFETCH(StatusDatagram, first);
    QFETCH(StatusDatagram, then);
    QFETCH(QString, node);
    QFETCH(bool, withScan);
    WatchedBroker broker(QStringLiteral("vdrs/#"));
    QVERIFY(broker.startWatched());
    TopicRecorder &recorder = broker.recorder();
    HomeAssistantPublisher publisher(settingsFor(broker, 1s), {}, MaxRouters);
    publisher.start();
    // Gives the number of stations as a report needs it: the size of the list for the long format,
    // and none, which is not the same as zero, for the short one.
    const auto stations = [](const StatusDatagram &datagram) {
        return datagram.version == StatusDatagram::Version::V0301
            ? std::optional<int>(int(datagram.scan.size()))
            : std::nullopt;
    };
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    publisher.report(sender, decoded(first), stations(first));
    // The exporter's own state has to be there before the snapshot; arriving later, it would look
    // like a change made by the second report.
    QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/state")), 1);
    const QStringList firstTopics = TopicRecorder::retainedTopics(broker.port);
    // A change that comes sooner than the interval after the last one is held back until then:
    // a sender that changes with every datagram rebuilds its device once per interval at most.
    publisher.report(sender, decoded(then), stations(then));
    // On a slow machine the interval may already be over, and the change rightly made. The check
    // is done only while 300 ms of the 1 s are left for asking the broker.
    if (sinceFirst.elapsed() < 700)
        QCOMPARE(TopicRecorder::retainedTopics(broker.port), firstTopics);
    // A topic without a message yet reads as an object without the key. Where the scan count is
    // expected this waits for the new device's state; in the last row it waits for the old key to
    // go.
    QTRY_COMPARE(JsonPayload::object(recorder.last(QStringLiteral("vdrs/%1/state").arg(node)))
                     .contains(QStringLiteral("scan_stations")),
                 withScan);

    QStringList expected = ExporterTopics;
    for (const char *entity :
         {"bssid", "boot_time", "channel", "link_rate", "noise", "open_rx", "open_tx", "public_ip",
          "rx_rate", "signal", "snr", "ssid", "state", "last_datagram", "total_rx", "total_tx",
          "tx_rate", "unbilled_rx", "unbilled_tx"})
        expected.append(configTopic(QStringLiteral("sensor"), QLatin1String(entity), node));
    expected.append(
        configTopic(QStringLiteral("binary_sensor"), QStringLiteral("connected"), node));
    if (withScan)
        expected.append(
            configTopic(QStringLiteral("sensor"), QStringLiteral("scan_stations"), node));
    expected.append(QStringLiteral("vdrs/%1/availability").arg(node));
    expected.append(QStringLiteral("vdrs/%1/state").arg(node));
    // The broker's topics are compared as a sorted list.
    expected.sort();
    // The whole list must match, so a topic left over from the first device, under its other MAC
    // or its sender's address, fails this as much as a missing one. Removal takes many messages,
    // hence the QTRY.
    QTRY_COMPARE(TopicRecorder::retainedTopics(broker.port), expected);
}

void tst_HomeAssistantPublisher::leftoversReconciled_data()
{
    QTest::addColumn<int>("maxRouters");
    // Room for the two routers heard and for the silent one, which stays, shown offline.
    QTest::newRow("within the bound") << 3;
    // The silent router's device counts against the bound, and gives way.
    QTest::newRow("beyond the bound") << 2;
}

void tst_HomeAssistantPublisher::leftoversReconciled()
{
    QFETCH(int, maxRouters);
    MosquittoBroker broker;
    QVERIFY(broker.start());
    const QHostAddress silentSender(QStringLiteral("192.0.2.8"));
    const QString silentNode = QStringLiteral("ip_192_0_2_8");
    // Sends the short format before the restart and the long one after.
    const QHostAddress upgradedSender(QStringLiteral("192.0.2.9"));
    StatusDatagram upgraded = longFormatDatagram();
    upgraded.wlanMAC = QByteArray::fromHex("0a0000000009");
    const QString username = configTopic(QStringLiteral("sensor"), QStringLiteral("username"));
    MqttSettings otherSettings = settingsFor(broker);
    otherSettings.topicPrefix = QStringLiteral("other");
    StatusDatagram otherRouter = longFormatDatagram();
    otherRouter.wlanMAC = QByteArray::fromHex("0a0000000001");
    {
        // An earlier run with the user name, killed rather than stopped, and another exporter
        // with a prefix of its own.
        HomeAssistantPublisher earlier(settingsFor(broker), withUser(), MaxRouters);
        // Writes its configs under homeassistant/ as well, so the later publisher has to tell its
        // own leftovers from those of a running neighbour. The neighbour's topics stay in the
        // expected list.
        HomeAssistantPublisher other(otherSettings, {}, MaxRouters);
        earlier.start();
        other.start();
        earlier.report(sender, decoded(longFormatDatagram()), 2);
        earlier.report(silentSender, decoded(healthyLinkDatagram()), std::nullopt);
        earlier.report(upgradedSender, decoded(healthyLinkDatagram()), std::nullopt);
        other.report(sender, decoded(otherRouter), 2);
        TopicRecorder recorder(broker.port, QStringLiteral("#"));
        // The four waits make sure that both exporters have delivered their routers before the
        // block ends; otherwise the snapshot taken after it could miss topics.
        QTRY_COMPARE(recorder.count(username), 1);
        QTRY_COMPARE(recorder.count(QStringLiteral("other/0a0000000001/state")), 1);
        QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/%1/state").arg(silentNode)), 1);
        QTRY_COMPARE(recorder.count(QStringLiteral("vdrs/ip_192_0_2_9/state")), 1);
    }
    // An entity that an earlier version published.
    QCOMPARE(QProcess::execute(
                 QStringLiteral("mosquitto_pub"),
                 {QStringLiteral("-p"), QString::number(broker.port), QStringLiteral("-r"),
                  QStringLiteral("-t"),
                  configTopic(QStringLiteral("sensor"), QStringLiteral("uptime"), silentNode),
                  QStringLiteral("-m"),
                  QStringLiteral("{\"unique_id\":\"vdrs_%1_uptime\",\"state_topic\":\"vdrs/%1/"
                                 "state\"}")
                      .arg(silentNode)}),
             0);
    const QStringList before = TopicRecorder::retainedTopics(broker.port);
    // Without the user name in the snapshot, its removal later on would prove nothing.
    QVERIFY(before.contains(username));

    TopicRecorder recorder(broker.port, QStringLiteral("#"));
    // Removals are empty messages that the broker does not store, so a recorder that subscribed
    // after the publisher's start could miss them for good.
    QTRY_VERIFY(recorder.isSubscribed());
    RouterDiscovery::Options options;
    options.staleAfter = 1s;
    HomeAssistantPublisher publisher(settingsFor(broker), options, maxRouters);
    publisher.start();
    publisher.report(sender, decoded(longFormatDatagram()), 2);
    publisher.report(upgradedSender, decoded(upgraded), 2);

    const QString silentAvailability = QStringLiteral("vdrs/%1/availability").arg(silentNode);
    // With room for 3 the silent router stays and is marked offline after the 1 s. With 2, the two
    // routers heard take both places, so its availability is deleted instead. The count is asked
    // too, since an empty last message alone could also mean that nothing has come yet.
    if (maxRouters > 2)
        QTRY_COMPARE(recorder.last(silentAvailability), QByteArray("offline"));
    else
        QTRY_VERIFY(recorder.count(silentAvailability) > 0
                    && recorder.last(silentAvailability).isEmpty());
    QTRY_VERIFY(recorder.count(username) > 0 && recorder.last(username).isEmpty());

    QStringList expected;
    // What must remain is the snapshot less the user name, no longer published, the outdated
    // uptime entity, the upgraded router's device under its address and, with a bound of 2, the
    // silent router.
    for (const QString &topic : before) {
        const bool silentRouters = topic.contains(silentNode);
        if (topic.endsWith(QLatin1String("/username/config"))
            || topic.endsWith(QLatin1String("/uptime/config"))
            || topic.contains(QLatin1String("ip_192_0_2_9")) || (silentRouters && maxRouters == 2))
            continue;
        expected.append(topic);
    }
    const auto left = [&] {
        QStringList topics = TopicRecorder::retainedTopics(broker.port);
        // The upgraded router's topics under its MAC are new in this run and not in the snapshot,
        // so they are left out of the comparison.
        topics.removeIf([](const QString &topic) { return topic.contains("0a0000000009"); });
        return topics;
    };
    QTRY_COMPARE(left(), expected);
}

void tst_HomeAssistantPublisher::failureSaidOnce_data()
{
    QTest::addColumn<bool>("brokerThere");
    QTest::addColumn<QString>("reason");
    // The two rows fail at different stages: here no connection is made at all, while in the next
    // row the broker answers and refuses the login.
    QTest::newRow("nobody listening") << false << "Connection refused";
    QTest::newRow("wrong password") << true << "not authorised";
}

void tst_HomeAssistantPublisher::failureSaidOnce()
{
    QFETCH(bool, brokerThere);
    QFETCH(QString, reason);
    BrokerPasswordFile passwords;
    QVERIFY(passwords.create("exporter", "right"));
    MosquittoBroker broker(passwords.config());
    if (brokerThere)
        QVERIFY(broker.start());
    MqttSettings settings = settingsFor(broker);
    settings.username = QStringLiteral("exporter");
    settings.password = "wrong";

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    // Puts the handler back if a check returns early. After the wait below this is done by hand,
    // so that the checks already run with the usual handler; the guard then sets the same one
    // again.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    HomeAssistantPublisher publisher(settings, {}, MaxRouters);
    publisher.start();
    // Attempts after 0, 1 and 3 seconds.
    QTest::qWait(3600);
    qInstallMessageHandler(previous);
    // Three attempts have failed by now, and only the first may be logged.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.constFirst().contains(reason), qPrintable(warnings.constFirst()));
}

// Needs only a QCoreApplication: there is an event loop for the network and the processes, but no
// display is required.
QTEST_GUILESS_MAIN(tst_HomeAssistantPublisher)
#include "tst_homeassistantpublisher.moc"
