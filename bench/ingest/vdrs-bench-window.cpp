// vdrs-bench-window: runs the real monitor window and measures what it accepts and how quickly
// its event loop answers.
//
// The window is the unchanged VDRS. Accepted datagrams are counted by wrapping the decoder at link
// time (--wrap of RouterStatus::decode, see CMakeLists.txt): the wrapper calls the real decoder
// and only notes its answer, so the window does exactly what it does in the monitor.
//
// It prints "ready" once the port is bound; a separate sender process then floods it. It stops
// after --quiet milliseconds without an accepted datagram (or after --idle seconds when measuring
// without traffic) and prints one JSON object with the counts, the times and the probe delays.

#include "benchwindow.h"
#include "latencyprobe.h"
#include "routerstatus.h"
#include "vdrs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUdpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

struct DecodeCount
{
    qint64 accepted = 0;
    qint64 rejected = 0;
    qint64 firstNs = 0;
    qint64 lastNs = 0;
} decodeCount;

qint64 percentile(QList<qint64> sorted, double fraction)
{
    if (sorted.isEmpty())
        return 0;
    const auto index = qsizetype(fraction * double(sorted.size() - 1) + 0.5);
    return sorted.at(index);
}

int receiveBufferSize(const QUdpSocket *socket)
{
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return -1;
    return size;
}

} // namespace

// The decoder as the window calls it, routed here by the linker.
extern "C" bool __real__ZN12RouterStatus6decodeERK10QByteArray(RouterStatus *status,
                                                               const QByteArray &datagram);
extern "C" bool __wrap__ZN12RouterStatus6decodeERK10QByteArray(RouterStatus *status,
                                                               const QByteArray &datagram)
{
    const bool accepted = __real__ZN12RouterStatus6decodeERK10QByteArray(status, datagram);
    if (!accepted) {
        ++decodeCount.rejected;
        return false;
    }
    decodeCount.lastNs = LatencyProbe::nowNs();
    if (decodeCount.accepted++ == 0)
        decodeCount.firstNs = decodeCount.lastNs;
    return true;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption idleOption(
        QStringLiteral("idle"),
        QStringLiteral("Measure without traffic for <s> seconds instead of waiting for a flood."),
        QStringLiteral("s"));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"),
        QStringLiteral("Stop this many ms after the last accepted datagram (default 500)."),
        QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"), QStringLiteral("Give up after <s> seconds (default 120)."),
        QStringLiteral("s"), QStringLiteral("120"));
    parser.addOptions({idleOption, quietOption, timeoutOption});
    parser.process(app);
    const double idleSeconds = parser.value(idleOption).toDouble();
    const int quietMs = parser.value(quietOption).toInt();
    const int timeoutS = parser.value(timeoutOption).toInt();
    if ((parser.isSet(idleOption) && idleSeconds <= 0) || quietMs <= 0 || timeoutS <= 0) {
        std::fputs("vdrs-bench-window: --idle, --quiet and --timeout expect positive numbers\n",
                   stderr);
        return 2;
    }

    VDRS window;
    const QUdpSocket *socket = BenchWindow::show(window);
    if (!socket)
        return 1;

    LatencyProbe probe(&window);
    const qint64 startNs = LatencyProbe::nowNs();
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &app, [&] {
        const qint64 now = LatencyProbe::nowNs();
        const bool done = parser.isSet(idleOption)
            ? now - startNs >= qint64(idleSeconds * 1e9)
            : decodeCount.accepted > 0 && now - decodeCount.lastNs >= qint64(quietMs) * 1000000;
        if (done || now - startNs >= qint64(timeoutS) * 1000000000)
            app.quit();
    });
    QTimer::singleShot(0, &app, [&] {
        probe.start();
        check.start();
        std::puts("ready");
        std::fflush(stdout);
    });
    app.exec();
    probe.stop();

    // Under a flood only the probes posted while datagrams were being taken in count.
    const qint64 from = parser.isSet(idleOption) ? startNs : decodeCount.firstNs;
    const qint64 to = parser.isSet(idleOption) ? LatencyProbe::nowNs() : decodeCount.lastNs;
    QList<qint64> delays;
    for (const LatencyProbe::Sample &sample : probe.samples()) {
        if (sample.postedNs >= from && sample.postedNs <= to)
            delays.append(sample.delayNs);
    }
    std::sort(delays.begin(), delays.end());

    QJsonObject result;
    result[QStringLiteral("accepted")] = decodeCount.accepted;
    result[QStringLiteral("rejected")] = decodeCount.rejected;
    result[QStringLiteral("seconds")] = double(decodeCount.lastNs - decodeCount.firstNs) / 1e9;
    result[QStringLiteral("rcvbuf")] = receiveBufferSize(socket);
    result[QStringLiteral("probes_posted")] = probe.posted();
    result[QStringLiteral("probes_delivered")] = probe.samples().size();
    result[QStringLiteral("probes_measured")] = delays.size();
    result[QStringLiteral("latency_p50_ms")] = double(percentile(delays, 0.50)) / 1e6;
    result[QStringLiteral("latency_p99_ms")] = double(percentile(delays, 0.99)) / 1e6;
    result[QStringLiteral("latency_max_ms")]
        = double(delays.isEmpty() ? 0 : delays.constLast()) / 1e6;
    std::puts(QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
