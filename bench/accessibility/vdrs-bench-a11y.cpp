// vdrs-bench-a11y: how many accessibility events per second the real monitor window sends while
// it is fed datagrams at a given rate, with and without the throttle in front of them.
//
// Accessibility events reach anything only while Qt's accessibility is active, so it runs on the
// screen readers' bus:
// tests/support/with-accessibility-bus.sh build/bin/vdrs-bench-a11y [--throttle].
// A counting handler stands where the platform's bridge would: what it counts is what would go
// to the bus. With --bus it counts instead the signals that reach the bus, as a screen reader
// that has asked for every object event hears them. The window shows its SNR graph and its scan
// window, so that every object that a datagram changes is on show. The harness sends the
// datagrams of a simulated router (steady scenario, seed 7) to the window's port itself, paced by
// the clock.
//
// It prints one JSON object: the datagrams sent, the events or signals counted, their mean rate
// and the most in any one second.

#include "accessibleeventthrottle.h"
#include "routersimulator.h"
#include "vdrs.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <memory>

namespace {

QElapsedTimer sinceStart;
QList<qint64> eventNs;

void count(QAccessibleEvent *)
{
    eventNs.append(sinceStart.nsecsElapsed());
}

qsizetype mostInOneSecond(const QList<qint64> &times)
{
    qsizetype most = 0;
    for (qsizetype first = 0, last = 0; first < times.size(); ++first) {
        while (last < times.size() && times.at(last) - times.at(first) < 1'000'000'000)
            ++last;
        most = std::max(most, last - first);
    }
    return most;
}

// A screen reader's ear on the accessibility bus.
class BusCounter : public QObject
{
    Q_OBJECT

public:
    // Listens to every object event on the bus of the session's screen readers.
    bool listen()
    {
        const QDBusMessage address
            = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(),
                                                            QStringLiteral("screen reader"));
        if (!bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                         QString(), this, SLOT(count())))
            return false;
        // Qt sends only the events that some listener has asked the registry for.
        QDBusMessage subscribe = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        subscribe << QStringLiteral("object:");
        return bus.call(subscribe).type() == QDBusMessage::ReplyMessage;
    }

public slots:
    void count() { eventNs.append(sinceStart.nsecsElapsed()); }
};

// Lets the event loop run for the given time.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Qt turns accessibility on once the bus has answered, through the event loop.
bool waitForAccessibility()
{
    for (int tries = 0; tries < 100 && !QAccessible::isActive(); ++tries)
        runFor(50);
    return QAccessible::isActive();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption throttleOption(QStringLiteral("throttle"),
                                            QStringLiteral("Put the throttle in front."));
    const QCommandLineOption rateOption(QStringLiteral("rate"),
                                        QStringLiteral("Datagrams per second (default 200)."),
                                        QStringLiteral("hz"), QStringLiteral("200"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Seconds of datagrams (default 5)."),
                                           QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption busOption(
        QStringLiteral("bus"),
        QStringLiteral("Count the signals on the accessibility bus, not the events."));
    parser.addOptions({throttleOption, rateOption, secondsOption, busOption});
    parser.process(app);
    bool rateOk = false;
    bool secondsOk = false;
    const double rate = parser.value(rateOption).toDouble(&rateOk);
    const double seconds = parser.value(secondsOption).toDouble(&secondsOk);
    if (!rateOk || !secondsOk || rate <= 0 || rate > 10000 || seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr,
                     "vdrs-bench-a11y: --rate must lie in (0, 10000], --seconds in "
                     "(0, 3600]\n");
        return 2;
    }

    if (!waitForAccessibility()) {
        std::fprintf(stderr,
                     "vdrs-bench-a11y: accessibility is not active; run it through "
                     "tests/support/with-accessibility-bus.sh\n");
        return 1;
    }
    BusCounter bus;
    if (parser.isSet(busOption)) {
        if (!bus.listen()) {
            std::fprintf(stderr, "vdrs-bench-a11y: cannot listen on the accessibility bus\n");
            return 1;
        }
    } else {
        QAccessible::installUpdateHandler(count);
    }
    std::unique_ptr<AccessibleEventThrottle> throttle;
    if (parser.isSet(throttleOption))
        throttle = std::make_unique<AccessibleEventThrottle>();

    VDRS window;
    window.show();
    window.findChild<QAction *>(QStringLiteral("action_SNR"))->trigger();
    window.findChild<QAction *>(QStringLiteral("action_ShowScan"))->trigger();
    runFor(500);

    RouterSimulator router(RouterSimulator::Scenario::Steady, StatusDatagram::Version::V0301, 7,
                           rate);
    QUdpSocket sender;
    const auto datagrams = qint64(rate * seconds);
    sinceStart.start();
    eventNs.clear();
    for (qint64 i = 0; i < datagrams; ++i) {
        const qint64 waitMs = qint64(double(i) * 1000 / rate) - sinceStart.elapsed();
        if (waitMs > 0)
            runFor(int(waitMs));
        sender.writeDatagram(router.next().toByteArray(), QHostAddress::LocalHost, STATUS_PORT);
    }
    const double sentSeconds = double(sinceStart.nsecsElapsed()) / 1e9;
    // What waits in the socket and in the throttle.
    runFor(1000);

    QJsonObject result;
    result.insert(QStringLiteral("throttle"), throttle != nullptr);
    result.insert(QStringLiteral("counted"),
                  parser.isSet(busOption) ? QStringLiteral("bus signals")
                                          : QStringLiteral("events"));
    result.insert(QStringLiteral("datagrams"), datagrams);
    result.insert(QStringLiteral("seconds"), sentSeconds);
    result.insert(QStringLiteral("events"), eventNs.size());
    result.insert(QStringLiteral("eventsPerSecond"), double(eventNs.size()) / sentSeconds);
    result.insert(QStringLiteral("mostInOneSecond"), mostInOneSecond(eventNs));
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    throttle.reset();
    QAccessible::installUpdateHandler(nullptr);
    return 0;
}

#include "vdrs-bench-a11y.moc"
