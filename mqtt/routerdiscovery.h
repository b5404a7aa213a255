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

// What the router looks like to Home Assistant's MQTT discovery: the topics of the exporter and
// of each router, the retained configs that make a router a device with its sensors, and the
// state message those sensors read. All JSON is built with QJsonDocument, so that texts from
// the network always come out escaped and valid.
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

    RouterDiscovery(const MqttSettings &settings, const Options &options);

    // The exporter's own availability: "online", and its last will "offline".
    QString exporterAvailabilityTopic() const;
    // Where Home Assistant says "online" after it has started.
    QString homeAssistantStatusTopic() const;
    QString stateTopic(const RouterIdentity &router) const;
    QString availabilityTopic(const RouterIdentity &router) const;

    // One retained config per sensor. withScan: the router's datagrams carry a scan list.
    QList<MqttMessage> configs(const RouterIdentity &router, const RouterStatus &status,
                               bool withScan) const;
    QByteArray state(const RouterStatus &status, std::optional<int> scanStations) const;
    bool isConnected(const RouterStatus &status) const;

    // The model name Home Assistant shows for a hardware revision byte.
    static QString model(char hwRev);

private:
    const MqttSettings settings;
    const Options options;
};

#endif // ROUTERDISCOVERY_H
