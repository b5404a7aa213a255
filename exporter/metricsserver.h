#ifndef METRICSSERVER_H
#define METRICSSERVER_H

#include "ipv6relay.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace prometheus {
class Collectable;
class Exposer;
} // namespace prometheus

// Serves the metrics over HTTP from prometheus-cpp's exposer, on its own threads, and at "/" a
// small landing page that links to them. The exposer's web server takes IPv4 addresses only;
// IPv6 addresses reach it through a relay.
class MetricsServer
{
public:
    MetricsServer();
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // listenAddresses in the web server's form: "127.0.0.1:9100", "[::1]:9100"; port 0 picks a
    // free one. False, with errorString() naming the addresses, when one cannot be bound.
    bool start(const QStringList &listenAddresses, const std::string &path,
               const std::shared_ptr<prometheus::Collectable> &collectable);
    QList<quint16> ports() const;
    QString errorString() const;

private:
    bool startExposer(const QStringList &addresses, const std::string &path,
                      const std::shared_ptr<prometheus::Collectable> &collectable);

    std::unique_ptr<prometheus::Exposer> exposer;
    Ipv6Relay relay;
    // For each address asked for, in order: whether the relay serves it.
    QList<bool> relayed;
    QString error;
};

#endif // METRICSSERVER_H
