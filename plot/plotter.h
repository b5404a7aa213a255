#ifndef PLOTTER_H
#define PLOTTER_H

#include "axisscale.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// Graph widget: one curve over a white plot area with grid, ticks, labels,
// units and an optional title. Ranges and units are given in raw values; the
// two axes turn them into ticks whenever the size or a range changes.
//
// Everything but the curve and its fill changes only with the size, ranges,
// title, font, palette or enabled state. Inside the plot area, which is opaque,
// the grid and the boxes are kept as a ready-made layer; only the few items
// around it, the texts over it and the curve are drawn anew on each paint.
//
// A disabled or dimmed graph shows stale data: it is drawn in the palette's
// disabled colours, with its curve and texts dimmed. A dimmed graph stays
// enabled, so that it can still be reached and read.
//
// Like QLineEdit's, the placeholder text stands in the plot area while there is
// nothing current to show: while the graph has no points or shows stale data.
//
// Hovering shows the value of the point under the cursor as a tooltip; screen
// readers learn the title and the newest value.
class Plotter : public QWidget
{
    Q_OBJECT

public:
    explicit Plotter(QWidget *parent = nullptr);
    ~Plotter() override;

    // Neither range setter repaints: the new axis shows at the next paint.
    void setXRange(double min, double max, AxisUnit unit);
    void setYRange(double min, double max, AxisUnit unit);
    void setCurveColor(const QColor &color);
    void setTitle(const QString &text);
    void setData(const QList<QPointF> &list);
    void setPoints(const double *x, const double *y, int count);
    void setLeftMargin(int margin);
    void setPlaceholderText(const QString &text);
    void setDimmed(bool dimmed);

    // Room, in the widget's font, for the title clear of the y unit's box, for two y intervals
    // below them and the x unit's row above the axis line, and for two x intervals.
    QSize minimumSizeHint() const override;

    const AxisScale &xScale() const { return xAxis; }
    const AxisScale &yScale() const { return yAxis; }
    const QList<QPointF> &data() const { return points; }
    const QString &titleText() const { return title; }
    const QString &placeholderText() const { return placeholder; }
    bool isDimmed() const { return dimmedLook; }
    // Whether the placeholder text is drawn now.
    bool placeholderShown() const;
    // Between the axis lines, where the curve is drawn: its left column is pixel 0 of the x axis,
    // its bottom row pixel 0 of the y axis.
    QRect plotArea() const
    {
        return QRect(margins.left, margins.top, width() - margins.left, yLength());
    }

    // With caching off every paint draws all of its steps directly; the
    // picture is the same either way.
    void setLayerCaching(bool enabled);
    bool layerCaching() const { return caching; }
    // Whether the last paint took its plot area from the layer.
    bool paintedFromLayer() const { return lastPaintFromLayer; }

protected:
    // Tooltips read the curve's value under the cursor.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where the texts over the plot area go and in which colour; measured once per layer.
    struct PlotTexts
    {
        QColor color;
        QRect xUnitBox;
        QRect yUnitBox;
        QRect titleBox;
        QPoint xUnitOrigin;
        QPoint yUnitOrigin;
        QPoint titleOrigin;
        QFont titleFont;
        // What each text, the title with its box, may cover.
        QRect xUnitReach;
        QRect yUnitReach;
        QRect titleReach;
    };

    // The widget in strips, each holding every pixel its items may paint; measured once per
    // layer. A paint of part of the widget leaves out each strip it does not touch, whole.
    struct Strips
    {
        QRect texts; // the title and the y unit text, along the top of the plot area
        QRect plot; // the plot area with its grid, axis lines, tick marks and x unit text
        QRect xLabels; // the x axis labels' row below the tick marks
        QRect yLabels; // the y axis labels' column left of the tick marks
    };

    // Which strips a paint draws.
    struct StripsShown
    {
        bool texts = true;
        bool plot = true;
        bool xLabels = true;
        bool yLabels = true;
    };

    // Room around the plot area, in widget pixels: left of the y axis line, above the plot area
    // and from the x axis line to the bottom edge. The least ones are made for a 9-point font.
    static constexpr int LeastTopMargin = 5;
    static constexpr int LeastBottomMargin = 21;
    struct Margins
    {
        int left = 30;
        int top = LeastTopMargin;
        int bottom = LeastBottomMargin;
    };

    void placeMargins();
    int leftRoom() const;
    void fitLeftMargin();
    // Fits the ticks and the axes to the widget's size and margins.
    void fitAxes();
    // The row of the x axis line, and the length of the y axis down to it.
    int axisRow() const { return height() - margins.bottom; }
    int yLength() const { return axisRow() - margins.top + 1; }
    void updateXTickCounts();
    void updateYTickCounts();
    void invalidateLayer();
    void requestCurveRepaint();
    QRect curveArea() const;
    QRect curveExtent() const;
    QPolygon curvePolygon() const;
    void announceDescription();
    void placeholderChanged(bool wasShown, const QString &wasText);
    QPalette::ColorGroup colorGroup() const;
    bool layerMatches(qreal ratio) const;
    void rebuildLayer(qreal ratio);
    QRect opaqueArea() const;
    QRect heldArea() const;
    Strips placeStrips(const PlotTexts &texts) const;
    QPen initialPen() const;
    QColor plotTextColor() const;
    PlotTexts placeTexts() const;
    QPoint xLabelOrigin(const AxisTick &tick) const;
    QPoint yLabelOrigin(const AxisTick &tick) const;
    void paintLayer(QPainter &painter, const QRect &held, const PlotTexts &texts,
                    const StripsShown &shown) const;
    void paintTexts(QPainter &painter, const PlotTexts &texts, const StripsShown &shown) const;
    void paintCurve(QPainter &painter) const;
    void paintPlaceholder(QPainter &painter) const;

    AxisScale xAxis;
    AxisScale yAxis;
    // As set; the margins used are never less.
    int leftMargin = 30;
    Margins margins;
    QList<QPointF> points;
    QColor curveColor = QColor(0, 0, 255);
    QString title;
    QString placeholder;
    bool dimmedLook = false;
    // Changes of the description that come together reach a screen reader as one.
    bool descriptionAnnounced = false;

    bool caching = true;
    bool layerValid = false;
    bool lastPaintFromLayer = false;
    // Set when something outside the curve's area has changed since the whole widget was last
    // asked to repaint; until then new data or a new colour repaint only the curve's area.
    bool wholeRepaintDue = true;
    QRect requestedCurve; // the curve's extent at the last request to repaint it
    // All that lies under the title, the unit texts and the curve; only its held area is used.
    QImage layer;
    QRect layerArea;
    PlotTexts layerTexts;
    Strips layerStrips;
    QFont layerFont;
    QPalette layerPalette;
    QPalette::ColorGroup layerColorGroup = QPalette::Active;
};

#endif // PLOTTER_H
