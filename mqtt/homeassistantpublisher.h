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
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

// Publishes every router that reports to the exporter as a Home Assistant device over MQTT,
// one device for each sender address: its discovery configs, its state at most once per
// interval (a change of its connection state at once), and whether it is still sending; and
// the exporter itself as the device the routers are connected through.
//
// It holds at most maxRouters devices, as the exporter's router table does, whatever identities
// the datagrams claim: a sender that changes its identity leaves its old device behind, removed,
// and changes it, or its configs, at most once per interval.
// At every connection it reads back what it left retained on the broker, removes what it no
// longer publishes, and keeps the devices of routers not heard since the start within the same
// bound, shown offline once they have had stale-after to speak up.
class HomeAssistantPublisher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HomeAssistantPublisher)

public:
    HomeAssistantPublisher(const MqttSettings &settings, const RouterDiscovery::Options &options,
                           int maxRouters, QObject *parent = nullptr);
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
    // A datagram as the publisher takes it.
    struct Heard
    {
        RouterIdentity identity;
        RouterStatus status;
        std::optional<int> scanStations;
        qint64 receivedMs = 0; // since the Unix epoch
    };

    struct Router
    {
        QString addressNodeId; // its node id while it is known by its address
        RouterIdentity identity;
        RouterStatus status;
        std::optional<int> scanStations;
        RouterDiscovery::Moments moments;
        bool online = false;
        QElapsedTimer lastPublished;
        QElapsedTimer reshaped; // since its identity or configs last changed
        std::optional<Heard> held; // a change that came too soon after the last
        QTimer heldBack; // when the held change goes out
        QHash<QString, QByteArray> configs; // topic and payload as published
        QTimer due; // the held-back state goes out when this fires
        QTimer stale;
    };

    // A device that an earlier run left on the broker, of a router not heard since.
    struct Leftover
    {
        QSet<QString> topics;
        bool online = true;
    };

    void makeRoom();
    // Whether the datagram, with these configs, changes what the router is to Home Assistant.
    static bool isReshaped(const Router &router, const Heard &heard,
                           const QList<MqttMessage> &configs);
    void apply(Router &router, const Heard &heard, const QList<MqttMessage> &configs);
    void publishConfigs(Router &router, const QList<MqttMessage> &configs);
    void publishState(Router &router);
    void publishAvailability(const Router &router);
    void publishExporter();
    void publishEverything();
    void republishConfigs();
    void goStale(Router &router);
    void remove(const QString &topic);
    // Removes what the router published under its node id, unless another sender shares it.
    void retire(const Router &router);
    void removeLeftover(const QString &nodeId);
    void markLeftoversOffline();
    void received(const QString &topic, const QByteArray &payload, bool retained);
    void readBack(const QString &topic, const QByteArray &payload);
    void readBackDone();
    int routersOnline() const;

    RouterDiscovery discovery;
    const MqttSettings settings;
    const RouterDiscovery::Options options;
    const int maxRouters;
    MqttClient client;
    QHash<QString, std::shared_ptr<Router>> routers; // by the sender's address
    QHash<QString, Leftover> leftovers; // by node id
    // Devices retired while the broker was away, whose removal did not reach it; at most
    // maxRouters, the rest are found as leftovers.
    QSet<QString> retiredUnseen;
    QString syncTopic; // what comes back here ends the read-back
    QByteArray syncToken; // empty while nothing is read back
    QTimer startedLately; // runs for stale-after after the start
};

#endif // HOMEASSISTANTPUBLISHER_H
