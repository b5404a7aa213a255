#ifndef HOMEASSISTANTPUBLISHER_H
#define HOMEASSISTANTPUBLISHER_H

#include "mqttclient.h"
#include "routerdiscovery.h"
#include "routeridentity.h"
#include "routerstatus.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;

// Publishes every router that reports to the exporter as a Home Assistant device over MQTT:
// its discovery configs, its state at most once per interval (a change of its connection state
// at once), and whether it is still sending. Everything is published again whenever the
// connection to the broker is made anew and the configs whenever Home Assistant comes online.
class HomeAssistantPublisher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HomeAssistantPublisher)

public:
    HomeAssistantPublisher(const MqttSettings &settings, const RouterDiscovery::Options &options,
                           QObject *parent = nullptr);
    ~HomeAssistantPublisher() override;

    void start();
    // Says "offline" for the exporter and leaves the broker cleanly.
    void stop();

    // An accepted datagram: sender is where it came from, scanStations the station count of a
    // version 0x0301 datagram.
    void report(const QHostAddress &sender, const RouterStatus &status,
                std::optional<int> scanStations);
    // The exporter dropped the router that sends from this address: its entities are removed
    // from Home Assistant.
    void forget(const QHostAddress &sender);

private:
    struct Router
    {
        RouterIdentity identity;
        RouterStatus status;
        std::optional<int> scanStations;
        bool online = false;
        QElapsedTimer lastPublished;
        QStringList configTopics; // published with the signature below
        QByteArray configSignature;
        QTimer *due = nullptr; // the held-back state goes out when this fires
        QTimer *stale = nullptr;
    };

    Router *routerFor(const QHostAddress &sender, const RouterStatus &status);
    void publishConfigs(Router &router);
    void publishState(Router &router);
    void publishAvailability(const Router &router);
    void publishEverything();
    void republishRouters();
    void goStale(const QString &nodeId);
    void received(const QString &topic, const QByteArray &payload);

    RouterDiscovery discovery;
    const MqttSettings settings;
    const RouterDiscovery::Options options;
    MqttClient client;
    QHash<QString, std::shared_ptr<Router>> routers; // by node id
};

#endif // HOMEASSISTANTPUBLISHER_H
