#include "plotter.h"

#include "plotreadout.h"
#include "plotteraccessible.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPaintEvent>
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

// Contrast by the relative luminance of WCAG, over white where the colour is
// translucent; 4.5 : 1 is its minimum for text.
bool readsOnWhite(const QColor &color)
{
    const qreal alpha = color.alphaF();
    auto linear = [alpha](float channel) {
        const qreal c = alpha * channel + (1 - alpha);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const qreal luminance = 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF())
        + 0.0722 * linear(color.blueF());
    return (1 + 0.05) / (luminance + 0.05) >= 4.5;
}

// Two thirds of the way to the grid's grey: the graph reads as stale, and no
// colour of a live link is mistaken for it.
QColor dimmed(const QColor &color)
{
    return QColor((color.red() + 2 * gridGray.red()) / 3,
                  (color.green() + 2 * gridGray.green()) / 3,
                  (color.blue() + 2 * gridGray.blue()) / 3, color.alpha());
}

// Glyphs may reach a little past the metrics' bounds with antialiasing.
QRect textBounds(const QFontMetrics &metrics, const QPoint &origin, const QString &text)
{
    return metrics.boundingRect(text).translated(origin).adjusted(-2, -2, 2, 2);
}

} // namespace

Plotter::Plotter(QWidget *parent)
    : QWidget(parent)
{
    // Before anything here can make Qt ask for the widget's interface.
    PlotterAccessible::install();

    xAxis.horizontal = 1;
    placeMargins();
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
    xAxis.setPixelLength(width() - margins.left);
    if (!drawsAlike(before, xAxis))
        invalidateLayer();
    fitLeftMargin();
    if (xAxis.unitText != before.unitText)
        updateGeometry();
}

void Plotter::setYRange(double min, double max, AxisUnit unit)
{
    const AxisScale before = yAxis;
    yAxis.unit = unit;
    updateYTickCounts();
    yAxis.setRange(min, max);
    yAxis.setPixelLength(yLength());
    if (!drawsAlike(before, yAxis))
        invalidateLayer();
    fitLeftMargin();
    if (yAxis.unitText != before.unitText)
        updateGeometry();
}

void Plotter::setCurveColor(const QColor &color)
{
    curveColor = color;
    requestCurveRepaint();
}

void Plotter::setTitle(const QString &text)
{
    title = text;
    invalidateLayer();
    updateGeometry();
    update();
}

QSize Plotter::minimumSizeHint() const
{
    // The intervals the tick counts are made for.
    constexpr int XInterval = 50;
    constexpr int YInterval = 15;
    // Between the y unit's box and the title's, on either side of the centred title.
    constexpr int Gap = 4;
    const QFontMetrics metrics = fontMetrics();
    QFont titleFont = QGuiApplication::font();
    titleFont.setWeight(QFont::Bold);
    const int titleWidth = QFontMetrics(titleFont, this).horizontalAdvance(title);
    // The y unit's box reaches 7 pixels past the axis line.
    const int yUnitReach = 7 + metrics.horizontalAdvance(yAxis.unitText) + Gap;
    const int width = margins.left
        + std::max({titleWidth + 2 * yUnitReach, metrics.horizontalAdvance(xAxis.unitText) + 6,
                    2 * XInterval});
    // The title's row starts 2 pixels below the top of the plot area, the x unit's row ends on the
    // axis line; the x unit's text stands 4 pixels above that line.
    const int height = margins.top + 2 + metrics.height() + 2 * YInterval + metrics.ascent() + 4
        + margins.bottom;
    return QSize(width, height);
}

void Plotter::setData(const QList<QPointF> &list)
{
    const bool wasShown = placeholderShown();
    points = list;
    placeholderChanged(wasShown, placeholder);
    requestCurveRepaint();
    announceDescription();
}

void Plotter::setPoints(const double *x, const double *y, int count)
{
    const bool wasShown = placeholderShown();
    points.clear();
    for (int i = 0; i < count; ++i)
        points.append(QPointF(x[i], y[i]));
    placeholderChanged(wasShown, placeholder);
    requestCurveRepaint();
    announceDescription();
}

void Plotter::setPlaceholderText(const QString &text)
{
    const bool wasShown = placeholderShown();
    const QString wasText = placeholder;
    placeholder = text;
    placeholderChanged(wasShown, wasText);
}

void Plotter::setDimmed(bool dimmed)
{
    if (dimmed == dimmedLook)
        return;
    const bool wasShown = placeholderShown();
    dimmedLook = dimmed;
    invalidateLayer();
    update();
    placeholderChanged(wasShown, placeholder);
}

bool Plotter::placeholderShown() const
{
    return !placeholder.isEmpty() && (points.isEmpty() || colorGroup() == QPalette::Disabled);
}

// The placeholder lies over everything else in the plot area: where it appears, changes or goes,
// the whole graph is repainted, so that a repaint of the curve alone cannot leave a part of it
// standing. It is the graph's description while shown.
void Plotter::placeholderChanged(bool wasShown, const QString &wasText)
{
    const bool shown = placeholderShown();
    if (shown == wasShown && (!shown || placeholder == wasText))
        return;
    wholeRepaintDue = true;
    update();
    announceDescription();
}

// The accessible description holds the newest value or the placeholder; only a running screen
// reader needs to hear of it. It hears once of all the changes made before the event loop runs
// again, such as new data that ends the dimming.
void Plotter::announceDescription()
{
    if (!QAccessible::isActive() || descriptionAnnounced)
        return;
    descriptionAnnounced = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            descriptionAnnounced = false;
            // The name says the same with the title.
            for (const QAccessible::Event kind :
                 {QAccessible::NameChanged, QAccessible::DescriptionChanged}) {
                QAccessibleEvent changed(this, kind);
                QAccessible::updateAccessibility(&changed);
            }
        },
        Qt::QueuedConnection);
}

void Plotter::setLeftMargin(int margin)
{
    leftMargin = margin;
    margins.left = margin;
    fitAxes();
    updateGeometry();
    update();
}

void Plotter::fitAxes()
{
    updateXTickCounts();
    updateYTickCounts();
    xAxis.setPixelLength(width() - margins.left);
    yAxis.setPixelLength(yLength());
    fitLeftMargin();
    invalidateLayer();
}

void Plotter::setLayerCaching(bool enabled)
{
    caching = enabled;
    invalidateLayer();
    update();
}

bool Plotter::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        placeMargins();
        fitAxes();
        updateGeometry();
    }
    // Qt repaints the whole of a widget whose enabled state changes.
    if (event->type() == QEvent::EnabledChange && !placeholder.isEmpty() && !points.isEmpty()
        && !dimmedLook)
        announceDescription();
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
    fitAxes();
}

// The least margins suit a 9-point font; a larger or taller one needs more room, so that
// no label is cut, none covers another or a tick mark, and each stays clear of the axis lines.
// Above and below the plot area the room is measured from the font alone, so that new data cannot
// move the plot area's top or bottom.
void Plotter::placeMargins()
{
    const QFontMetrics metrics = fontMetrics();
    // The rows the digits of a label take above its baseline, and how far a y label's baseline
    // lies below its tick. Antialiased edges reach a pixel further at a higher device pixel
    // ratio, where the glyphs' overshoot is not snapped to whole pixels.
    const int digitTop = -metrics.tightBoundingRect(QStringLiteral("-0123456789.")).top();
    const int halfAscent = metrics.ascent() / 2;
    constexpr int Overshoot = 1;
    // The top y label is centred on the plot area's top row.
    margins.top = std::max(LeastTopMargin, digitTop - halfAscent + Overshoot);
    // The x labels stand on a baseline 5 pixels above the bottom edge, below the tick marks,
    // which take 7 rows from the axis line down, and clear of the y label centred on that line,
    // the overshoot of both counted.
    margins.bottom
        = std::max(LeastBottomMargin, 5 + digitTop + std::max(7, halfAscent + 2 * Overshoot));
}

// The y labels, and so the left margin, may change with the y range; the x axis follows.
void Plotter::fitLeftMargin()
{
    const int left = std::max(leftMargin, leftRoom());
    if (left == margins.left)
        return;
    margins.left = left;
    xAxis.setPixelLength(width() - left);
    invalidateLayer();
    updateGeometry();
}

// A font that has room for the graphs' usual labels of up to three digits ("400") in the set
// margin keeps it, and with it the place the graphs have always given a wider label: from the
// widget's left edge. A larger font gets room for every y label on show, right-aligned 7 pixels
// left of the axis line, and for the first x label, centred on that line.
int Plotter::leftRoom() const
{
    const QFontMetrics metrics = fontMetrics();
    const int usual = metrics.boundingRect(QStringLiteral("000")).width() + 7;
    if (usual <= leftMargin)
        return leftMargin;
    int room = usual;
    for (const AxisTick &tick : yAxis.ticks)
        room = std::max(room, tick.labelWidth + 7);
    if (!xAxis.ticks.isEmpty() && xAxis.ticks.first().labelWidth >= 0)
        room = std::max(room, -xAxis.ticks.first().labelPos);
    return room;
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
    wholeRepaintDue = true;
}

// New points or a new colour change only the pixels the old and the new curve and fill may cover:
// the rest of the widget stays as the last paint left it, unless an axis, the title or the size
// has changed since the last request to repaint the whole. Repainting less saves the axis labels
// and tick marks, most of a paint besides the curve. The flag is cleared when the whole is
// requested, not when it is painted, so that a paint into another device (QWidget::render)
// cannot stand in for the one on screen.
void Plotter::requestCurveRepaint()
{
    const QRect extent = curveExtent();
    if (wholeRepaintDue || !caching) {
        wholeRepaintDue = false;
        update();
    } else {
        update(extent | requestedCurve);
    }
    requestedCurve = extent;
}

// The curve's clip rectangle within the widget.
QRect Plotter::curveArea() const
{
    return QRect(margins.left, margins.top, width() - 1, axisRow() + 5 - margins.top) & rect();
}

// The bounds of the curve's polygon and of its fill down to the x axis, with room for the
// antialiased edges and the pen's caps, within the curve's clip rectangle.
QRect Plotter::curveExtent() const
{
    QPolygon polygon = curvePolygon();
    if (polygon.isEmpty())
        return QRect();
    polygon.append(QPoint(width() - 1, axisRow()));
    return polygon.boundingRect().adjusted(-2, -2, 2, 2) & curveArea();
}

// The curve's points on the widget; a point without a finite position has no place on it.
QPolygon Plotter::curvePolygon() const
{
    const int m = margins.left;
    const int b = axisRow();
    QPolygon polygon;
    polygon.reserve(points.size() + 2);
    for (const QPointF &point : points) {
        if (std::isfinite(point.x()) && std::isfinite(point.y()))
            polygon.append(QPoint(m + xAxis.pixelOf(point.x()), b - yAxis.pixelOf(point.y())));
    }
    return polygon;
}

// Inside the plot area every pixel is opaque white before anything else lands
// on it, so the layer holds there exactly what a direct paint would draw,
// whatever lies under the widget. Everything else (labels, tick marks, axis
// lines, boxes reaching out of the plot area) is drawn directly and whole, as
// without the layer, and the opaque layer then covers its held area, with
// whatever those items drew into it. The texts over the plot area come last
// in the order of painting and are drawn directly over the layer: text on the
// widget may be antialiased by subpixels, text on an image never is.
void Plotter::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(initialPen());

    // The layer can stand in for the direct paint only where its pixels land
    // one to one on the device's: a uniform scale by a whole number and a
    // whole-pixel offset.
    const QTransform transform = painter.deviceTransform();
    const qreal ratio = transform.m11();
    const bool pixelAligned = transform.type() <= QTransform::TxScale && transform.m22() == ratio
        && ratio >= 1 && isWhole(ratio) && isWhole(transform.dx()) && isWhole(transform.dy());

    lastPaintFromLayer = false;
    if (caching && pixelAligned) {
        if (!layerMatches(ratio))
            rebuildLayer(ratio);
        lastPaintFromLayer = !layerArea.isEmpty();
    }
    // A paint of part of the widget leaves out the strips it does not touch: the painter is
    // clipped to that part, so they would change no pixel.
    const QRegion &region = event->region();
    const bool whole = QRegion(rect()).subtracted(region).isEmpty();
    StripsShown shown;
    if (!whole && lastPaintFromLayer) {
        shown.texts = region.intersects(layerStrips.texts);
        shown.plot = region.intersects(layerStrips.plot);
        shown.xLabels = region.intersects(layerStrips.xLabels);
        shown.yLabels = region.intersects(layerStrips.yLabels);
    }
    if (lastPaintFromLayer) {
        paintLayer(painter, layerArea, layerTexts, shown);
        // Opaque there: copying is blending.
        painter.save();
        painter.setClipRect(layerArea);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), layer);
        painter.restore();
        paintTexts(painter, layerTexts, shown);
    } else {
        const PlotTexts texts = placeTexts();
        paintLayer(painter, QRect(), texts, shown);
        paintTexts(painter, texts, shown);
    }
    paintCurve(painter);
    if (placeholderShown())
        paintPlaceholder(painter);

    // A range set after new data, before their paint, changes more than the area that paint was
    // asked for: the rest follows in a paint of the whole.
    if (!whole && wholeRepaintDue) {
        wholeRepaintDue = false;
        update();
    }
}

// The colour group follows the enabled and dimmed states, so a layer drawn
// while lit never serves a dimmed paint, nor the other way round.
bool Plotter::layerMatches(qreal ratio) const
{
    return layerValid && layer.devicePixelRatio() == ratio && layerFont == font()
        && layerPalette == palette() && layerColorGroup == colorGroup()
        && layer.dotsPerMeterX() == dotsPerMeter(logicalDpiX())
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

    layerTexts = placeTexts();
    layerStrips = placeStrips(layerTexts);
    layerArea = heldArea();
    QPainter painter(&layer);
    painter.setPen(initialPen());
    painter.setFont(font());
    paintLayer(painter, QRect(), layerTexts, StripsShown());
    painter.end();

    layerFont = font();
    layerPalette = palette();
    layerColorGroup = colorGroup();
    layerValid = true;
}

// The inside of the white background rectangle, in whole widget pixels: its
// fill alone covers them at any whole pixel ratio. Its outline, one device
// pixel wide, covers the row of the x axis line only in part at ratio 2, so
// that row stays outside.
QRect Plotter::opaqueArea() const
{
    // A graph too small for it has none; a rectangle of negative size would turn around.
    const QRect inside(QPoint(margins.left + 1, margins.top), QPoint(width() - 1, axisRow() - 1));
    return inside.isValid() ? inside & rect() : QRect();
}

// The opaque area less where axis labels reach into it, as they do in large
// fonts: a label is drawn on the widget only, like the texts over the plot area.
QRect Plotter::heldArea() const
{
    QRect held = opaqueArea();
    const QFontMetrics metrics = fontMetrics();
    for (const AxisTick &tick : xAxis.ticks) {
        if (tick.labelWidth >= 0) {
            const QRect label = textBounds(metrics, xLabelOrigin(tick), tick.label);
            held.setBottom(std::min(held.bottom(), label.top() - 1));
        }
    }
    for (const AxisTick &tick : yAxis.ticks) {
        if (tick.labelWidth >= 0) {
            const QRect label = textBounds(metrics, yLabelOrigin(tick), tick.label);
            held.setLeft(std::max(held.left(), label.right() + 1));
        }
    }
    return held;
}

// Lines are drawn without antialiasing and cover only the pixels between their end points, the
// tick marks reaching five pixels left of the margin and six below the x axis; the texts' reach
// holds their antialiased edges. The x labels, digits on one baseline, stay below the font's
// ascent over it. The y labels may reach into the plot area in a large font, as far as the
// layer's held area leaves room for them.
Plotter::Strips Plotter::placeStrips(const PlotTexts &texts) const
{
    const int w = width();
    const int h = height();
    const int m = margins.left;
    const QFontMetrics metrics = fontMetrics();
    Strips strips;
    strips.texts = texts.titleReach | texts.yUnitReach;
    strips.plot = QRect(QPoint(m - 5, margins.top), QPoint(w - 1, axisRow() + 6)) | texts.xUnitBox
        | texts.yUnitBox | texts.xUnitReach;
    strips.xLabels = QRect(QPoint(0, h - 5 - metrics.ascent()), QPoint(w - 1, h - 1));
    int labelsRight = m - 6;
    for (const AxisTick &tick : yAxis.ticks) {
        if (tick.labelWidth >= 0) {
            const QRect label = textBounds(metrics, yLabelOrigin(tick), tick.label);
            labelsRight = std::max(labelsRight, label.right());
        }
    }
    strips.yLabels = QRect(QPoint(0, 0), QPoint(labelsRight, h - 1));
    return strips;
}

// The pen a painter opened on the widget starts with: the foreground colour,
// one device pixel wide at any scale.
QPen Plotter::initialPen() const
{
    return QPen(QBrush(palette().color(colorGroup(), foregroundRole())), 0);
}

// A dimmed graph is drawn as a disabled one.
QPalette::ColorGroup Plotter::colorGroup() const
{
    return dimmedLook ? QPalette::Disabled : palette().currentColorGroup();
}

// Title and units lie on the white plot area whatever the theme: in the
// palette's foreground where that reads on white, else in black. A disabled
// graph dims them like its curve; the palette's disabled text may not read on
// white.
QColor Plotter::plotTextColor() const
{
    const bool lit = colorGroup() != QPalette::Disabled;
    const QPalette::ColorGroup group = lit ? colorGroup() : QPalette::Active;
    const QColor foreground = palette().color(group, foregroundRole());
    const QColor text = readsOnWhite(foreground) ? foreground : QColor(Qt::black);
    return lit ? text : dimmed(text);
}

// The title is centred and boxed by its regular width, although it is drawn bold.
Plotter::PlotTexts Plotter::placeTexts() const
{
    const QFontMetrics metrics = fontMetrics();
    const int w = width();
    PlotTexts texts;
    texts.color = plotTextColor();

    const int xUnitWidth = metrics.horizontalAdvance(xAxis.unitText);
    const int m = margins.left;
    // The x unit's baseline lies 4 pixels above the axis line; the y unit's and the title's
    // boxes start 3 and 2 pixels below the top of the plot area.
    const int xUnitBaseline = axisRow() - 4;
    const int topBaseline = metrics.ascent() + margins.top + 3;
    texts.xUnitBox = QRect(w - xUnitWidth - 6, xUnitBaseline - metrics.ascent(), xUnitWidth + 2,
                           metrics.height());
    texts.xUnitOrigin = QPoint(texts.xUnitBox.left() + 1, xUnitBaseline);
    texts.yUnitBox = QRect(m + 5, margins.top + 3, metrics.horizontalAdvance(yAxis.unitText) + 1,
                           metrics.height());
    texts.yUnitOrigin = QPoint(texts.yUnitBox.left() + 1, topBaseline);

    if (!title.isEmpty()) {
        const int titleWidth = metrics.horizontalAdvance(title);
        const int d = (w - m - titleWidth) / 2;
        texts.titleBox = QRect(d + m - 1, margins.top + 2, titleWidth + 2, metrics.height());
        texts.titleOrigin = QPoint(texts.titleBox.left() + 1, topBaseline);
        texts.titleFont = QGuiApplication::font();
        texts.titleFont.setWeight(QFont::Bold);
        texts.titleReach = texts.titleBox
            | textBounds(QFontMetrics(texts.titleFont, this), texts.titleOrigin, title);
    }
    if (!xAxis.unitText.isEmpty())
        texts.xUnitReach = textBounds(metrics, texts.xUnitOrigin, xAxis.unitText);
    if (!yAxis.unitText.isEmpty())
        texts.yUnitReach = textBounds(metrics, texts.yUnitOrigin, yAxis.unitText);
    return texts;
}

QPoint Plotter::xLabelOrigin(const AxisTick &tick) const
{
    int x = margins.left + tick.labelPos;
    if (x + tick.labelWidth - 1 > width() - 1)
        x = width() - tick.labelWidth + 1;
    return QPoint(x, height() - 5);
}

QPoint Plotter::yLabelOrigin(const AxisTick &tick) const
{
    return QPoint(std::max(0, margins.left - tick.labelWidth - 7), axisRow() - tick.labelPos);
}

// Items that lie wholly inside `held` are left out: the layer holds them. So are the strips not
// `shown`.
void Plotter::paintLayer(QPainter &painter, const QRect &held, const PlotTexts &texts,
                         const StripsShown &shown) const
{
    const int w = width();
    const int m = margins.left;
    const int t = margins.top;
    const int b = axisRow();
    const QPen pen = painter.pen();

    // A one-pixel line covers the pixels between its end points, at a whole
    // pixel ratio their device pixels too.
    auto line = [&](int x1, int y1, int x2, int y2) {
        const QRect covered(QPoint(std::min(x1, x2), std::min(y1, y2)),
                            QPoint(std::max(x1, x2), std::max(y1, y2)));
        if (shown.plot && !held.contains(covered))
            painter.drawLine(x1, y1, x2, y2);
    };
    auto box = [&](const QRect &rect) {
        if (shown.plot && !held.contains(rect))
            painter.drawRect(rect);
    };

    // Filling the held area as well would only be covered again. The rest is filled piece by
    // piece, each clipped to a rectangle, which the painter clips far more cheaply than a
    // region; a pixel lies in one piece only, so it is filled once, as before.
    painter.save();
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QBrush(Qt::white), 0));
    const QRect background(m + 1, t, w - 1, b - t);
    if (held.isEmpty()) {
        if (shown.plot)
            painter.drawRect(background);
    } else {
        // With its one-pixel outline the rectangle covers one more column and row.
        const QRect covered = background.adjusted(0, 0, 1, 1);
        for (const QRect &piece : QRegion(rect()).subtracted(held)) {
            if (piece.intersects(covered) && shown.plot) {
                painter.setClipRect(piece);
                painter.drawRect(background);
            }
        }
    }
    painter.restore();

    const QPen gridPen(QBrush(gridGray), 0, Qt::DotLine);
    const QPen majorGridPen(QBrush(gridGray), 0);

    painter.setPen(gridPen);
    for (const int p : xAxis.minorTicks)
        line(m + p, t, m + p, b - 1);
    for (const int p : yAxis.minorTicks)
        line(m + 1, b - p, w - 1, b - p);
    painter.setPen(pen);

    for (const int p : xAxis.minorTicks)
        line(m + p, b + 1, m + p, b + 3);

    for (const AxisTick &tick : xAxis.ticks) {
        const int p = tick.pixel;
        painter.setPen(majorGridPen);
        line(m + p, b - 1, m + p, t);
        painter.setPen(pen);
        line(m + p, b, m + p, b + 6);
        if (tick.labelWidth >= 0 && shown.xLabels)
            painter.drawText(xLabelOrigin(tick), tick.label);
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
            if (shown.yLabels)
                painter.drawText(yLabelOrigin(tick), tick.label);
        }
    }

    line(m, b, w - 1, b);
    line(m, t, m, b);

    painter.save();
    painter.setBrush(boxWhite);
    painter.setPen(Qt::NoPen);
    if (!xAxis.unitText.isEmpty())
        box(texts.xUnitBox);
    if (!yAxis.unitText.isEmpty())
        box(texts.yUnitBox);
    painter.restore();
}

// The title box lies over the unit texts where they meet, so it is drawn here
// and not with the unit boxes.
void Plotter::paintTexts(QPainter &painter, const PlotTexts &texts, const StripsShown &shown) const
{
    painter.save();
    painter.setPen(texts.color);
    if (!xAxis.unitText.isEmpty() && shown.plot)
        painter.drawText(texts.xUnitOrigin, xAxis.unitText);
    if (!yAxis.unitText.isEmpty() && shown.texts)
        painter.drawText(texts.yUnitOrigin, yAxis.unitText);
    if (!title.isEmpty() && shown.texts) {
        painter.save();
        painter.setBrush(boxWhite);
        painter.setPen(Qt::NoPen);
        painter.drawRect(texts.titleBox);
        painter.restore();
        painter.setFont(texts.titleFont);
        painter.drawText(texts.titleOrigin, title);
    }
    painter.restore();
}

void Plotter::paintCurve(QPainter &painter) const
{
    const int w = width();
    const int m = margins.left;
    const int t = margins.top;
    const int b = axisRow();

    QPolygon polygon = curvePolygon();
    const QColor color = colorGroup() != QPalette::Disabled ? curveColor : dimmed(curveColor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(color), 0));
    // Reaches 4 pixels below the axis line.
    painter.setClipRect(m, t, w - 1, b + 5 - t, Qt::ReplaceClip);
    painter.drawPolyline(polygon);

    if (polygon.isEmpty())
        return;
    polygon.append(QPoint(w - 1, b));
    polygon.append(QPoint(polygon.first().x(), b));
    QColor fill = color;
    fill.setAlpha(color.alpha() / 4);
    painter.setPen(QPen(Qt::transparent));
    painter.setBrush(fill);
    painter.drawPolygon(polygon, Qt::OddEvenFill);
}

// Centred in the plot area and wrapped to its width, a little in from its edges, in the palette's
// placeholder colour as a line edit draws its own.
void Plotter::paintPlaceholder(QPainter &painter) const
{
    const QRect area = plotArea().adjusted(4, 4, -4, -4);
    if (area.isEmpty())
        return;
    painter.save();
    painter.setClipRect(plotArea());
    painter.setPen(palette().color(colorGroup(), QPalette::PlaceholderText));
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, placeholder);
    painter.restore();
}
