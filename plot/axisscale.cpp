#include "axisscale.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct UnitRow
{
    double below; // the row applies while the half range is below this
    const char *text;
    double divisor;
};

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double kibi = 1024.0;

const UnitRow hertzRows[] = {
    {1e3, "Hz", 1},
    {1e6, "kHz", 1e3},
    {1e9, "MHz", 1e6},
    {inf, "GHz", 1e9},
};

const UnitRow byteRows[] = {
    {kibi, "Byte", 1},
    {kibi * kibi, "KiByte", kibi},
    {kibi * kibi * kibi, "MiByte", kibi *kibi},
    {kibi * kibi * kibi * kibi, "GiByte", kibi *kibi *kibi},
    {kibi * kibi * kibi * kibi * kibi, "TiByte", kibi *kibi *kibi *kibi},
    {inf, "PiByte", kibi *kibi *kibi *kibi *kibi},
};

template<size_t N>
const UnitRow &rowFor(const UnitRow (&rows)[N], double halfRange)
{
    for (const UnitRow &row : rows) {
        if (halfRange < row.below)
            return row;
    }
    return rows[N - 1];
}

// No axis has room for more than a tick a pixel: more could not be told apart,
// and the label passes would take quadratic time. Short axes keep a few more,
// and no axis is longer than this.
constexpr int fewTicks = 64;
constexpr int maxTicks = 1 << 16;

} // namespace

AxisScale::AxisScale(double min, double max, int majorCount, int minorCount)
{
    setRangeAndTickCounts(min, max, majorCount, minorCount);
}

void AxisScale::setRange(double min, double max)
{
    this->min = min;
    this->max = max;
}

void AxisScale::setTickCounts(int majorCount, int minorCount)
{
    this->majorCount = majorCount;
    this->minorCount = minorCount;
}

void AxisScale::setRangeAndTickCounts(double min, double max, int majorCount, int minorCount)
{
    setRange(min, max);
    setTickCounts(majorCount, minorCount);
}

void AxisScale::setPixelLength(int length)
{
    pixelLength = length;
    recompute();
}

void AxisScale::recompute()
{
    ticks.clear();
    minorTicks.clear();
    // An inverted range is taken as the empty range at its maximum.
    if (min > max)
        min = max;
    // A range that is not finite, or too wide for a double, is kept like an empty one.
    if (min == max || !std::isfinite(max - min))
        return;

    range = max - min;
    updateUnit();
    const double scaledMin = min / divisor;
    const double scaledMax = max / divisor;
    scaledRange = scaledMax - scaledMin;
    const int room = std::clamp(pixelLength, fewTicks, maxTicks);
    const int intervals = std::min(majorCount, room);
    if (intervals <= 0)
        return;

    step = niceStep(scaledRange / intervals, &decimals);
    // A range too narrow for a step in doubles has no whole step either.
    const double steps = scaledRange / step;
    stepCount = steps < std::numeric_limits<int>::max() ? int(steps) : 0;
    firstTick = std::floor(scaledMin / step) * step;
    if (stepCount == 0)
        return;

    if (minorCount > 1)
        buildMinorTicks(std::min(minorCount, std::max(room / intervals, fewTicks)), scaledMin,
                        scaledMax);
    const QFontMetrics metrics(font);
    for (int thinning = 1; !buildTicks(thinning, scaledMin, scaledMax, metrics); ++thinning) { }
}

// The minor ticks of every interval that reaches into the range; the labels'
// thinning does not move them.
void AxisScale::buildMinorTicks(int subdivisions, double scaledMin, double scaledMax)
{
    for (int i = 0;; ++i) {
        const double value = majorValue(i);
        if (value > scaledMax)
            return;
        for (int j = 1; j < subdivisions; ++j) {
            const double minor = value + (j * step) / subdivisions;
            if (minor < scaledMin)
                continue;
            if (minor > scaledMax)
                break;
            const int pixel = pixelOf(minor * divisor);
            if (pixel >= 0 && pixel < pixelLength)
                minorTicks.append(pixel);
        }
    }
}

// One labelling pass: every thinning-th major tick gets a label. Returns false
// at the first label that does not keep a pixel's distance from the previous one.
bool AxisScale::buildTicks(int thinning, double scaledMin, double scaledMax,
                           const QFontMetrics &metrics)
{
    ticks.clear();
    // No previous label yet: the first label never collides, so the passes end
    // even when it starts far left of the axis.
    int previousEnd = std::numeric_limits<int>::min();
    int labelled = 0;
    for (int i = 0;; ++i) {
        const double value = majorValue(i);
        if (value < scaledMin)
            continue;
        if (value > scaledMax)
            return true;

        AxisTick tick;
        tick.pixel = pixelOf(value * divisor);
        if (labelled % thinning != 0) {
            ++labelled;
            ticks.append(tick);
            continue;
        }
        ++labelled;
        tick.label = labelText(value);
        tick.labelWidth = metrics.boundingRect(tick.label).width();
        int end;
        if (horizontal) {
            tick.labelPos = tick.pixel - tick.labelWidth / 2;
            end = tick.labelPos + tick.labelWidth;
        } else {
            const int ascent = metrics.ascent();
            tick.labelPos = tick.pixel - ascent / 2;
            end = tick.labelPos + ascent;
        }
        if (tick.labelPos <= previousEnd)
            return false;
        previousEnd = end;
        ticks.append(tick);
    }
}

void AxisScale::updateUnit()
{
    divisor = 1;
    const double halfRange = (max - min) * 0.5;
    switch (unit) {
    case UnitNone:
        unitText.clear();
        break;
    case UnitHertz: {
        const UnitRow &row = rowFor(hertzRows, halfRange);
        unitText = QString::fromLatin1(row.text);
        divisor = row.divisor;
        break;
    }
    case UnitDecibel:
        unitText = QStringLiteral("dB");
        break;
    case UnitDecibelMilliwatt:
        unitText = QStringLiteral("dBm");
        break;
    case UnitDecibelMicrovolt:
        unitText = QStringLiteral("dB\u00b5V");
        break;
    case UnitBytes:
    case UnitBytesPerSecond: {
        const UnitRow &row = rowFor(byteRows, halfRange);
        unitText = QString::fromLatin1(row.text);
        if (unit == UnitBytesPerSecond)
            unitText += QStringLiteral("/s");
        divisor = row.divisor;
        break;
    }
    case UnitDegree:
        unitText = QStringLiteral("\u00b0");
        break;
    case UnitSeconds:
        unitText = QStringLiteral("s");
        break;
    default:
        unitText = QStringLiteral("?");
        break;
    }
}

double AxisScale::niceStep(double roughStep, int *decimals)
{
    // Neither has a nicer step.
    if (roughStep == 0 || !std::isfinite(roughStep))
        return roughStep;
    const double sign = roughStep > 0 ? 1 : -1;
    const double logStep = std::log10(std::fabs(roughStep));
    const double exponent = std::floor(logStep);
    // Compared as computed, without a tolerance: 20 gives a mantissa just
    // above 2 and so the step 25.
    const double mantissa = std::pow(10.0, logStep - exponent);
    int digits = -int(exponent);
    double nice;
    if (mantissa <= 1) {
        nice = 1;
    } else if (mantissa <= 2) {
        nice = 2;
    } else if (mantissa <= 2.5) {
        nice = 2.5;
        if (digits >= 0)
            ++digits;
    } else if (mantissa <= 5) {
        nice = 5;
    } else {
        nice = 10;
    }
    if (decimals)
        *decimals = std::max(digits, 0);
    return sign * nice * std::pow(10.0, exponent);
}

QString AxisScale::labelText(double value) const
{
    return QStringLiteral("%1").arg(value, 0, 'f', decimals);
}

double AxisScale::majorValue(int i) const
{
    return i * step + firstTick;
}

double AxisScale::minorOffset(int j) const
{
    return (j * step) / minorCount;
}

int AxisScale::pixelOf(double rawValue) const
{
    const double pixel = (rawValue - min) / range * (pixelLength - 1.0);
    // Far-off values saturate instead of overflowing the conversion; anything
    // this far outside the axis is clipped away by the painter anyway.
    constexpr double limit = 1 << 30;
    if (!(pixel > -limit))
        return -int(limit);
    if (!(pixel < limit))
        return int(limit);
    return int(pixel);
}
