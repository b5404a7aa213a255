#ifndef EXPORTEROPTIONS_H
#define EXPORTEROPTIONS_H

#include "metricscollector.h"
#include "mqttsettings.h"
#include "webaddress.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>

// The exporter's settings, read from its command line with the option names that Prometheus
// exporters share.
struct ExporterOptions
{
    enum class Action { Run, Help, Version, Fail };

    Action action = Action::Run;
    QString text; // the help or version text, or why the arguments were refused

    QList<WebAddress> webListenAddresses;
    std::string telemetryPath;
    QString webConfigFile; // empty without --web.config.file
    QHostAddress routerAddress;
    quint16 routerPort = 0;
    int maxRouters = 0;
    MetricsCollector::Settings collector;
    // Set when the routers are also published to Home Assistant over MQTT.
    std::optional<MqttSettings> mqtt;

    static ExporterOptions parse(const QStringList &arguments);
};

#endif // EXPORTEROPTIONS_H
