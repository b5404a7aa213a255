/*
 * Builds the MQTT topics and JSON payloads through which Home Assistant learns of the routers and
 * the exporter, and recognises such messages when the broker hands them back. Nothing is sent
 * here: the methods return topics and payloads, and the caller publishes them. One entity table
 * drives the configs of a router, and each config's value template picks its value out of the
 * single JSON object that the state message carries. The check for leftovers rebuilds the same
 * topics and ids and compares them, so both directions have to change together. The only state is
 * the settings and options fixed at construction, so the methods need no order of calls.
 */
#include "routerdiscovery.h"

#include "hardwarerevision.h"
#include "printabletext.h"
#include "routerstatus.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Decides the component level of the config topic and whether the value template has to yield ON
// or OFF.
enum class Component { Sensor, BinarySensor };

// One entity of a router; the key is its value in the state message and its object id.
struct Entity
{
    // Goes into the config topic, the unique id and the value template, and state() has to write a
    // value under the same name. After a rename, isPublished() denies the old key.
    const char *key;
    const char *name;
    Component component = Component::Sensor;
    // Null here or in the next three fields leaves the property out of the config altogether.
    const char *deviceClass = nullptr;
    const char *unit = nullptr;
    const char *stateClass = nullptr;
    const char *icon = nullptr;
    bool diagnostic = false;
    // Written to the config only when false, as Home Assistant takes true for granted.
    bool enabledByDefault = true;
};

// WithScan depends on the single router, through an argument of configs(); WithUser depends on the
// options and so holds for all routers alike.
enum class Only { Always, WithScan, WithUser };

struct EntityEntry
{
    Entity entity;
    Only only = Only::Always;
};

// The initialisers are positional: a nullptr holds the place of an unused field so that a later
// one can be reached, and fields left off the end keep their defaults. For scan_stations, "true,
// false" means diagnostic and not enabled by default. A new row also needs its value in state().
const EntityEntry entities[] = {
    {{"rx_rate", "Download", Component::Sensor, "data_rate", "B/s", "measurement"}},
    {{"tx_rate", "Upload", Component::Sensor, "data_rate", "B/s", "measurement"}},
    {{"total_rx", "Empfangen gesamt", Component::Sensor, "data_size", "B", "total_increasing"}},
    {{"total_tx", "Gesendet gesamt", Component::Sensor, "data_size", "B", "total_increasing"}},
    {{"unbilled_rx", "Empfangen unberechnet", Component::Sensor, "data_size", "B",
      "total_increasing"}},
    {{"unbilled_tx", "Gesendet unberechnet", Component::Sensor, "data_size", "B",
      "total_increasing"}},
    {{"open_rx", "Empfangen Sitzung", Component::Sensor, "data_size", "B", "total_increasing"}},
    {{"open_tx", "Gesendet Sitzung", Component::Sensor, "data_size", "B", "total_increasing"}},
    {{"signal", "Signal", Component::Sensor, "signal_strength", "dBm", "measurement"}},
    {{"noise", "Rauschen", Component::Sensor, "signal_strength", "dBm", "measurement"}},
    {{"snr", "SNR", Component::Sensor, "signal_strength", "dB", "measurement"}},
    // The time of the last boot rather than a number of seconds that changes every time.
    {{"boot_time", "Letzter Start", Component::Sensor, "timestamp", nullptr, nullptr, nullptr,
      true}},
    {{"channel", "Kanal", Component::Sensor, nullptr, nullptr, nullptr, "mdi:wifi"}},
    {{"link_rate", "Datenrate", Component::Sensor, "data_rate", "kbit/s", "measurement"}},
    {{"state", "Verbindungsstatus", Component::Sensor, nullptr, nullptr, nullptr,
      "mdi:router-network"}},
    {{"connected", "Verbindung", Component::BinarySensor, "connectivity"}},
    {{"public_ip", "Externe IP-Adresse", Component::Sensor, nullptr, nullptr, nullptr,
      "mdi:ip-network", true}},
    {{"ssid", "SSID", Component::Sensor, nullptr, nullptr, nullptr, "mdi:wifi-settings", true}},
    {{"bssid", "BSSID", Component::Sensor, nullptr, nullptr, nullptr, "mdi:access-point", true}},
    {{"last_datagram", "Letztes Datagramm", Component::Sensor, "timestamp", nullptr, nullptr,
      nullptr, true}},
    {{"scan_stations", "Gefundene Stationen", Component::Sensor, nullptr, nullptr, "measurement",
      "mdi:access-point-network", true, false},
     Only::WithScan},
    {{"username", "Benutzer", Component::Sensor, nullptr, nullptr, nullptr, "mdi:account"},
     Only::WithUser},
};

// Each byte becomes one character, so the table's texts have to stay ASCII or Latin-1; a UTF-8
// umlaut would come out as two characters.
QString str(const char *text)
{
    return QString::fromLatin1(text);
}

// QJsonObject keeps its keys sorted, so equal contents give equal bytes whatever the order of
// insertion.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// UTC puts a "Z" at the end, and Home Assistant's timestamp class needs a time zone. Fractions of
// a second are dropped: 1500 gives 1970-01-01T00:00:01Z.
QString timestamp(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toString(Qt::ISODate);
}

// Home Assistant's own retained configs, and those of other programs, are many and may be
// large; a config of ours is a few hundred bytes.
constexpr qsizetype LargestConfig = 16 * 1024;

} // namespace

// Both arguments are kept as const copies, so topics and ids cannot change during the object's
// life.
RouterDiscovery::RouterDiscovery(const MqttSettings &settings, const Options &options)
    : settings(settings)
    , options(options)
{
}

// Just one level below the prefix, "vdrs/status" by default, while router topics have two;
// leftBy() tells them apart by that.
QString RouterDiscovery::exporterAvailabilityTopic() const
{
    return settings.topicPrefix + QStringLiteral("/status");
}

QString RouterDiscovery::exporterStateTopic() const
{
    return settings.topicPrefix + QStringLiteral("/state");
}

QString RouterDiscovery::homeAssistantStatusTopic() const
{
    return settings.discoveryPrefix + QStringLiteral("/status");
}

// The two-argument arg() fills both places in one pass, so a "%1" inside the prefix is not
// replaced again. The node id may also be the wildcard "+", as in leftoverFilters().
QString RouterDiscovery::stateTopic(const QString &nodeId) const
{
    return QStringLiteral("%1/%2/state").arg(settings.topicPrefix, nodeId);
}

QString RouterDiscovery::availabilityTopic(const QString &nodeId) const
{
    return QStringLiteral("%1/%2/availability").arg(settings.topicPrefix, nodeId);
}

// A "+" stands for exactly one topic level. The last filter also brings in the configs of other
// programs, which leftBy() has to sort out.
QStringList RouterDiscovery::leftoverFilters() const
{
    return {stateTopic(QStringLiteral("+")), availabilityTopic(QStringLiteral("+")),
            settings.discoveryPrefix + QStringLiteral("/+/+/+/config")};
}

// The result also lands in a topic level by way of exporterDeviceId(), where a slash would add a
// level: "home/vdrs" becomes "home_vdrs".
QString RouterDiscovery::idPrefix() const
{
    // The topic prefix in the ids, so that exporters with different prefixes keep apart; the
    // default "vdrs" stays as it is.
    QString id = settings.topicPrefix;
    for (QChar &c : id) {
        // isLetterOrNumber() alone would accept letters of every script; the limit of 0x80 narrows
        // it to ASCII, so "büro" becomes "b_ro".
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_')
            && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    return id;
}

// Routers name this id in via_device, and it has to equal the identifier in exporterConfigs() for
// Home Assistant to link them. Its ending cannot match the node id pattern in leftBy(), so the
// exporter's own config is never taken for a router's.
QString RouterDiscovery::exporterDeviceId() const
{
    return idPrefix() + QStringLiteral("_exporter");
}

// Device, origin and availability are built once and repeated in every config, as each config has
// to stand on its own; the shared identifier joins the entities into one device.
QList<MqttMessage> RouterDiscovery::configs(const RouterIdentity &router,
                                            const RouterStatus &status, bool withScan) const
{
    const QString url = router.address.contains(QLatin1Char(':'))
        ? QStringLiteral("http://[%1]/").arg(router.address)
        : QStringLiteral("http://%1/").arg(router.address);
    // A plain char may be signed; without the cast, 0xe4 would turn negative and print as
    // 0xffffffe4.
    const uchar hwRev = uchar(status.hwRev);
    // Visible ASCII is shown as the character, other bytes as two hexadecimal digits: 0x41 gives
    // "A", 0x07 gives "0x07", and a space gives "0x20".
    QJsonObject device {
        {QStringLiteral("identifiers"), QJsonArray {idPrefix() + '_' + router.nodeId}},
        {QStringLiteral("name"), router.displayName()},
        {QStringLiteral("model"), model(status.hwRev)},
        {QStringLiteral("hw_version"),
         hwRev > 0x20 && hwRev < 0x7f
             ? QString(QLatin1Char(char(hwRev)))
             : QStringLiteral("0x%1").arg(uint(hwRev), 2, 16, QLatin1Char('0'))},
        {QStringLiteral("sw_version"), QString::number(status.buildNo)},
        {QStringLiteral("configuration_url"), url},
        {QStringLiteral("via_device"), exporterDeviceId()},
    };
    // Home Assistant merges devices that share a connection, so a router without a MAC must not
    // announce an empty one.
    if (!router.mac.isEmpty())
        device.insert(QStringLiteral("connections"),
                      QJsonArray {QJsonArray {QStringLiteral("mac"), router.mac}});
    const QJsonObject origin {
        {QStringLiteral("name"), QStringLiteral("vdrs-exporter")},
        {QStringLiteral("sw"), QStringLiteral(VDRS_VERSION)},
    };
    // Together with the mode "all", both topics must say "online". The exporter's last will thus
    // makes all its routers unavailable at once.
    const QJsonArray availability {
        QJsonObject {{QStringLiteral("topic"), exporterAvailabilityTopic()}},
        QJsonObject {{QStringLiteral("topic"), availabilityTopic(router.nodeId)}},
    };
    // Values expire when neither the router's availability nor a fresh state came in time.
    const qint64 expireAfter
        = std::chrono::ceil<std::chrono::seconds>(options.staleAfter + settings.interval).count();

    QList<MqttMessage> messages;
    for (const EntityEntry &entry : entities) {
        // A skipped entry merely yields no message; a config already retained at the broker stays
        // there.
        if ((entry.only == Only::WithScan && !withScan)
            || (entry.only == Only::WithUser && !options.withUser))
            continue;
        const Entity &entity = entry.entity;
        const QString key = str(entity.key);
        // The unique id has the form "vdrs_001a2b3c4d5e_rx_rate", which leftBy() rebuilds. With
        // the default options and interval expire_after is 30 s + 10 s = 40; an interval of 500 ms
        // makes 30.5 s, rounded up to 31, so that values never expire early.
        QJsonObject config {
            {QStringLiteral("name"), str(entity.name)},
            {QStringLiteral("unique_id"),
             QStringLiteral("%1_%2_%3").arg(idPrefix(), router.nodeId, key)},
            {QStringLiteral("state_topic"), stateTopic(router.nodeId)},
            {QStringLiteral("availability"), availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("expire_after"), expireAfter},
            {QStringLiteral("device"), device},
            {QStringLiteral("origin"), origin},
        };
        // The template would render a JSON boolean as "True" or "False", which are not the default
        // payloads ON and OFF of a binary sensor.
        if (entity.component == Component::BinarySensor)
            config.insert(QStringLiteral("value_template"),
                          QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(key));
        else
            config.insert(QStringLiteral("value_template"),
                          QStringLiteral("{{ value_json.%1 }}").arg(key));
        if (entity.deviceClass)
            config.insert(QStringLiteral("device_class"), str(entity.deviceClass));
        if (entity.unit)
            config.insert(QStringLiteral("unit_of_measurement"), str(entity.unit));
        if (entity.stateClass)
            config.insert(QStringLiteral("state_class"), str(entity.stateClass));
        if (entity.icon)
            config.insert(QStringLiteral("icon"), str(entity.icon));
        if (entity.diagnostic)
            config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
        if (!entity.enabledByDefault)
            config.insert(QStringLiteral("enabled_by_default"), false);

        const QString component = entity.component == Component::BinarySensor
            ? QStringLiteral("binary_sensor")
            : QStringLiteral("sensor");
        // For example homeassistant/sensor/001a2b3c4d5e/rx_rate/config; leftBy() takes the same
        // levels apart.
        messages.append({QStringLiteral("%1/%2/%3/%4/config")
                             .arg(settings.discoveryPrefix, component, router.nodeId, key),
                         compact(config)});
    }
    return messages;
}

// The keys have to match the entity table, since the templates look them up by name. The SNR is a
// difference of two levels: -60 dBm over -90 dBm gives 30 dB.
QByteArray RouterDiscovery::state(const RouterStatus &status, std::optional<int> scanStations,
                                  const Moments &moments) const
{
    // Counters pass through a double: exact up to 2^53 bytes, 8 PiB.
    QJsonObject state {
        {QStringLiteral("rx_rate"), qint64(status.currentRxRate)},
        {QStringLiteral("tx_rate"), qint64(status.currentTxRate)},
        {QStringLiteral("total_rx"), double(status.totalrxbytes)},
        {QStringLiteral("total_tx"), double(status.totaltxbytes)},
        {QStringLiteral("unbilled_rx"), double(status.unbilledrxbytes)},
        {QStringLiteral("unbilled_tx"), double(status.unbilledtxbytes)},
        {QStringLiteral("open_rx"), double(status.openrxbytes)},
        {QStringLiteral("open_tx"), double(status.opentxbytes)},
        {QStringLiteral("signal"), status.rssi},
        {QStringLiteral("noise"), status.noise},
        {QStringLiteral("snr"), status.rssi - status.noise},
        {QStringLiteral("boot_time"), timestamp(moments.bootMs)},
        {QStringLiteral("channel"), qint64(status.channel)},
        {QStringLiteral("link_rate"), qint64(status.rate)},
        {QStringLiteral("state"), PrintableText::of(status.state)},
        {QStringLiteral("connected"), isConnected(status)},
        {QStringLiteral("public_ip"), PrintableText::of(status.publicIP)},
        {QStringLiteral("ssid"), PrintableText::of(status.ssid)},
        {QStringLiteral("bssid"), PrintableText::of(status.bssid)},
        {QStringLiteral("last_datagram"), timestamp(moments.lastDatagramMs)},
    };
    // Tests for a value being present, not for a number other than zero: a scan that found no
    // stations is published as 0.
    if (scanStations)
        state.insert(QStringLiteral("scan_stations"), *scanStations);
    if (options.withUser)
        state.insert(QStringLiteral("username"), PrintableText::of(status.username));
    return compact(state);
}

// An exact, case-sensitive comparison with the state as received, before PrintableText replaces
// anything in it.
bool RouterDiscovery::isConnected(const RouterStatus &status) const
{
    return status.state == settings.connectedState;
}

QList<MqttMessage> RouterDiscovery::exporterConfigs() const
{
    // The template reads this key from the object that exporterState() builds, so the two names
    // have to agree.
    const QString key = QStringLiteral("routers");
    const QJsonObject config {
        {QStringLiteral("name"), QStringLiteral("Router online")},
        {QStringLiteral("unique_id"), exporterDeviceId() + '_' + key},
        {QStringLiteral("state_topic"), exporterStateTopic()},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key)},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("icon"), QStringLiteral("mdi:router-wireless")},
        {QStringLiteral("availability_topic"), exporterAvailabilityTopic()},
        {QStringLiteral("device"),
         QJsonObject {
             {QStringLiteral("identifiers"), QJsonArray {exporterDeviceId()}},
             // Exporters on one broker keep apart by their topic prefixes.
             {QStringLiteral("name"),
              settings.topicPrefix == MqttSettings().topicPrefix
                  ? QStringLiteral("vdrs-exporter")
                  : QStringLiteral("vdrs-exporter %1").arg(settings.topicPrefix)},
             {QStringLiteral("model"), QStringLiteral("vdrs-exporter")},
             {QStringLiteral("sw_version"), QStringLiteral(VDRS_VERSION)},
         }},
        {QStringLiteral("origin"),
         QJsonObject {
             {QStringLiteral("name"), QStringLiteral("vdrs-exporter")},
             {QStringLiteral("sw"), QStringLiteral(VDRS_VERSION)},
         }},
    };
    return {{QStringLiteral("%1/sensor/%2/%3/config")
                 .arg(settings.discoveryPrefix, exporterDeviceId(), key),
             compact(config)}};
}

QByteArray RouterDiscovery::exporterState(int routersOnline) const
{
    return compact(QJsonObject {{QStringLiteral("routers"), routersOnline}});
}

// Own topics are judged by name alone, whatever the payload, and give an empty key. A config must
// also prove by its contents that it belongs to this prefix; an empty payload fails that test.
std::optional<RouterDiscovery::Left> RouterDiscovery::leftBy(const QString &topic,
                                                             const QByteArray &payload) const
{
    // Node ids as RouterIdentity makes them.
    static const QRegularExpression nodeId(QStringLiteral("^([0-9a-f]{12}|ip_[0-9a-f_]+)$"));
    // The slash keeps the prefix "vdrs" from matching topics below "vdrs2".
    const QString ownPrefix = settings.topicPrefix + QLatin1Char('/');
    if (topic.startsWith(ownPrefix)) {
        const QStringList levels = topic.mid(ownPrefix.size()).split(QLatin1Char('/'));
        if (levels.size() == 2 && nodeId.match(levels.at(0)).hasMatch()
            && (levels.at(1) == QLatin1String("state")
                || levels.at(1) == QLatin1String("availability")))
            return Left {levels.at(0), QString()};
        return std::nullopt;
    }
    const QString discovery = settings.discoveryPrefix + QLatin1Char('/');
    // The size is checked before parsing, so a large foreign config costs no JSON work.
    if (!topic.startsWith(discovery) || payload.size() > LargestConfig)
        return std::nullopt;
    // The whole prefix is cut off first, so it may contain slashes itself. What remains is
    // component, node id, key and "config"; the component is not checked.
    const QStringList levels = topic.mid(discovery.size()).split(QLatin1Char('/'));
    if (levels.size() != 4 || levels.at(3) != QLatin1String("config")
        || !nodeId.match(levels.at(1)).hasMatch())
        return std::nullopt;
    // Another exporter's configs, under another topic prefix, are left alone.
    const QJsonObject config = QJsonDocument::fromJson(payload).object();
    const QString &node = levels.at(1);
    const QString &key = levels.at(2);
    // Broken JSON gives an empty object and so empty strings, which match neither value. A change
    // to the form of the state topic or unique id makes configs retained earlier unrecognisable
    // here.
    if (config.value(QStringLiteral("state_topic")).toString() != stateTopic(node)
        || config.value(QStringLiteral("unique_id")).toString()
            != QStringLiteral("%1_%2_%3").arg(idPrefix(), node, key))
        return std::nullopt;
    return Left {node, key};
}

bool RouterDiscovery::isPublished(const QString &key) const
{
    for (const EntityEntry &entry : entities) {
        // WithScan counts as published, because whether a scan list comes depends on the router
        // and is not known here. A key missing from the table falls through to false.
        if (key == QLatin1String(entry.entity.key))
            return entry.only != Only::WithUser || options.withUser;
    }
    return false;
}

QString RouterDiscovery::model(char hwRev)
{
    // A null name means the revision is unknown; the byte 0x07 would then read "Hardware-Revision
    // 0x07".
    if (const char *name = HardwareRevision::model(hwRev))
        return QString::fromUtf8(name);
    // Any other byte is shown as its code: it may be a control character or half of a UTF-8
    // sequence.
    return QStringLiteral("Hardware-Revision 0x%1")
        .arg(uint(uchar(hwRev)), 2, 16, QLatin1Char('0'));
}
