/*
 * Turns one snapshot of the router store into the list of metric families that a scrape returns.
 * Collect() sets up empty families, fills them router by router through add() and moves the
 * finished ones into the result. Values that need no label beyond the router come from the
 * routerValues() table, while families with further labels are written out by hand. A router's
 * silence and the user and scan settings decide how far the loop goes for it, and the same
 * settings decide at the end which families are returned.
 */
#include "metricscollector.h"

#include <prometheus/client_metric.h>
#include <prometheus/metric_type.h>

#include <functional>
#include <set>
#include <utility>

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

using Labels = std::vector<ClientMetric::Label>;

MetricFamily family(const char *name, const char *help, MetricType type)
{
    MetricFamily f;
    f.name = name;
    f.help = help;
    f.type = type;
    return f;
}

// Counter and gauge values sit in separate fields of ClientMetric, so the value must go into the
// one that matches the family's type, or the page would show an untouched zero. Whatever is not a
// Counter is treated as a gauge.
void add(MetricFamily &f, Labels labels, double value)
{
    ClientMetric metric;
    metric.label = std::move(labels);
    if (f.type == MetricType::Counter)
        metric.counter.value = value;
    else
        metric.gauge.value = value;
    f.metric.push_back(std::move(metric));
}

Labels routerLabel(const RouterSample &r)
{
    return {{"router", r.router}};
}

// Puts the router label first and the others behind it, so that two routers reporting the same
// SSID still give distinct series.
Labels routerLabels(const RouterSample &r, Labels more)
{
    Labels labels = routerLabel(r);
    labels.insert(labels.end(), more.begin(), more.end());
    return labels;
}

// One family of a value every live router has, the router its only label.
struct RouterGauge
{
    const char *name;
    const char *help;
    MetricType type;
    // Gets the sample of a live router and may compute: a signal of -60 dBm and a noise of -95 dBm
    // give a ratio of 35 dB.
    std::function<double(const RouterSample &)> value;
};

// Built once, on the first call; if two scrapes arrive together, C++ lets one thread build it
// while the other waits. Collect() matches its families to these entries by index, and an entry
// added here is exported without further code.
const std::vector<RouterGauge> &routerValues()
{
    static const std::vector<RouterGauge> values = {
        {"vdrs_router_uptime_seconds", "Router uptime as the router reports it, in seconds.",
         MetricType::Gauge, [](const RouterSample &r) { return r.uptimeSeconds; }},
        {"vdrs_wlan_channel", "WLAN channel of the router's link.", MetricType::Gauge,
         [](const RouterSample &r) { return r.channel; }},
        {"vdrs_wlan_signal_dbm", "Signal level of the router's WLAN link, in dBm.",
         MetricType::Gauge, [](const RouterSample &r) { return r.signalDbm; }},
        {"vdrs_wlan_noise_dbm", "Noise level of the router's WLAN link, in dBm.", MetricType::Gauge,
         [](const RouterSample &r) { return r.noiseDbm; }},
        {"vdrs_wlan_snr_db", "Signal-to-noise ratio of the WLAN link (signal minus noise), in dB.",
         MetricType::Gauge, [](const RouterSample &r) { return r.signalDbm - r.noiseDbm; }},
        {"vdrs_wlan_link_rate_bytes_per_second",
         "Data rate of the WLAN link in bytes per second (the router's kbit/s times 1000, over "
         "8).",
         MetricType::Gauge, [](const RouterSample &r) { return r.linkRateBytesPerSecond; }},
        {"vdrs_receive_rate_bytes_per_second",
         "Current download rate the router reports, in bytes per second.", MetricType::Gauge,
         [](const RouterSample &r) { return r.receiveRateBytesPerSecond; }},
        {"vdrs_transmit_rate_bytes_per_second",
         "Current upload rate the router reports, in bytes per second.", MetricType::Gauge,
         [](const RouterSample &r) { return r.transmitRateBytesPerSecond; }},
        {"vdrs_receive_bytes_total",
         "Bytes received in total, the router's own counter; it starts again at a reboot.",
         MetricType::Counter, [](const RouterSample &r) { return double(r.receiveBytes); }},
        {"vdrs_transmit_bytes_total",
         "Bytes sent in total, the router's own counter; it starts again at a reboot.",
         MetricType::Counter, [](const RouterSample &r) { return double(r.transmitBytes); }},
        {"vdrs_billing_receive_bytes_total",
         "Bytes received and not yet billed, the router's own counter.", MetricType::Counter,
         [](const RouterSample &r) { return double(r.billingReceiveBytes); }},
        {"vdrs_billing_transmit_bytes_total",
         "Bytes sent and not yet billed, the router's own counter.", MetricType::Counter,
         [](const RouterSample &r) { return double(r.billingTransmitBytes); }},
        {"vdrs_session_receive_bytes_total",
         "Bytes received in the open connection session, the router's own counter.",
         MetricType::Counter, [](const RouterSample &r) { return double(r.sessionReceiveBytes); }},
        {"vdrs_session_transmit_bytes_total",
         "Bytes sent in the open connection session, the router's own counter.",
         MetricType::Counter, [](const RouterSample &r) { return double(r.sessionTransmitBytes); }},
    };
    return values;
}

} // namespace

MetricsCollector::MetricsCollector(std::shared_ptr<const MetricsStore> store, Settings settings)
    : store(std::move(store))
    , settings(std::move(settings))
{
}

std::vector<MetricFamily> MetricsCollector::Collect() const
{
    const MetricsStore::Snapshot snapshot = store->snapshot();
    // A monotonic clock, so that setting the system time cannot make a router look silent or
    // alive. lastSeen is on the same clock, while lastDatagramSeconds is passed on as epoch time.
    const auto now = std::chrono::steady_clock::now();

    MetricFamily up = family("vdrs_router_up",
                             "1 while the router's last datagram is younger than the stale "
                             "time, else 0.",
                             MetricType::Gauge);
    MetricFamily lastDatagram
        = family("vdrs_router_last_datagram_timestamp_seconds",
                 "When the router's last accepted datagram arrived, in seconds since the epoch.",
                 MetricType::Gauge);
    MetricFamily info = family("vdrs_router_info",
                               "The router's WLAN MAC address (empty from the short datagram), "
                               "firmware build and hardware revision.",
                               MetricType::Gauge);
    MetricFamily state
        = family("vdrs_connection_state", "1 for the connection state text the router sent.",
                 MetricType::Gauge);
    MetricFamily address
        = family("vdrs_external_ip_info", "The router's external IPv4 address.", MetricType::Gauge);
    MetricFamily wlan
        = family("vdrs_wlan_info", "SSID and BSSID of the router's WLAN link.", MetricType::Gauge);
    MetricFamily user
        = family("vdrs_user_info", "The user name the router reports.", MetricType::Gauge);
    MetricFamily stations = family("vdrs_wlan_scan_stations",
                                   "Stations the router's last WLAN scan found, as it counts them.",
                                   MetricType::Gauge);
    MetricFamily stationSignal = family(
        "vdrs_wlan_scan_station_signal_dbm",
        "Signal level of a station of the router's last WLAN scan, in dBm.", MetricType::Gauge);
    MetricFamily stationInfo
        = family("vdrs_wlan_scan_station_info", "SSID of a station of the router's last WLAN scan.",
                 MetricType::Gauge);
    // One family for each table entry, in table order; the loop over the routers relies on
    // values[i] and routerValues()[i] belonging together.
    std::vector<MetricFamily> values;
    for (const RouterGauge &gauge : routerValues())
        values.push_back(family(gauge.name, gauge.help, gauge.type));

    for (const auto &[name, r] : snapshot.routers) {
        // The limit itself counts as silent: with staleAfter at 30000 ms, a datagram 29999 ms old
        // gives 1 and one 30000 ms old gives 0.
        const bool live = now - r.lastSeen < settings.staleAfter;
        add(up, routerLabel(r), live ? 1 : 0);
        add(lastDatagram, routerLabel(r), r.lastDatagramSeconds);
        // A silent router keeps only those two, so that its values do not pass for current.
        if (!live)
            continue;
        // Text has to travel in labels, since a sample's value is a number; the constant 1 marks
        // the series as present. When a text changes, the next scrape shows a series with the new
        // labels instead.
        add(info,
            routerLabels(r, {{"mac", r.mac}, {"firmware", r.firmware}, {"hardware", r.hardware}}),
            1);
        add(state, routerLabels(r, {{"state", r.state}}), 1);
        add(address, routerLabels(r, {{"address", r.externalAddress}}), 1);
        add(wlan, routerLabels(r, {{"ssid", r.ssid}, {"bssid", r.bssid}}), 1);
        // Filled and returned under the same setting, so the user name stays out of the page
        // unless it was asked for.
        if (settings.user)
            add(user, routerLabels(r, {{"user", r.user}}), 1);
        for (size_t i = 0; i < values.size(); ++i)
            add(values[i], routerLabel(r), routerValues()[i].value(r));
        // A router without a scan gets no station count at all, which keeps it apart from one
        // whose scan found 0.
        if (!r.hasScan || settings.scan == ScanMetrics::Off)
            continue;
        // This is the router's own count and not the length of r.stations, so the two may differ.
        add(stations, routerLabel(r), r.scanStations);
        if (settings.scan != ScanMetrics::Stations)
            continue;
        // A scan list may name a station twice; a series must appear only once.
        std::set<std::pair<std::string, std::string>> signalSeen;
        // The two families tell stations apart by different labels, hence two sets. A BSSID listed
        // on channels 1 and 6 with one SSID gives two signal series but one info series. When a
        // pair repeats, emplace() reports false and the first entry's signal stays. Both sets
        // start empty for each router, whose own label already separates its series.
        std::set<std::pair<std::string, std::string>> infoSeen;
        for (const RouterSample::Station &s : r.stations) {
            if (signalSeen.emplace(s.bssid, s.channel).second)
                add(stationSignal, routerLabels(r, {{"bssid", s.bssid}, {"channel", s.channel}}),
                    s.signalDbm);
            if (infoSeen.emplace(s.bssid, s.ssid).second)
                add(stationInfo, routerLabels(r, {{"bssid", s.bssid}, {"ssid", s.ssid}}), 1);
        }
    }

    // The exporter's own totals carry no router label and are exported even when no router has
    // been heard.
    MetricFamily received = family("vdrs_exporter_datagrams_received_total",
                                   "Datagrams received, accepted or not.", MetricType::Counter);
    add(received, {}, double(snapshot.datagramsReceived));
    MetricFamily rejected = family("vdrs_exporter_datagrams_rejected_total",
                                   "Datagrams rejected, by reason.", MetricType::Counter);
    // The index doubles as the Rejection value. Reasons still at 0 get a series too, so the first
    // rejection shows as a rise from 0 and not as a new series.
    for (size_t i = 0; i < snapshot.datagramsRejected.size(); ++i)
        add(rejected, {{"reason", MetricsStore::reasonName(MetricsStore::Rejection(i))}},
            double(snapshot.datagramsRejected[i]));
    MetricFamily build
        = family("vdrs_exporter_build_info", "The exporter's version.", MetricType::Gauge);
    add(build, {{"version", settings.version}}, 1);

    std::vector<MetricFamily> families
        = {std::move(up),    std::move(lastDatagram), std::move(info),
           std::move(state), std::move(address),      std::move(wlan)};
    if (settings.user)
        families.push_back(std::move(user));
    for (MetricFamily &f : values)
        families.push_back(std::move(f));
    if (settings.scan != ScanMetrics::Off)
        families.push_back(std::move(stations));
    if (settings.scan == ScanMetrics::Stations) {
        families.push_back(std::move(stationSignal));
        families.push_back(std::move(stationInfo));
    }
    families.push_back(std::move(received));
    families.push_back(std::move(rejected));
    families.push_back(std::move(build));
    return families;
}
