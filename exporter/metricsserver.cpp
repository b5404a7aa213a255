/*
 * Serves the collected metrics through libmicrohttpd. start() gathers what a request needs into
 * one Site, opens a ListeningSocket for each address and gives it to a daemon, which calls
 * answer() on its own thread. answer() checks the login first, then path and method, and hands a
 * heap-allocated body to queue(), which passes its ownership to the response. The daemons hold a
 * plain pointer to the Site, so it has to stay alive and unchanged until stop() has ended them.
 */
#include "metricsserver.h"

#include "basicauth.h"
#include "listeningsocket.h"

#include <microhttpd.h>
#include <prometheus/collectable.h>
#include <prometheus/text_serializer.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <utility>

// The daemon threads read this without a lock, which works because it is const once start() has
// stored it. With several addresses, Collect() of one collectable may run on more than one thread
// at once.
struct MetricsServer::Site
{
    std::string path;
    std::string landingPage; // empty when the metrics themselves are served at "/"
    std::vector<std::shared_ptr<prometheus::Collectable>> collectables;
    std::unique_ptr<BasicAuth> auth; // when a password is asked for
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<WebConfig::Tls> tls; // held while the daemons run
};

namespace {

const char Allowed[] = "GET, HEAD, OPTIONS";

std::string landingPageFor(const std::string &path)
{
    // The path is the user's own option, but still goes into HTML: keep it text.
    std::string shown;
    // The ampersand is escaped as well, so /a&b becomes /a&amp;b. The double quote matters because
    // the result also stands inside the href attribute.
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

// The page of one scrape. It is handed to the connection whole, so that a client that reads
// slowly holds one page and nothing else.
std::string *render(const MetricsServer::Site &site)
{
    std::vector<prometheus::MetricFamily> families;
    for (const auto &collectable : site.collectables) {
        std::vector<prometheus::MetricFamily> more = collectable->Collect();
        std::move(more.begin(), more.end(), std::back_inserter(families));
    }
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, families);
    families.clear();
    return new std::string(std::move(out).str());
}

const char TextType[] = "text/plain; charset=utf-8";

// Takes the body, adding the headers that the web configuration sets.
MHD_Response *responseOf(const MetricsServer::Site &site, std::string *body,
                         const char *contentType)
{
    // The response uses the string's bytes in place, and the callback deletes the string once
    // libmicrohttpd is finished with the response. The caller must neither delete nor reuse the
    // body.
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void *page) { delete static_cast<std::string *>(page); },
        body);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    for (const auto &[name, value] : site.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    return response;
}

// Takes the body; "Allow" goes with 405 and with the answer to OPTIONS.
MHD_Result queue(const MetricsServer::Site &site, MHD_Connection *connection, unsigned status,
                 std::string *body, const char *contentType, bool withAllow = false)
{
    MHD_Response *response = responseOf(site, body, contentType);
    if (withAllow)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, Allowed);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Drops just this function's reference: a queued response lives on until it is sent, and one
    // that could not be queued is freed here along with its body.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result queueText(const MetricsServer::Site &site, MHD_Connection *connection, unsigned status,
                     const char *text, bool withAllow = false)
{
    return queue(site, connection, status, new std::string(text), TextType, withAllow);
}

// Whether the request carries a user name and password that the configuration knows.
bool authorized(const MetricsServer::Site &site, MHD_Connection *connection)
{
    char *password = nullptr;
    char *user = MHD_basic_auth_get_username_password(connection, &password);
    // Either pointer may be null, as when the request has no Authorization header; check() is then
    // not called. The caller has to make sure that site.auth is set.
    const bool known = user && password && site.auth->check(user, password);
    MHD_free(user);
    MHD_free(password);
    return known;
}

bool isMethod(const char *method, const char *name)
{
    return std::strcmp(method, name) == 0;
}

MHD_Result answer(void *cls, MHD_Connection *connection, const char *url, const char *method,
                  const char *, const char *, size_t *uploadSize, void **request)
{
    const MetricsServer::Site &site = *static_cast<const MetricsServer::Site *>(cls);
    const bool reads = isMethod(method, MHD_HTTP_METHOD_GET)
        || isMethod(method, MHD_HTTP_METHOD_HEAD) || isMethod(method, MHD_HTTP_METHOD_OPTIONS);
    // A request that may be answered is answered once it has been read whole: an answer queued
    // earlier makes libmicrohttpd close the connection, which a scraper would rather keep.
    // Other methods get their 405 at once, without reading what they send.
    if (reads && !*request) {
        *request = connection;
        // *request is null on the first call for a request. A non-null pointer marks it as seen,
        // and the connection is merely one at hand.
        return MHD_YES;
    }
    // A GET may carry a body too. Setting the size to 0 tells libmicrohttpd that the chunk was
    // consumed, and the answer waits for the call that brings no more data.
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    // Every request, whatever it asks, so that a stranger learns nothing of what is served.
    if (site.auth && !authorized(site, connection)) {
        MHD_Response *response = responseOf(site, new std::string("401 unauthorized\n"), TextType);
        const MHD_Result queued
            = MHD_queue_basic_auth_fail_response(connection, "vdrs-exporter", response);
        MHD_destroy_response(response);
        return queued;
    }

    const bool options = isMethod(method, MHD_HTTP_METHOD_OPTIONS);
    // "OPTIONS *" asks about the server as a whole, so it is answered before the path lookup would
    // turn it into a 404.
    if (options && std::strcmp(url, "*") == 0)
        return queueText(site, connection, MHD_HTTP_OK, "", true);
    // The comparison is exact: /metrics/ does not match /metrics, but /metrics?x=1 does, as
    // libmicrohttpd splits the query off the url.
    const bool metrics = url == site.path;
    const bool landing = !metrics && !site.landingPage.empty() && std::strcmp(url, "/") == 0;
    // The path goes before the method, so a POST to an unknown path gets 404 and one to a served
    // path 405.
    if (!metrics && !landing)
        return queueText(site, connection, MHD_HTTP_NOT_FOUND, "404 page not found\n");
    if (options)
        return queueText(site, connection, MHD_HTTP_OK, "", true);
    if (!reads)
        return queueText(site, connection, MHD_HTTP_METHOD_NOT_ALLOWED, "405 method not allowed\n",
                         true);
    // HEAD answers like GET; libmicrohttpd leaves the body out.
    if (landing)
        return queue(site, connection, MHD_HTTP_OK, new std::string(site.landingPage),
                     "text/html; charset=utf-8");
    // Rendering runs on the daemon's thread, so other connections to the same address wait until
    // the page is built.
    return queue(site, connection, MHD_HTTP_OK, render(site),
                 "text/plain; version=0.0.4; charset=utf-8");
}

} // namespace

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer()
{
    stop();
}

// Must not be called while daemons still run: replacing site would free the Site they point to.
// The loop ends at the first address that fails, and stop() takes down the daemons already started
// for earlier ones.
bool MetricsServer::start(const QList<WebAddress> &addresses, const std::string &path,
                          std::vector<std::shared_ptr<prometheus::Collectable>> collectables,
                          const WebConfig &web)
{
    auto newSite = std::make_shared<Site>();
    newSite->path = path;
    // Metrics served at "/" itself take the landing page's place.
    if (path != "/")
        newSite->landingPage = landingPageFor(path);
    newSite->collectables = std::move(collectables);
    if (!web.users.empty())
        newSite->auth = std::make_unique<BasicAuth>(web.users);
    newSite->headers = web.headers;
    newSite->tls = web.tls;
    site = std::move(newSite);
    if (site->tls && !MHD_is_feature_supported(MHD_FEATURE_TLS)) {
        error = QStringLiteral("cannot serve HTTPS: this libmicrohttpd is built without TLS");
        return false;
    }

    for (WebAddress address : addresses) {
        auto socket = std::make_unique<ListeningSocket>(address.host, address.port);
        if (!socket->isListening() && socket->lacksFamily() && address.ipv6Optional) {
            if (address.host != QHostAddress::AnyIPv6) {
                startNotes << QStringLiteral("no IPv6 on this system: not serving HTTP on %1")
                                  .arg(address.toString());
                continue;
            }
            startNotes << QStringLiteral("no IPv6 on this system: serving HTTP on IPv4 only");
            address.host = QHostAddress::AnyIPv4;
            socket = std::make_unique<ListeningSocket>(address.host, address.port);
        }
        if (!socket->isListening()) {
            error = QStringLiteral("cannot serve HTTP on %1: %2")
                        .arg(address.toString(), socket->errorString());
            stop();
            return false;
        }
        // The IPv6 flag follows the host as it stands after a possible fallback to IPv4.
        const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL
            | (address.host.protocol() == QAbstractSocket::IPv6Protocol ? MHD_USE_IPv6 : 0)
            | (site->tls ? MHD_USE_TLS : 0);
        std::vector<MHD_OptionItem> tlsOptions;
        if (site->tls)
            tlsOptions = {
                {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(site->tls->certificate.c_str())},
                {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(site->tls->key.c_str())},
                {MHD_OPTION_HTTPS_PRIORITIES, 0,
                 const_cast<char *>(site->tls->priorities.c_str())}};
        // Ends the array, and is its sole entry without TLS. The entries before it point into
        // strings that the Site owns.
        tlsOptions.push_back({MHD_OPTION_END, 0, nullptr});
        // Taken from the socket object, whose destructor would otherwise close the descriptor
        // under the running daemon at the end of this pass.
        const int fd = socket->release();
        MHD_Daemon *daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &answer, const_cast<Site *>(site.get()),
            MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit,
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, ConnectionsPerAddress,
            MHD_OPTION_CONNECTION_TIMEOUT, IdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            ConnectionMemoryBytes, MHD_OPTION_ARRAY, tlsOptions.data(), MHD_OPTION_END);
        if (!daemon) {
            ::close(fd);
            error = QStringLiteral("cannot serve HTTP on %1: the web server did not start")
                        .arg(address.toString());
            stop();
            return false;
        }
        daemons.push_back(daemon);
        address.port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
        served << address;
    }
    return true;
}

QList<WebAddress> MetricsServer::addresses() const
{
    return served;
}

QStringList MetricsServer::notes() const
{
    return startNotes;
}

QString MetricsServer::errorString() const
{
    return error;
}

// MHD_stop_daemon() returns after the daemon's thread has ended, so no answer() reads the Site any
// more. Clearing the list lets the destructor call this again after a failed start().
void MetricsServer::stop()
{
    for (MHD_Daemon *daemon : daemons)
        MHD_stop_daemon(daemon);
    daemons.clear();
    served.clear();
}
