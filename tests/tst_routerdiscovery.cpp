/*
 * Feeds one sample status datagram through RouterStatus and RouterDiscovery and inspects the MQTT
 * messages that come out, with no broker involved. A table names one entity per row with its
 * expected classes, unit and category; the test builds the messages anew for each row, picks the
 * one on that row's topic and compares it field by field. The config then passes through a
 * separate rule check, which catches combinations that agree with the table but that Home
 * Assistant would refuse. The exporter's config meets the same rules and must be the device the
 * routers point to.
 */
#include "jsonpayload.h"
#include "routerdiscovery.h"
#include "routerstatus.h"
#include "sampledatagram.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

// What the routers and the exporter look like to Home Assistant: the discovery configs as they
// are built, before any broker carries them (tst_homeassistantpublisher shows that it does).
class tst_RouterDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void configsDescribeTheRouter_data();
    void configsDescribeTheRouter();
};

namespace {

// What Home Assistant would object to in a discovery config, as its documentation has it for the
// device classes, units and state classes we use; empty for a config it accepts.
QString homeAssistantObjection(const QString &component, const QJsonObject &config)
{
    // Keyed by device class. The list for timestamp holds one empty string, not nothing: a config
    // without a unit reads as an empty string and is found there, while a unit such as "s" is not.
    static const QHash<QString, QStringList> units {
        {"data_rate",
         {"bit/s", "kbit/s", "Mbit/s", "Gbit/s", "B/s", "kB/s", "MB/s", "GB/s", "KiB/s", "MiB/s",
          "GiB/s"}},
        {"data_size", {"bit", "kbit", "Mbit", "Gbit", "B",   "kB",  "MB",  "GB",  "TB",  "PB", "EB",
                       "ZB",  "YB",   "KiB",  "MiB",  "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"}},
        {"signal_strength", {"dB", "dBm"}},
        {"timestamp", {""}},
    };
    // Needs the same keys as the units table. A device class missing here would yield an empty
    // list, which contains not even the empty string, so that each config of that class would be
    // refused.
    static const QHash<QString, QStringList> stateClasses {
        {"data_rate", {"measurement"}},
        {"data_size", {"measurement", "total", "total_increasing"}},
        {"signal_strength", {"measurement"}},
        {"timestamp", {""}}, // a point in time has no state class
    };
    // A missing key and a value that is not a string both read as an empty string, so the checks
    // below make no difference between absent and empty.
    const QString deviceClass = config.value(QStringLiteral("device_class")).toString();
    const QString unit = config.value(QStringLiteral("unit_of_measurement")).toString();
    const QString stateClass = config.value(QStringLiteral("state_class")).toString();
    const QString category = config.value(QStringLiteral("entity_category")).toString();
    if (config.value(QStringLiteral("unique_id")).toString().isEmpty()
        || config.value(QStringLiteral("state_topic")).toString().isEmpty())
        return QStringLiteral("no unique_id or state_topic");
    if (!category.isEmpty() && category != QLatin1String("diagnostic"))
        return QStringLiteral("a sensor's entity_category is diagnostic or none, not ") + category;
    // Without a device object this is an empty object, which then fails for want of identifiers.
    // Identifiers written as a plain string fail as well, since toArray() turns only a real array
    // into a non-empty one.
    const QJsonObject device = config.value(QStringLiteral("device")).toObject();
    if (device.value(QStringLiteral("identifiers")).toArray().isEmpty())
        return QStringLiteral("a device without identifiers");
    if (device.contains(QStringLiteral("configuration_url"))) {
        const QUrl url(device.value(QStringLiteral("configuration_url")).toString(),
                       QUrl::StrictMode);
        if (!url.isValid()
            || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            return QStringLiteral("configuration_url is not a web address");
    }
    // Decided before the tables are consulted, because connectivity is in neither of them and
    // would end as "not checked here".
    if (component == QLatin1String("binary_sensor")) {
        if (deviceClass != QLatin1String("connectivity") || !unit.isEmpty()
            || !stateClass.isEmpty())
            return QStringLiteral("a binary sensor with a unit, a state class or a device class "
                                  "we do not use");
        return QString();
    }
    // Without a device class there is no list to hold the unit against, so only the state class is
    // checked: scan_stations passes with "measurement", while "total_increasing" would be refused.
    if (deviceClass.isEmpty()) {
        if (!stateClass.isEmpty() && stateClass != QLatin1String("measurement"))
            return QStringLiteral("state class ") + stateClass + QStringLiteral(" without a unit");
        return QString();
    }
    // An unlisted device class is an objection rather than a pass, so a new one has to be entered
    // in both tables before its entity can get through.
    if (!units.contains(deviceClass))
        return QStringLiteral("device class ") + deviceClass + QStringLiteral(" not checked here");
    if (!units.value(deviceClass).contains(unit))
        return QStringLiteral("unit '%1' is not one of %2's").arg(unit, deviceClass);
    if (!stateClasses.value(deviceClass).contains(stateClass))
        return QStringLiteral("state class '%1' is not one of %2's").arg(stateClass, deviceClass);
    return QString();
}

// The one config on the topic, or an empty object when there is not exactly one.
QJsonObject configOn(const QList<MqttMessage> &messages, const QString &topic)
{
    // Collects all payloads on the topic instead of stopping at the first, so that a config sent
    // twice is noticed too.
    QList<QByteArray> found;
    for (const MqttMessage &message : messages) {
        if (message.topic == topic)
            found.append(message.payload);
    }
    // The empty object makes the caller's next comparison fail, as its unique_id or identifiers
    // are then empty; the warning tells whether there were none or several.
    if (found.size() != 1) {
        qWarning() << found.size() << "configs on" << topic;
        return {};
    }
    return JsonPayload::object(found.constFirst());
}

} // namespace

void tst_RouterDiscovery::configsDescribeTheRouter_data()
{
    // The values in a row are streamed in the order of these columns, and QFETCH finds them by the
    // names given here.
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("stateClass");
    QTest::addColumn<QString>("category");

    const QString sensor = QStringLiteral("sensor");
    // The key also serves as the row's tag. Empty arguments stand for keys the config may leave
    // out, since a missing value compares equal to an empty string.
    const auto row = [&](const char *key, const char *deviceClass, const char *unit,
                         const char *stateClass, const char *category = "") {
        QTest::newRow(key) << sensor << QString::fromLatin1(key) << QString::fromLatin1(deviceClass)
                           << QString::fromLatin1(unit) << QString::fromLatin1(stateClass)
                           << QString::fromLatin1(category);
    };
    row("rx_rate", "data_rate", "B/s", "measurement");
    row("tx_rate", "data_rate", "B/s", "measurement");
    // These byte counters may start again from zero; "total_increasing" lets Home Assistant take a
    // drop as a new count instead of a negative amount.
    for (const char *counter :
         {"total_rx", "total_tx", "unbilled_rx", "unbilled_tx", "open_rx", "open_tx"})
        row(counter, "data_size", "B", "total_increasing");
    // Signal and noise are absolute levels in dBm, while the ratio of the two is a plain dB value.
    row("signal", "signal_strength", "dBm", "measurement");
    row("noise", "signal_strength", "dBm", "measurement");
    row("snr", "signal_strength", "dB", "measurement");
    row("boot_time", "timestamp", "", "", "diagnostic");
    row("channel", "", "", "");
    row("link_rate", "data_rate", "kbit/s", "measurement");
    row("state", "", "", "");
    row("public_ip", "", "", "", "diagnostic");
    row("ssid", "", "", "", "diagnostic");
    row("bssid", "", "", "", "diagnostic");
    row("last_datagram", "timestamp", "", "", "diagnostic");
    row("scan_stations", "", "", "measurement", "diagnostic");
    // Written out because the helper above puts "sensor" in the component column.
    QTest::newRow("connected") << QStringLiteral("binary_sensor") << QStringLiteral("connected")
                               << QStringLiteral("connectivity") << QString() << QString()
                               << QString();
}

void tst_RouterDiscovery::configsDescribeTheRouter()
{
    QFETCH(QString, component);
    QFETCH(QString, key);
    QFETCH(QString, deviceClass);
    QFETCH(QString, unit);
    QFETCH(QString, stateClass);
    QFETCH(QString, category);

    RouterStatus status;
    QVERIFY(status.decode(longFormatDatagram().toByteArray()));
    // Built from default settings, so the "homeassistant" and "vdrs" prefixes expected below are
    // the defaults; a change of either default shows up here.
    const RouterDiscovery discovery(MqttSettings(), {});
    const QList<MqttMessage> configs = discovery.configs(
        RouterIdentity::of(QHostAddress(QStringLiteral("192.0.2.7")), status), status, true);

    // The router's part of the topic is twelve hex digits without colons; the same digits appear
    // with colons in the device's connections. For rx_rate the topic is
    // homeassistant/sensor/0a1b2c3d4e5f/rx_rate/config.
    const QJsonObject config = configOn(
        configs, QStringLiteral("homeassistant/%1/0a1b2c3d4e5f/%2/config").arg(component, key));
    QCOMPARE(config.value(QStringLiteral("unique_id")).toString(),
             QStringLiteral("vdrs_0a1b2c3d4e5f_") + key);
    QCOMPARE(config.value(QStringLiteral("device_class")).toString(), deviceClass);
    QCOMPARE(config.value(QStringLiteral("unit_of_measurement")).toString(), unit);
    QCOMPARE(config.value(QStringLiteral("state_class")).toString(), stateClass);
    QCOMPARE(config.value(QStringLiteral("entity_category")).toString(), category);
    // A missing enabled_by_default counts as true, as it does for Home Assistant, so only
    // scan_stations has to carry the key, with the value false.
    QCOMPARE(config.value(QStringLiteral("enabled_by_default")).toBool(true),
             key != QLatin1String("scan_stations"));
    // The topic holds no entity key: the entities in the table all read from one state message per
    // router.
    QCOMPARE(config.value(QStringLiteral("state_topic")).toString(),
             QStringLiteral("vdrs/0a1b2c3d4e5f/state"));

    const QJsonObject device = config.value(QStringLiteral("device")).toObject();
    QCOMPARE(device.value(QStringLiteral("identifiers")).toArray(),
             QJsonArray {QStringLiteral("vdrs_0a1b2c3d4e5f")});
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    QCOMPARE(
        device.value(QStringLiteral("connections")).toArray(),
        (QJsonArray {QJsonArray {QStringLiteral("mac"), QStringLiteral("0a:1b:2c:3d:4e:5f")}}));
    QCOMPARE(device.value(QStringLiteral("model")).toString(), QStringLiteral("WRT54G V1"));
    QCOMPARE(device.value(QStringLiteral("sw_version")).toString(), QStringLiteral("4711"));
    QCOMPARE(device.value(QStringLiteral("hw_version")).toString(), QStringLiteral("1"));
    QCOMPARE(device.value(QStringLiteral("configuration_url")).toString(),
             QStringLiteral("http://192.0.2.7/"));
    // Comes after the exact comparisons and covers what they cannot: an expected value in the
    // table that is itself not allowed.
    const QString objection = homeAssistantObjection(component, config);
    QVERIFY2(objection.isEmpty(), qPrintable(objection));
    QVERIFY(!config.value(QStringLiteral("origin"))
                 .toObject()
                 .value(QStringLiteral("name"))
                 .toString()
                 .isEmpty());

    // With "all", an entity counts as available only while both topics report it so: the one
    // shared with the exporter and the router's own. The comparison below also fixes their order.
    QCOMPARE(config.value(QStringLiteral("availability_mode")).toString(), QStringLiteral("all"));
    QStringList availability;
    for (const QJsonValue &entry : config.value(QStringLiteral("availability")).toArray())
        availability.append(entry.toObject().value(QStringLiteral("topic")).toString());
    QCOMPARE(availability,
             (QStringList {QStringLiteral("vdrs/status"),
                           QStringLiteral("vdrs/0a1b2c3d4e5f/availability")}));

    // The user name is published only when asked for.
    for (const MqttMessage &message : configs)
        QVERIFY2(!message.topic.endsWith(QLatin1String("/username/config")),
                 qPrintable(message.topic));

    // The routers are connected through the exporter, a device of its own.
    const QJsonObject exporter
        = configOn(discovery.exporterConfigs(),
                   QStringLiteral("homeassistant/sensor/vdrs_exporter/routers/config"));
    // The router's via_device must be the exporter's one identifier, or Home Assistant could not
    // link the two devices. An exporter config that was not found has no identifiers and fails
    // here.
    QCOMPARE(exporter.value(QStringLiteral("device"))
                 .toObject()
                 .value(QStringLiteral("identifiers"))
                 .toArray(),
             QJsonArray {device.value(QStringLiteral("via_device"))});
    QCOMPARE(exporter.value(QStringLiteral("availability_topic")).toString(),
             QStringLiteral("vdrs/status"));
    const QString exporterObjection = homeAssistantObjection(QStringLiteral("sensor"), exporter);
    QVERIFY2(exporterObjection.isEmpty(), qPrintable(exporterObjection));
}

// Runs with a QCoreApplication and no GUI. The moc output is included below because the Q_OBJECT
// class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(tst_RouterDiscovery)
#include "tst_routerdiscovery.moc"
