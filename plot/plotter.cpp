#include "plotter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

const QColor gridGray(192, 192, 192);
const QColor boxWhite(255, 255, 255, 160);

// Major ticks from the room the axis has, and the subdivisions that suit the
// resulting interval length.
void setTickCountsFromSize(AxisScale &axis, int size, int spacing)
{
    const int majorCount = size / spacing;
    const int q = majorCount > 0 ? (size / majorCount) / 10 : 0;
    int minorCount;
    if (q == 0)
        minorCount = 0;
    else if (q <= 3)
        minorCount = 2;
    else if (q <= 7)
        minorCount = 5;
    else
        minorCount = 10;
    axis.setTickCounts(majorCount, minorCount);
}

bool isWhole(qreal value)
{
    return value == std::floor(value);
}

} // namespace

Plotter::Plotter(QWidget *parent)
    : QWidget(parent)
{
    xAxis.horizontal = 1;
    leftMargin = 30;
    setXRange(0, 10, UnitNone);
    setYRange(0, 10, UnitNone);
    setPoints(nullptr, nullptr, 0);
    curveColor = Qt::blue;
}

Plotter::~Plotter() = default;

void Plotter::setXRange(double min, double max, AxisUnit unit)
{
    xAxis.unit = unit;
    updateXTickCounts();
    xAxis.setRange(min, max);
    xAxis.setPixelLength(width() - leftMargin);
    invalidateLayer();
}

void Plotter::setYRange(double min, double max, AxisUnit unit)
{
    yAxis.unit = unit;
    updateYTickCounts();
    yAxis.setRange(min, max);
    yAxis.setPixelLength(height() - 25);
    invalidateLayer();
}

void Plotter::setCurveColor(const QColor &color)
{
    curveColor = color;
    update();
}

void Plotter::setTitle(const QString &text)
{
    title = text;
    invalidateLayer();
    update();
}

void Plotter::setData(const QList<QPointF> &list)
{
    points = list;
    update();
}

void Plotter::setPoints(const double *x, const double *y, int count)
{
    points.clear();
    for (int i = 0; i < count; ++i)
        points.append(QPointF(x[i], y[i]));
    update();
}

void Plotter::setLeftMargin(int margin)
{
    leftMargin = margin;
    updateXTickCounts();
    updateYTickCounts();
    xAxis.setPixelLength(width() - margin);
    yAxis.setPixelLength(height() - 25);
    invalidateLayer();
    update();
}

void Plotter::setLayerCaching(bool enabled)
{
    caching = enabled;
    invalidateLayer();
    update();
}

void Plotter::resizeEvent(QResizeEvent *)
{
    updateXTickCounts();
    updateYTickCounts();
    xAxis.setPixelLength(width() - leftMargin);
    yAxis.setPixelLength(height() - 25);
    invalidateLayer();
}

void Plotter::updateXTickCounts()
{
    setTickCountsFromSize(xAxis, width(), 50);
}

void Plotter::updateYTickCounts()
{
    setTickCountsFromSize(yAxis, height(), 15);
}

void Plotter::invalidateLayer()
{
    layerValid = false;
}

void Plotter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(initialPen());

    // The layer can stand in for the direct paint only where its pixels land
    // one to one on the device's: a uniform scale that makes whole pixels of
    // the widget and a whole-pixel offset.
    const QTransform transform = painter.deviceTransform();
    const qreal ratio = transform.m11();
    const bool pixelAligned = transform.type() <= QTransform::TxScale && transform.m22() == ratio
        && ratio > 0 && isWhole(transform.dx()) && isWhole(transform.dy())
        && isWhole(width() * ratio) && isWhole(height() * ratio);

    if (caching && pixelAligned) {
        if (!layerMatches(ratio))
            rebuildLayer(ratio);
        painter.drawImage(QPointF(0, 0), layer);
    } else {
        paintLayer(painter);
    }
    paintCurve(painter);
}

bool Plotter::layerMatches(qreal ratio) const
{
    return layerValid && layer.devicePixelRatio() == ratio && layerFont == font()
        && layerPalette == palette() && layer.dotsPerMeterX() == qRound(logicalDpiX() / 0.0254)
        && layer.dotsPerMeterY() == qRound(logicalDpiY() / 0.0254);
}

// The layer starts fully transparent, so whatever lies under the widget shows
// through it as it does through a direct paint. Inside the plot area every
// pixel is opaque white before anything else lands on it; outside it, each
// pixel is touched by one antialiased glyph at most, and source-over of that
// premultiplied pixel onto the background is the very blend the direct paint
// performs.
void Plotter::rebuildLayer(qreal ratio)
{
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    if (layer.size() != pixels || layer.format() != QImage::Format_ARGB32_Premultiplied)
        layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // Text on the layer must be sized for the same resolution as on the widget.
    layer.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    layer.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    layer.fill(Qt::transparent);

    QPainter painter(&layer);
    painter.setPen(initialPen());
    painter.setFont(font());
    paintLayer(painter);
    painter.end();

    layerFont = font();
    layerPalette = palette();
    layerValid = true;
}

// The pen a painter opened on the widget starts with: the foreground colour,
// one device pixel wide at any scale.
QPen Plotter::initialPen() const
{
    return QPen(QBrush(palette().color(foregroundRole())), 0);
}

void Plotter::paintLayer(QPainter &painter) const
{
    const int w = width();
    const int h = height();
    const int m = leftMargin;
    const int b = h - 21;
    const QPen pen = painter.pen();

    painter.save();
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QBrush(Qt::white), 0));
    painter.drawRect(m + 1, 5, w - 1, h - 26);
    painter.restore();

    const QPen gridPen(QBrush(gridGray), 0, Qt::DotLine);
    const QPen majorGridPen(QBrush(gridGray), 0);

    painter.setPen(gridPen);
    for (const int p : xAxis.minorTicks)
        painter.drawLine(m + p, 5, m + p, h - 22);
    for (const int p : yAxis.minorTicks)
        painter.drawLine(m + 1, b - p, w - 1, b - p);
    painter.setPen(pen);

    for (const int p : xAxis.minorTicks)
        painter.drawLine(m + p, h - 20, m + p, h - 18);

    for (const AxisTick &tick : xAxis.ticks) {
        const int p = tick.pixel;
        painter.setPen(majorGridPen);
        painter.drawLine(m + p, h - 22, m + p, 5);
        painter.setPen(pen);
        painter.drawLine(m + p, b, m + p, h - 15);
        if (tick.labelWidth >= 0) {
            int x = m + tick.labelPos;
            if (x + tick.labelWidth - 1 > w - 1)
                x = w - tick.labelWidth + 1;
            painter.drawText(x, h - 5, tick.label);
        }
    }

    for (const int p : yAxis.minorTicks)
        painter.drawLine(m - 3, b - p, m, b - p);

    for (const AxisTick &tick : yAxis.ticks) {
        const int p = tick.pixel;
        painter.setPen(majorGridPen);
        painter.drawLine(m + 1, b - p, w - 1, b - p);
        painter.setPen(pen);
        if (tick.labelWidth < 0) {
            painter.drawLine(m - 2, b - p, m, b - p);
        } else {
            painter.drawLine(m - 5, b - p, m, b - p);
            painter.drawText(std::max(0, m - tick.labelWidth - 7), b - tick.labelPos, tick.label);
        }
    }

    painter.drawLine(m, b, w - 1, b);
    painter.drawLine(m, 5, m, b);

    const QFontMetrics metrics = fontMetrics();
    const int xUnitWidth = metrics.horizontalAdvance(xAxis.unitText);
    const int yUnitWidth = metrics.horizontalAdvance(yAxis.unitText);
    painter.save();
    painter.setBrush(boxWhite);
    painter.setPen(Qt::NoPen);
    if (!xAxis.unitText.isEmpty())
        painter.drawRect(w - xUnitWidth - 6, h - metrics.ascent() - 25, xUnitWidth + 2,
                         metrics.height());
    if (!yAxis.unitText.isEmpty())
        painter.drawRect(m + 5, 8, yUnitWidth + 1, metrics.height());
    painter.restore();

    if (!xAxis.unitText.isEmpty())
        painter.drawText(w - xUnitWidth - 5, h - 25, xAxis.unitText);
    if (!yAxis.unitText.isEmpty())
        painter.drawText(m + 6, metrics.ascent() + 8, yAxis.unitText);

    if (!title.isEmpty()) {
        const QFont keptFont = painter.font();
        QFont bold = QGuiApplication::font();
        bold.setWeight(QFont::Bold);
        painter.setFont(bold);
        // Centred and boxed by its regular width, although drawn bold.
        const int titleWidth = metrics.horizontalAdvance(title);
        const int d = (w - m - titleWidth) / 2;
        painter.save();
        painter.setBrush(boxWhite);
        painter.setPen(Qt::NoPen);
        painter.drawRect(d + m - 1, 7, titleWidth + 2, metrics.height());
        painter.restore();
        painter.drawText(d + m, metrics.ascent() + 8, title);
        painter.setFont(keptFont);
    }
}

void Plotter::paintCurve(QPainter &painter) const
{
    const int w = width();
    const int h = height();
    const int m = leftMargin;
    const int b = h - 21;

    QPolygon polygon;
    polygon.reserve(points.size() + 2);
    for (const QPointF &point : points)
        polygon.append(QPoint(m + xAxis.pixelOf(point.x()), b - yAxis.pixelOf(point.y())));

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(curveColor), 0));
    painter.setClipRect(m, 5, w - 1, h - 21, Qt::ReplaceClip);
    painter.drawPolyline(polygon);

    if (points.isEmpty())
        return;
    polygon.append(QPoint(w - 1, b));
    polygon.append(QPoint(m + xAxis.pixelOf(points.first().x()), b));
    QColor fill = curveColor;
    fill.setAlpha(curveColor.alpha() / 4);
    painter.setPen(QPen(Qt::transparent));
    painter.setBrush(fill);
    painter.drawPolygon(polygon, Qt::OddEvenFill);
}
