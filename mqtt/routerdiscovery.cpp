#include "routerdiscovery.h"

#include "routerstatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

enum class Component { Sensor, BinarySensor };

// One entity of a router; the key is its value in the state message and its object id.
struct Entity
{
    const char *key;
    const char *name;
    Component component = Component::Sensor;
    const char *deviceClass = nullptr;
    const char *unit = nullptr;
    const char *stateClass = nullptr;
    const char *icon = nullptr;
    bool diagnostic = false;
    bool enabledByDefault = true;
};

enum class Only { Always, WithScan, WithUser };

struct EntityEntry
{
    Entity entity;
    Only only = Only::Always;
};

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
    {{"uptime", "Laufzeit", Component::Sensor, "duration", "s"}},
    {{"channel", "Kanal", Component::Sensor, nullptr, nullptr, nullptr, "mdi:wifi"}},
    {{"link_rate", "Datenrate", Component::Sensor, "data_rate", "kbit/s", "measurement"}},
    {{"state", "Verbindungsstatus", Component::Sensor, nullptr, nullptr, nullptr,
      "mdi:router-network"}},
    {{"connected", "Verbindung", Component::BinarySensor, "connectivity"}},
    {{"public_ip", "Externe IP-Adresse", Component::Sensor, nullptr, nullptr, nullptr,
      "mdi:ip-network", true}},
    {{"scan_stations", "Gefundene Stationen", Component::Sensor, nullptr, nullptr, "measurement",
      "mdi:access-point-network", true, false},
     Only::WithScan},
    {{"username", "Benutzer", Component::Sensor, nullptr, nullptr, nullptr, "mdi:account"},
     Only::WithUser},
};

QString str(const char *text)
{
    return QString::fromLatin1(text);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

RouterDiscovery::RouterDiscovery(const MqttSettings &settings, const Options &options)
    : settings(settings)
    , options(options)
{
}

QString RouterDiscovery::exporterAvailabilityTopic() const
{
    return settings.topicPrefix + QStringLiteral("/status");
}

QString RouterDiscovery::homeAssistantStatusTopic() const
{
    return settings.discoveryPrefix + QStringLiteral("/status");
}

QString RouterDiscovery::stateTopic(const RouterIdentity &router) const
{
    return QStringLiteral("%1/%2/state").arg(settings.topicPrefix, router.nodeId);
}

QString RouterDiscovery::availabilityTopic(const RouterIdentity &router) const
{
    return QStringLiteral("%1/%2/availability").arg(settings.topicPrefix, router.nodeId);
}

QList<MqttMessage> RouterDiscovery::configs(const RouterIdentity &router,
                                            const RouterStatus &status, bool withScan) const
{
    QJsonObject device {
        {QStringLiteral("identifiers"), QJsonArray {QStringLiteral("vdrs_") + router.nodeId}},
        {QStringLiteral("name"), router.displayName()},
        {QStringLiteral("model"), model(status.hwRev)},
        {QStringLiteral("sw_version"), QString::number(status.buildNo)},
    };
    if (!router.mac.isEmpty())
        device.insert(QStringLiteral("connections"),
                      QJsonArray {QJsonArray {QStringLiteral("mac"), router.mac}});
    const QJsonObject origin {
        {QStringLiteral("name"), QStringLiteral("vdrs-exporter")},
        {QStringLiteral("sw"), QStringLiteral(VDRS_VERSION)},
    };
    const QJsonArray availability {
        QJsonObject {{QStringLiteral("topic"), exporterAvailabilityTopic()}},
        QJsonObject {{QStringLiteral("topic"), availabilityTopic(router)}},
    };
    // Values expire when neither the router's availability nor a fresh state came in time.
    const qint64 expireAfter
        = std::chrono::ceil<std::chrono::seconds>(options.staleAfter + settings.interval).count();

    QList<MqttMessage> messages;
    for (const EntityEntry &entry : entities) {
        if ((entry.only == Only::WithScan && !withScan)
            || (entry.only == Only::WithUser && !options.withUser))
            continue;
        const Entity &entity = entry.entity;
        const QString key = str(entity.key);
        QJsonObject config {
            {QStringLiteral("name"), str(entity.name)},
            {QStringLiteral("unique_id"), QStringLiteral("vdrs_%1_%2").arg(router.nodeId, key)},
            {QStringLiteral("state_topic"), stateTopic(router)},
            {QStringLiteral("availability"), availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("expire_after"), expireAfter},
            {QStringLiteral("device"), device},
            {QStringLiteral("origin"), origin},
        };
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
        messages.append({QStringLiteral("%1/%2/%3/%4/config")
                             .arg(settings.discoveryPrefix, component, router.nodeId, key),
                         compact(config)});
    }
    return messages;
}

QByteArray RouterDiscovery::state(const RouterStatus &status, std::optional<int> scanStations) const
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
        {QStringLiteral("uptime"), qint64(status.uptime)},
        {QStringLiteral("channel"), qint64(status.channel)},
        {QStringLiteral("link_rate"), qint64(status.rate)},
        {QStringLiteral("state"), status.state},
        {QStringLiteral("connected"), isConnected(status)},
        {QStringLiteral("public_ip"), status.publicIP},
    };
    if (scanStations)
        state.insert(QStringLiteral("scan_stations"), *scanStations);
    if (options.withUser)
        state.insert(QStringLiteral("username"), status.username);
    return compact(state);
}

bool RouterDiscovery::isConnected(const RouterStatus &status) const
{
    return status.state == settings.connectedState;
}

QString RouterDiscovery::model(char hwRev)
{
    switch (uchar(hwRev)) {
    case '1':
        return QStringLiteral("WRT54G V1");
    case '2':
        return QStringLiteral("WRT54G >=V2");
    default:
        // Any other byte is shown as its code: it may be a control character or half of a
        // UTF-8 sequence.
        return QStringLiteral("Hardware-Revision 0x%1")
            .arg(uint(uchar(hwRev)), 2, 16, QLatin1Char('0'));
    }
}
