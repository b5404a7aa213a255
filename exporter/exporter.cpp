/*
 * Joins the receiver, the router table, the metrics store, the HTTP server and the MQTT publisher
 * by signals and shared pointers. An accepted datagram goes to the table, whose routerUpdated and
 * routerEvicted signals then change the store and, if configured, the publisher; a rejected one
 * only raises counters. The collector shares the store and is handed to the server in start(). The
 * constructor makes the connections; the ports are taken and the publisher is started in start().
 */
#include "exporter.h"

#include "homeassistantpublisher.h"
#include "metricscollector.h"
#include "processcollector.h"
#include "routersample.h"

#include <QHostAddress>

Exporter::Exporter(const ExporterOptions &options, QObject *parent)
    : QObject(parent)
    , options(options)
    , table(options.maxRouters, options.collector.staleAfter)
    , store(std::make_shared<MetricsStore>())
    , collector(std::make_shared<MetricsCollector>(store, options.collector))
{
    connect(&receiver, &StatusReceiver::accepted, this, &Exporter::accept);
    connect(&receiver, &StatusReceiver::rejected, this,
            [this](const QHostAddress &, RouterStatus::Rejection reason) { reject(reason); });
    // The signal names only the router, so its state is looked up again; the dereference relies on
    // the table still holding a router it has just reported.
    connect(&table, &RouterTable::routerUpdated, this, [this](const QString &router) {
        store->update(RouterSample::of(router, *table.find(router)));
    });
    connect(&table, &RouterTable::routerEvicted, this,
            [this](const QString &router) { store->remove(router.toStdString()); });

    if (options.mqtt) {
        RouterDiscovery::Options discovery;
        discovery.withUser = options.collector.user;
        discovery.staleAfter = options.collector.staleAfter;
        // One device for each router the table holds: the same bound for Home Assistant.
        homeAssistant = std::make_unique<HomeAssistantPublisher>(*options.mqtt, discovery,
                                                                 options.maxRouters);
        // Connected after the store's slot, and Qt calls slots in the order of connection, so the
        // store is changed before the publisher hears of the router.
        connect(&table, &RouterTable::routerUpdated, this, [this](const QString &router) {
            const RouterTable::Router *state = table.find(router);
            // The station count goes along for this version only. For others the optional is
            // empty, which can be told from a count of zero.
            const std::optional<int> stations
                = state->version == 0x0301 ? std::optional<int>(state->stationCount) : std::nullopt;
            homeAssistant->report(QHostAddress(router), state->status, stations);
        });
        connect(&table, &RouterTable::routerEvicted, this,
                [this](const QString &router) { homeAssistant->forget(QHostAddress(router)); });
    }
}

// Defined here, where HomeAssistantPublisher is complete: the header only declares it, and its
// unique_ptr must be able to delete it.
Exporter::~Exporter() = default;

bool Exporter::start()
{
    // Read first, so that a mistake in it is the one thing said, before any port is taken.
    WebConfig web;
    if (!options.webConfigFile.isEmpty()) {
        std::optional<WebConfig> loaded = WebConfig::load(options.webConfigFile, &error);
        if (!loaded) {
            error = QStringLiteral("--web.config.file ") + error;
            return false;
        }
        web = std::move(*loaded);
        // The note lists what the file turned on, as in "HTTPS only, basic authentication of 2
        // users"; a file with neither still gets a note.
        QStringList what;
        if (web.tls)
            what << QStringLiteral("HTTPS only");
        if (!web.users.empty())
            what << QStringLiteral("basic authentication of %1 %2")
                        .arg(web.users.size())
                        .arg(web.users.size() == 1 ? "user" : "users");
        // Both values go into one arg() call, so a %2 in the file name is not taken for a
        // placeholder.
        webNote = QStringLiteral("web configuration %1: %2")
                      .arg(options.webConfigFile,
                           what.isEmpty() ? QStringLiteral("nothing asked for")
                                          : what.join(QStringLiteral(", ")));
    }
    if (!receiver.listen(options.routerAddress, options.routerPort)) {
        // Brackets keep the colons of an IPv6 address apart from the one before the port.
        const QString address = options.routerAddress.protocol() == QAbstractSocket::IPv6Protocol
            ? '[' + options.routerAddress.toString() + ']'
            : options.routerAddress.toString();
        error = QStringLiteral("cannot listen for datagrams on UDP %1:%2: %3")
                    .arg(address)
                    .arg(options.routerPort)
                    .arg(receiver.errorString());
        return false;
    }
    if (!server.start(options.webListenAddresses, options.telemetryPath,
                      {collector, std::make_shared<ProcessCollector>()}, web)) {
        error = server.errorString();
        return false;
    }
    // Connects in the background: a broker that is away, or a name server that does not
    // answer, holds up neither datagrams nor scrapes.
    if (homeAssistant)
        homeAssistant->start();
    return true;
}

void Exporter::stop()
{
    if (homeAssistant)
        homeAssistant->stop();
}

QString Exporter::errorString() const
{
    return error;
}

quint16 Exporter::routerPort() const
{
    return receiver.localPort();
}

QStringList Exporter::webAddresses() const
{
    QStringList addresses;
    for (const WebAddress &address : server.addresses())
        addresses << address.toString();
    return addresses;
}

QStringList Exporter::notes() const
{
    QStringList notes = server.notes();
    if (!webNote.isEmpty())
        notes << webNote;
    return notes;
}

void Exporter::accept(const QHostAddress &sender, const CheckedDatagram &datagram)
{
    // Counted before the table decides, so a datagram refused for want of room appears in both
    // counters.
    store->countReceived();
    if (!table.update(sender.toString(), datagram))
        store->countRejected(MetricsStore::Rejection::TooManyRouters);
}

void Exporter::reject(RouterStatus::Rejection reason)
{
    store->countReceived();
    switch (reason) {
    case RouterStatus::Rejection::TooShort:
        store->countRejected(MetricsStore::Rejection::TooShort);
        break;
    case RouterStatus::Rejection::UnknownVersion:
        store->countRejected(MetricsStore::Rejection::UnknownVersion);
        break;
    case RouterStatus::Rejection::WrongLength:
        store->countRejected(MetricsStore::Rejection::WrongLength);
        break;
    case RouterStatus::Rejection::None: // the receiver hands accepted datagrams to accept()
        break;
    }
}
