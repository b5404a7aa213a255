#include "metricsserver.h"

#include <CivetServer.h>
#include <civetweb.h>
#include <prometheus/exposer.h>

#include <QtGlobal>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// The landing page of each server by the ports it listens on: the web server's request hook is
// a plain function, and the port is what tells the servers of one process apart.
std::mutex landingPagesMutex;
std::map<int, std::shared_ptr<const std::string>> landingPages;

// The web server's own words on why it could not start, to hand on to the user.
std::mutex startErrorMutex;
std::string startError;

std::string pageFor(const std::string &path)
{
    // The path is the user's own option, but still goes into HTML: keep it text.
    std::string shown;
    for (const char c : path) {
        switch (c) {
        case '&':
            shown += "&amp;";
            break;
        case '<':
            shown += "&lt;";
            break;
        case '>':
            shown += "&gt;";
            break;
        case '"':
            shown += "&quot;";
            break;
        default:
            shown += c;
        }
    }
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
           "<title>vdrs-exporter</title></head>\n<body>\n<h1>vdrs-exporter</h1>\n"
           "<p>Router status for Prometheus: <a href=\""
        + shown + "\">" + shown + "</a></p>\n</body>\n</html>\n";
}

int beginRequest(mg_connection *connection)
{
    const mg_request_info *request = mg_get_request_info(connection);
    if (!request->local_uri || std::strcmp(request->local_uri, "/") != 0)
        return 0;
    std::shared_ptr<const std::string> page;
    {
        const std::lock_guard<std::mutex> lock(landingPagesMutex);
        const auto it = landingPages.find(request->server_port);
        if (it == landingPages.end())
            return 0;
        page = it->second;
    }
    mg_send_http_ok(connection, "text/html; charset=utf-8", (long long)page->size());
    if (std::strcmp(request->request_method, "HEAD") != 0)
        mg_write(connection, page->data(), page->size());
    return 200;
}

int logMessage(const mg_connection *, const char *message)
{
    const std::lock_guard<std::mutex> lock(startErrorMutex);
    if (startError.empty())
        startError = message;
    return 1;
}

} // namespace

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer()
{
    if (!exposer)
        return;
    const std::vector<int> ports = exposer->GetListeningPorts();
    // The relay, stopped after this body, only passes connections on to a closed port by then.
    exposer.reset();
    const std::lock_guard<std::mutex> lock(landingPagesMutex);
    for (const int port : ports)
        landingPages.erase(port);
}

bool MetricsServer::start(const QStringList &listenAddresses, const std::string &path,
                          const std::shared_ptr<prometheus::Collectable> &collectable)
{
    QStringList ipv4;
    QStringList ipv6;
    for (const QString &address : listenAddresses) {
        relayed << address.startsWith(QLatin1Char('['));
        (relayed.constLast() ? ipv6 : ipv4) << address;
    }
    // The relay passes IPv6 connections on to 127.0.0.1: to a port already served there, else
    // to one of its own.
    qsizetype target = -1;
    for (qsizetype i = 0; i < ipv4.size() && !ipv6.isEmpty(); ++i) {
        if (ipv4.at(i).startsWith(QLatin1String("0.0.0.0:"))
            || ipv4.at(i).startsWith(QLatin1String("127.0.0.1:"))) {
            target = i;
            break;
        }
    }
    if (!ipv6.isEmpty() && target < 0) {
        target = ipv4.size();
        ipv4 << QStringLiteral("127.0.0.1:0");
    }

    if (!startExposer(ipv4, path, collectable))
        return false;
    for (const QString &address : std::as_const(ipv6)) {
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        if (!relay.listen(address.mid(1, colon - 2), quint16(address.mid(colon + 1).toUInt()))) {
            error = relay.errorString();
            exposer.reset();
            return false;
        }
    }
    if (target >= 0)
        relay.start(quint16(exposer->GetListeningPorts().at(size_t(target))));
    return true;
}

bool MetricsServer::startExposer(const QStringList &addresses, const std::string &path,
                                 const std::shared_ptr<prometheus::Collectable> &collectable)
{
    {
        const std::lock_guard<std::mutex> lock(startErrorMutex);
        startError.clear();
    }

    CivetCallbacks callbacks;
    callbacks.begin_request = &beginRequest;
    callbacks.log_message = &logMessage;
    const std::vector<std::string> options = {
        "listening_ports",
        addresses.join(QLatin1Char(',')).toStdString(),
        "num_threads",
        "4",
    };
    try {
        exposer = std::make_unique<prometheus::Exposer>(options, &callbacks);
    } catch (const std::exception &e) {
        const std::lock_guard<std::mutex> lock(startErrorMutex);
        error
            = QStringLiteral("cannot serve HTTP on %1: %2")
                  .arg(
                      addresses.join(QStringLiteral(", ")),
                      QString::fromStdString(startError.empty() ? e.what() : startError).trimmed());
        return false;
    }
    exposer->RegisterCollectable(collectable, path);
    // Metrics served at "/" itself take the landing page's place.
    if (path != "/") {
        const auto page = std::make_shared<const std::string>(pageFor(path));
        const std::lock_guard<std::mutex> lock(landingPagesMutex);
        for (const int port : exposer->GetListeningPorts())
            landingPages[port] = page;
    }
    return true;
}

QList<quint16> MetricsServer::ports() const
{
    QList<quint16> result;
    if (!exposer)
        return result;
    const std::vector<int> ipv4 = exposer->GetListeningPorts();
    const QList<quint16> ipv6 = relay.ports();
    size_t nextIPv4 = 0;
    qsizetype nextIPv6 = 0;
    for (const bool viaRelay : relayed)
        result << (viaRelay ? ipv6.value(nextIPv6++) : quint16(ipv4.at(nextIPv4++)));
    return result;
}

QString MetricsServer::errorString() const
{
    return error;
}
