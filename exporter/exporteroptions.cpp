/*
 * Turns the command line into one ExporterOptions value and neither prints nor exits: the outcome
 * is in action, with the help, version or error text beside it. parse() declares the options, lets
 * the parser split the arguments, answers --help and --version, and then checks the values one
 * after the other. The first bad value ends it through failure(), so no half-filled settings come
 * back under Action::Run. splitHostPort() takes apart the addresses for both HTTP and UDP, but
 * each caller has its own rule for which hosts it admits.
 */
#include "exporteroptions.h"

#include "commandline.h"
#include "statusport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <optional>

namespace {

constexpr int MaxRouters = 65536;
// A leap year in hours, 8784, converted to milliseconds without loss; it is handed to the duration
// parser as its upper bound.
constexpr std::chrono::milliseconds MaxStale = std::chrono::hours(366 * 24);

// What --help says beyond the options: where each value comes from, in the words of the
// router's datagram, and how far the numbers can be trusted.
const char MetricsHelp[] = R"(
Metrics (each router's series have the label router, the sender's address:
a.b.c.d for IPv4, also on an IPv6 socket, the IPv6 address otherwise):
  vdrs_router_up                       1 while the last datagram is younger than
                                       --router.stale-after, else 0
  vdrs_router_last_datagram_timestamp_seconds
  vdrs_router_info{mac,firmware,hardware}
                                       mac is empty from the short (149-byte)
                                       datagram, which carries none
  vdrs_router_uptime_seconds
  vdrs_connection_state{state}         the router's own text, "verbunden" when
                                       connected
  vdrs_external_ip_info{address}
  vdrs_wlan_info{ssid,bssid}
  vdrs_wlan_channel
  vdrs_wlan_signal_dbm, vdrs_wlan_noise_dbm
  vdrs_wlan_snr_db                     signal minus noise
  vdrs_wlan_link_rate_bytes_per_second the router's kbit/s times 1000 / 8
  vdrs_receive_rate_bytes_per_second, vdrs_transmit_rate_bytes_per_second
  vdrs_receive_bytes_total, vdrs_transmit_bytes_total
                                       the total counters
  vdrs_billing_receive_bytes_total, vdrs_billing_transmit_bytes_total
                                       the counters not yet billed
  vdrs_session_receive_bytes_total, vdrs_session_transmit_bytes_total
                                       the counters of the open session
  vdrs_wlan_scan_stations              the long datagram's station count
  vdrs_wlan_scan_station_signal_dbm{bssid,channel},
  vdrs_wlan_scan_station_info{bssid,ssid}
                                       with --collector.scan stations
  vdrs_user_info{user}                 with --collector.user
  vdrs_exporter_datagrams_received_total
  vdrs_exporter_datagrams_rejected_total{reason}
                                       reason: too_short, unknown_version,
                                       wrong_length, too_many_routers
  vdrs_exporter_build_info{version}
  process_cpu_seconds_total, process_resident_memory_bytes,
  process_virtual_memory_bytes, process_open_fds, process_max_fds,
  process_start_time_seconds           the exporter process's own
The counters are the router's own, as sent: they fall back at a reboot, which
rate() and increase() take as a reset, and are exact up to 2^53. A silent router
keeps only vdrs_router_up 0 and its last timestamp. Texts from the router are
label values as sent, invalid UTF-8 replaced by U+FFFD.
)";

// What splitHostPort() found; the port is in range, but the host is unchecked text, so callers
// must still parse it as an address.
struct HostPort
{
    QString host; // without brackets; empty for every address
    quint16 port = 0;
};

// HOST:PORT, [IPV6]:PORT or :PORT.
std::optional<HostPort> splitHostPort(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([^\\]]*)\\]|([^:\\[\\]]*)):(\\d{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Five digits cannot overflow a uint, but they reach 99999, so the range is tested here:
    // ":65535" passes and ":65536" is refused.
    const uint port = match.captured(3).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    HostPort result;
    // For ":80" group 1 takes no part and group 2 is empty, which gives the empty host.
    result.host = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
    result.port = quint16(port);
    return result;
}

// Turns one --web.listen-address value into the addresses to bind, or nothing if it cannot be
// used. The last field is true only for IPv6 addresses that the value implies without naming them;
// a literal address gets false. Host names other than localhost are not looked up, so they are
// refused.
std::optional<QList<WebAddress>> webAddresses(const QString &text)
{
    const std::optional<HostPort> split = splitHostPort(text);
    if (!split)
        return std::nullopt;
    const quint16 port = split->port;
    // Without a family named, IPv6 is served where the kernel has it.
    if (split->host.isEmpty())
        return QList<WebAddress> {{QHostAddress::AnyIPv6, port, true}};
    if (split->host == QLatin1String("localhost"))
        return QList<WebAddress> {{QHostAddress::LocalHost, port, false},
                                  {QHostAddress::LocalHostIPv6, port, true}};
    const QHostAddress address(split->host);
    // An IPv6 address with a zone, such as fe80::1%eth0, is valid to QHostAddress but refused
    // here.
    if (address.protocol() == QAbstractSocket::IPv4Protocol
        || (address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty()))
        return QList<WebAddress> {{address, port, false}};
    return std::nullopt;
}

// Starts from fresh options, so that nothing read before the mistake goes out with the message.
ExporterOptions failure(const QString &message)
{
    ExporterOptions options;
    options.action = ExporterOptions::Action::Fail;
    options.text = message;
    return options;
}

} // namespace

// The order of the checks decides what is said: an unknown option fails even beside --help, --help
// wins over --version, and both return before any value is looked at.
ExporterOptions ExporterOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Receives the status datagrams of routers by UDP, as vdrs does, and serves their "
        "values to Prometheus and, with --mqtt.broker, to Home Assistant over MQTT."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Displays the version."));
    const QCommandLineOption webListen(
        QStringLiteral("web.listen-address"),
        QStringLiteral("Address to serve HTTP on, repeatable: HOST:PORT, [IPV6]:PORT, or :PORT "
                       "for every address, IPv6 too where the system has it (default: :26586)."),
        QStringLiteral("address"));
    const QCommandLineOption telemetryPath(
        QStringLiteral("web.telemetry-path"),
        QStringLiteral("Path of the metrics (default: /metrics)."), QStringLiteral("path"),
        QStringLiteral("/metrics"));
    const QCommandLineOption webConfig(
        QStringLiteral("web.config.file"),
        QStringLiteral("YAML file that turns on TLS and basic authentication, in the format "
                       "of Prometheus's exporters; a relative name is looked for in "
                       "$CREDENTIALS_DIRECTORY (systemd's LoadCredential=) when that is set."),
        QStringLiteral("file"));
    const QCommandLineOption routerListen(
        QStringLiteral("router.listen-address"),
        QStringLiteral("Where the status datagrams arrive by UDP (default: 0.0.0.0:%1); "
                       "[::]:PORT takes IPv4 and IPv6.")
            .arg(STATUS_PORT),
        QStringLiteral("address"), QStringLiteral("0.0.0.0:%1").arg(STATUS_PORT));
    const QCommandLineOption staleAfter(
        QStringLiteral("router.stale-after"),
        QStringLiteral("A router silent this long is down and its values are no longer shown "
                       "(default: 30s)."),
        QStringLiteral("duration"), QStringLiteral("30s"));
    const QCommandLineOption maxRouters(
        QStringLiteral("router.max"),
        QStringLiteral("Most routers held at once (default: 64); a new one beyond that takes "
                       "the place of the one silent longest if that one is down."),
        QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption user(
        QStringLiteral("collector.user"),
        QStringLiteral("Also serve the user name the router reports, personal data (default: "
                       "off)."));
    const QCommandLineOption scan(
        QStringLiteral("collector.scan"),
        QStringLiteral("WLAN scan metrics: off, count (the station count, the default) or "
                       "stations (also each station's signal and SSID)."),
        QStringLiteral("mode"), QStringLiteral("count"));
    parser.addOptions({help, version, webListen, telemetryPath, webConfig, routerListen, staleAfter,
                       maxRouters, user, scan});
    // The same object declares the MQTT options and reads them at the end; they must be added
    // before parse(), which refuses options it does not know.
    const MqttOptions mqtt;
    mqtt.addTo(parser);

    // parse() leaves errors to the caller, where process() would print them and end the program.
    if (!parser.parse(arguments))
        return failure(parser.errorText());
    ExporterOptions options;
    if (parser.isSet(help)) {
        options.action = Action::Help;
        options.text = parser.helpText() + QLatin1String(MetricsHelp);
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Action::Version;
        options.text = QCoreApplication::applicationName() + ' '
            + QCoreApplication::applicationVersion() + '\n';
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument '%1'")
                           .arg(parser.positionalArguments().constFirst()));

    // Given addresses replace the default and do not add to it. One value may yield two entries,
    // so the list can be longer than the number of options given.
    const QStringList webValues
        = parser.isSet(webListen) ? parser.values(webListen) : QStringList {":26586"};
    for (const QString &value : webValues) {
        const std::optional<QList<WebAddress>> addresses = webAddresses(value);
        if (!addresses)
            return failure(QStringLiteral("--web.listen-address expects HOST:PORT, [IPV6]:PORT "
                                          "or :PORT with an IP address and a port from 0 to "
                                          "65535, not '%1'")
                               .arg(value));
        options.webListenAddresses << *addresses;
    }

    const QString path = parser.value(telemetryPath);
    // Whitespace, ? and # cannot stand in the path part of a request: "/metrics?x" would carry a
    // query, so it is refused.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QRegularExpression("[\\s?#]")))
        return failure(
            QStringLiteral("--web.telemetry-path expects a path starting with /, not '%1'")
                .arg(path));
    options.telemetryPath = path.toStdString();

    if (parser.isSet(webConfig)) {
        options.webConfigFile = parser.value(webConfig);
        // Set but empty is a mistake, since an empty name means elsewhere that there is no web
        // configuration.
        if (options.webConfigFile.isEmpty())
            return failure(QStringLiteral("--web.config.file expects the name of a file"));
        const QString credentials = QProcessEnvironment::systemEnvironment().value(
            QStringLiteral("CREDENTIALS_DIRECTORY"));
        // With CREDENTIALS_DIRECTORY at /run/cred, "web.yml" becomes /run/cred/web.yml; an
        // absolute name stays as given, and without the variable a relative one does too.
        if (QDir::isRelativePath(options.webConfigFile) && !credentials.isEmpty())
            options.webConfigFile = QDir(credentials).filePath(options.webConfigFile);
    }

    const std::optional<HostPort> router = splitHostPort(parser.value(routerListen));
    if (router) {
        if (router->host.isEmpty() || router->host == QLatin1String("::"))
            options.routerAddress = QHostAddress::Any;
        else
            options.routerAddress = QHostAddress(router->host);
        options.routerPort = router->port;
    }
    // A host that is no IP address leaves routerAddress null, so this catches malformed text and
    // unusable hosts alike; localhost is not accepted here.
    if (!router || options.routerAddress.isNull())
        return failure(QStringLiteral("--router.listen-address expects HOST:PORT or "
                                      "[IPV6]:PORT with an IP address and a port from 0 to "
                                      "65535, not '%1'")
                           .arg(parser.value(routerListen)));

    const std::optional<std::chrono::milliseconds> stale
        = CommandLine::duration(parser.value(staleAfter), MaxStale);
    // The count is in milliseconds, so 1ms is the least and 0s is refused.
    if (!stale || stale->count() < 1)
        return failure(QStringLiteral("--router.stale-after expects a duration such as 30s, "
                                      "2m or 500ms, at least 1ms, not '%1'")
                           .arg(parser.value(staleAfter)));
    options.collector.staleAfter = *stale;

    bool ok = false;
    // toInt() clears ok for text such as "64x" and for numbers beyond an int, and the range test
    // handles the rest.
    options.maxRouters = parser.value(maxRouters).toInt(&ok);
    if (!ok || options.maxRouters < 1 || options.maxRouters > MaxRouters)
        return failure(QStringLiteral("--router.max expects a whole number from 1 to %1, not '%2'")
                           .arg(MaxRouters)
                           .arg(parser.value(maxRouters)));

    const QString scanMode = parser.value(scan);
    // Compared letter by letter, case included; without the option the parser supplies "count".
    if (scanMode == QLatin1String("off"))
        options.collector.scan = MetricsCollector::ScanMetrics::Off;
    else if (scanMode == QLatin1String("count"))
        options.collector.scan = MetricsCollector::ScanMetrics::Count;
    else if (scanMode == QLatin1String("stations"))
        options.collector.scan = MetricsCollector::ScanMetrics::Stations;
    else
        return failure(QStringLiteral("--collector.scan expects off, count or stations, not '%1'")
                           .arg(scanMode));
    options.collector.user = parser.isSet(user);
    options.collector.version = QCoreApplication::applicationVersion().toStdString();

    QString mqttError;
    // An empty result may just mean that MQTT was not asked for, so failure is told by the message
    // alone.
    options.mqtt = mqtt.read(parser, QProcessEnvironment::systemEnvironment(), &mqttError);
    if (!mqttError.isEmpty())
        return failure(mqttError);
    // action still has its default, Run, which no step on this path has changed.
    return options;
}
