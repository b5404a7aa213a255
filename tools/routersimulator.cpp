/*
 * Produces a repeatable stream of router status datagrams from a seed, a rate and a scenario. Each
 * step advances a simulated clock, lets signal and rates wander, lets the scenario override them,
 * then adds the resulting traffic to the counters and builds a scan list. One status object
 * persists between steps and is returned as a copy. All randomness comes from a single generator,
 * so adding, removing or reordering a draw changes everything that follows for a given seed.
 */
#include "routersimulator.h"

#include <QtMath>

namespace {

constexpr double KiB = 1024;
constexpr double MiB = 1024 * 1024;
constexpr qint64 UsPerSecond = 1000000;
constexpr qint64 ScanIntervalSeconds = 30;

// The texts the router shows for its connection; flaky cycles through them. The field holds 16
// bytes, so a longer text would arrive cut.
const char *const ConnectionStates[] = {"verbunden", "getrennt", "verbindet"};

} // namespace

std::optional<RouterSimulator::Scenario> RouterSimulator::scenarioFromName(const QString &name)
{
    if (name == QLatin1String("steady"))
        return Scenario::Steady;
    if (name == QLatin1String("busy"))
        return Scenario::Busy;
    if (name == QLatin1String("weak"))
        return Scenario::Weak;
    if (name == QLatin1String("flaky"))
        return Scenario::Flaky;
    return std::nullopt;
}

// The rate must be above 0. It is turned into whole microseconds per datagram: 3 Hz gives 333333.
// The lower limit of 1 keeps the clock moving at rates so high that the interval would round to 0.
RouterSimulator::RouterSimulator(Scenario scenario, StatusDatagram::Version version, quint32 seed,
                                 double rateHz)
    : scenario(scenario)
    , random(seed)
    , stepUs(qMax(qint64(1), qRound64(UsPerSecond / rateHz)))
{
    status.version = version;
    status.buildNo = 2217;
    status.hwRev = '2';
    status.username = "testkunde";
    status.state = ConnectionStates[0];
    status.ssid = "VDRS-Sim";
    // Locally administered addresses, so they never clash with real hardware.
    status.wlanMAC = randomMac(0x02);
    status.bssid = randomMac(0x02);
    status.channel = 6;
    status.rateUnits = 108;
    // 203.0.113.0/24 is reserved for documentation.
    status.publicIP = 0xCB007100 | quint32(random.bounded(1, 255));

    startUptime = quint32(random.bounded(3600, 10 * 86400));
    status.totalrxbytes = quint64(uniform(1, 50) * 1024 * MiB);
    status.totaltxbytes = status.totalrxbytes / 8;
    status.unbilledrxbytes = status.totalrxbytes / 5;
    status.unbilledtxbytes = status.totaltxbytes / 5;

    for (Drift *drift : {&rxDrift, &txDrift, &snrDrift})
        drift->value = uniform(drift->low, drift->high);

    // The router's own network must stay first: updateLink() and scanList() treat index 0 as such.
    neighbours = {
        {status.bssid, -66, 6, status.ssid},
        {randomMac(0x00), -70, 1, "Nachbar"},
        {randomMac(0x00), -78, 0x80 | 11, "Cafe;Gast"},
        {randomMac(0x00), -84, 6, "B\xc3\xbcro"},
        {randomMac(0x00), -88, 13, ""},
        {randomMac(0x00), -91, 0x80 | 3, "Haus 12 WLAN"},
    };
}

StatusDatagram RouterSimulator::next()
{
    // The order matters: the clock moves first because uptime and the weak scenario read it, the
    // rates must be set before addTraffic() turns them into bytes, and scanList() copies the noise
    // that updateLink() has just chosen.
    elapsedUs += stepUs;
    status.uptime = startUptime + quint32(elapsedUs / UsPerSecond);
    updateLink();
    addTraffic();
    status.scanAge = quint16(elapsedUs / UsPerSecond % ScanIntervalSeconds);
    status.scan = scanList();
    return status;
}

void RouterSimulator::updateLink()
{
    // The upper bound of bounded() is excluded, so the noise lies between -93 and -91.
    status.noise = qint8(-92 + random.bounded(-1, 2));
    status.rssi = qint8(status.noise + qRound(wander(snrDrift)));
    status.currentRxRate = quint32(wander(rxDrift) * KiB);
    status.currentTxRate = quint32(wander(txDrift) * KiB);

    switch (scenario) {
    case Scenario::Steady:
        break;
    case Scenario::Busy:
        updateBusyRates();
        break;
    case Scenario::Weak:
        updateWeakSignal();
        break;
    case Scenario::Flaky:
        updateFlakyConnection();
        break;
    }
    // Comes after the switch because the weak scenario replaces the signal strength set above.
    neighbours[0].rssi = status.rssi;
}

// Moves on per datagram rather than per second, so that a demo sped up to fill the graphs
// quickly shows the same curves as one at the router's pace.
double RouterSimulator::wander(Drift &drift)
{
    // The countdown starts at 0, so the first call already picks a target; each one then lasts 4
    // to 15 datagrams.
    if (--drift.datagramsLeft <= 0) {
        drift.target = uniform(drift.low, drift.high);
        drift.datagramsLeft = int(random.bounded(4, 16));
    }
    // Closes 30% of the gap each time: from 100 towards 200 it goes to 130, then 151, before
    // jitter. The jitter is 5% of the range, 12.5 either way for the receive rate, and can
    // overshoot, hence the clamp.
    drift.value += (drift.target - drift.value) * 0.3;
    const double jitter = (drift.high - drift.low) * 0.05;
    return qBound(drift.low, drift.value + uniform(-jitter, jitter), drift.high);
}

void RouterSimulator::updateBusyRates()
{
    // Nothing is left at the start, so the first datagram opens a burst. A phase ends on the first
    // datagram at or past its time.
    phaseLeftUs -= stepUs;
    if (phaseLeftUs <= 0) {
        inBurst = !inBurst;
        phaseLeftUs = qint64(uniform(3, 10) * UsPerSecond);
        burstRate = uniform(2, 8) * MiB;
    }
    if (inBurst) {
        status.currentRxRate = quint32(burstRate * uniform(0.9, 1.1));
        status.currentTxRate = quint32(uniform(100, 400) * KiB);
    } else {
        status.currentRxRate = quint32(uniform(20, 200) * KiB);
        status.currentTxRate = quint32(uniform(5, 40) * KiB);
    }
}

void RouterSimulator::updateWeakSignal()
{
    // A slow swing from about 3 to 20 dB, so the SNR keeps crossing 15 and 8 dB.
    const double seconds = double(elapsedUs) / UsPerSecond;
    const double snr = 11.5 + 7.5 * qSin(2 * M_PI * seconds / 40) + uniform(-1, 1);
    status.noise = qint8(-91 + random.bounded(-1, 2));
    status.rssi = qint8(status.noise + qRound(snr));
    // Taken from the rounded values being sent, so the rate step agrees with the SNR a receiver
    // works out. A quality of 10 gives 22 rate units and 100 to 200 KiB/s.
    const int quality = status.rssi - status.noise;
    status.rateUnits = quality >= 15 ? 72 : quality >= 8 ? 22 : 2;
    status.currentRxRate = quint32(uniform(10, 20) * KiB * qMax(quality, 1));
    status.currentTxRate = status.currentRxRate / 10;
}

void RouterSimulator::updateFlakyConnection()
{
    phaseLeftUs -= stepUs;
    if (phaseLeftUs <= 0) {
        connectionPhase = (connectionPhase + 1) % 3;
        const double seconds = connectionPhase == 0 ? uniform(5, 20) : uniform(1, 5);
        phaseLeftUs = qint64(seconds * UsPerSecond);
        if (connectionPhase == 0) {
            // A new session starts counting from zero.
            status.opentxbytes = 0;
            status.openrxbytes = 0;
        }
    }
    status.state = ConnectionStates[connectionPhase];
    // Zero rates also make the byte counters stand still until the connection is back.
    if (connectionPhase != 0) {
        status.currentRxRate = 0;
        status.currentTxRate = 0;
    }
}

// The counters grow by exactly what the reported rates carried over the
// interval; the fractions of a byte are kept for the next one.
void RouterSimulator::addTraffic()
{
    // Works in bytes times microseconds to avoid rounding losses. At 1000 B/s and 333333 us per
    // step, scaled is 333333000: 333 bytes are counted and 333000 is carried. The carry reaches
    // 999000 after three steps, so the fourth counts 334. The product fits 64 bits for steps below
    // 2^32 us, about 71 minutes.
    const auto bytesOf = [this](quint32 rate, quint64 &carry) {
        const quint64 scaled = quint64(rate) * quint64(stepUs) + carry;
        carry = scaled % UsPerSecond;
        return scaled / UsPerSecond;
    };
    const quint64 rx = bytesOf(status.currentRxRate, rxCarry);
    const quint64 tx = bytesOf(status.currentTxRate, txCarry);
    status.totalrxbytes += rx;
    status.totaltxbytes += tx;
    status.unbilledrxbytes += rx;
    status.unbilledtxbytes += tx;
    status.openrxbytes += rx;
    status.opentxbytes += tx;
}

QList<StatusDatagram::ScanEntry> RouterSimulator::scanList()
{
    QList<StatusDatagram::ScanEntry> scan;
    for (int i = 0; i < neighbours.size(); ++i) {
        const Station &station = neighbours.at(i);
        // The router's own network is always found.
        if (i > 0 && scenario == Scenario::Flaky && random.bounded(10) < 3)
            continue;
        StatusDatagram::ScanEntry entry;
        entry.bssid = station.bssid;
        // The offset of -2 to 2 is applied to the fixed base value, so a neighbour flickers around
        // it without drifting away.
        entry.rssi = qint8(i == 0 ? station.rssi : station.rssi + random.bounded(-2, 3));
        entry.noise = i == 0 ? status.noise : qint8(-92);
        entry.channel = station.channel;
        entry.ssid = station.ssid;
        scan << entry;
    }
    return scan;
}

double RouterSimulator::uniform(double low, double high)
{
    return low + random.generateDouble() * (high - low);
}

QByteArray RouterSimulator::randomMac(uchar first)
{
    QByteArray mac(6, '\0');
    mac[0] = char(first);
    for (int i = 1; i < mac.size(); ++i)
        mac[i] = char(random.bounded(256));
    return mac;
}
