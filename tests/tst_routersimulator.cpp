/*
 * Runs the router simulator for a fixed number of datagrams per scenario and checks the sequence
 * as a whole: that a seed repeats it, that counters, rates and uptime agree, and that the values
 * move within the ranges meant for each scenario. A helper makes a fresh simulator for each run,
 * so tests share no state and a failure can be repeated from its seed. Some tests look at the
 * datagram's fields directly; others encode it and decode it with RouterStatus, to see what a
 * receiver would get.
 */
#include "routersimulator.h"
#include "routerstatus.h"

#include <QtTest>

#include <cmath>

// Makes the enums known to Qt's meta type system for use as test data columns. The macro
// specialises a Qt template and therefore stands at global scope, outside the namespace below.
Q_DECLARE_METATYPE(RouterSimulator::Scenario)
Q_DECLARE_METATYPE(StatusDatagram::Version)

namespace {

using Scenario = RouterSimulator::Scenario;

// The rate is in datagrams per second, so steps divided by rate is the simulated time: 400 steps
// at 20 per second cover about 20 seconds. No real time passes between the calls to next().
QList<StatusDatagram> run(Scenario scenario, quint32 seed, double rate, int steps,
                          StatusDatagram::Version version = StatusDatagram::Version::V0301)
{
    RouterSimulator simulator(scenario, version, seed, rate);
    QList<StatusDatagram> sequence;
    for (int i = 0; i < steps; ++i)
        sequence << simulator.next();
    return sequence;
}

// Both levels are in dBm and usually negative, so the difference is the ratio in dB: -60 and -90
// give 30.
int snr(const StatusDatagram &d)
{
    return d.rssi - d.noise;
}

void addScenarioRows()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::newRow("steady") << Scenario::Steady;
    QTest::newRow("busy") << Scenario::Busy;
    QTest::newRow("weak") << Scenario::Weak;
    QTest::newRow("flaky") << Scenario::Flaky;
}

} // namespace

class tst_RouterSimulator : public QObject
{
    Q_OBJECT

private slots:
    void scenarioFromName_data();
    void scenarioFromName();
    // Qt Test finds a test's data by the slot name with _data appended, so each test that shares
    // these rows needs a small slot of its own.
    void seedRepeatsRun_data() { addScenarioRows(); }
    void seedRepeatsRun();
    void countersFollowRates_data();
    void countersFollowRates();
    void scanHoldsCurrentStation_data() { addScenarioRows(); }
    void scanHoldsCurrentStation();
    void protocol0201();
    void steadyStaysInDefaultRanges_data();
    void steadyStaysInDefaultRanges();
    void busyExceedsDefaultRange();
    void weakSnrWanders();
    void flakyConnectionAndScan();
    void textsArriveWhole_data();
    void textsArriveWhole();
};

void tst_RouterSimulator::scenarioFromName_data()
{
    // The scenario is stored as an int so that -1 can stand for "no such name". The "capitals" row
    // fixes that names are matched with regard to case.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scenario");

    QTest::newRow("steady") << "steady" << int(Scenario::Steady);
    QTest::newRow("busy") << "busy" << int(Scenario::Busy);
    QTest::newRow("weak") << "weak" << int(Scenario::Weak);
    QTest::newRow("flaky") << "flaky" << int(Scenario::Flaky);
    QTest::newRow("capitals") << "Steady" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("unknown") << "stormy" << -1;
}

void tst_RouterSimulator::scenarioFromName()
{
    QFETCH(QString, name);
    QFETCH(int, scenario);

    const std::optional<Scenario> parsed = RouterSimulator::scenarioFromName(name);
    QCOMPARE(parsed ? int(*parsed) : -1, scenario);
}

void tst_RouterSimulator::seedRepeatsRun()
{
    QFETCH(Scenario, scenario);

    // Comparing the encoded bytes covers whatever goes on the wire, without a list of fields to
    // maintain here.
    const auto bytes = [](const QList<StatusDatagram> &sequence) {
        QList<QByteArray> datagrams;
        for (const StatusDatagram &d : sequence)
            datagrams << d.toByteArray();
        return datagrams;
    };
    const QList<QByteArray> first = bytes(run(scenario, 7, 10, 200));
    QCOMPARE(bytes(run(scenario, 7, 10, 200)), first);
    // One differing datagram among the 200 is enough; this only proves that the seed has an
    // effect.
    QVERIFY(bytes(run(scenario, 8, 10, 200)) != first);
}

void tst_RouterSimulator::countersFollowRates_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<double>("rate");

    // The rates include one below 1 Hz and one, 3 Hz, whose interval of a third of a second is no
    // whole number of microseconds.
    QTest::newRow("steady, 1 Hz") << Scenario::Steady << 1.0;
    QTest::newRow("busy, 20 Hz") << Scenario::Busy << 20.0;
    QTest::newRow("weak, 0.5 Hz") << Scenario::Weak << 0.5;
    QTest::newRow("flaky, 3 Hz") << Scenario::Flaky << 3.0;
}

void tst_RouterSimulator::countersFollowRates()
{
    QFETCH(Scenario, scenario);
    QFETCH(double, rate);

    const double interval = 1 / rate;
    const QList<StatusDatagram> sequence = run(scenario, 11, rate, 400);
    // Starts at the second datagram, as each check needs the one before it.
    for (int i = 1; i < sequence.size(); ++i) {
        const StatusDatagram &before = sequence.at(i - 1);
        const StatusDatagram &now = sequence.at(i);
        const double rx = double(now.totalrxbytes - before.totalrxbytes);
        const double tx = double(now.totaltxbytes - before.totaltxbytes);
        // The rate sent with a datagram is the one of the interval that ended with it; the
        // interval is kept in whole microseconds and a byte fraction carries over.
        QVERIFY2(std::abs(rx - now.currentRxRate * interval) < 2.0, qPrintable(QString::number(i)));
        // At 20 Hz the interval is 0.05 seconds, so an upload rate of 20000 bytes per second must
        // add 1000 bytes, give or take less than 2.
        QVERIFY2(std::abs(tx - now.currentTxRate * interval) < 2.0, qPrintable(QString::number(i)));
        // Exact, unlike the comparison with the rate: both counters have to grow by the same whole
        // number of bytes, so the unbilled count must not be reset within such a run.
        QCOMPARE(now.unbilledrxbytes - before.unbilledrxbytes,
                 now.totalrxbytes - before.totalrxbytes);
        QCOMPARE(now.unbilledtxbytes - before.unbilledtxbytes,
                 now.totaltxbytes - before.totaltxbytes);
        // The open count belongs to the current session and may start again, so it is only bounded
        // from above here and not compared with the previous datagram.
        QVERIFY(now.openrxbytes <= now.unbilledrxbytes);
        QVERIFY(now.unbilledrxbytes <= now.totalrxbytes);
        QVERIFY(now.unbilledtxbytes <= now.totaltxbytes);
        // Uptime is in whole seconds, so at 20 Hz many neighbouring datagrams carry the same
        // value; only a step back is wrong.
        QVERIFY(now.uptime >= before.uptime);
    }
    // There is one interval fewer than datagrams: 400 at 20 Hz span 19.95 seconds. Rounding to
    // whole seconds at both ends can shift the difference, hence the tolerance of one second.
    const double elapsed = (sequence.size() - 1) * interval;
    QVERIFY(std::abs(double(sequence.constLast().uptime - sequence.constFirst().uptime) - elapsed)
            <= 1.0);
}

void tst_RouterSimulator::scanHoldsCurrentStation()
{
    QFETCH(Scenario, scenario);

    for (const StatusDatagram &d : run(scenario, 5, 2, 300)) {
        QVERIFY(d.scan.size() >= 1 && d.scan.size() <= StatusDatagram::MaxScanEntries);
        QVERIFY(!d.stationCount.has_value());
        // Exactly one entry must carry the BSSID the router is connected to; none would lose the
        // current station, two would make it ambiguous.
        QCOMPARE(
            std::count_if(d.scan.cbegin(), d.scan.cend(),
                          [&](const StatusDatagram::ScanEntry &e) { return e.bssid == d.bssid; }),
            1);
        QVERIFY(d.scanAge < 60);

        // The same rule seen from the receiving end: the decoded report has to mark one station,
        // and only one, as the current one.
        RouterStatus status;
        QVERIFY(status.decode(d.toByteArray()));
        QCOMPARE(status.scanReport.count(QLatin1String(" * ")), 1);
    }
}

void tst_RouterSimulator::protocol0201()
{
    RouterSimulator simulator(Scenario::Steady, StatusDatagram::Version::V0201, 1, 1);
    const QByteArray datagram = simulator.next().toByteArray();
    QCOMPARE(datagram.size(), 149);
    RouterStatus status;
    QVERIFY(status.decode(datagram));
    QCOMPARE(status.state, QString("verbunden"));
    // Null rather than merely empty: this format has no scan part, so decoding must not touch the
    // report of a fresh record.
    QVERIFY(status.scanReport.isNull());
}

void tst_RouterSimulator::steadyStaysInDefaultRanges_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<double>("rate");

    // All rows run for 5000 datagrams, which is 5000 seconds at 1 Hz but only 5 seconds at 1000
    // Hz, and yet the same movement is demanded of each. Seeds 0 and 4294967295 are the two ends
    // of the 32-bit range.
    QTest::newRow("seed 3, 1 Hz") << 3u << 1.0;
    QTest::newRow("seed 4711, 1 Hz") << 4711u << 1.0;
    QTest::newRow("seed 0, 15 Hz as in the demo") << 0u << 15.0;
    QTest::newRow("seed 4294967295, 1000 Hz") << 4294967295u << 1000.0;
}

// The monitor's graphs start at 0 to 400 KiB/s and 0 to 30 dB; the default scenario must read
// well there, as curves that move, not as flat lines or solid blocks at the top.
void tst_RouterSimulator::steadyStaysInDefaultRanges()
{
    QFETCH(quint32, seed);
    QFETCH(double, rate);

    // The lowest values start at the type's maximum and the highest at its minimum, so the first
    // datagram sets both.
    quint32 rxLowest = UINT32_MAX;
    quint32 rxHighest = 0;
    quint32 txHighest = 0;
    int snrLowest = INT_MAX;
    int snrHighest = INT_MIN;
    for (const StatusDatagram &d : run(Scenario::Steady, seed, rate, 5000)) {
        QCOMPARE(d.state, QByteArray("verbunden"));
        QCOMPARE(d.scan.size(), 6);
        rxLowest = qMin(rxLowest, d.currentRxRate);
        rxHighest = qMax(rxHighest, d.currentRxRate);
        txHighest = qMax(txHighest, d.currentTxRate);
        snrLowest = qMin(snrLowest, snr(d));
        snrHighest = qMax(snrHighest, snr(d));
    }
    // Well below the top, so that the curve never runs along the graph's upper edge.
    QVERIFY2(rxHighest <= 300 * 1024, qPrintable(QString::number(rxHighest)));
    QVERIFY2(rxLowest >= 50 * 1024, qPrintable(QString::number(rxLowest)));
    // The two limits above leave room for 250 KiB/s, so the rate has to use more than four fifths
    // of it. The unsigned difference cannot wrap, as the highest is never below the lowest once a
    // datagram has been seen.
    QVERIFY2(rxHighest - rxLowest > 200 * 1024, "the download rate hardly moves");
    QVERIFY2(txHighest <= 80 * 1024, qPrintable(QString::number(txHighest)));
    QVERIFY2(snrLowest >= 18 && snrHighest <= 28,
             qPrintable(QStringLiteral("%1 to %2").arg(snrLowest).arg(snrHighest)));
    // A run from 19 to 25 dB passes, one from 20 to 25 dB does not.
    QVERIFY2(snrHighest - snrLowest >= 6, "the SNR hardly moves");
}

void tst_RouterSimulator::busyExceedsDefaultRange()
{
    quint32 lowest = UINT32_MAX;
    quint32 highest = 0;
    for (const StatusDatagram &d : run(Scenario::Busy, 3, 1, 60)) {
        lowest = qMin(lowest, d.currentRxRate);
        highest = qMax(highest, d.currentRxRate);
    }
    // Beyond the default 400 KiB/s by far, and back below it between the bursts.
    QVERIFY(highest >= 2 * 1024 * 1024);
    QVERIFY(lowest < 256 * 1024);
}

void tst_RouterSimulator::weakSnrWanders()
{
    int lowest = INT_MAX;
    int highest = INT_MIN;
    for (const StatusDatagram &d : run(Scenario::Weak, 3, 1, 60)) {
        lowest = qMin(lowest, snr(d));
        highest = qMax(highest, snr(d));
        // The first scan entry has to follow the wandering signal, so that list and status never
        // show different levels for it.
        QCOMPARE(d.scan.constFirst().rssi, d.rssi);
    }
    QVERIFY(highest > 15);
    QVERIFY(lowest < 8);
}

void tst_RouterSimulator::flakyConnectionAndScan()
{
    QSet<QByteArray> states;
    QSet<qsizetype> scanSizes;
    bool sessionRestarted = false;
    quint64 lastOpen = 0;
    for (const StatusDatagram &d : run(Scenario::Flaky, 3, 1, 120)) {
        states << d.state;
        scanSizes << d.scan.size();
        if (d.state != "verbunden") {
            QCOMPARE(d.currentRxRate, 0u);
            QCOMPARE(d.currentTxRate, 0u);
        }
        // A drop of the open count marks a new session: 900, 0, 40 sets the flag at the 0. The
        // comparison must come before lastOpen is updated, and the flag stays set once it is true.
        sessionRestarted = sessionRestarted || d.openrxbytes < lastOpen;
        lastOpen = d.openrxbytes;
    }
    // Comparing whole sets asks for two things: each of the three states occurs, and no other one
    // does.
    QCOMPARE(states, QSet<QByteArray>({"verbunden", "getrennt", "verbindet"}));
    QVERIFY(scanSizes.size() > 1);
    QVERIFY(sessionRestarted);
}

void tst_RouterSimulator::textsArriveWhole_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<StatusDatagram::Version>("version");

    for (const auto &[name, scenario] :
         {std::pair("steady", Scenario::Steady), std::pair("busy", Scenario::Busy),
          std::pair("weak", Scenario::Weak), std::pair("flaky", Scenario::Flaky)}) {
        // The first argument is a printf format, so the row tags read "steady, 0x0201" and so on.
        QTest::addRow("%s, 0x0201", name) << scenario << StatusDatagram::Version::V0201;
        QTest::addRow("%s, 0x0301", name) << scenario << StatusDatagram::Version::V0301;
    }
}

// A text longer than its field arrives cut: what the monitor shows must be what the simulator
// meant to send.
void tst_RouterSimulator::textsArriveWhole()
{
    QFETCH(Scenario, scenario);
    QFETCH(StatusDatagram::Version, version);

    // Long enough for flaky to pass through each of its connection states.
    for (const StatusDatagram &d : run(scenario, 3, 1, 120, version)) {
        RouterStatus status;
        QVERIFY(status.decode(d.toByteArray()));
        // A cut text would come back shorter than the bytes it was made from, for example a user
        // name of 17 bytes as its first 16.
        QCOMPARE(status.username, QString::fromUtf8(d.username));
        QCOMPARE(status.state, QString::fromUtf8(d.state));
        QCOMPARE(status.ssid, QString::fromUtf8(d.ssid));
        // The short format carries no scan list, so there are no rows to compare.
        if (version == StatusDatagram::Version::V0201)
            continue;

        // The report shows one character per SSID byte, after 43 of fixed-width columns.
        const QStringList lines = status.scanReport.split(u'\n', Qt::SkipEmptyParts);
        // Counts from the end, so that whatever heading lines the report has are skipped without
        // knowing how many there are.
        const QStringList rows = lines.mid(lines.size() - d.scan.size());
        QCOMPARE(rows.size(), d.scan.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QByteArray &ssid = d.scan.at(i).ssid;
            const QString shown = rows.at(i).mid(43);
            QCOMPARE(shown.size(), ssid.size());
            // The text itself is compared only where it is plain ASCII, which survives the trip
            // through UTF-8 and Latin-1 unchanged. A two-byte character such as C3 BC becomes the
            // single byte FC, so for such a name only the length is checked, as it is for one with
            // a semicolon.
            if (!ssid.contains(';') && QString::fromUtf8(ssid).toLatin1() == ssid)
                QCOMPARE(shown, QString::fromLatin1(ssid));
        }
    }
}

QTEST_APPLESS_MAIN(tst_RouterSimulator)
#include "tst_routersimulator.moc"
