#ifndef PLOTREADOUT_H
#define PLOTREADOUT_H

#include "axisscale.h"

#include <QList>
#include <QPointF>
#include <QString>

// A graph's numbers in words, in the units and scale its axes show: what its tooltip and a screen
// reader tell of it. Reads the axes and points it is given and keeps no copy of them.
class PlotReadout
{
public:
    PlotReadout(const AxisScale &x, const AxisScale &y, const QList<QPointF> &points);

    // The point of the curve over the given pixel of the x axis, as "-12 s: 234 KiByte/s"; empty
    // where the curve does not reach.
    QString at(int xPixel) const;
    // The value of the last point given, as "234 KiByte/s"; empty without points.
    QString latest() const;

    // One decimal more than the axis labels, so that values between two labels tell apart, but
    // without trailing zeros, so that a whole value reads as on the axis.
    static QString quantity(const AxisScale &axis, double raw);

private:
    int pointAt(int xPixel) const;

    const AxisScale &xAxis;
    const AxisScale &yAxis;
    const QList<QPointF> &points;
};

#endif // PLOTREADOUT_H
