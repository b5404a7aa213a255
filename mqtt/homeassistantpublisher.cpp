#include "homeassistantpublisher.h"

#include <QTimer>

#include <limits>

namespace {

const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");

} // namespace

HomeAssistantPublisher::HomeAssistantPublisher(const MqttSettings &settings,
                                               const RouterDiscovery::Options &options,
                                               QObject *parent)
    : QObject(parent)
    , discovery(settings, options)
    , settings(settings)
    , options(options)
    , client(settings, discovery.exporterAvailabilityTopic(), Offline)
{
    client.subscribe(discovery.homeAssistantStatusTopic());
    connect(&client, &MqttClient::connected, this, &HomeAssistantPublisher::publishEverything);
    connect(&client, &MqttClient::messageReceived, this, &HomeAssistantPublisher::received);
}

HomeAssistantPublisher::~HomeAssistantPublisher() = default;

void HomeAssistantPublisher::start()
{
    client.start();
}

void HomeAssistantPublisher::stop()
{
    client.stop(Offline);
}

void HomeAssistantPublisher::report(const QHostAddress &sender, const RouterStatus &status,
                                    std::optional<int> scanStations)
{
    Router *router = routerFor(sender, status);
    const bool stateChanged = router->status.state != status.state;
    router->status = status;
    if (scanStations)
        router->scanStations = scanStations;
    router->stale->start();
    publishConfigs(*router);

    const bool cameBack = !router->online;
    if (cameBack) {
        router->online = true;
        publishAvailability(*router);
    }
    const qint64 sinceLast = router->lastPublished.isValid() ? router->lastPublished.elapsed()
                                                             : std::numeric_limits<qint64>::max();
    const qint64 interval = settings.interval.count();
    if (cameBack || stateChanged || sinceLast >= interval) {
        publishState(*router);
    } else if (!router->due->isActive()) {
        // Hold the values back to spare Home Assistant's recorder; the newest goes out when
        // the interval is over, whether or not another datagram comes.
        router->due->start(int(interval - sinceLast));
    }
}

void HomeAssistantPublisher::forget(const QHostAddress &sender)
{
    const QString address = RouterIdentity::of(sender, RouterStatus()).address;
    for (auto it = routers.begin(); it != routers.end();) {
        Router &router = **it;
        if (router.identity.address != address) {
            ++it;
            continue;
        }
        // Empty retained messages remove the entities and clear what the broker kept.
        for (const QString &topic : std::as_const(router.configTopics))
            client.publish(topic, QByteArray(), true);
        client.publish(discovery.stateTopic(router.identity), QByteArray(), true);
        client.publish(discovery.availabilityTopic(router.identity), QByteArray(), true);
        delete router.due;
        delete router.stale;
        it = routers.erase(it);
    }
}

HomeAssistantPublisher::Router *HomeAssistantPublisher::routerFor(const QHostAddress &sender,
                                                                  const RouterStatus &status)
{
    RouterIdentity identity = RouterIdentity::of(sender, status);
    if (identity.mac.isEmpty()) {
        // A router that sent its MAC before stays that device when it sends the short format.
        for (const std::shared_ptr<Router> &known : std::as_const(routers)) {
            if (!known->identity.mac.isEmpty() && known->identity.address == identity.address)
                return known.get();
        }
    }
    std::shared_ptr<Router> &router = routers[identity.nodeId];
    if (!router) {
        router = std::make_shared<Router>();
        router->due = new QTimer(this);
        router->due->setSingleShot(true);
        router->stale = new QTimer(this);
        router->stale->setSingleShot(true);
        router->stale->setInterval(options.staleAfter);
        const QString nodeId = identity.nodeId;
        Router *raw = router.get();
        connect(router->due, &QTimer::timeout, this, [this, raw] { publishState(*raw); });
        connect(router->stale, &QTimer::timeout, this, [this, nodeId] { goStale(nodeId); });
    }
    router->identity = identity;
    return router.get();
}

void HomeAssistantPublisher::publishConfigs(Router &router)
{
    const QList<MqttMessage> configs
        = discovery.configs(router.identity, router.status, router.scanStations.has_value());
    QByteArray signature;
    QStringList topics;
    for (const MqttMessage &config : configs) {
        signature += config.topic.toUtf8() + '\n' + config.payload + '\n';
        topics.append(config.topic);
    }
    if (signature == router.configSignature)
        return;
    for (const MqttMessage &config : configs)
        client.publish(config.topic, config.payload, true);
    router.configSignature = signature;
    router.configTopics = topics;
}

void HomeAssistantPublisher::publishState(Router &router)
{
    router.due->stop();
    router.lastPublished.start();
    client.publish(discovery.stateTopic(router.identity),
                   discovery.state(router.status, router.scanStations), true);
}

void HomeAssistantPublisher::publishAvailability(const Router &router)
{
    client.publish(discovery.availabilityTopic(router.identity), router.online ? Online : Offline,
                   true);
}

void HomeAssistantPublisher::publishEverything()
{
    client.publish(discovery.exporterAvailabilityTopic(), Online, true);
    republishRouters();
}

void HomeAssistantPublisher::republishRouters()
{
    for (const std::shared_ptr<Router> &router : std::as_const(routers)) {
        router->configSignature.clear();
        publishConfigs(*router);
        publishAvailability(*router);
        publishState(*router);
    }
}

void HomeAssistantPublisher::goStale(const QString &nodeId)
{
    const std::shared_ptr<Router> router = routers.value(nodeId);
    if (!router)
        return;
    router->online = false;
    publishAvailability(*router);
}

void HomeAssistantPublisher::received(const QString &topic, const QByteArray &payload)
{
    if (topic != discovery.homeAssistantStatusTopic() || payload != Online)
        return;
    // Home Assistant has started anew: it expects the configs again.
    republishRouters();
}
