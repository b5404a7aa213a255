#include "plotreadout.h"

#include <algorithm>
#include <cstdlib>

namespace {

// How far beside the curve's first and last point the cursor still reads them, in pixels.
constexpr int Reach = 3;

} // namespace

PlotReadout::PlotReadout(const AxisScale &x, const AxisScale &y, const QList<QPointF> &points)
    : xAxis(x)
    , yAxis(y)
    , points(points)
{
}

QString PlotReadout::at(int xPixel) const
{
    const int index = pointAt(xPixel);
    if (index < 0)
        return QString();
    const QPointF &point = points.at(index);
    return QStringLiteral("%1: %2").arg(quantity(xAxis, point.x()), quantity(yAxis, point.y()));
}

QString PlotReadout::latest() const
{
    return points.isEmpty() ? QString() : quantity(yAxis, points.last().y());
}

QString PlotReadout::quantity(const AxisScale &axis, double raw)
{
    QString number = QString::number(raw / axis.divisor, 'f', axis.decimals + 1);
    while (number.endsWith(u'0'))
        number.chop(1);
    if (number.endsWith(u'.'))
        number.chop(1);
    if (number == QLatin1String("-0"))
        number = QStringLiteral("0");
    return axis.unitText.isEmpty() ? number : number + u' ' + axis.unitText;
}

// The nearest point drawn on the axis, where the cursor lies on the curve's line between two
// points, or within reach of a point: beside the curve, or on a curve of a single point, none.
int PlotReadout::pointAt(int xPixel) const
{
    int nearest = -1;
    int nearestDistance = 0;
    bool onLine = false;
    int previous = 0;
    for (int i = 0; i < points.size(); ++i) {
        const int pixel = xAxis.pixelOf(points.at(i).x());
        const bool drawn = pixel >= 0 && pixel < xAxis.pixelLength;
        if (drawn && (nearest < 0 || std::abs(pixel - xPixel) < nearestDistance)) {
            nearest = i;
            nearestDistance = std::abs(pixel - xPixel);
        }
        if (i > 0 && std::min(previous, pixel) <= xPixel && xPixel <= std::max(previous, pixel))
            onLine = true;
        previous = pixel;
    }
    return nearest >= 0 && (onLine || nearestDistance <= Reach) ? nearest : -1;
}
