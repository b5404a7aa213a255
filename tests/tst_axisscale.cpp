/*
 * Checks how an axis turns a value range, tick counts and a pixel length into a unit prefix, a
 * round step, tick positions and labels that do not overlap. Most tests build a scale through
 * scaleFor, whose last call sets the pixel length, and then read the derived fields. Others change
 * the range of a finished scale and set the length again, to see what survives a range that cannot
 * be drawn. Expected pixels are worked out by pixelOf, which has its own table of fixed numbers,
 * and label widths by the scale's own font.
 */
#include "axisscale.h"

#include <QFontMetrics>
#include <QLocale>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

// Label widths need the font database, so the test runs inside an application
// object even though it draws nothing.
class TestAxisScale : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // both names have to change together.
    void unitChoice_data();
    void unitChoice();
    void niceStep_data();
    void niceStep();
    void niceStepWithoutDecimalsPointer();
    void niceStepOfNonFiniteValues();
    void labelText_data();
    void labelText();
    void pixelOf_data();
    void pixelOf();
    void ticks_data();
    void ticks();
    void minorTicks_data();
    void minorTicks();
    void minorTicksOutsideTheAxisDropped();
    void equalBoundsKeepTheUnit();
    void invertedRangeTakenAsEqualBounds();
    void equalBoundsOnTheFirstRecompute();
    void labelThinning_data();
    void labelThinning();
    void overlongFirstLabelEndsThePasses();
    void hostileInput_data();
    void hostileInput();
};

namespace {

// The unit and the orientation are plain fields, so they are written before setPixelLength, after
// which the derived values are read. Written later, they would leave a unit text and label
// positions worked out for the old setting.
AxisScale scaleFor(AxisUnit unit, double min, double max, int majorCount, int minorCount,
                   int length, bool horizontal)
{
    AxisScale scale(min, max, majorCount, minorCount);
    scale.unit = unit;
    scale.horizontal = horizontal ? 1 : 0;
    scale.setPixelLength(length);
    return scale;
}

// The extent of a label along the axis, as the overlap rule measures it.
int labelExtent(const AxisScale &scale, const AxisTick &tick)
{
    // A vertical axis stacks its labels, so the height of a line counts there and not the text
    // width. The ascent is used rather than the full height, matching the labelPos that ticks()
    // expects.
    const QFontMetrics metrics(scale.font);
    return scale.horizontal ? tick.labelWidth : metrics.ascent();
}

} // namespace

// The prefix follows h, half the span of the axis: 0 to 1998 gives 999 and stays in Hz, 0 to 2000
// gives exactly 1000 and moves to kHz. The rows sit on both sides of a threshold to pin that
// reaching it is enough. Bytes go by powers of 1024, hertz by powers of 1000.
void TestAxisScale::unitChoice_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("divisor");

    const double kib = 1024;
    QTest::newRow("none") << int(UnitNone) << 0.0 << 100.0 << QString() << 1.0;
    QTest::newRow("hertz h 999") << int(UnitHertz) << 0.0 << 1998.0 << "Hz" << 1.0;
    QTest::newRow("hertz h exactly 1000") << int(UnitHertz) << 0.0 << 2000.0 << "kHz" << 1e3;
    QTest::newRow("hertz h 1e6") << int(UnitHertz) << -1e6 << 1e6 << "MHz" << 1e6;
    QTest::newRow("hertz h 1e9") << int(UnitHertz) << 0.0 << 2e9 << "GHz" << 1e9;
    QTest::newRow("decibel") << int(UnitDecibel) << 0.0 << 30.0 << "dB" << 1.0;
    QTest::newRow("dBm") << int(UnitDecibelMilliwatt) << -90.0 << 0.0 << "dBm" << 1.0;
    QTest::newRow("dB micro volt")
        << int(UnitDecibelMicrovolt) << 0.0 << 80.0 << QString::fromUtf8("dB\xc2\xb5V") << 1.0;
    QTest::newRow("degree") << int(UnitDegree) << 0.0 << 360.0 << QString::fromUtf8("\xc2\xb0")
                            << 1.0;
    QTest::newRow("seconds") << int(UnitSeconds) << -60.0 << 0.0 << "s" << 1.0;
    QTest::newRow("bytes h 1023") << int(UnitBytes) << 0.0 << 2046.0 << "Byte" << 1.0;
    QTest::newRow("bytes h exactly 1024") << int(UnitBytes) << 0.0 << 2048.0 << "KiByte" << kib;
    QTest::newRow("bytes h 2^20") << int(UnitBytes) << 0.0 << 2 * kib * kib << "MiByte"
                                  << kib * kib;
    QTest::newRow("bytes h 2^30") << int(UnitBytes) << 0.0 << 2 * kib * kib * kib << "GiByte"
                                  << kib * kib * kib;
    QTest::newRow("bytes h 2^40") << int(UnitBytes) << 0.0 << 2 * kib * kib * kib * kib << "TiByte"
                                  << kib * kib * kib * kib;
    QTest::newRow("bytes h 2^50") << int(UnitBytes) << 0.0 << 2 * kib * kib * kib * kib * kib
                                  << "PiByte" << kib * kib * kib * kib * kib;
    // Pi is the largest prefix, so the divisor stops at 1024^5 and the axis runs up to 2048
    // PiByte.
    QTest::newRow("bytes h 2^60 stays Pi")
        << int(UnitBytes) << 0.0 << 2 * kib * kib * kib * kib * kib * kib << "PiByte"
        << kib * kib * kib * kib * kib;
    QTest::newRow("bytes/s judged by h, not max")
        << int(UnitBytesPerSecond) << 0.0 << 409600.0 << "KiByte/s" << kib;
    // The maximum is above 1024, but half the span is (3046 - 1000) / 2 = 1023, so no prefix is
    // taken.
    QTest::newRow("bytes/s h 1023")
        << int(UnitBytesPerSecond) << 1000.0 << 3046.0 << "Byte/s" << 1.0;
    QTest::newRow("bytes/s h 2^20")
        << int(UnitBytesPerSecond) << 0.0 << 2 * kib * kib << "MiByte/s" << kib * kib;
    // A code outside the known units still gives a usable axis: a question mark as the text and
    // values left undivided.
    QTest::newRow("code 9") << 9 << 0.0 << 10.0 << "?" << 1.0;
    QTest::newRow("code 1000") << 1000 << 0.0 << 10.0 << "?" << 1.0;
    QTest::newRow("negative code") << -1 << 0.0 << 10.0 << "?" << 1.0;
}

void TestAxisScale::unitChoice()
{
    QFETCH(int, unit);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QString, text);
    QFETCH(double, divisor);

    const AxisScale scale = scaleFor(AxisUnit(unit), min, max, 10, 2, 400, false);
    QCOMPARE(scale.unitText, text);
    QCOMPARE(scale.divisor, divisor);
    // The span is the difference of the two divided bounds. QCOMPARE allows doubles a tiny
    // relative error, so the order of dividing and subtracting may differ from the scale's own.
    QCOMPARE(scale.scaledRange, max / divisor - min / divisor);
}

// A rough step is raised to the next of 1, 2, 2.5, 5 or 10 times a power of ten. The decimals come
// from that power, with one more for 2.5: 0.02 becomes 0.025, two places for 0.01 and a third for
// the 5. Steps of 10 and more need none.
void TestAxisScale::niceStep_data()
{
    QTest::addColumn<double>("rough");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");

    QTest::newRow("1") << 1.0 << 1.0 << 0;
    QTest::newRow("1.5") << 1.5 << 2.0 << 0;
    QTest::newRow("2.2") << 2.2 << 2.5 << 1;
    // 20 / 10 comes out of the floating-point arithmetic slightly above 2, so the next step up is
    // taken. A rough step of 2 itself stays 2, as the tick row from 1 to 9 shows.
    QTest::newRow("20 has a mantissa just above 2") << 20.0 << 25.0 << 0;
    // The size is rounded away from zero and the sign put back.
    QTest::newRow("-3") << -3.0 << -5.0 << 0;
    QTest::newRow("0.3") << 0.3 << 0.5 << 1;
    QTest::newRow("0.25") << 0.25 << 0.25 << 2;
    QTest::newRow("0.02") << 0.02 << 0.025 << 3;
    // 0.07 is 7 times 0.01 and goes up to 10 times 0.01. The decimals still belong to 0.01, so
    // such an axis is labelled 0.10 and not 0.1.
    QTest::newRow("0.07 keeps the decimals of 0.01") << 0.07 << 0.1 << 2;
    QTest::newRow("6") << 6.0 << 10.0 << 0;
    QTest::newRow("40") << 40.0 << 50.0 << 0;
    QTest::newRow("250") << 250.0 << 250.0 << 0;
    QTest::newRow("3000") << 3000.0 << 5000.0 << 0;
}

void TestAxisScale::niceStep()
{
    QFETCH(double, rough);
    QFETCH(double, step);
    QFETCH(int, decimals);

    // A number of decimals niceStep cannot produce, so that an untouched variable can be told from
    // a written one. For 0 it must still be there afterwards.
    int written = -7;
    QCOMPARE(AxisScale::niceStep(rough, &written), step);
    QCOMPARE(written, decimals);

    written = -7;
    QCOMPARE(AxisScale::niceStep(0, &written), 0.0);
    QCOMPARE(written, -7);
}

void TestAxisScale::niceStepWithoutDecimalsPointer()
{
    // Callers that want the step alone may pass a null pointer.
    QCOMPARE(AxisScale::niceStep(3, nullptr), 5.0);
}

// No nicer step, and the decimals left as they were, as for 0.
void TestAxisScale::niceStepOfNonFiniteValues()
{
    const double inf = std::numeric_limits<double>::infinity();
    int written = -7;
    // QCOMPARE treats infinities of the same sign as equal; NaN equals nothing, hence the separate
    // isnan check below.
    QCOMPARE(AxisScale::niceStep(inf, &written), inf);
    QCOMPARE(AxisScale::niceStep(-inf, &written), -inf);
    QVERIFY(std::isnan(AxisScale::niceStep(std::numeric_limits<double>::quiet_NaN(), &written)));
    QCOMPARE(written, -7);
}

void TestAxisScale::labelText_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole") << 0 << -60.0 << "-60";
    QTest::newRow("zero") << 0 << 0.0 << "0";
    // Six digits, where a German locale would put a dot after the 409.
    QTest::newRow("no grouping") << 0 << 409600.0 << "409600";
    QTest::newRow("one decimal") << 1 << 2.5 << "2.5";
    QTest::newRow("negative fraction") << 1 << -0.5 << "-0.5";
    QTest::newRow("padded decimals") << 2 << 0.1 << "0.10";
    QTest::newRow("no width, many decimals") << 3 << 1234.5 << "1234.500";
}

void TestAxisScale::labelText()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, text);

    // A comma locale must not leak into the labels.
    const QLocale previous;
    // The default locale is shared by the whole process. It is put back before the comparison,
    // because a failing QCOMPARE returns from the function at once and would leave the German one
    // to the tests that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AxisScale scale;
    scale.decimals = decimals;
    const QString label = scale.labelText(value);
    QLocale::setDefault(previous);
    QCOMPARE(label, text);
}

void TestAxisScale::pixelOf_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("pixel");

    // The mapping is (value - min) * (length - 1) / range, cut off toward zero. The maximum
    // therefore lands on the last pixel, 499 of 500, and not one past it.
    QTest::newRow("min is 0") << -60.0 << 0.0 << 500 << -60.0 << 0;
    QTest::newRow("max is length - 1") << -60.0 << 0.0 << 500 << 0.0 << 499;
    // 30 * 499 / 60 is 249.5.
    QTest::newRow("truncated") << -60.0 << 0.0 << 500 << -30.0 << 249;
    QTest::newRow("above max, unclamped") << -60.0 << 0.0 << 500 << 10.0 << 582;
    // -10 * 499 / 60 is about -83.2; rounding down instead of toward zero would give -84.
    QTest::newRow("below min, toward zero") << -60.0 << 0.0 << 500 << -70.0 << -83;
    // The value goes in as bytes, although the axis is labelled in KiByte: 204800 * 174 / 409600 =
    // 87.
    QTest::newRow("raw units, not displayed") << 0.0 << 409600.0 << 175 << 204800.0 << 87;
    // Converting a double beyond the range of int is undefined, so the result is held to 2^30
    // either way. That also leaves room to subtract half a label width without overflow.
    QTest::newRow("far off saturates") << 0.0 << 10.0 << 100 << 1e300 << (1 << 30);
    QTest::newRow("far below saturates") << 0.0 << 10.0 << 100 << -1e300 << -(1 << 30);
}

void TestAxisScale::pixelOf()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, length);
    QFETCH(double, value);
    QFETCH(int, pixel);

    const AxisScale scale = scaleFor(UnitBytesPerSecond, min, max, 10, 2, length, false);
    QCOMPARE(scale.pixelOf(value), pixel);
}

void TestAxisScale::ticks_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("majorCount");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<QString>("unitText");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QList<double>>("values"); // displayed units
    QTest::addColumn<QStringList>("labels");

    // 60 / 10 asks for a step of 6, which is raised to 10; hence seven ticks and not eleven. The
    // major count is a wish, not a promise.
    QTest::newRow("-60..0 s") << int(UnitSeconds) << -60.0 << 0.0 << 10 << true << "s" << 10.0 << 0
                              << QList<double> {-60, -50, -40, -30, -20, -10, 0}
                              << QStringList {"-60", "-50", "-40", "-30", "-20", "-10", "0"};
    // The step is chosen in displayed units: 409600 bytes are 400 KiByte, a tenth of that is 40,
    // and 50 is the next round step.
    QTest::newRow("0..409600 B/s")
        << int(UnitBytesPerSecond) << 0.0 << 409600.0 << 10 << false << "KiByte/s" << 50.0 << 0
        << QList<double> {0, 50, 100, 150, 200, 250, 300, 350, 400}
        << QStringList {"0", "50", "100", "150", "200", "250", "300", "350", "400"};
    // 30 / 20 = 1.5 is raised to 2. The last of the 16 ticks falls on the maximum and must not be
    // lost to rounding.
    QTest::newRow("0..30 dB, tick on max")
        << int(UnitDecibel) << 0.0 << 30.0 << 20 << false << "dB" << 2.0 << 0
        << QList<double> {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}
        << QStringList {"0",  "2",  "4",  "6",  "8",  "10", "12", "14",
                        "16", "18", "20", "22", "24", "26", "28", "30"};
    // Ticks sit on multiples of the step and do not start at the minimum, so 1 and 9 themselves
    // get none.
    QTest::newRow("first tick above min")
        << int(UnitDecibel) << 1.0 << 9.0 << 4 << false << "dB" << 2.0 << 0
        << QList<double> {2, 4, 6, 8} << QStringList {"2", "4", "6", "8"};
    QTest::newRow("decimals") << int(UnitNone) << 0.0 << 1.0 << 4 << true << QString() << 0.25 << 2
                              << QList<double> {0, 0.25, 0.5, 0.75, 1}
                              << QStringList {"0.00", "0.25", "0.50", "0.75", "1.00"};
    // A rough step of 60 is raised to 100, more than the whole span. No tick is made then, not
    // even at 0, which is a multiple of 100 and lies on the axis.
    QTest::newRow("majorCount 1: step beyond the range")
        << int(UnitSeconds) << -60.0 << 0.0 << 1 << true << "s" << 100.0 << 0 << QList<double>()
        << QStringList();
    QTest::newRow("majorCount 0: unit still chosen")
        << int(UnitBytesPerSecond) << 0.0 << 409600.0 << 0 << false << "KiByte/s" << 0.0 << 0
        << QList<double>() << QStringList();
    QTest::newRow("negative majorCount taken as 0")
        << int(UnitSeconds) << -60.0 << 0.0 << -3 << true << "s" << 0.0 << 0 << QList<double>()
        << QStringList();
}

void TestAxisScale::ticks()
{
    QFETCH(int, unit);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, majorCount);
    QFETCH(bool, horizontal);
    QFETCH(QString, unitText);
    QFETCH(double, step);
    QFETCH(int, decimals);
    QFETCH(QList<double>, values);
    QFETCH(QStringList, labels);

    // Long enough that every tick keeps its label.
    const AxisScale scale = scaleFor(AxisUnit(unit), min, max, majorCount, 5, 2000, horizontal);
    QCOMPARE(scale.unitText, unitText);
    QCOMPARE(scale.step, step);
    QCOMPARE(scale.decimals, decimals);
    // A mismatch leaves the function here, so the indexing in the loop below stays within the
    // list.
    QCOMPARE(scale.ticks.size(), values.size());
    if (values.isEmpty())
        QVERIFY(scale.minorTicks.isEmpty());

    const QFontMetrics metrics(scale.font);
    for (int i = 0; i < values.size(); ++i) {
        const AxisTick &tick = scale.ticks.at(i);
        // majorValue and the table hold displayed units while pixelOf takes raw ones, hence the
        // multiplication by the divisor.
        QCOMPARE(tick.pixel, scale.pixelOf(values.at(i) * scale.divisor));
        QCOMPARE(tick.label, labels.at(i));
        QCOMPARE(tick.labelWidth, metrics.boundingRect(tick.label).width());
        if (horizontal)
            QCOMPARE(tick.labelPos, tick.pixel - tick.labelWidth / 2);
        else
            QCOMPARE(tick.labelPos, tick.pixel - metrics.ascent() / 2);
    }
}

// The count names the parts an interval is cut into, so n parts need n - 1 minor ticks, and 0 and
// 1 both give none.
void TestAxisScale::minorTicks_data()
{
    QTest::addColumn<int>("minorCount");
    QTest::addColumn<QList<double>>("firstInterval"); // seconds, between -60 and -50

    QTest::newRow("0 subdivisions") << 0 << QList<double>();
    QTest::newRow("1 subdivision") << 1 << QList<double>();
    QTest::newRow("2 subdivisions") << 2 << QList<double> {-55};
    QTest::newRow("5 subdivisions") << 5 << QList<double> {-58, -56, -54, -52};
}

void TestAxisScale::minorTicks()
{
    QFETCH(int, minorCount);
    QFETCH(QList<double>, firstInterval);

    // 601 pixels over 60 s make exactly 10 pixels per second, so no minor tick depends on
    // rounding. Seven major ticks leave the six intervals walked below.
    const AxisScale scale = scaleFor(UnitSeconds, -60, 0, 10, minorCount, 601, true);
    QCOMPARE(scale.ticks.size(), 7);
    QList<int> expected;
    for (int interval = 0; interval < 6; ++interval) {
        for (const double value : firstInterval)
            expected.append(scale.pixelOf(value + 10 * interval));
    }
    // The order counts as well: minor ticks are listed from the minimum to the maximum.
    QCOMPARE(scale.minorTicks, expected);
}

void TestAxisScale::minorTicksOutsideTheAxisDropped()
{
    // An axis of length 0 has no room for any pixel; the major ticks are
    // placed without a bounds test and stay.
    const AxisScale empty = scaleFor(UnitSeconds, -60, 0, 6, 5, 0, true);
    QVERIFY(empty.minorTicks.isEmpty());
    QCOMPARE(empty.ticks.size(), 7);

    // A range that starts inside an interval: minors below the minimum are
    // skipped, those up to the maximum kept, all within the axis.
    const AxisScale partial = scaleFor(UnitSeconds, -55, 0, 6, 5, 551, true);
    // 551 pixels over 55 s are again 10 per second. The first major tick is at -50, but the
    // interval from -60 is subdivided too: -58 and -56 fall off the axis, -54 and -52 remain.
    QCOMPARE(partial.ticks.first().pixel, partial.pixelOf(-50));
    QCOMPARE(partial.minorTicks.first(), partial.pixelOf(-54));
    QCOMPARE(partial.minorTicks.last(), partial.pixelOf(-2));
    for (const int pixel : partial.minorTicks)
        QVERIFY(pixel >= 0 && pixel < partial.pixelLength);
}

void TestAxisScale::equalBoundsKeepTheUnit()
{
    AxisScale scale = scaleFor(UnitBytesPerSecond, 0, 409600, 10, 2, 175, false);
    QVERIFY(!scale.ticks.isEmpty());
    // Equal bounds give no span to divide by. The ticks go, while unit, divisor, range and step
    // stay as the last usable range left them.
    scale.setRange(5000, 5000);
    scale.setPixelLength(175);
    QVERIFY(scale.ticks.isEmpty());
    QVERIFY(scale.minorTicks.isEmpty());
    QCOMPARE(scale.unitText, QStringLiteral("KiByte/s"));
    QCOMPARE(scale.divisor, 1024.0);
    QCOMPARE(scale.range, 409600.0);
    QCOMPARE(scale.step, 50.0);
    // Mapped with the new minimum and the old range.
    QCOMPARE(scale.pixelOf(5000 + 204800), 87);
}

void TestAxisScale::invertedRangeTakenAsEqualBounds()
{
    AxisScale scale = scaleFor(UnitDecibel, 0, 30, 10, 2, 175, false);
    // The minimum is pulled down to the given maximum, so both end at 20. The range of 30 from
    // before still does the mapping, which puts 50 on the last pixel.
    scale.setRange(40, 20);
    scale.setPixelLength(175);
    QCOMPARE(scale.min, 20.0);
    QCOMPARE(scale.max, 20.0);
    QVERIFY(scale.ticks.isEmpty());
    QVERIFY(scale.minorTicks.isEmpty());
    QCOMPARE(scale.unitText, QStringLiteral("dB"));
    QCOMPARE(scale.pixelOf(20), 0);
    QCOMPARE(scale.pixelOf(50), 174);
}

void TestAxisScale::equalBoundsOnTheFirstRecompute()
{
    // With no earlier range to keep, the starting values show: a range of 60, a divisor of 1 and
    // no unit text, although the unit is bytes. (37 - 7) * 120 / 60 = 60.
    const AxisScale scale = scaleFor(UnitBytes, 7, 7, 10, 2, 121, false);
    QVERIFY(scale.ticks.isEmpty());
    QVERIFY(scale.unitText.isEmpty());
    QCOMPARE(scale.divisor, 1.0);
    QCOMPARE(scale.range, 60.0);
    QCOMPARE(scale.pixelOf(7), 0);
    QCOMPARE(scale.pixelOf(37), 60);
    QCOMPARE(scale.labelText(3), QStringLiteral("3"));
}

// The lengths go from ample to far too short for the same ticks. The ranges and counts stay fixed
// within an orientation, apart from the wide-label row, so that the thinning is all that varies.
void TestAxisScale::labelThinning_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("majorCount");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("horizontal");

    QTest::newRow("vertical, roomy") << 0.0 << 30.0 << 20 << 400 << false;
    QTest::newRow("vertical, short") << 0.0 << 30.0 << 20 << 60 << false;
    QTest::newRow("vertical, very short") << 0.0 << 30.0 << 20 << 20 << false;
    QTest::newRow("horizontal, roomy") << -60.0 << 0.0 << 10 << 500 << true;
    QTest::newRow("horizontal, short") << -60.0 << 0.0 << 10 << 70 << true;
    QTest::newRow("horizontal, very short") << -60.0 << 0.0 << 10 << 25 << true;
    QTest::newRow("horizontal, wide labels") << 0.0 << 1e5 << 20 << 300 << true;
}

void TestAxisScale::labelThinning()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, majorCount);
    QFETCH(int, length);
    QFETCH(bool, horizontal);

    const AxisScale scale = scaleFor(UnitNone, min, max, majorCount, 2, length, horizontal);
    // The same axis with space for each label. It supplies the texts' widths, which the short axis
    // no longer holds for ticks whose labelWidth is -1.
    const AxisScale roomy = scaleFor(UnitNone, min, max, majorCount, 2, 100000, horizontal);
    const QList<AxisTick> &ticks = scale.ticks;
    QCOMPARE(ticks.size(), roomy.ticks.size());
    QVERIFY(ticks.size() > 2);

    // Every tick keeps its place; labels sit on ticks 0, t, 2t, ...
    QList<int> labelled;
    for (int i = 0; i < ticks.size(); ++i) {
        QCOMPARE(ticks.at(i).pixel, scale.pixelOf(roomy.majorValue(i) * scale.divisor));
        if (ticks.at(i).labelWidth >= 0)
            labelled.append(i);
    }
    QVERIFY(!labelled.isEmpty());
    QCOMPARE(labelled.first(), 0);
    // With a single label the factor is taken as the number of ticks. The check at the end then
    // asks that one less, a label on the first and the last tick, would really collide.
    const int thinning = labelled.size() > 1 ? labelled.at(1) : ticks.size();
    for (int k = 0; k < labelled.size(); ++k)
        QCOMPARE(labelled.at(k), k * thinning);
    // The number of ticks divided by the factor, rounded up: 16 ticks at a factor of 3 carry
    // labels on 0, 3, 6, 9, 12 and 15, and (16 + 2) / 3 = 6. It catches labels missing at the end.
    QCOMPARE(labelled.size(), (ticks.size() + thinning - 1) / thinning);

    // No two labels closer than one pixel.
    for (int k = 1; k < labelled.size(); ++k) {
        const AxisTick &previous = ticks.at(labelled.at(k - 1));
        QVERIFY(ticks.at(labelled.at(k)).labelPos
                > previous.labelPos + labelExtent(scale, previous));
    }

    // The smallest factor that works: with one less, some pair collides. The
    // roomy axis holds every label's text width.
    const int ascent = QFontMetrics(scale.font).ascent();
    // Places a label as ticks() expects it, with the pixel from the short axis and the width from
    // the roomy one. The integer halving has to match the scale's, or a pair at the limit would be
    // judged differently.
    auto position = [&](int i) {
        const int half = horizontal ? roomy.ticks.at(i).labelWidth / 2 : ascent / 2;
        return ticks.at(i).pixel - half;
    };
    auto extent = [&](int i) { return horizontal ? roomy.ticks.at(i).labelWidth : ascent; };
    auto collides = [&](int t) {
        for (int i = t; i < ticks.size(); i += t) {
            // Touching counts as a collision: a label that starts exactly where the one before
            // ends is too close.
            if (position(i) <= position(i - t) + extent(i - t))
                return true;
        }
        return false;
    };
    QVERIFY(!collides(thinning));
    // A factor of 1 has none below it; 0 would compare the first label with itself.
    if (thinning > 1)
        QVERIFY(collides(thinning - 1));
}

void TestAxisScale::overlongFirstLabelEndsThePasses()
{
    // 301 decimals make a label far wider than the axis; it starts more than
    // a thousand pixels left of it and still counts as the first label.
    const AxisScale scale = scaleFor(UnitNone, 0, 1e-300, 10, 2, 500, true);
    // A tenth of 1e-300 is 1e-301, and a label needs as many decimals to show it.
    QCOMPARE(scale.decimals, 301);
    QCOMPARE(scale.ticks.size(), 11);
    // A negative position is a valid one. Only a labelWidth below 0 marks a tick without a label,
    // so code that draws must test the width.
    QVERIFY(scale.ticks.first().labelPos < -1000);
    QVERIFY(scale.ticks.first().labelWidth >= 0);
    for (int i = 1; i < scale.ticks.size(); ++i)
        QCOMPARE(scale.ticks.at(i).labelWidth, -1);
}

// The last column tells whether ticks are expected. Rows with false are ranges that cannot be
// divided; the rows with huge counts still get ticks, only no more than the axis can hold.
void TestAxisScale::hostileInput_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("majorCount");
    QTest::addColumn<int>("minorCount");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("ticks");

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int huge = std::numeric_limits<int>::max();
    QTest::newRow("minimum -inf") << -inf << 0.0 << 10 << 5 << 500 << false;
    QTest::newRow("maximum +inf") << 0.0 << inf << 10 << 5 << 500 << false;
    QTest::newRow("both infinite") << -inf << inf << 10 << 5 << 500 << false;
    QTest::newRow("NaN minimum") << nan << 0.0 << 10 << 5 << 500 << false;
    QTest::newRow("NaN maximum") << 0.0 << nan << 10 << 5 << 500 << false;
    // Both bounds are finite, but their difference is not, so testing the bounds alone would let
    // this range through.
    QTest::newRow("span overflows") << -1.7e308 << 1.7e308 << 10 << 5 << 500 << false;
    // The span is finite and above 0, yet a tenth of it rounds to 0, for which niceStep gives no
    // step.
    QTest::newRow("span of the smallest double") << 0.0 << 5e-324 << 10 << 5 << 500 << false;
    // Doubles near 1e15 lie 0.125 apart, wider than a tenth of the span, so ticks found by adding
    // a step over and over might never advance.
    QTest::newRow("narrow span far from zero") << 1e15 << 1e15 + 1 << 10 << 5 << 500 << true;
    QTest::newRow("huge major count") << 0.0 << 30.0 << huge << 2 << 500 << true;
    QTest::newRow("huge major count, no length") << 0.0 << 30.0 << huge << 2 << 0 << true;
    QTest::newRow("huge counts") << -60.0 << 0.0 << huge << huge << 4000 << true;
    QTest::newRow("huge minor count, longest axis") << -60.0 << 0.0 << 10 << huge << huge << true;
}

// Values no caller should pass finish in time and give a sound axis: a range
// that is not finite is kept like equal bounds, counts are held to the pixels.
void TestAxisScale::hostileInput()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, majorCount);
    QFETCH(int, minorCount);
    QFETCH(int, length);
    QFETCH(bool, ticks);

    // Starts from a sound axis with known values, so that what is kept after an unusable range can
    // be checked against them.
    AxisScale scale = scaleFor(UnitBytesPerSecond, 0, 409600, 10, 2, 175, true);
    scale.setRangeAndTickCounts(min, max, majorCount, minorCount);
    scale.setPixelLength(length);
    QCOMPARE(!scale.ticks.isEmpty(), ticks);
    // Whatever the range, a pixel is always an int.
    for (const double value : {min, max, 0.0, std::numeric_limits<double>::quiet_NaN()})
        scale.pixelOf(value);

    if (!ticks) {
        QVERIFY(scale.minorTicks.isEmpty());
        // The row with the smallest double is left out here: its span is finite, so the old values
        // need not be kept.
        if (!std::isfinite(max - min)) {
            QCOMPARE(scale.unitText, QStringLiteral("KiByte/s"));
            QCOMPARE(scale.divisor, 1024.0);
            QCOMPARE(scale.range, 409600.0);
        }
        return;
    }
    // The major count is held to the length, but to no less than 64, and one tick more closes the
    // last interval. The cast keeps that one more from overflowing on the longest axis.
    QVERIFY(scale.ticks.size() <= qint64(std::max(length, 64)) + 1);
    int previousEnd = std::numeric_limits<int>::min();
    for (const AxisTick &tick : scale.ticks) {
        // Thinned-out ticks take no space and are skipped; the end of the last label shown stays
        // the mark to beat.
        if (tick.labelWidth < 0)
            continue;
        QVERIFY(!tick.label.contains(QLatin1String("inf")));
        QVERIFY(!tick.label.contains(QLatin1String("nan")));
        QVERIFY(tick.labelPos > previousEnd);
        previousEnd = tick.labelPos + tick.labelWidth;
    }
    for (const int pixel : scale.minorTicks)
        QVERIFY(pixel >= 0 && pixel < length);
}

// Where there is no display, the test needs a platform plugin that does without one, such as
// offscreen.
QTEST_MAIN(TestAxisScale)
#include "tst_axisscale.moc"
