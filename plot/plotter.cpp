#include "plotter.h"

#include "plotreadout.h"
#include "plotteraccessible.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QToolTip>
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

// Whether two states of an axis draw the same: the layer reads nothing else.
bool drawsAlike(const AxisScale &a, const AxisScale &b)
{
    if (a.unitText != b.unitText || a.minorTicks != b.minorTicks
        || a.ticks.size() != b.ticks.size())
        return false;
    for (int i = 0; i < a.ticks.size(); ++i) {
        const AxisTick &s = a.ticks.at(i);
        const AxisTick &t = b.ticks.at(i);
        if (s.pixel != t.pixel || s.labelPos != t.labelPos || s.labelWidth != t.labelWidth
            || s.label != t.label)
            return false;
    }
    return true;
}

int dotsPerMeter(int dotsPerInch)
{
    return qRound(dotsPerInch / 0.0254);
}

} // namespace

Plotter::Plotter(QWidget *parent)
    : QWidget(parent)
{
    // Before anything here can make Qt ask for the widget's interface.
    PlotterAccessible::install();

    xAxis.horizontal = 1;
    setXRange(0, 10, UnitNone);
    setYRange(0, 10, UnitNone);
    setPoints(nullptr, nullptr, 0);
}

Plotter::~Plotter() = default;

// Automatic scaling sets the range on every update, mostly to one that draws
// as before; the layer is kept then.
void Plotter::setXRange(double min, double max, AxisUnit unit)
{
    const AxisScale before = xAxis;
    xAxis.unit = unit;
    updateXTickCounts();
    xAxis.setRange(min, max);
    xAxis.setPixelLength(width() - leftMargin);
    if (!drawsAlike(before, xAxis))
        invalidateLayer();
}

void Plotter::setYRange(double min, double max, AxisUnit unit)
{
    const AxisScale before = yAxis;
    yAxis.unit = unit;
    updateYTickCounts();
    yAxis.setRange(min, max);
    yAxis.setPixelLength(height() - 25);
    if (!drawsAlike(before, yAxis))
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
    announceNewData();
}

void Plotter::setPoints(const double *x, const double *y, int count)
{
    points.clear();
    for (int i = 0; i < count; ++i)
        points.append(QPointF(x[i], y[i]));
    update();
    announceNewData();
}

// The accessible description holds the newest value; only a running screen reader needs to hear
// of it.
void Plotter::announceNewData()
{
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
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

bool Plotter::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QRect area = plotArea();
    const QString text = area.contains(help->pos())
        ? PlotReadout(xAxis, yAxis, points).at(help->pos().x() - area.left())
        : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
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

// Inside the plot area every pixel is opaque white before anything else lands
// on it, so the layer holds there exactly what a direct paint would draw,
// whatever lies under the widget. Everything else (labels, tick marks, axis
// lines, boxes reaching out of the plot area) is drawn directly and whole, as
// without the layer, and the opaque layer then covers the plot area, with
// whatever those items drew into it.
void Plotter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(initialPen());

    // The layer can stand in for the direct paint only where its pixels land
    // one to one on the device's: a uniform scale by a whole number and a
    // whole-pixel offset.
    const QTransform transform = painter.deviceTransform();
    const qreal ratio = transform.m11();
    const QRect area = opaqueArea();
    const bool pixelAligned = transform.type() <= QTransform::TxScale && transform.m22() == ratio
        && ratio >= 1 && isWhole(ratio) && isWhole(transform.dx()) && isWhole(transform.dy());

    lastPaintFromLayer = caching && pixelAligned && !area.isEmpty();
    if (lastPaintFromLayer) {
        if (!layerMatches(ratio))
            rebuildLayer(ratio);
        paintLayer(painter, area);
        // Opaque there: copying is blending.
        painter.save();
        painter.setClipRect(area);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), layer);
        painter.restore();
    } else {
        paintLayer(painter, QRect());
    }
    paintCurve(painter);
}

bool Plotter::layerMatches(qreal ratio) const
{
    return layerValid && layer.devicePixelRatio() == ratio && layerFont == font()
        && layerPalette == palette() && layer.dotsPerMeterX() == dotsPerMeter(logicalDpiX())
        && layer.dotsPerMeterY() == dotsPerMeter(logicalDpiY());
}

// Drawn at the widget's full size, so that every line and text lands on the
// same pixels, with the same dash pattern, as on the widget itself.
void Plotter::rebuildLayer(qreal ratio)
{
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    if (layer.size() != pixels)
        layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // Text on the layer must be sized for the same resolution as on the widget.
    layer.setDotsPerMeterX(dotsPerMeter(logicalDpiX()));
    layer.setDotsPerMeterY(dotsPerMeter(logicalDpiY()));
    layer.fill(Qt::transparent);

    QPainter painter(&layer);
    painter.setPen(initialPen());
    painter.setFont(font());
    paintLayer(painter, QRect());
    painter.end();

    layerFont = font();
    layerPalette = palette();
    layerValid = true;
}

// The inside of the white background rectangle, in whole widget pixels: its
// fill alone covers them at any whole pixel ratio. Its outline, one device
// pixel wide, covers the row of the x axis line only in part at ratio 2, so
// that row stays outside.
QRect Plotter::opaqueArea() const
{
    return QRect(leftMargin + 1, 5, width() - leftMargin - 1, height() - 26) & rect();
}

// The pen a painter opened on the widget starts with: the foreground colour,
// one device pixel wide at any scale.
QPen Plotter::initialPen() const
{
    return QPen(QBrush(palette().color(foregroundRole())), 0);
}

QFont Plotter::titleFont() const
{
    QFont bold = QGuiApplication::font();
    bold.setWeight(QFont::Bold);
    return bold;
}

QPoint Plotter::xLabelOrigin(const AxisTick &tick) const
{
    int x = leftMargin + tick.labelPos;
    if (x + tick.labelWidth - 1 > width() - 1)
        x = width() - tick.labelWidth + 1;
    return QPoint(x, height() - 5);
}

QPoint Plotter::yLabelOrigin(const AxisTick &tick) const
{
    return QPoint(std::max(0, leftMargin - tick.labelWidth - 7), height() - 21 - tick.labelPos);
}

QRect Plotter::xUnitBox() const
{
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(xAxis.unitText);
    return QRect(width() - textWidth - 6, height() - metrics.ascent() - 25, textWidth + 2,
                 metrics.height());
}

QRect Plotter::yUnitBox() const
{
    const QFontMetrics metrics = fontMetrics();
    return QRect(leftMargin + 5, 8, metrics.horizontalAdvance(yAxis.unitText) + 1,
                 metrics.height());
}

// Centred and sized by the title's regular width, although it is drawn bold.
QRect Plotter::titleBox() const
{
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(title);
    const int d = (width() - leftMargin - textWidth) / 2;
    return QRect(d + leftMargin - 1, 7, textWidth + 2, metrics.height());
}

// Items that lie wholly inside `held` are left out: the layer holds them.
void Plotter::paintLayer(QPainter &painter, const QRect &held) const
{
    const int w = width();
    const int h = height();
    const int m = leftMargin;
    const int b = h - 21;
    const QPen pen = painter.pen();
    const QFontMetrics metrics = fontMetrics();

    // A one-pixel line covers the pixels between its end points, at a whole
    // pixel ratio their device pixels too.
    auto line = [&](int x1, int y1, int x2, int y2) {
        const QRect covered(QPoint(std::min(x1, x2), std::min(y1, y2)),
                            QPoint(std::max(x1, x2), std::max(y1, y2)));
        if (!held.contains(covered))
            painter.drawLine(x1, y1, x2, y2);
    };
    // Glyphs may reach a little past the metrics' bounds with antialiasing.
    // Measuring costs about as much as drawing, so only a text that starts
    // inside the held area is measured: the axis labels never do.
    auto text = [&](const QPoint &origin, const QString &string, const QFontMetrics &textMetrics) {
        if (!held.contains(origin)
            || !held.contains(
                textMetrics.boundingRect(string).translated(origin).adjusted(-2, -2, 2, 2)))
            painter.drawText(origin, string);
    };
    auto box = [&](const QRect &rect) {
        if (!held.contains(rect))
            painter.drawRect(rect);
    };

    // Filling the held area as well would only be covered again.
    painter.save();
    if (!held.isEmpty())
        painter.setClipRegion(QRegion(rect()).subtracted(held));
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QBrush(Qt::white), 0));
    painter.drawRect(m + 1, 5, w - 1, h - 26);
    painter.restore();

    const QPen gridPen(QBrush(gridGray), 0, Qt::DotLine);
    const QPen majorGridPen(QBrush(gridGray), 0);

    painter.setPen(gridPen);
    for (const int p : xAxis.minorTicks)
        line(m + p, 5, m + p, h - 22);
    for (const int p : yAxis.minorTicks)
        line(m + 1, b - p, w - 1, b - p);
    painter.setPen(pen);

    for (const int p : xAxis.minorTicks)
        line(m + p, h - 20, m + p, h - 18);

    for (const AxisTick &tick : xAxis.ticks) {
        const int p = tick.pixel;
        painter.setPen(majorGridPen);
        line(m + p, h - 22, m + p, 5);
        painter.setPen(pen);
        line(m + p, b, m + p, h - 15);
        if (tick.labelWidth >= 0)
            text(xLabelOrigin(tick), tick.label, metrics);
    }

    for (const int p : yAxis.minorTicks)
        line(m - 3, b - p, m, b - p);

    for (const AxisTick &tick : yAxis.ticks) {
        const int p = tick.pixel;
        painter.setPen(majorGridPen);
        line(m + 1, b - p, w - 1, b - p);
        painter.setPen(pen);
        if (tick.labelWidth < 0) {
            line(m - 2, b - p, m, b - p);
        } else {
            line(m - 5, b - p, m, b - p);
            text(yLabelOrigin(tick), tick.label, metrics);
        }
    }

    line(m, b, w - 1, b);
    line(m, 5, m, b);

    const QRect xBox = xUnitBox();
    const QRect yBox = yUnitBox();
    painter.save();
    painter.setBrush(boxWhite);
    painter.setPen(Qt::NoPen);
    if (!xAxis.unitText.isEmpty())
        box(xBox);
    if (!yAxis.unitText.isEmpty())
        box(yBox);
    painter.restore();

    if (!xAxis.unitText.isEmpty())
        text(QPoint(xBox.left() + 1, h - 25), xAxis.unitText, metrics);
    if (!yAxis.unitText.isEmpty())
        text(QPoint(yBox.left() + 1, metrics.ascent() + 8), yAxis.unitText, metrics);

    if (!title.isEmpty()) {
        const QFont keptFont = painter.font();
        const QFont bold = titleFont();
        painter.setFont(bold);
        const QRect titleRect = titleBox();
        painter.save();
        painter.setBrush(boxWhite);
        painter.setPen(Qt::NoPen);
        box(titleRect);
        painter.restore();
        text(QPoint(titleRect.left() + 1, metrics.ascent() + 8), title, QFontMetrics(bold, this));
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
