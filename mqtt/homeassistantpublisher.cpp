#include "homeassistantpublisher.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");

// Home Assistant's guidance for a time of the last boot: leave it be unless it really moved, so
// that the jitter of the uptime against our clock writes nothing to its recorder.
constexpr qint64 BootTimeJitterMs = 60000;

} // namespace

HomeAssistantPublisher::HomeAssistantPublisher(const MqttSettings &settings,
                                               const RouterDiscovery::Options &options,
                                               int maxRouters, QObject *parent)
    : QObject(parent)
    , discovery(settings, options)
    , settings(settings)
    , options(options)
    , maxRouters(qMax(1, maxRouters))
    , client(settings, discovery.exporterAvailabilityTopic(), Offline)
    , syncTopic(settings.topicPrefix + QStringLiteral("/sync"))
{
    client.subscribe(discovery.homeAssistantStatusTopic());
    connect(&client, &MqttClient::connected, this, &HomeAssistantPublisher::publishEverything);
    connect(&client, &MqttClient::messageReceived, this, &HomeAssistantPublisher::received);
    startedLately.setSingleShot(true);
    startedLately.setInterval(options.staleAfter);
    connect(&startedLately, &QTimer::timeout, this, &HomeAssistantPublisher::markLeftoversOffline);
}

HomeAssistantPublisher::~HomeAssistantPublisher() = default;

void HomeAssistantPublisher::start()
{
    startedLately.start();
    client.start();
}

void HomeAssistantPublisher::stop()
{
    client.stop(Offline);
}

void HomeAssistantPublisher::report(const QHostAddress &sender, const RouterStatus &status,
                                    std::optional<int> scanStations)
{
    RouterIdentity identity = RouterIdentity::of(sender, status);
    std::shared_ptr<Router> &slot = routers[identity.address];
    if (!slot) {
        slot = std::make_shared<Router>();
        Router *router = slot.get();
        router->addressNodeId = RouterIdentity::of(sender, RouterStatus()).nodeId;
        for (QTimer *timer : {&router->due, &router->stale, &router->heldBack})
            timer->setSingleShot(true);
        router->stale.setInterval(options.staleAfter);
        connect(&router->due, &QTimer::timeout, this, [this, router] { publishState(*router); });
        connect(&router->stale, &QTimer::timeout, this, [this, router] { goStale(*router); });
        connect(&router->heldBack, &QTimer::timeout, this, [this, router] {
            const Heard heard = *std::exchange(router->held, std::nullopt);
            apply(*router, heard,
                  discovery.configs(heard.identity, heard.status, heard.scanStations.has_value()));
        });
    }
    Router &router = *slot;

    // A router that sent its MAC before stays that device when it sends the short format.
    if (identity.mac.isEmpty() && !router.identity.mac.isEmpty())
        identity = router.identity;
    const Heard heard {identity, status, scanStations, QDateTime::currentMSecsSinceEpoch()};
    router.stale.start();
    if (router.heldBack.isActive()) {
        router.held = heard; // the newest goes out when the interval is over
        return;
    }
    const QList<MqttMessage> configs
        = discovery.configs(identity, status, scanStations.has_value());
    const qint64 interval = settings.interval.count();
    if (isReshaped(router, heard, configs) && router.reshaped.isValid()
        && router.reshaped.elapsed() < interval) {
        // A sender whose datagrams keep changing what it is (its MAC, firmware or format)
        // would have its device rebuilt with every one: that happens once per interval.
        router.held = heard;
        router.heldBack.start(int(interval - router.reshaped.elapsed()));
        return;
    }
    apply(router, heard, configs);
}

bool HomeAssistantPublisher::isReshaped(const Router &router, const Heard &heard,
                                        const QList<MqttMessage> &configs)
{
    if (heard.identity.nodeId != router.identity.nodeId || configs.size() != router.configs.size())
        return true;
    return !std::all_of(configs.cbegin(), configs.cend(), [&router](const MqttMessage &config) {
        return router.configs.value(config.topic) == config.payload;
    });
}

void HomeAssistantPublisher::apply(Router &router, const Heard &heard,
                                   const QList<MqttMessage> &configs)
{
    const RouterIdentity &identity = heard.identity;
    const RouterStatus &status = heard.status;
    if (isReshaped(router, heard, configs))
        router.reshaped.start();
    QSet<QString> adopted;
    if (identity.nodeId != router.identity.nodeId) {
        // One device per sender: the one it was known as before goes.
        if (!router.identity.nodeId.isEmpty()) {
            retire(router);
            router.configs.clear();
            router.online = false;
            router.lastPublished.invalidate();
            router.moments = {};
        }
        router.identity = identity;
        adopted = leftovers.take(identity.nodeId).topics;
        // Before a restart it may have been known by its address.
        if (identity.nodeId != router.addressNodeId && leftovers.contains(router.addressNodeId))
            removeLeftover(router.addressNodeId);
    }
    makeRoom();

    const bool stateChanged = router.status.state != status.state;
    router.status = status;
    router.scanStations = heard.scanStations;
    router.moments.lastDatagramMs = heard.receivedMs;
    const qint64 boot = heard.receivedMs - qint64(status.uptime) * 1000;
    if (router.moments.bootMs == 0 || qAbs(boot - router.moments.bootMs) > BootTimeJitterMs)
        router.moments.bootMs = boot;
    publishConfigs(router, configs);
    // What an earlier run left of this device and is no longer published goes.
    for (const QString &topic : std::as_const(adopted)) {
        if (!router.configs.contains(topic) && topic != discovery.stateTopic(identity.nodeId)
            && topic != discovery.availabilityTopic(identity.nodeId))
            remove(topic);
    }

    const bool cameBack = !router.online;
    if (cameBack) {
        router.online = true;
        publishAvailability(router);
        publishExporter();
    }
    const qint64 sinceLast = router.lastPublished.isValid() ? router.lastPublished.elapsed()
                                                            : std::numeric_limits<qint64>::max();
    const qint64 interval = settings.interval.count();
    if (cameBack || stateChanged || sinceLast >= interval) {
        publishState(router);
    } else if (!router.due.isActive()) {
        // Hold the values back to spare Home Assistant's recorder; the newest goes out when
        // the interval is over, whether or not another datagram comes.
        router.due.start(int(interval - sinceLast));
    }
}

void HomeAssistantPublisher::forget(const QHostAddress &sender)
{
    const std::shared_ptr<Router> router
        = routers.take(RouterIdentity::of(sender, RouterStatus()).address);
    if (!router)
        return;
    retire(*router);
    publishExporter();
}

void HomeAssistantPublisher::makeRoom()
{
    // Devices left from an earlier run count against the bound too; a router heard now takes
    // precedence.
    while (routers.size() + leftovers.size() > maxRouters && !leftovers.isEmpty())
        removeLeftover(leftovers.constBegin().key());
}

void HomeAssistantPublisher::publishConfigs(Router &router, const QList<MqttMessage> &configs)
{
    QHash<QString, QByteArray> published;
    for (const MqttMessage &config : configs) {
        if (router.configs.value(config.topic) != config.payload)
            client.publish(config.topic, config.payload, true);
        published.insert(config.topic, config.payload);
    }
    // An entity it no longer has: the scan count after a switch to the short format.
    for (auto it = router.configs.cbegin(); it != router.configs.cend(); ++it) {
        if (!published.contains(it.key()))
            remove(it.key());
    }
    router.configs = published;
}

void HomeAssistantPublisher::publishState(Router &router)
{
    router.due.stop();
    router.lastPublished.start();
    client.publish(discovery.stateTopic(router.identity.nodeId),
                   discovery.state(router.status, router.scanStations, router.moments), true);
}

void HomeAssistantPublisher::publishAvailability(const Router &router)
{
    client.publish(discovery.availabilityTopic(router.identity.nodeId),
                   router.online ? Online : Offline, true);
}

void HomeAssistantPublisher::publishExporter()
{
    client.publish(discovery.exporterStateTopic(), discovery.exporterState(routersOnline()), true);
}

void HomeAssistantPublisher::publishEverything()
{
    client.publish(discovery.exporterAvailabilityTopic(), Online, true);

    // Reads back what is retained under our topics; the broker sends it before the token that
    // we publish after subscribing.
    leftovers.clear();
    syncToken = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    for (const QString &filter : discovery.leftoverFilters())
        client.subscribeOnce(filter);
    client.subscribeOnce(syncTopic);
    client.publish(syncTopic, syncToken, false);

    republishConfigs();
    for (const std::shared_ptr<Router> &router : std::as_const(routers)) {
        publishAvailability(*router);
        publishState(*router);
    }
    publishExporter();
}

void HomeAssistantPublisher::republishConfigs()
{
    for (const MqttMessage &config : discovery.exporterConfigs())
        client.publish(config.topic, config.payload, true);
    for (const std::shared_ptr<Router> &router : std::as_const(routers)) {
        for (QByteArray &payload : router->configs)
            payload.clear();
        publishConfigs(
            *router,
            discovery.configs(router->identity, router->status, router->scanStations.has_value()));
    }
}

void HomeAssistantPublisher::goStale(Router &router)
{
    router.online = false;
    publishAvailability(router);
    publishExporter();
}

void HomeAssistantPublisher::remove(const QString &topic)
{
    // An empty retained message removes an entity and clears what the broker kept.
    client.publish(topic, QByteArray(), true);
}

void HomeAssistantPublisher::retire(const Router &router)
{
    const QString &nodeId = router.identity.nodeId;
    for (const std::shared_ptr<Router> &other : std::as_const(routers)) {
        if (other.get() != &router && other->identity.nodeId == nodeId)
            return; // the same router heard from another address
    }
    for (auto it = router.configs.cbegin(); it != router.configs.cend(); ++it)
        remove(it.key());
    remove(discovery.stateTopic(nodeId));
    remove(discovery.availabilityTopic(nodeId));
    if (!client.isConnected() && retiredUnseen.size() < maxRouters)
        retiredUnseen.insert(nodeId);
}

void HomeAssistantPublisher::removeLeftover(const QString &nodeId)
{
    const Leftover leftover = leftovers.take(nodeId);
    for (const QString &topic : leftover.topics)
        remove(topic);
    remove(discovery.stateTopic(nodeId));
    remove(discovery.availabilityTopic(nodeId));
}

void HomeAssistantPublisher::markLeftoversOffline()
{
    // Home Assistant keeps such a device and shows it unavailable, as for a router that went
    // silent while we ran.
    for (auto it = leftovers.begin(); it != leftovers.end(); ++it) {
        if (!it->online)
            continue;
        it->online = false;
        const QString topic = discovery.availabilityTopic(it.key());
        it->topics.insert(topic);
        client.publish(topic, Offline, true);
    }
}

void HomeAssistantPublisher::received(const QString &topic, const QByteArray &payload,
                                      bool retained)
{
    if (topic == discovery.homeAssistantStatusTopic()) {
        // Home Assistant has started anew: it expects the configs again.
        if (payload == Online)
            republishConfigs();
        return;
    }
    if (syncToken.isEmpty())
        return;
    if (topic == syncTopic) {
        if (payload == syncToken)
            readBackDone();
        return;
    }
    // What we publish meanwhile comes back too, but not as retained.
    if (retained)
        readBack(topic, payload);
}

void HomeAssistantPublisher::readBack(const QString &topic, const QByteArray &payload)
{
    const std::optional<RouterDiscovery::Left> left = discovery.leftBy(topic, payload);
    if (!left)
        return;
    for (const std::shared_ptr<Router> &router : std::as_const(routers)) {
        if (router->identity.nodeId == left->nodeId) {
            if (!left->key.isEmpty() && !router->configs.contains(topic))
                remove(topic);
            return;
        }
        // The device a router had before it sent its MAC.
        if (router->addressNodeId == left->nodeId) {
            remove(topic);
            return;
        }
    }
    // An option turned off, an entity of an earlier version, or a device retired meanwhile.
    if ((!left->key.isEmpty() && !discovery.isPublished(left->key))
        || retiredUnseen.contains(left->nodeId)) {
        remove(topic);
        return;
    }
    auto it = leftovers.find(left->nodeId);
    if (it == leftovers.end()) {
        if (routers.size() + leftovers.size() >= maxRouters) {
            remove(topic);
            return;
        }
        it = leftovers.insert(left->nodeId, Leftover());
    }
    it->topics.insert(topic);
    if (topic == discovery.availabilityTopic(left->nodeId))
        it->online = payload != Offline;
}

void HomeAssistantPublisher::readBackDone()
{
    syncToken.clear();
    retiredUnseen.clear();
    for (const QString &filter : discovery.leftoverFilters())
        client.unsubscribe(filter);
    client.unsubscribe(syncTopic);
    if (!startedLately.isActive())
        markLeftoversOffline();
}

int HomeAssistantPublisher::routersOnline() const
{
    int online = 0;
    for (const std::shared_ptr<Router> &router : routers)
        online += router->online ? 1 : 0;
    return online;
}
