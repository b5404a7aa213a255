#ifndef METRICSSERVER_H
#define METRICSSERVER_H

#include "webaddress.h"
#include "webconfig.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;

namespace prometheus {
class Collectable;
} // namespace prometheus

// Serves the metrics over HTTP, and at "/" a small landing page that links to them, with
// libmicrohttpd: one thread per address polls every connection, so that slow or idle clients
// hold a socket and a little memory each but never a thread, and scrapes are rendered away from
// the thread that receives datagrams. Connections are limited in total and per client address,
// and a client that makes no progress for a while is dropped. A web configuration turns on TLS
// and asks every request for a user name and password.
class MetricsServer
{
public:
    // What the server holds at most: documented in the manual page, tried by the attack tests.
    static constexpr unsigned ConnectionLimit = 512;
    static constexpr unsigned ConnectionsPerAddress = 8;
    static constexpr unsigned IdleTimeoutSeconds = 10;
    // Room for a request's line and headers and the answer's headers; more is refused.
    static constexpr size_t ConnectionMemoryBytes = 32 * 1024;

    MetricsServer();
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Port 0 picks a free one. False, with errorString() naming the address, when one cannot be
    // served; then nothing is served.
    bool start(const QList<WebAddress> &addresses, const std::string &path,
               std::vector<std::shared_ptr<prometheus::Collectable>> collectables,
               const WebConfig &web = {});
    // The addresses served, with the ports actually bound.
    QList<WebAddress> addresses() const;
    // What start() had to leave out and why, a line each.
    QStringList notes() const;
    QString errorString() const;

    struct Site;

private:
    void stop();

    std::shared_ptr<const Site> site;
    std::vector<MHD_Daemon *> daemons;
    QList<WebAddress> served;
    QStringList startNotes;
    QString error;
};

#endif // METRICSSERVER_H
