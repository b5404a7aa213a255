#ifndef ROUTERDISCOVERY_H
#define ROUTERDISCOVERY_H

#include "mqttsettings.h"
#include "routeridentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class RouterStatus;

struct MqttMessage
{
    QString topic;
    QByteArray payload;
};

// What the routers and the exporter look like to Home Assistant's MQTT discovery: the topics of
// the exporter and of each router, the retained configs that make each a device with its
// sensors, and the state messages those sensors read. All JSON is built with QJsonDocument and
// texts from the network get the same stand-ins as in the window, so that they always come out
// escaped, valid and harmless.
class RouterDiscovery
{
public:
    struct Options
    {
        bool withUser = false; // the user name is published only when asked for
        // A router silent this long is shown offline; Home Assistant also lets its values
        // expire a publishing interval after that.
        std::chrono::milliseconds staleAfter {30000};
    };

    // What a router's state message says besides its status.
    struct Moments
    {
        qint64 lastDatagramMs = 0; // since the Unix epoch
        qint64 bootMs = 0; // since the Unix epoch
    };

    // A retained message that this exporter's topic prefix left for a router.
    struct Left
    {
        QString nodeId;
        QString key; // of a config; empty for the state and availability topics
    };

    RouterDiscovery(const MqttSettings &settings, const Options &options);

    // The exporter's own availability: "online", and its last will "offline".
    QString exporterAvailabilityTopic() const;
    QString exporterStateTopic() const;
    // Where Home Assistant says "online" after it has started.
    QString homeAssistantStatusTopic() const;
    QString stateTopic(const QString &nodeId) const;
    QString availabilityTopic(const QString &nodeId) const;
    // What to subscribe to to read back what an earlier run left retained.
    QStringList leftoverFilters() const;

    // One retained config per sensor. withScan: the router's datagrams carry a scan list.
    QList<MqttMessage> configs(const RouterIdentity &router, const RouterStatus &status,
                               bool withScan) const;
    QByteArray state(const RouterStatus &status, std::optional<int> scanStations,
                     const Moments &moments) const;
    bool isConnected(const RouterStatus &status) const;
    // The exporter's own device: its configs and its state, the number of routers online.
    QList<MqttMessage> exporterConfigs() const;
    QByteArray exporterState(int routersOnline) const;

    // Whether a retained message is one this exporter left for a router, and for which.
    std::optional<Left> leftBy(const QString &topic, const QByteArray &payload) const;
    // Whether a router's config with this key is one that is still published with these
    // options, for some format of its datagrams.
    bool isPublished(const QString &key) const;

    // The model name Home Assistant shows for a hardware revision byte.
    static QString model(char hwRev);

private:
    QString idPrefix() const;
    QString exporterDeviceId() const;

    const MqttSettings settings;
    const Options options;
};

#endif // ROUTERDISCOVERY_H
