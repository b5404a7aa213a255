// vdrs-sim: sends made-up router status datagrams, to try the monitor without a router.

#include "commandline.h"
#include "routersimulator.h"
#include "statusport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

// Sends simulated router status datagrams to one UDP destination at a steady rate. main() turns
// the options into a checked rate, version, scenario, seed and address, and builds the simulator
// from them before any socket is opened. From then on a timer drives everything: each tick takes
// the next datagram from the simulator and sends it, until the count is reached or the process is
// stopped. Option errors go through CommandLine::fail, and the code after those calls relies on it
// not returning.
constexpr double MaxRate = 1000;

struct Destination
{
    QHostAddress host;
    quint16 port = 0;
};

// HOST:PORT, with an IPv6 address in brackets: [::1]:26585.
Destination parseDestination(const QString &text)
{
    // The last colon splits host from port, since an IPv6 address has colons of its own:
    // [::1]:26585 gives [::1] and 26585.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = text.left(colon);
    // QHostAddress::setAddress takes an IPv6 address without brackets, so [::1] becomes ::1 here.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool portOk = false;
    const ushort port = text.mid(colon + 1).toUShort(&portOk);
    // Without a colon, left(-1) and mid(0) both yield the whole text, so a bare 26585 would pass
    // as host and port alike; the test of colon catches that. Port 0 is refused because nothing
    // can be sent to it.
    if (colon < 0 || host.isEmpty() || !portOk || port == 0)
        CommandLine::fail(
            QStringLiteral("--to expects HOST:PORT with a port from 1 to 65535, not '%1'")
                .arg(text));

    Destination destination;
    destination.port = port;
    // A literal address is done here and needs no name lookup.
    if (destination.host.setAddress(host))
        return destination;
    // fromName blocks until the lookup ends, which is acceptable because the event loop isn't
    // running yet.
    const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
    for (const QHostAddress &address : addresses) {
        // The first address is kept as a fallback and the first IPv4 one replaces it and ends the
        // search: IPv6, IPv4 gives the IPv4 address, while two IPv6 addresses give the first.
        if (destination.host.isNull() || address.protocol() == QAbstractSocket::IPv4Protocol)
            destination.host = address;
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            break;
    }
    if (destination.host.isNull())
        CommandLine::fail(QStringLiteral("cannot resolve host '%1'").arg(host));
    return destination;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vdrs-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends made-up router status datagrams by UDP, to try the monitor without a router."));
    const QCommandLineOption helpOption = CommandLine::addHelpOption(parser);
    const QCommandLineOption toOption(
        QStringLiteral("to"),
        QStringLiteral("Where to send the datagrams (default: 127.0.0.1:%1); only a "
                       "broadcast address broadcasts.")
            .arg(STATUS_PORT),
        QStringLiteral("host:port"), QStringLiteral("127.0.0.1:%1").arg(STATUS_PORT));
    const QCommandLineOption rateOption(
        QStringLiteral("rate"), QStringLiteral("Datagrams per second, up to 1000 (default: 1)."),
        QStringLiteral("hz"), QStringLiteral("1"));
    const QCommandLineOption countOption(
        QStringLiteral("count"),
        QStringLiteral("Stop after <n> datagrams (default: run until stopped)."),
        QStringLiteral("n"));
    const QCommandLineOption protocolOption(
        QStringLiteral("protocol"),
        QStringLiteral("Protocol version: 0201 (149 bytes) or 0301 (831 bytes, with a WLAN "
                       "scan list; the default)."),
        QStringLiteral("version"), QStringLiteral("0301"));
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"),
        QStringLiteral(
            "steady (the default: download 50 to 300 KiB/s, upload 10 to 80 KiB/s, SNR 18 to "
            "28 dB); busy (download bursts of several MiB/s); weak (the SNR wanders across 15 "
            "and 8 dB); flaky (the connection drops, stations come and go)."),
        QStringLiteral("name"), QStringLiteral("steady"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Seed for a repeatable run, 0 to 4294967295 (default: random)."),
        QStringLiteral("n"));
    parser.addOptions(
        {toOption, rateOption, countOption, protocolOption, scenarioOption, seedOption});

    CommandLine::parseOrExit(parser, helpOption);

    bool ok = false;
    const double rate = parser.value(rateOption).toDouble(&ok);
    if (!ok || !(rate > 0 && rate <= MaxRate))
        CommandLine::fail(QStringLiteral("--rate expects a number of datagrams per second above 0 "
                                         "and up to 1000, not '%1'")
                              .arg(parser.value(rateOption)));

    const quint64 count = CommandLine::positiveCount(parser, countOption);

    const QString protocol = parser.value(protocolOption);
    if (protocol != QLatin1String("0201") && protocol != QLatin1String("0301"))
        CommandLine::fail(
            QStringLiteral("--protocol expects 0201 or 0301, not '%1'").arg(protocol));
    const auto version = protocol == QLatin1String("0201") ? StatusDatagram::Version::V0201
                                                           : StatusDatagram::Version::V0301;

    const std::optional<RouterSimulator::Scenario> scenario
        = RouterSimulator::scenarioFromName(parser.value(scenarioOption));
    // The scenario is dereferenced further down, so an unknown name must not get past this point.
    if (!scenario)
        CommandLine::fail(QStringLiteral("--scenario expects steady, busy, weak or flaky, not '%1'")
                              .arg(parser.value(scenarioOption)));

    // A random seed is drawn first and replaced if --seed is given. The start message prints
    // whichever is used, so a random run can be repeated with the same seed, protocol, scenario
    // and rate.
    quint32 seed = QRandomGenerator::system()->generate();
    if (parser.isSet(seedOption)) {
        seed = parser.value(seedOption).toUInt(&ok);
        if (!ok)
            CommandLine::fail(QStringLiteral("--seed expects a whole number from 0 to 4294967295, "
                                             "not '%1'")
                                  .arg(parser.value(seedOption)));
    }

    const Destination destination = parseDestination(parser.value(toOption));

    std::fprintf(stderr, "vdrs-sim: protocol %s, scenario %s, seed %u, %g Hz to %s port %u\n",
                 qPrintable(protocol), qPrintable(parser.value(scenarioOption)), seed, rate,
                 qPrintable(destination.host.toString()), unsigned(destination.port));

    RouterSimulator simulator(*scenario, version, seed, rate);
    QUdpSocket socket;
    // As the receiver: datagrams go straight to the local network, and asking the system's proxy
    // settings would load libproxy, whose thread races with the sender's.
    socket.setProxy(QNetworkProxy::NoProxy);
    quint64 sent = 0;
    bool failing = false;
    const auto sendNext = [&] {
        // The simulator moves on with every tick, even if the send then fails; a failed datagram
        // is not sent again.
        const QByteArray datagram = simulator.next().toByteArray();
        // writeDatagram returns -1 on failure, which never equals the datagram's size.
        const bool ok
            = socket.writeDatagram(datagram, destination.host, destination.port) == datagram.size();
        // Say once that sending fails, not at every tick.
        if (!ok && !failing)
            std::fprintf(stderr, "vdrs-sim: cannot send: %s\n", qPrintable(socket.errorString()));
        // A success rearms the message: fail, fail, success, fail prints it twice.
        failing = !ok;
        // A count of 0 means no limit, and sent then stays at 0. Otherwise it goes up by one per
        // tick, whether or not the send worked.
        if (count != 0 && ++sent >= count)
            QCoreApplication::quit();
    };

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    // The interval is in whole milliseconds, so the real rate can differ from the one asked for: 3
    // Hz gives 333 ms, and 600 Hz gives 1.67, rounded to 2 ms, or about 500 Hz. qMax keeps it from
    // reaching 0, which would fire on every pass of the event loop.
    timer.setInterval(qMax(1, qRound(1000 / rate)));
    QObject::connect(&timer, &QTimer::timeout, &app, sendNext);
    timer.start();
    // The first datagram goes out at once, from inside the event loop.
    QTimer::singleShot(0, &app, sendNext);
    // quit() does nothing before exec() runs. Had the first send been a direct call, --count 1
    // would miss its quit and send a second datagram at the first timer tick.
    return app.exec();
}
