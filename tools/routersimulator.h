#ifndef ROUTERSIMULATOR_H
#define ROUTERSIMULATOR_H

#include "statusdatagram.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <optional>

// A made-up router whose state moves on by one datagram interval per call of
// next(). Everything it reports follows from the seed and the rate, so a run
// can be repeated exactly.
class RouterSimulator
{
public:
    enum class Scenario { Steady, Busy, Weak, Flaky };

    static std::optional<Scenario> scenarioFromName(const QString &name);

    RouterSimulator(Scenario scenario, StatusDatagram::Version version, quint32 seed,
                    double rateHz);

    // The state at the end of the next interval, as the router would send it.
    StatusDatagram next();

private:
    struct Station
    {
        QByteArray bssid;
        int rssi = 0;
        quint8 channel = 0;
        QByteArray ssid;
    };

    // A value of the line that heads for a target between low and high and picks a new target
    // every few datagrams: ramps and plateaus, never beyond its bounds.
    struct Drift
    {
        double low = 0;
        double high = 0;
        double value = 0;
        double target = 0;
        int datagramsLeft = 0;
    };

    void updateLink();
    double wander(Drift &drift);
    void updateBusyRates();
    void updateWeakSignal();
    void updateFlakyConnection();
    void addTraffic();
    QList<StatusDatagram::ScanEntry> scanList();
    double uniform(double low, double high);
    QByteArray randomMac(uchar first);

    const Scenario scenario;
    QRandomGenerator random;
    const qint64 stepUs;
    qint64 elapsedUs = 0;

    StatusDatagram status;
    quint32 startUptime = 0;
    QList<Station> neighbours;

    // A typical line, inside the monitor's default graph ranges of 400 KiB/s and 30 dB.
    Drift rxDrift {50, 300};
    Drift txDrift {10, 80};
    Drift snrDrift {18, 28};

    // Byte fractions carried over between intervals, in bytes times microseconds.
    quint64 rxCarry = 0;
    quint64 txCarry = 0;

    // busy: alternating bursts and pauses
    bool inBurst = false;
    qint64 phaseLeftUs = 0;
    double burstRate = 0;

    // flaky: the connection's state, an index into the state texts; the
    // first interval moves on to "verbunden" and so opens a session
    int connectionPhase = 2;
};

#endif // ROUTERSIMULATOR_H
