#ifndef AXISSCALE_H
#define AXISSCALE_H

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QString>

// Unit code of a graph axis. Unscoped with a fixed underlying type so that any
// integer code can be held; codes outside the list are shown as "?".
enum AxisUnit : int {
    UnitNone = 0,
    UnitHertz = 1,
    UnitDecibel = 2,
    UnitDecibelMilliwatt = 3,
    UnitDecibelMicrovolt = 4,
    UnitBytes = 5,
    UnitBytesPerSecond = 6,
    UnitDegree = 7,
    UnitSeconds = 8
};

// One major tick of an axis.
struct AxisTick
{
    int pixel = 0; // along the axis, from its minimum end
    // Horizontal axis: left edge of the label. Vertical axis: the label's baseline.
    int labelPos = 0;
    int labelWidth = -1; // -1: the tick carries no label
    QString label;
};

// Turns one axis of a graph into unit text, tick positions and tick labels.
// setPixelLength() is the only operation that recomputes, so an owner sets the
// unit, the tick counts and the range first and the pixel length last.
class AxisScale
{
public:
    QFont font; // sizes the labels; the application's default font
    int horizontal = 0; // nonzero: labels extend by their width along the axis
    AxisUnit unit = UnitNone;
    double min = -60;
    double max = 0;
    double range = 60; // max - min
    double scaledRange = 60; // in displayed units
    QString unitText;
    double divisor = 1; // raw value / divisor = displayed value
    int pixelLength = 0;
    int majorCount = 20;
    int stepCount = 0;
    int minorCount = 10;
    double step = 0; // major tick spacing in displayed units
    double firstTick = 0;
    int decimals = 0;
    QList<AxisTick> ticks; // in increasing value order
    QList<int> minorTicks; // pixel positions, in increasing value order

    AxisScale() = default;
    AxisScale(double min, double max, int majorCount, int minorCount);

    void setRange(double min, double max);
    void setTickCounts(int majorCount, int minorCount);
    void setRangeAndTickCounts(double min, double max, int majorCount, int minorCount);
    void setPixelLength(int length);
    void recompute();
    void updateUnit();
    static double niceStep(double roughStep, int *decimals);
    QString labelText(double value) const;
    double majorValue(int i) const;
    double minorOffset(int j) const;
    int pixelOf(double rawValue) const;

private:
    void buildMinorTicks(int subdivisions, double scaledMin, double scaledMax);
    bool buildTicks(int thinning, double scaledMin, double scaledMax, const QFontMetrics &metrics);
};

#endif // AXISSCALE_H
