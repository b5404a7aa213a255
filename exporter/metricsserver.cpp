#include "metricsserver.h"

#include <CivetServer.h>
#include <civetweb.h>
#include <prometheus/exposer.h>

#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// Set before the web server starts and cleared after it stopped, so its threads only read it.
std::atomic<const std::string *> landingPage {nullptr};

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
    const std::string *page = landingPage.load();
    if (!page || std::strcmp(request->local_uri, "/") != 0)
        return 0;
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
    exposer.reset();
    delete landingPage.exchange(nullptr);
}

bool MetricsServer::start(const QStringList &listenAddresses, const std::string &path,
                          const std::shared_ptr<prometheus::Collectable> &collectable)
{
    Q_ASSERT(!landingPage.load());
    // Metrics served at "/" itself take the landing page's place.
    if (path != "/")
        landingPage = new std::string(pageFor(path));
    {
        const std::lock_guard<std::mutex> lock(startErrorMutex);
        startError.clear();
    }

    CivetCallbacks callbacks;
    callbacks.begin_request = &beginRequest;
    callbacks.log_message = &logMessage;
    const std::vector<std::string> options = {
        "listening_ports",
        listenAddresses.join(QLatin1Char(',')).toStdString(),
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
                      listenAddresses.join(QStringLiteral(", ")),
                      QString::fromStdString(startError.empty() ? e.what() : startError).trimmed());
        return false;
    }
    exposer->RegisterCollectable(collectable, path);
    return true;
}

QList<quint16> MetricsServer::ports() const
{
    QList<quint16> result;
    if (exposer) {
        for (const int port : exposer->GetListeningPorts())
            result << quint16(port);
    }
    return result;
}

QString MetricsServer::errorString() const
{
    return error;
}
