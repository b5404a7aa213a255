#ifndef EXPORTER_H
#define EXPORTER_H

#include "exporteroptions.h"
#include "metricsserver.h"
#include "metricsstore.h"
#include "routertable.h"
#include "statusreceiver.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class HomeAssistantPublisher;
class MetricsCollector;

// The running exporter: datagrams from the receiver go into the router table, whose changes
// reach the store that the HTTP server's threads read. The table's signals are where others follow
// the routers too.
class Exporter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Exporter)

public:
    explicit Exporter(const ExporterOptions &options, QObject *parent = nullptr);
    ~Exporter() override;

    // Binds the UDP port, then the HTTP addresses. False, with errorString(), when one of them
    // cannot be had.
    bool start();
    // Tells the MQTT broker, if there is one, that the exporter leaves.
    void stop();
    QString errorString() const;
    quint16 routerPort() const;
    // The HTTP addresses with the ports actually bound, which port 0 leaves to the system.
    QStringList webAddresses() const;
    // What start() left out and why, a line each, for the log.
    QStringList notes() const;

private:
    void accept(const QHostAddress &sender, const CheckedDatagram &datagram);
    void reject(RouterStatus::Rejection reason);

    const ExporterOptions options;
    StatusReceiver receiver;
    RouterTable table;
    std::shared_ptr<MetricsStore> store;
    std::shared_ptr<MetricsCollector> collector;
    MetricsServer server;
    std::unique_ptr<HomeAssistantPublisher> homeAssistant; // with --mqtt.broker only
    QString webNote; // what the web configuration turned on
    QString error;
};

#endif // EXPORTER_H
