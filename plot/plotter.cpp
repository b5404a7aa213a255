#include "plotter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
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

// A text or translucent box that the layer draws, in the widget's pixels.
struct LayerItem
{
    QRect ink; // every pixel it may touch
    QString text; // empty for a box
    QPoint origin;
    QFont font;
};

// Whether drawing the items in turn onto a transparent image, and that image
// onto a background, gives the same pixels as drawing them onto the background
// directly. It does where each pixel gets one blend at most; where glyphs or
// boxes share pixels it depends on the font, the text and their places. Every
// channel of a blend is computed on its own from the background's value in
// that channel, so trying all 256 values of a grey background, alpha
// included, covers every background there is.
bool composesExactly(const QList<LayerItem> &items, const QColor &color, qreal ratio, int dpmX,
                     int dpmY)
{
    if (items.size() == 1 && items.first().text.size() < 2)
        return true;
    QRect area;
    for (const LayerItem &item : items)
        area |= item.ink;
    area.adjust(-2, -2, 2, 2);

    QString key = QStringLiteral("%1|%2|%3|%4").arg(color.rgba()).arg(ratio).arg(dpmX).arg(dpmY);
    for (const LayerItem &item : items) {
        const QPoint at = (item.text.isEmpty() ? item.ink.topLeft() : item.origin) - area.topLeft();
        key += QStringLiteral("|%1,%2,%3,%4,%5")
                   .arg(at.x())
                   .arg(at.y())
                   .arg(item.text.isEmpty()
                            ? QStringLiteral("%1x%2").arg(item.ink.width()).arg(item.ink.height())
                            : item.font.key())
                   .arg(item.text.size())
                   .arg(item.text);
    }
    static QHash<QString, bool> verdicts;
    const auto known = verdicts.constFind(key);
    if (known != verdicts.constEnd())
        return *known;

    auto canvas = [&] {
        QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.setDotsPerMeterX(dpmX);
        image.setDotsPerMeterY(dpmY);
        return image;
    };
    auto draw = [&](QImage &image) {
        QPainter painter(&image);
        painter.translate(-area.topLeft());
        for (const LayerItem &item : items) {
            if (item.text.isEmpty()) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(boxWhite);
                painter.drawRect(item.ink);
            } else {
                painter.setPen(QPen(QBrush(color), 0));
                painter.setFont(item.font);
                painter.drawText(item.origin, item.text);
            }
        }
    };
    QImage alone = canvas();
    alone.fill(Qt::transparent);
    draw(alone);
    QImage direct = canvas();
    QImage composed = canvas();
    bool exact = true;
    for (uint value = 0; value < 256 && exact; ++value) {
        const uint ground = value * 0x01010101u;
        direct.fill(ground);
        draw(direct);
        composed.fill(ground);
        QPainter(&composed).drawImage(QPointF(0, 0), alone);
        exact = direct == composed;
    }
    // Labels follow the ranges; keep the memory of them bounded.
    if (verdicts.size() >= 4096)
        verdicts.clear();
    verdicts.insert(key, exact);
    return exact;
}

} // namespace

Plotter::Plotter(QWidget *parent)
    : QWidget(parent)
{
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
        && isWhole(width() * ratio) && isWhole(height() * ratio) && !rect().isEmpty();

    if (caching && pixelAligned) {
        if (!layerMatches(ratio))
            rebuildLayer(ratio);
    }
    lastPaintFromLayer = caching && pixelAligned && layerExact;
    if (lastPaintFromLayer)
        painter.drawImage(QPointF(0, 0), layer);
    else
        paintLayer(painter);
    paintCurve(painter);
}

bool Plotter::layerMatches(qreal ratio) const
{
    return layerValid && layer.devicePixelRatio() == ratio && layerFont == font()
        && layerPalette == palette() && layer.dotsPerMeterX() == dotsPerMeter(logicalDpiX())
        && layer.dotsPerMeterY() == dotsPerMeter(logicalDpiY());
}

// The layer starts fully transparent, so whatever lies under the widget shows
// through it as it does through a direct paint. Drawing it over that
// background is then the very blend the direct paint performs, pixel by pixel,
// as long as each pixel got at most one translucent blend on the layer, or an
// opaque one before any other: see layerComposesExactly().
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
    paintLayer(painter);
    painter.end();

    layerFont = font();
    layerPalette = palette();
    layerExact = layerComposesExactly(ratio);
    layerValid = true;
}

// Inside the plot area every pixel is opaque white before anything else lands
// on it, so whatever is drawn there comes out the same on the layer. Outside it
// the lines are opaque too, and only text and the translucent boxes blend.
// Those that lie apart are tried one by one, those that come close as a group.
bool Plotter::layerComposesExactly(qreal ratio) const
{
    const QColor foreground = palette().color(foregroundRole());
    if (foreground.alpha() != 255)
        return false;

    const QFontMetrics metrics = fontMetrics();
    QList<LayerItem> items;
    auto addText = [&](const QString &text, QPoint origin, const QFont &font) {
        const QRect ink = QFontMetrics(font).tightBoundingRect(text).translated(origin);
        items.append({ink.adjusted(-1, -1, 1, 1), text, origin, font});
    };
    auto addBox = [&](const QRect &box) { items.append({box, QString(), QPoint(), QFont()}); };
    for (const AxisTick &tick : xAxis.ticks) {
        if (tick.labelWidth >= 0)
            addText(tick.label, xLabelOrigin(tick), font());
    }
    for (const AxisTick &tick : yAxis.ticks) {
        if (tick.labelWidth >= 0)
            addText(tick.label, yLabelOrigin(tick), font());
    }
    if (!xAxis.unitText.isEmpty())
        addBox(xUnitBox());
    if (!yAxis.unitText.isEmpty())
        addBox(yUnitBox());
    if (!xAxis.unitText.isEmpty())
        addText(xAxis.unitText, QPoint(xUnitBox().left() + 1, height() - 25), font());
    if (!yAxis.unitText.isEmpty())
        addText(yAxis.unitText, QPoint(yUnitBox().left() + 1, metrics.ascent() + 8), font());
    if (!title.isEmpty()) {
        addBox(titleBox());
        addText(title, QPoint(titleBox().left() + 1, metrics.ascent() + 8), titleFont());
    }

    const QRect plotArea(leftMargin + 1, 5, width() - leftMargin - 1, height() - 26);
    QList<LayerItem> outside;
    for (const LayerItem &item : std::as_const(items)) {
        if (!plotArea.contains(item.ink) && item.ink.intersects(rect()))
            outside.append(item);
    }

    // Groups of items whose pixels may meet, kept in drawing order.
    QList<int> group(outside.size());
    for (int i = 0; i < outside.size(); ++i) {
        group[i] = i;
        for (int j = 0; j < i; ++j) {
            if (outside.at(i).ink.intersects(outside.at(j).ink)) {
                const int merged = group.at(j);
                const int joined = group.at(i);
                for (int &g : group) {
                    if (g == joined)
                        g = merged;
                }
            }
        }
    }
    const int dpmX = dotsPerMeter(logicalDpiX());
    const int dpmY = dotsPerMeter(logicalDpiY());
    for (int i = 0; i < outside.size(); ++i) {
        if (group.indexOf(group.at(i)) != i)
            continue;
        QList<LayerItem> members;
        for (int j = i; j < outside.size(); ++j) {
            if (group.at(j) == group.at(i))
                members.append(outside.at(j));
        }
        if (!composesExactly(members, foreground, ratio, dpmX, dpmY))
            return false;
    }
    return true;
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
        if (tick.labelWidth >= 0)
            painter.drawText(xLabelOrigin(tick), tick.label);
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
            painter.drawText(yLabelOrigin(tick), tick.label);
        }
    }

    painter.drawLine(m, b, w - 1, b);
    painter.drawLine(m, 5, m, b);

    const QFontMetrics metrics = fontMetrics();
    const QRect xBox = xUnitBox();
    const QRect yBox = yUnitBox();
    painter.save();
    painter.setBrush(boxWhite);
    painter.setPen(Qt::NoPen);
    if (!xAxis.unitText.isEmpty())
        painter.drawRect(xBox);
    if (!yAxis.unitText.isEmpty())
        painter.drawRect(yBox);
    painter.restore();

    if (!xAxis.unitText.isEmpty())
        painter.drawText(xBox.left() + 1, h - 25, xAxis.unitText);
    if (!yAxis.unitText.isEmpty())
        painter.drawText(yBox.left() + 1, metrics.ascent() + 8, yAxis.unitText);

    if (!title.isEmpty()) {
        const QFont keptFont = painter.font();
        painter.setFont(titleFont());
        const QRect box = titleBox();
        painter.save();
        painter.setBrush(boxWhite);
        painter.setPen(Qt::NoPen);
        painter.drawRect(box);
        painter.restore();
        painter.drawText(box.left() + 1, metrics.ascent() + 8, title);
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
