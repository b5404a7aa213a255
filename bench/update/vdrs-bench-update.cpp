// vdrs-bench-update: the cost of one live update of the real monitor window, and its pixels.
//
// The window is the unchanged VDRS, shown on whatever platform Qt is given (offscreen, or xcb on
// an X server). The harness sends it the datagrams of a simulated router (steady scenario, seed 7,
// one per simulated second) over loopback to its port, one at a time, and after each lets the
// event loop run until the window has decoded it and painted and flushed what changed, as it
// would between two datagrams at 1 Hz.
//
// --count N measures N datagrams after --warmup datagrams (which fill the histories and bring the
// first layouts): it prints the process's CPU time per datagram as JSON. For a profile of the
// window's thread, the measured datagrams are fed inside feedMeasured(), so that callgrind's
// --toggle-collect='*feedMeasured*' collects exactly them (but not what Qt's thread pool does
// for them: bench/measure.py counts all threads by the difference of two runs).
//
// --grab DIR instead runs a fixed script of datagrams and view changes (SNR graph shown and
// hidden, status groups hidden and shown) and saves the window as the platform shows it after
// each step, read back from the screen: every partial repaint and flush must have left the same
// pixels as the build it is compared with. --compare A B compares two such folders pixel for
// pixel and exits non-zero on the first difference.

#include "benchwindow.h"
#include "routersimulator.h"
#include "routerstatus.h"
#include "vdrs.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QUdpSocket>

#include <cstdio>
#include <ctime>

namespace {

qint64 acceptedCount = 0;

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class Feeder
{
public:
    Feeder()
        : simulator(RouterSimulator::Scenario::Steady, StatusDatagram::Version::V0301, 7, 1)
    {
    }

    // Sends the next datagram and runs the event loop until the window has taken it in and
    // nothing it posted (layout requests, update requests and the flush) is left.
    void feed()
    {
        const qint64 before = acceptedCount;
        const QByteArray datagram = simulator.next().toByteArray();
        sender.writeDatagram(datagram, QHostAddress::LocalHost, STATUS_PORT);
        while (acceptedCount == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
    }

    static void settle()
    {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

private:
    RouterSimulator simulator;
    QUdpSocket sender;
};

Q_NEVER_INLINE void feedMeasured(Feeder &feeder, int count)
{
    for (int i = 0; i < count; ++i)
        feeder.feed();
}

QImage shownPixels(QWidget &window)
{
    Feeder::settle();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void trigger(QWidget &window, const char *action)
{
    window.findChild<QAction *>(QLatin1String(action))->trigger();
    Feeder::settle();
}

int grab(QWidget &window, Feeder &feeder, const QString &dir)
{
    QDir().mkpath(dir);
    int step = 0;
    const auto save = [&](const char *what) {
        const QString name = QStringLiteral("%1/%2-%3.png")
                                 .arg(dir)
                                 .arg(step++, 2, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(what));
        if (!shownPixels(window).save(name))
            std::fprintf(stderr, "vdrs-bench-update: cannot write %s\n", qPrintable(name));
    };
    const auto run = [&](int count) {
        for (int i = 0; i < count; ++i)
            feeder.feed();
    };

    save("start");
    run(1);
    save("first");
    run(9);
    save("ten");
    trigger(window, "action_SNR");
    save("snr-shown");
    run(5);
    save("snr-shown-fed");
    run(60);
    save("snr-shown-full-rates");
    trigger(window, "action_Status");
    save("status-hidden");
    run(7);
    save("status-hidden-fed");
    trigger(window, "action_SNR");
    save("snr-hidden-status-hidden");
    run(3);
    save("snr-hidden-status-hidden-fed");
    trigger(window, "action_Status");
    save("status-shown");
    run(60);
    save("snr-full");
    trigger(window, "action_AutoScale");
    run(4);
    save("autoscale");
    trigger(window, "action_SNR");
    run(2);
    save("autoscale-snr");
    return 0;
}

int compare(const QString &a, const QString &b)
{
    const QStringList names = QDir(a).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (names.isEmpty() || names != QDir(b).entryList({QStringLiteral("*.png")}, QDir::Files)) {
        std::fprintf(stderr, "%s and %s do not hold the same grabs\n", qPrintable(a),
                     qPrintable(b));
        return 1;
    }
    int differing = 0;
    for (const QString &name : names) {
        const QImage left(a + QLatin1Char('/') + name);
        const QImage right(b + QLatin1Char('/') + name);
        qint64 pixels = 0;
        if (left.size() != right.size()) {
            pixels = -1;
        } else {
            for (int y = 0; y < left.height(); ++y)
                for (int x = 0; x < left.width(); ++x)
                    pixels += left.pixel(x, y) != right.pixel(x, y);
        }
        std::printf("%s: %s\n", qPrintable(name),
                    pixels == 0      ? "identical"
                        : pixels < 0 ? "sizes differ"
                                     : qPrintable(QStringLiteral("%1 pixels differ").arg(pixels)));
        differing += pixels != 0;
    }
    std::printf("%lld grabs, %d differ\n", static_cast<long long>(names.size()), differing);
    return differing == 0 ? 0 : 1;
}

} // namespace

// The decoder as the window calls it, routed here by the linker, counts what it accepts.
extern "C" bool __real__ZN12RouterStatus6decodeERK10QByteArray(RouterStatus *status,
                                                               const QByteArray &datagram);
extern "C" bool __wrap__ZN12RouterStatus6decodeERK10QByteArray(RouterStatus *status,
                                                               const QByteArray &datagram)
{
    const bool accepted = __real__ZN12RouterStatus6decodeERK10QByteArray(status, datagram);
    acceptedCount += accepted;
    return accepted;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Datagrams to measure (default 100)."),
                                         QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption warmupOption(
        QStringLiteral("warmup"),
        QStringLiteral("Datagrams before the measured ones (default 130: full histories)."),
        QStringLiteral("n"), QStringLiteral("130"));
    const QCommandLineOption snrOption(QStringLiteral("snr"),
                                       QStringLiteral("Show the SNR graph while measuring."));
    const QCommandLineOption grabOption(
        QStringLiteral("grab"), QStringLiteral("Save the window's pixels at each step into <dir>."),
        QStringLiteral("dir"));
    const QCommandLineOption compareOption(
        QStringLiteral("compare"),
        QStringLiteral("Compare the grabs of <dir> with those of the folder given after it."),
        QStringLiteral("dir"));
    parser.addOptions({countOption, warmupOption, snrOption, grabOption, compareOption});
    parser.addPositionalArgument(QStringLiteral("other"), QStringLiteral("With --compare."));
    parser.process(app);

    if (parser.isSet(compareOption)) {
        if (parser.positionalArguments().size() != 1) {
            std::fputs("vdrs-bench-update: --compare expects two folders\n", stderr);
            return 2;
        }
        return compare(parser.value(compareOption), parser.positionalArguments().constFirst());
    }

    bool countOk = false;
    bool warmupOk = false;
    const int count = parser.value(countOption).toInt(&countOk);
    const int warmup = parser.value(warmupOption).toInt(&warmupOk);
    if (!countOk || !warmupOk || count <= 0 || warmup < 0) {
        std::fputs("vdrs-bench-update: --count expects a positive number, --warmup one of 0 or "
                   "more\n",
                   stderr);
        return 2;
    }

    VDRS window;
    if (!BenchWindow::show(window))
        return 1;
    Feeder feeder;
    Feeder::settle();

    if (parser.isSet(grabOption))
        return grab(window, feeder, parser.value(grabOption));

    if (parser.isSet(snrOption))
        trigger(window, "action_SNR");
    for (int i = 0; i < warmup; ++i)
        feeder.feed();

    const double cpuBefore = processCpuSeconds();
    feedMeasured(feeder, count);
    const double cpuSeconds = processCpuSeconds() - cpuBefore;

    QJsonObject result;
    result[QStringLiteral("platform")] = QGuiApplication::platformName();
    result[QStringLiteral("datagrams")] = count;
    result[QStringLiteral("cpu_seconds")] = cpuSeconds;
    result[QStringLiteral("cpu_us_per_datagram")] = cpuSeconds / count * 1e6;
    std::puts(QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
