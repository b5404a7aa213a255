/*
 * Tests the Plotter graph widget, mostly by its pixels. A slot ending in _data fills a table, the
 * slot of the same name without it runs once per row, builds one or two graphs and compares what
 * they paint with positions and colours worked out here. The helpers in the unnamed namespace come
 * in three kinds: renderers into an image, widgets that count or record their paint events, and a
 * paint device that records texts and lines instead of drawing them. Many tests set up two graphs
 * alike except for one property, such as layer caching, and demand identical images. Numbers such
 * as 30, 5, 21 and 25 are the plot margins for the tests' font, so a change of the layout touches
 * many tests at once.
 */
#include "fallbackfonts.h"
#include "onscreen.h"
#include "plotter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

// What a row of a table does to the graph under test.
using PlotterChange = std::function<void(Plotter &)>;
// addColumn and QFETCH carry table cells through QVariant, which needs the function type known to
// Qt's meta type system.
Q_DECLARE_METATYPE(PlotterChange)

class TestPlotter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name through the meta object and calls a _data slot before the
    // test it belongs to. A renamed test whose _data slot keeps the old name loses its table.
    void tickCountsFromSize_data();
    void tickCountsFromSize();
    void emptyPlot();
    void fillUnderFlatCurve_data();
    void fillUnderFlatCurve();
    void clipping_data();
    void clipping();
    void noXTicksInNarrowWidget_data();
    void noXTicksInNarrowWidget();
    void labelPlacementAtTheEdges();
    void repaintRequests_data();
    void repaintRequests();
    void cachedPaintMatchesDirectPaint_data();
    void cachedPaintMatchesDirectPaint();
    void cachedPaintMatchesDirectPaintAtFontSizes_data();
    void cachedPaintMatchesDirectPaintAtFontSizes();
    void cachedLayerFollowsChanges_data();
    void cachedLayerFollowsChanges();
    void textIsAntialiasedBySubpixels();
    void disabledGraphIsDimmed();
    void reenabledGraphAsNeverDisabled_data();
    void reenabledGraphAsNeverDisabled();
    void plotTextsReadOnWhite_data();
    void plotTextsReadOnWhite();
    void hostileRanges_data();
    void hostileRanges();
    void nonFinitePointsLeftOut_data();
    void nonFinitePointsLeftOut();
    void shownPixelsFollowUpdates_data();
    void shownPixelsFollowUpdates();
    void shownPixelsFollowNewDataAtFontSizes_data();
    void shownPixelsFollowNewDataAtFontSizes();
    void labelsClearAtAnyFont_data();
    void labelsClearAtAnyFont();
};

namespace {

const QRgb background = qRgb(100, 100, 100); // neutral, so any blue is curve or fill
// Colours expected of the widget with a default palette: white plot area, grey grid, black axis
// lines.
const QRgb white = qRgb(255, 255, 255);
const QRgb gridGray = qRgb(192, 192, 192);
const QRgb black = qRgb(0, 0, 0);

// The widget over a plain background of its own, without the palette's.
QImage renderOver(QWidget &widget, QRgb ground, qreal ratio = 1)
{
    // The image has ratio times as many pixels per side, while the painter goes on working in
    // widget pixels. At ratio 1, the default, an image position is a widget position, which is
    // what the tests that read single pixels rely on.
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    // DrawChildren alone leaves out the window background that render() would paint by default, so
    // the ground stays visible wherever the widget itself draws nothing.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What a fill of the given colour makes of one pixel, by the painter's own blending.
QRgb blended(QRgb under, const QColor &color)
{
    // The same format as in renderOver, so that premultiplying and rounding come out alike and the
    // result can be compared for equality, without a tolerance.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(under);
    QPainter painter(&pixel);
    painter.fillRect(0, 0, 1, 1, color);
    painter.end();
    return pixel.pixel(0, 0);
}

// Tick positions count from the axis origin, image columns from the widget's left edge. With a
// margin of 30, a tick at pixel 0 lies in column 30, which is the y axis line.
QList<int> columnsOf(const AxisScale &axis, int margin)
{
    QList<int> columns;
    for (const AxisTick &tick : axis.ticks)
        columns.append(margin + tick.pixel);
    return columns;
}

// Turns axis positions into image columns or rows. The sign is 1 for x and -1 for y, as y
// positions grow upwards from the axis line while image rows grow downwards: origin 179, sign -1
// and position 10 give row 169.
QList<int> shifted(const QList<int> &pixels, int origin, int sign)
{
    QList<int> result;
    for (const int p : pixels)
        result.append(origin + sign * p);
    return result;
}

// The rows of the horizontal grid lines, major and minor.
QList<int> gridRows(const Plotter &plotter)
{
    // The row of the x axis line, 21 above the height: row 179 in a widget 200 high. Much of the
    // arithmetic in the tests starts from this row, there too called b.
    const int b = plotter.height() - 21;
    QList<int> rows = shifted(plotter.yScale().minorTicks, b, -1);
    for (const AxisTick &tick : plotter.yScale().ticks)
        rows.append(b - tick.pixel);
    return rows;
}

// A column of the plot area that no grid line or tick mark uses.
int freeColumn(const Plotter &plotter, int from)
{
    // Here 30 is the left margin, so the lists hold widget columns like the one searched for.
    const QList<int> major = columnsOf(plotter.xScale(), 30);
    const QList<int> minor = shifted(plotter.xScale().minorTicks, 30, 1);
    // Starts at the wanted column itself and moves right while it is taken. The result is not held
    // against the widget's width, so callers start well inside the plot area.
    int x = from;
    while (major.contains(x) || minor.contains(x))
        ++x;
    return x;
}

// The last point lies at x = 0 and the others one unit apart before it. The default of 61 points
// therefore spans -60 to 0, just the x range that prepare() sets.
QList<QPointF> flatCurve(double value, int count = 61)
{
    QList<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(i - (count - 1), value));
    return points;
}

// Common start of the tests on a graph in a window of its own: fixed size, x from -60 to 0, y from
// 0 to 30, no units. Waiting for the exposed window lets the widget take on its size before a test
// reads scales or pixels.
void prepare(Plotter &plotter, int w, int h)
{
    plotter.resize(w, h);
    plotter.setXRange(-60, 0, UnitNone);
    plotter.setYRange(0, 30, UnitNone);
    plotter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plotter));
}

// Counts paint events so that repaintRequests can tell whether a setter led to one. The count
// covers paints for whatever reason, so the test zeroes it once the first ones are over.
class CountingPlotter : public Plotter
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        Plotter::paintEvent(event);
    }
};

// Random colours, some of them translucent, so that the composition of the
// cached layer is tested against any background a parent may paint.
class NoiseWidget : public QWidget
{
public:
    using QWidget::QWidget;
    // Device pixels per widget pixel of the noise. It must match the image rendered into, so that
    // one noise pixel lands on one device pixel; Scene::render sets it before painting.
    qreal ratio = 1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage noise(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        noise.setDevicePixelRatio(ratio);
        // The fixed seed gives the same noise in every paint. Without it, two renders of an
        // unchanged scene would differ and no comparison could hold.
        QRandomGenerator random(4711);
        for (int y = 0; y < noise.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                const quint32 value = random.generate();
                // Three of four values, those with either of the two low bits set, become opaque;
                // the rest take their top byte as alpha. The value 0x80402010 has both bits clear
                // and gives alpha 128 with red 64, green 32 and blue 16, stored premultiplied as
                // 32, 16 and 8.
                const int alpha = (value & 3) ? 255 : int(value >> 24);
                // The pixels are written straight into the buffer, so they must already have the
                // premultiplied form that the image's format promises.
                line[x]
                    = qPremultiply(qRgba(value >> 16 & 255, value >> 8 & 255, value & 255, alpha));
            }
        }
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), noise);
    }
};

// A graph on a noisy parent. Tests build two of them, one with and one without layer caching or a
// change in between, set both up alike and compare what render() returns.
struct Scene
{
    NoiseWidget parent;
    // Owned by the parent widget, which deletes it. The parent must stay declared first, as its
    // address is used here.
    Plotter *plotter = new Plotter(&parent);

    Scene(bool caching, QSize size)
    {
        // The parent is 13 wider and 9 higher than the graph, which sits at (7, 3), so at least 6
        // pixels of noise show to its right and below. Pixels painted outside the graph, or at an
        // offset that mixes up widget and parent coordinates, then change the image.
        parent.resize(size + QSize(13, 9));
        plotter->setGeometry(QRect(QPoint(7, 3), size));
        plotter->setLayerCaching(caching);
    }

    QImage render(qreal ratio)
    {
        // Set before the parent is rendered, because its paint event reads it to size the noise.
        parent.ratio = ratio;
        QImage image(parent.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, and part of the noise is translucent, so whatever
        // lies beneath it has to be the same in every render.
        image.fill(Qt::transparent);
        parent.render(&image);
        return image;
    }
};

// The darkest pixel of an area, by its grey value.
QRgb darkest(const QImage &image, const QRect &area)
{
    // Starting from white means that an area without anything darker returns white. On equal grey
    // values the first pixel found, row by row from the top, is kept.
    QRgb result = qRgb(255, 255, 255);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < qGray(result))
                result = image.pixel(x, y);
        }
    }
    return result;
}

// Zero for a neutral grey, and larger the stronger the colour: (200, 0, 100) gives 200. Tests use
// it to tell coloured pixels from black, white and grey ones.
int saturation(QRgb pixel)
{
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)})
        - std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}

// Notes the region of every paint event, to tell a paint of the curve's area from one of the whole.
class RecordingPlotter : public Plotter
{
public:
    using Plotter::Plotter;
    // One entry for each paint event, in order, including those caused by a grab. A test has to
    // clear or read the list before it grabs the widget.
    QList<QRegion> painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The region is what the paint event asks for, not what the graph then draws; tests about
        // partial repaints judge by it.
        painted.append(event->region());
        Plotter::paintEvent(event);
    }
};

// A sine between low and high, with x one unit apart and ending at 0. wave(61, 0, 300000) starts
// at (-60, 150000), as the sine of 0 gives the middle. Bounds outside the y range are allowed and
// are used to test clipping.
QList<QPointF> wave(int count, double low, double high)
{
    QList<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double phase = i * 0.37;
        points.append(QPointF(i - (count - 1), low + (high - low) * (0.5 + 0.5 * std::sin(phase))));
    }
    return points;
}

// A graph shown over noise in a window, and the pixels the window shows, pieced together from
// every paint on screen so far, against a paint of the whole.
struct ShownGraph
{
    // The ratio of the noise stays 1 here. The window owns the plotter below and must be declared
    // before it.
    NoiseWidget window;
    RecordingPlotter *plotter = new RecordingPlotter(&window);

    ShownGraph()
    {
        // The same border of noise as in Scene: the graph at (7, 3) with 6 pixels left over to the
        // right and below.
        window.resize(548 + 13, 200 + 9);
        plotter->setGeometry(7, 3, 548, 200);
        plotter->setXRange(-60, 0, UnitSeconds);
        plotter->setYRange(0, 409600, UnitBytesPerSecond);
        plotter->setTitle(QStringLiteral("Download"));
        // The highest value, 300000, stays below the range's 409600, so the curve starts out fully
        // inside the plot area.
        plotter->setData(wave(61, 0, 300000));
    }

    // Shows the window and the first data after the show, which repaint the whole for the size
    // the widget took on there; then forgets those paints. False if it never came to rest.
    bool showSettled()
    {
        // Only after a true result do the recorded paints belong to the change a test makes next.
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // Drops the paints of the show itself, so that the wait below can end only with a paint
        // that came later.
        plotter->painted.clear();
        plotter->setData(wave(61, 0, 300000));
        // The order matters: first wait for a paint event, then for the pixels on screen to match.
        // The comparison calls whole(), which grabs and so adds records of its own; had it come
        // first, the list would fill without any paint on screen.
        const bool settled = QTest::qWaitFor([&] { return !plotter->painted.isEmpty(); })
            && QTest::qWaitFor([&] { return shown() == whole(); });
        // Also removes the entries that the grabs in the wait above have left.
        plotter->painted.clear();
        return settled;
    }

    // QImage's comparison takes the format into account, so what this returns has to agree in
    // format with the conversion in whole().
    QImage shown() const { return onScreen(&window); }

    // Grabbing paints the whole widget again, into an image: the paints it records are not
    // paints on screen.
    QImage whole() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // What the paints recorded so far covered; before any grab, those on screen.
    QRegion painted() const
    {
        // A union, so areas painted twice count once. Without any paint it is empty.
        QRegion covered;
        for (const QRegion &region : std::as_const(plotter->painted))
            covered += region;
        return covered;
    }

    // The curve's clip rectangle: from the y axis column to the right edge, from row 5 to four
    // rows under the x axis line.
    bool withinCurveArea(const QRegion &region) const
    {
        // For 548 x 200 this is x = 30 to 547 and y = 5 to 183. The axis line is in row 179, which
        // leaves the four rows beneath it.
        const QRect curveArea(30, 5, plotter->width() - 30, plotter->height() - 21);
        // Uniting adds nothing exactly when the region already lies inside. An empty region passes
        // too, so the tests first wait until something was painted.
        return QRegion(curveArea).united(region) == QRegion(curveArea);
    }
};

// A paint device that keeps what is painted on it as items: each text with its font and origin,
// and each line with its pen's colour, in widget pixels.
class PaintRecorder : public QPaintDevice
{
public:
    // The origin is the left end of the baseline, the point that QPainter::drawText takes, so
    // inkBox can draw the text again at the same place.
    struct Text
    {
        QString text;
        QFont font;
        QPointF origin;
    };
    // The pen's colour is kept because it is the only thing that tells axis lines and tick marks
    // from the grid here.
    struct Line
    {
        QLineF line;
        QColor color;
    };

    PaintRecorder(QSize size, qreal ratio)
        : size(size)
        , ratio(ratio)
    {
    }
    ~PaintRecorder() override = default;

    // QPaintDevice wants a non-const engine from a const method, hence the mutable member below.
    QPaintEngine *paintEngine() const override { return &engine; }
    const QList<Text> &texts() const { return engine.texts; }
    const QList<Line> &lines() const { return engine.lines; }

protected:
    // What QPainter and the font code ask the device. Width and height are given in widget pixels,
    // and the ratio is reported separately.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmDevicePixelRatio:
            return int(ratio);
        // Carries a fractional ratio as an integer, multiplied by Qt's fixed scale; the plain
        // metric above can hold whole ratios only.
        case PdmDevicePixelRatioScaled:
            return int(ratio * devicePixelRatioFScale());
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            // Point sizes become pixels by this resolution, whatever the screen has: 9 pt at 96
            // dpi are 12 pixels.
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // Claiming every feature keeps QPainter from emulating what an engine lacks, such as
        // mapping coordinates itself. The transform then arrives through updateState and has to be
        // applied here.
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        // False would make QPainter::begin() fail, and nothing would be recorded.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        // The draw calls bring neither pen nor transform, so the latest of both are remembered.
        // The state tells by flags what has changed, and only those parts are taken over.
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyPen)
                pen = state.pen();
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        void drawTextItem(const QPointF &origin, const QTextItem &item) override
        {
            // Copies text and font, since the item is valid only during the call. The origin is
            // first mapped to device pixels and then brought back to widget pixels.
            texts.append({item.text(), item.font(), unscaled(transform.map(origin))});
        }
        // Stores the lines with the pen in force at this moment, so a later change of pen does not
        // alter lines already recorded.
        void drawLines(const QLineF *drawn, int count) override
        {
            for (int i = 0; i < count; ++i) {
                const QLineF line = transform.map(drawn[i]);
                lines.append({QLineF(unscaled(line.p1()), unscaled(line.p2())), pen.color()});
            }
        }
        void drawLines(const QLine *drawn, int count) override
        {
            for (int i = 0; i < count; ++i) {
                // Converted and passed on one by one, so that mapping and scaling stay in the
                // overload for QLineF.
                const QLineF line(drawn[i]);
                drawLines(&line, 1);
            }
        }
        // From here on the overrides do nothing: images, paths, polygons and rectangles leave no
        // item behind. A graph painted from an image of itself would therefore show no texts or
        // lines, which is why labelsClearAtAnyFont switches layer caching off.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawImage(const QRectF &, const QImage &, const QRectF &,
                       Qt::ImageConversionFlags) override
        {
        }
        void drawPath(const QPainterPath &) override { }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
        void drawPolygon(const QPoint *, int, PolygonDrawMode) override { }
        void drawRects(const QRectF *, int) override { }
        void drawRects(const QRect *, int) override { }

        // The painter's transform contains the device pixel ratio. At ratio 2 the widget point
        // (30, 179) is mapped to (60, 358), and the division brings it back.
        QPointF unscaled(const QPointF &point) const
        {
            // An engine knows its paint device only while a painter is active on it, so this may
            // be called from the draw functions alone.
            const qreal ratio = paintDevice()->devicePixelRatio();
            return point / ratio;
        }

        QPen pen;
        QTransform transform;
        // Both lists grow with every paint on the same recorder and are not cleared, so a fresh
        // recorder is needed for each rendering.
        QList<Text> texts;
        QList<Line> lines;
    };

    QSize size;
    qreal ratio;
    mutable Engine engine;
};

// The pixels a text covers where it is drawn alone, in whole widget pixels.
QRect inkBox(const PaintRecorder::Text &text, QSize size, qreal ratio)
{
    // Drawn black on white at the ratio of the recording, so that hinting and antialiasing follow
    // the resolution under test.
    QImage alone(size * ratio, QImage::Format_RGB32);
    alone.setDevicePixelRatio(ratio);
    alone.fill(Qt::white);
    QPainter painter(&alone);
    painter.setFont(text.font);
    painter.setPen(Qt::black);
    painter.drawText(text.origin, text.text);
    painter.end();
    QRect ink;
    for (int y = 0; y < alone.height(); ++y) {
        for (int x = 0; x < alone.width(); ++x) {
            // Any trace of ink counts, even the faintest antialiased pixel. At ratio 2, device
            // columns 60 and 61 both fall into widget column 30. Uniting with a null rectangle
            // yields the other one, so the box starts with the first inked pixel.
            if (alone.pixel(x, y) != qRgb(255, 255, 255))
                ink |= QRect(int(x / ratio), int(y / ratio), 1, 1);
        }
    }
    return ink;
}

// The pixels a one-pixel line covers, in widget pixels.
QRect lineBox(const QLineF &line)
{
    // The first rectangle is rounded outwards and one larger, the second has the truncated end
    // points as inclusive corners; the overlap is what the line covers. From (30, 5) to (30, 179)
    // both give 1 x 175 pixels. A horizontal line at y = 179.5 gives rows 179 and 180 in the first
    // and 179 in the second, so row 179 remains.
    return QRectF(line.p1(), line.p2()).normalized().toAlignedRect().adjusted(0, 0, 1, 1)
        & QRect(QPoint(int(std::min(line.x1(), line.x2())), int(std::min(line.y1(), line.y2()))),
                QPoint(int(std::max(line.x1(), line.x2())), int(std::max(line.y1(), line.y2()))));
}

} // namespace

void TestPlotter::tickCountsFromSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("xMajor");
    QTest::addColumn<int>("xMinor");
    QTest::addColumn<int>("yMajor");
    QTest::addColumn<int>("yMinor");

    // The expected major counts equal the whole width divided by 50 and the whole height divided
    // by 15, rounded down: 548 / 50 gives 10 and 200 / 15 gives 13.
    QTest::newRow("main window graph") << QSize(548, 200) << 10 << 5 << 13 << 2;
    QTest::newRow("400 x 150") << QSize(400, 150) << 8 << 5 << 10 << 2;
    // With a single x interval the minor count depends on its width: 10 parts at 90, but 5 at 79
    // in the next row.
    QTest::newRow("one interval of 90") << QSize(90, 29) << 1 << 10 << 1 << 2;
    QTest::newRow("one interval of 79") << QSize(79, 15) << 1 << 5 << 1 << 2;
    // One pixel below the first interval in both directions: 49 / 50 and 14 / 15 both round down
    // to 0.
    QTest::newRow("too small for ticks") << QSize(49, 14) << 0 << 0 << 0 << 0;
    QTest::newRow("1000 x 45") << QSize(1000, 45) << 20 << 5 << 3 << 2;
}

void TestPlotter::tickCountsFromSize()
{
    QFETCH(QSize, size);
    QFETCH(int, xMajor);
    QFETCH(int, xMinor);
    QFETCH(int, yMajor);
    QFETCH(int, yMinor);

    Plotter plotter;
    prepare(plotter, size.width(), size.height());
    QCOMPARE(plotter.xScale().majorCount, xMajor);
    QCOMPARE(plotter.xScale().minorCount, xMinor);
    QCOMPARE(plotter.yScale().majorCount, yMajor);
    QCOMPARE(plotter.yScale().minorCount, yMinor);
    // The lengths are plain differences without a lower limit. The 49 x 14 row expects 19 for x
    // and -11 for y.
    QCOMPARE(plotter.xScale().pixelLength, size.width() - 30);
    QCOMPARE(plotter.yScale().pixelLength, size.height() - 25);
}

void TestPlotter::emptyPlot()
{
    Plotter plotter;
    prepare(plotter, 548, 200);
    // No data were set, so axes, grid and labels are all there is to see over the grey ground.
    const QImage image = renderOver(plotter, background);
    const int w = 548;
    const int b = 200 - 21;

    const QList<int> majorColumns = columnsOf(plotter.xScale(), 30);
    const QList<int> minorColumns = shifted(plotter.xScale().minorTicks, 30, 1);
    QList<int> majorRows;
    for (const AxisTick &tick : plotter.yScale().ticks)
        majorRows.append(b - tick.pixel);
    const QList<int> minorRows = shifted(plotter.yScale().minorTicks, b, -1);
    // Guards against a pass without meaning: with empty lists the loops below would never check a
    // grid line.
    QVERIFY(majorColumns.size() > 5);
    QVERIFY(minorColumns.size() > 10);
    QVERIFY(majorRows.size() > 5);
    QVERIFY(minorRows.size() > 5);

    // Starts right of the y axis column and stops above the x axis row; the two axis lines are
    // checked on their own further down.
    for (int x = 31; x < w; ++x) {
        int minorGray = 0;
        int minorWhite = 0;
        for (int y = 5; y < b; ++y) {
            const QRgb pixel = image.pixel(x, y);
            // Major lines come first because they are solid: where one crosses a dotted minor
            // line, the pixel must still be grey.
            if (majorColumns.contains(x) || majorRows.contains(y)) {
                QCOMPARE(pixel, gridGray);
            } else if (minorColumns.contains(x) || minorRows.contains(y)) {
                QVERIFY2(pixel == gridGray || pixel == white,
                         qPrintable(QString::number(pixel, 16)));
                // Dots are counted only off the minor rows, whose own dots would otherwise be
                // counted as the column's.
                if (minorColumns.contains(x) && !minorRows.contains(y))
                    ++(pixel == gridGray ? minorGray : minorWhite);
            } else {
                QCOMPARE(pixel, white);
            }
        }
        // Dotted: one pixel in three.
        if (minorColumns.contains(x))
            QVERIFY(minorGray > 0 && minorWhite > minorGray);
    }
    for (int x = 30; x < w; ++x)
        QCOMPARE(image.pixel(x, b), black);
    // Runs down to b itself, as the two axis lines meet in that corner.
    for (int y = 5; y <= b; ++y)
        QCOMPARE(image.pixel(30, y), black);
    // Above the plot area, right of the y labels, the background shows.
    for (int x = 31; x < w; ++x)
        QCOMPARE(image.pixel(x, 4), background);

    // No curve and no fill anywhere: everything stays neutral gray.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(qRed(pixel) == qBlue(pixel) && qGreen(pixel) == qBlue(pixel));
        }
    }
}

void TestPlotter::fillUnderFlatCurve_data()
{
    QTest::addColumn<QColor>("color");

    QTest::newRow("opaque blue") << QColor(0, 0, 255);
    QTest::newRow("translucent red") << QColor(255, 0, 0, 200);
    // The fill has a quarter of the curve's alpha in integer arithmetic, and 3 / 4 is 0. That is
    // the largest alpha that leaves the plot area white.
    QTest::newRow("alpha 3 fills nothing") << QColor(0, 128, 0, 3);
}

void TestPlotter::fillUnderFlatCurve()
{
    QFETCH(QColor, color);

    Plotter plotter;
    prepare(plotter, 548, 200);
    plotter.setCurveColor(color);
    plotter.setData(flatCurve(15));
    const QImage image = renderOver(plotter, background);

    const int b = 200 - 21;
    // The position of value 15 counts up from the axis line, so it is subtracted to get an image
    // row.
    const int curveRow = b - plotter.yScale().pixelOf(15);
    QColor fillColor = color;
    // Integer division: 255 gives 63 and 200 gives 50. The expected colour is then blended over
    // white, the plot area's own colour, by the painter itself instead of a formula.
    fillColor.setAlpha(color.alpha() / 4);
    const QRgb fill = blended(white, fillColor);
    if (color.alpha() <= 3)
        QCOMPARE(fill, white);

    // In a column without grid lines or tick marks, only horizontal grid rows and the curve can
    // disturb the plain colours.
    const int x = freeColumn(plotter, 100);
    const QList<int> rows = gridRows(plotter);
    for (int y = 5; y < b; ++y) {
        // Leaves out the grid rows and the three rows around the curve, where antialiasing mixes
        // colours.
        if (rows.contains(y) || qAbs(y - curveRow) <= 1)
            continue;
        QCOMPARE(image.pixel(x, y), y < curveRow ? white : fill);
    }

    // The antialiased line straddles its row and the one above; above the fill
    // it shows as a shade between white and the curve colour.
    if (color.alpha() > 3) {
        const QRgb line = image.pixel(x, curveRow - 1);
        // The strongest colour the line can reach over white. A partly covered pixel lies between
        // it and white, so no channel may be darker than here.
        const QRgb full = blended(white, color);
        QVERIFY(line != white);
        QVERIFY(qRed(line) >= qRed(full) && qGreen(line) >= qGreen(full)
                && qBlue(line) >= qBlue(full));
        QVERIFY(image.pixel(x, curveRow) != fill);
    }
}

void TestPlotter::clipping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");

    // The clip rectangle runs from y = 5 to four pixels below the axis line.
    QTest::newRow("above the maximum") << 45.0 << 5 << 178;
    // In a widget 200 high the axis line is row 179. A value below the minimum fills downwards
    // from there, so only the rows under the line up to the end of the clip, 180 to 183, are left
    // to test.
    QTest::newRow("below the minimum") << -10.0 << 180 << 183;
}

void TestPlotter::clipping()
{
    QFETCH(double, value);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);

    Plotter plotter;
    prepare(plotter, 548, 200);
    // The test sets no curve colour, so opaque blue is also a check of the widget's default.
    const QColor color(0, 0, 255);
    plotter.setData(flatCurve(value));
    const QImage image = renderOver(plotter, background);
    QColor fillColor = color;
    // A quarter of 255, rounded down, as in fillUnderFlatCurve.
    fillColor.setAlpha(63);

    // Midway between the first two x ticks: no label, grid line or tick mark.
    const AxisScale &x = plotter.xScale();
    const int column = freeColumn(plotter, 30 + (x.ticks.at(0).pixel + x.ticks.at(1).pixel) / 2);
    const int b = 200 - 21;
    const QList<int> rows = gridRows(plotter);
    for (int y = 0; y < 200; ++y) {
        QRgb expected;
        // The cases go from outside in: first the rows beyond the clip, then the filled ones, then
        // the axis line. For a negative value the fill covers the axis line as well, so black is
        // expected blended there.
        if (y < 5 || y > b + 4)
            expected = background;
        else if (y >= firstRow && y <= lastRow)
            expected = blended(y < b ? white : background, fillColor);
        else if (y == b)
            expected = value < 0 ? blended(black, fillColor) : black;
        else
            expected = y < b ? white : background;
        // Horizontal grid rows show the grid's colour, alone or under the fill, and are left out.
        if (rows.contains(y))
            continue;
        QCOMPARE(image.pixel(column, y), expected);
    }
}

void TestPlotter::noXTicksInNarrowWidget_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("ticks");

    QTest::newRow("49: no interval") << 49 << false;
    QTest::newRow("80: one interval, step 100") << 80 << false;
    // Widths 99 and 100 enclose the limit: at 50 pixels per interval, 99 still gives one and 100
    // gives two.
    QTest::newRow("99: one interval, step 100") << 99 << false;
    QTest::newRow("100: two intervals") << 100 << true;
}

void TestPlotter::noXTicksInNarrowWidget()
{
    QFETCH(int, width);
    QFETCH(bool, ticks);

    Plotter plotter;
    prepare(plotter, width, 200);
    QCOMPARE(!plotter.xScale().ticks.isEmpty(), ticks);
    // Minor ticks must vanish together with the major ones.
    QCOMPARE(!plotter.xScale().minorTicks.isEmpty(), ticks);

    // Tick marks hang below the axis line; grid lines cross the plot area.
    const QImage image = renderOver(plotter, background);
    const QList<int> rows = gridRows(plotter);
    bool marks = false;
    bool grid = false;
    for (int x = 31; x < width; ++x) {
        // Row 181 is two below the axis line in row 179, within the tick marks.
        marks = marks || image.pixel(x, 181) == black;
        // Horizontal grid lines are there in either case, so their rows are passed over; any grey
        // left belongs to a vertical line.
        for (int y = 5; y < 179; ++y)
            grid = grid || (!rows.contains(y) && image.pixel(x, y) == gridGray);
    }
    QCOMPARE(marks, ticks);
    QCOMPARE(grid, ticks);
}

void TestPlotter::labelPlacementAtTheEdges()
{
    Plotter plotter;
    prepare(plotter, 548, 200);
    // Seven-digit values make the y labels wider than the left margin, the case wanted in the
    // second half.
    plotter.setYRange(0, 4e6, UnitNone);
    const QImage image = renderOver(plotter, background);
    const QFontMetrics metrics(plotter.font());

    // Draws one text with the graph's font, colour and background but nothing else. If the graph
    // placed its label at the same point, the pixels agree exactly.
    auto drawnAlone = [&](const QString &text, int x, int y) {
        QImage alone(image.size(), QImage::Format_ARGB32_Premultiplied);
        alone.fill(background);
        QPainter painter(&alone);
        painter.setFont(plotter.font());
        painter.setPen(black);
        painter.drawText(x, y, text);
        return alone;
    };
    // Compares the given area only, since the rest of the graph's image contains grid, axes and
    // other labels.
    auto sameIn = [&](const QImage &alone, const QRect &area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (alone.pixel(x, y) != image.pixel(x, y))
                    return false;
            }
        }
        return true;
    };

    // The last x label would reach past the right edge and starts at
    // W - labelWidth + 1. Compared below the tick marks.
    const AxisTick last = plotter.xScale().ticks.last();
    // Makes sure that the case arises at all: in its regular place the label's last column would
    // lie beyond 547, the last one of the widget.
    QVERIFY(30 + last.labelPos + last.labelWidth - 1 > 547);
    const QImage xLabel = drawnAlone(last.label, 548 - last.labelWidth + 1, 195);
    // Rows 186 to 199, which is below the tick marks, and the last 48 columns.
    QVERIFY(sameIn(xLabel, QRect(500, 186, 48, 14)));

    // A y label wider than the margin starts at the left edge, on its tick.
    const AxisTick top = plotter.yScale().ticks.last();
    // The label must not fit into the 23 pixels left of the axis, or its start at the left edge
    // would prove nothing.
    QVERIFY(top.labelWidth > 30 - 7);
    const int baseline = 179 - top.labelPos;
    const QImage yLabel = drawnAlone(top.label, 0, baseline);
    // From the top of the font's ascent down to the baseline, and only the first 24 columns, which
    // keeps axis line and tick marks out of the comparison.
    QVERIFY(sameIn(yLabel, QRect(0, baseline - metrics.ascent() + 1, 24, metrics.ascent())));
}

void TestPlotter::repaintRequests_data()
{
    QTest::addColumn<PlotterChange>("change");
    QTest::addColumn<bool>("repaints");

    // The two range setters are expected not to request a repaint; a new range shows with the next
    // paint, for instance when data follow.
    QTest::newRow("setXRange") << PlotterChange([](Plotter &p) {
        p.setXRange(-120, 0, UnitSeconds);
    }) << false;
    QTest::newRow("setYRange") << PlotterChange([](Plotter &p) {
        p.setYRange(0, 409600, UnitBytesPerSecond);
    }) << false;
    QTest::newRow("setTitle") << PlotterChange([](Plotter &p) {
        p.setTitle(QStringLiteral("Empfangen"));
    }) << true;
    QTest::newRow("setCurveColor")
        << PlotterChange([](Plotter &p) { p.setCurveColor(Qt::red); }) << true;
    // The same data again still repaint: the graph is not expected to compare old and new.
    QTest::newRow("setData, same list")
        << PlotterChange([](Plotter &p) { p.setData(p.data()); }) << true;
    QTest::newRow("setPoints") << PlotterChange([](Plotter &p) {
        const double x[] = {-1, 0};
        const double y[] = {2, 3};
        p.setPoints(x, y, 2);
    }) << true;
    QTest::newRow("setLeftMargin")
        << PlotterChange([](Plotter &p) { p.setLeftMargin(30); }) << true;
    // A graph that goes stale must show it without waiting for data.
    QTest::newRow("setEnabled(false)")
        << PlotterChange([](Plotter &p) { p.setEnabled(false); }) << true;
}

void TestPlotter::repaintRequests()
{
    QFETCH(PlotterChange, change);
    QFETCH(bool, repaints);

    CountingPlotter plotter;
    prepare(plotter, 300, 120);
    plotter.setData(flatCurve(5));
    // Lets the first paints pass before counting. The short wait after it catches stragglers that
    // would otherwise be put down to the change.
    QTRY_VERIFY(plotter.paints > 0);
    QTest::qWait(20);
    plotter.paints = 0;

    change(plotter);
    // An expected paint comes through the event loop and may take its time, so it is waited for.
    // That none comes can be shown only by letting the loop run for a while.
    if (repaints)
        QTRY_VERIFY(plotter.paints > 0);
    else
        QTest::qWait(100);
    QCOMPARE(plotter.paints > 0, repaints);
}

void TestPlotter::cachedPaintMatchesDirectPaint_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<int>("xUnit");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<int>("yUnit");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<qreal>("ratio");
    // Whether the caching graph must report that its last paint came from the layer.
    QTest::addColumn<bool>("fromLayer");

    // The literal is split after \xbc because the b of the next letters is itself a hexadecimal
    // digit and would be read as part of the escape.
    const QString longTitle = QString::fromUtf8("Signal-Rausch-Abstand \xc3\xbc"
                                                "ber die letzten zwei Minuten");
    for (const qreal ratio : {1.0, 2.0}) {
        // Keeps the row names distinct between the two ratios.
        const QByteArray at = " @" + QByteArray::number(ratio);
        QTest::newRow("download" + at)
            << QSize(548, 200) << -60.0 << int(UnitSeconds) << 0.0 << 409600.0
            << int(UnitBytesPerSecond) << "Empfangen" << wave(61, 0, 350000) << ratio << true;
        QTest::newRow("snr" + at) << QSize(548, 200) << -120.0 << int(UnitSeconds) << 0.0 << 30.0
                                  << int(UnitDecibel) << "SNR" << wave(121, 3, 28) << ratio << true;
        QTest::newRow("no title, no units, no points" + at)
            << QSize(300, 120) << -60.0 << int(UnitNone) << 0.0 << 10.0 << int(UnitNone)
            << QString() << QList<QPointF>() << ratio << true;
        QTest::newRow("points beyond both ends" + at)
            << QSize(400, 150) << -60.0 << int(UnitSeconds) << 0.0 << 30.0 << int(UnitDecibel)
            << QString() << wave(61, -20, 50) << ratio << true;
        QTest::newRow("hertz with decimals" + at)
            << QSize(420, 160) << -1.0 << int(UnitNone) << 0.0 << 2.5e6 << int(UnitHertz)
            << QString::fromUtf8("Frequenz") << wave(31, 0, 2e6) << ratio << true;
        // A span of zero, where a division by the span has to be avoided or caught.
        QTest::newRow("equal y bounds" + at)
            << QSize(548, 200) << -120.0 << int(UnitSeconds) << 12.0 << 12.0 << int(UnitDecibel)
            << "SNR" << flatCurve(12, 121) << ratio << true;
        QTest::newRow("title wider than the graph" + at)
            << QSize(200, 100) << -60.0 << int(UnitSeconds) << -90.0 << 0.0
            << int(UnitDecibelMilliwatt) << longTitle << wave(61, -80, -10) << ratio << true;
        QTest::newRow("narrow, no x ticks" + at)
            << QSize(80, 60) << -60.0 << int(UnitSeconds) << 0.0 << 100.0
            << int(UnitDecibelMicrovolt) << "T" << wave(61, 0, 100) << ratio << true;
        QTest::newRow("tiny" + at)
            << QSize(40, 30) << -60.0 << int(UnitSeconds) << 0.0 << 360.0 << int(UnitDegree)
            << "Winkel" << wave(61, 0, 360) << ratio << true;
        // 31 x 26 leaves one pixel each way after 30 and 25 are taken off, and is expected to be
        // painted directly. The row before, 40 x 30, leaves 10 x 5 and still uses the layer.
        QTest::newRow("no plot area" + at)
            << QSize(31, 26) << -60.0 << int(UnitSeconds) << 0.0 << 10.0 << int(UnitDecibel)
            << "Leer" << wave(61, 0, 10) << ratio << false;
        // Too low for a plot area: nothing may be taken from the layer.
        for (const int height : {1, 2, 3, 17, 25})
            QTest::newRow("height " + QByteArray::number(height) + at)
                << QSize(548, height) << -60.0 << int(UnitSeconds) << 0.0 << 30.0
                << int(UnitDecibel) << "Flach" << wave(61, 0, 30) << ratio << false;
        QTest::newRow("tall" + at)
            << QSize(120, 400) << -60.0 << int(UnitSeconds) << 0.0 << 1e12 << int(UnitBytes)
            << "Daten" << wave(61, 0, 1e12) << ratio << true;
    }
}

void TestPlotter::cachedPaintMatchesDirectPaint()
{
    QFETCH(QSize, size);
    QFETCH(double, xMin);
    QFETCH(int, xUnit);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QFETCH(int, yUnit);
    QFETCH(QString, title);
    QFETCH(QList<QPointF>, points);
    QFETCH(qreal, ratio);
    QFETCH(bool, fromLayer);

    // The two scenes differ in caching only; the one without is the reference.
    Scene cached(true, size);
    Scene direct(false, size);
    for (Scene *scene : {&cached, &direct}) {
        // Units are kept as plain integers in the table and turned back into the enumeration here.
        scene->plotter->setXRange(xMin, 0, AxisUnit(xUnit));
        scene->plotter->setYRange(yMin, yMax, AxisUnit(yUnit));
        scene->plotter->setTitle(title);
        scene->plotter->setData(points);
    }
    const QImage expected = direct.render(ratio);
    // Twice: the first paint builds the layer, the second one reuses it.
    QCOMPARE(cached.render(ratio), expected);
    // A layer that was damaged or misplaced by its first use would show only now.
    QCOMPARE(cached.render(ratio), expected);
    // Only a widget without a plot area has no use for the layer.
    QCOMPARE(cached.plotter->paintedFromLayer(), fromLayer);
    QVERIFY(!direct.plotter->paintedFromLayer());

    // Alone, over the palette's background.
    QCOMPARE(cached.plotter->grab(), direct.plotter->grab());
}

void TestPlotter::cachedPaintMatchesDirectPaintAtFontSizes_data()
{
    QTest::addColumn<int>("pixelSize");

    // At some sizes neighbouring digits of a label blend into a shared pixel;
    // at the large ones the unit boxes and labels reach across the edge of the
    // plot area, where the layer ends.
    for (const int size : {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 32})
        QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
}

void TestPlotter::cachedPaintMatchesDirectPaintAtFontSizes()
{
    QFETCH(int, pixelSize);

    Scene cached(true, QSize(548, 200));
    Scene direct(false, QSize(548, 200));
    for (Scene *scene : {&cached, &direct}) {
        QFont font = scene->plotter->font();
        // Set in pixels, so that the size does not depend on the resolution of the screen.
        font.setPixelSize(pixelSize);
        scene->plotter->setFont(font);
        scene->plotter->setXRange(-120, 0, UnitSeconds);
        scene->plotter->setYRange(0, 409600, UnitBytesPerSecond);
        scene->plotter->setTitle(QStringLiteral("Empfangen"));
        scene->plotter->setData(wave(121, 0, 400000));
    }
    // Both ratios use the same scenes, so the layer built for ratio 1 must not be taken for ratio
    // 2.
    for (const qreal ratio : {1.0, 2.0})
        QCOMPARE(cached.render(ratio), direct.render(ratio));
}

void TestPlotter::cachedLayerFollowsChanges_data()
{
    QTest::addColumn<PlotterChange>("change");
    QTest::addColumn<qreal>("ratio");

    QTest::newRow("title") << PlotterChange([](Plotter &p) {
        p.setTitle(QStringLiteral("Empfangen"));
    }) << 1.0;
    QTest::newRow("x range") << PlotterChange([](Plotter &p) { p.setXRange(-120, 0, UnitSeconds); })
                             << 1.0;
    QTest::newRow("y range and unit")
        << PlotterChange([](Plotter &p) { p.setYRange(0, 4e7, UnitBytes); }) << 1.0;
    QTest::newRow("size") << PlotterChange([](Plotter &p) { p.resize(400, 180); }) << 1.0;
    QTest::newRow("font") << PlotterChange([](Plotter &p) {
        QFont font = p.font();
        font.setPixelSize(15);
        p.setFont(font);
    }) << 1.0;
    QTest::newRow("palette") << PlotterChange([](Plotter &p) {
        QPalette palette = p.palette();
        palette.setColor(p.foregroundRole(), QColor(200, 0, 100));
        p.setPalette(palette);
    }) << 1.0;
    QTest::newRow("left margin") << PlotterChange([](Plotter &p) { p.setLeftMargin(45); }) << 1.0;
    // The graph itself stays as it is; only the second rendering asks for twice the resolution.
    QTest::newRow("device pixel ratio") << PlotterChange([](Plotter &) {}) << 2.0;
    QTest::newRow("curve colour and data") << PlotterChange([](Plotter &p) {
        p.setCurveColor(QColor(0, 160, 0));
        p.setData(wave(61, 100000, 200000));
    }) << 1.0;
    // Nothing differs after this call, and the layer must still be right and in use.
    QTest::newRow("same y range again")
        << PlotterChange([](Plotter &p) { p.setYRange(0, 409600, UnitBytesPerSecond); }) << 1.0;
    // The bounds stay the same and only the unit differs, so a layer checked by its bounds alone
    // would keep the old text.
    QTest::newRow("y unit only") << PlotterChange([](Plotter &p) {
        p.setYRange(0, 409600, UnitBytes);
    }) << 1.0;
    QTest::newRow("disabled") << PlotterChange([](Plotter &p) { p.setEnabled(false); }) << 1.0;
}

void TestPlotter::cachedLayerFollowsChanges()
{
    QFETCH(PlotterChange, change);
    QFETCH(qreal, ratio);

    Scene cached(true, QSize(548, 200));
    Scene direct(false, QSize(548, 200));
    for (Scene *scene : {&cached, &direct}) {
        scene->plotter->setXRange(-60, 0, UnitSeconds);
        scene->plotter->setYRange(0, 409600, UnitBytesPerSecond);
        scene->plotter->setTitle(QStringLiteral("Gesendet"));
        scene->plotter->setData(wave(61, 0, 300000));
    }
    QCOMPARE(cached.render(1), direct.render(1));
    // Proves that a layer exists before the change; without one there would be nothing that could
    // go out of date.
    QVERIFY(cached.plotter->paintedFromLayer());

    for (Scene *scene : {&cached, &direct})
        change(*scene->plotter);
    // A layer kept from before the change would show the old state here, while the direct graph
    // paints the new one.
    QCOMPARE(cached.render(ratio), direct.render(ratio));
    // The graph must follow by renewing its layer, not by falling back to direct painting.
    QVERIFY(cached.plotter->paintedFromLayer());
}

// Run with the suite's subpixel font configuration, where the exactness tests
// above must hold as well; without it they would pass in grey alone.
void TestPlotter::textIsAntialiasedBySubpixels()
{
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        QSKIP("runs under the subpixel font configuration only");
    Plotter plotter;
    prepare(plotter, 548, 200);
    plotter.setTitle(QStringLiteral("Empfangen"));
    const QImage image = renderOver(plotter, background);
    bool coloured = false;
    // The rows that hold the title. No data are set, so there is no curve, and a coloured pixel
    // can come only from text.
    for (int y = 5; y < 30; ++y) {
        for (int x = 31; x < 548; ++x)
            coloured = coloured || saturation(image.pixel(x, y)) > 0;
    }
    QVERIFY(coloured);
}

void TestPlotter::disabledGraphIsDimmed()
{
    Plotter enabled;
    Plotter disabled;
    for (Plotter *plotter : {&enabled, &disabled}) {
        prepare(*plotter, 548, 200);
        // Replaces the range without a unit that prepare() has set, so that the unit texts are
        // painted as well.
        plotter->setXRange(-60, 0, UnitSeconds);
        plotter->setYRange(0, 30, UnitDecibel);
        plotter->setTitle(QStringLiteral("SNR"));
        plotter->setData(flatCurve(10));
    }
    disabled.setEnabled(false);
    // Over white, so that the labels' lightest colour is still their darkest pixel.
    const QImage on = renderOver(enabled, white);
    const QImage off = renderOver(disabled, white);
    const int b = 200 - 21;

    // Axis lines and labels on the window take the palette's disabled text:
    // the painter's pen follows the colour group.
    const QPalette palette = enabled.palette();
    const QColor activeText = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor disabledText = palette.color(QPalette::Disabled, QPalette::WindowText);
    // With equal colours in both groups, the comparisons below could not tell the two graphs
    // apart.
    QVERIFY(activeText != disabledText);
    // One point on the y axis line and one on the x axis line, both away from the corner.
    for (const QPoint &axis : {QPoint(30, 100), QPoint(300, b)}) {
        QCOMPARE(on.pixel(axis), activeText.rgb());
        QCOMPARE(off.pixel(axis), disabledText.rgb());
    }
    // Rows 187 to 199: below the tick marks and below the curve's clip, which ends at 183, so the
    // labels alone decide the darkest pixel.
    const QRect xLabels(0, b + 8, 548, 200 - b - 8);
    QCOMPARE(darkest(on, xLabels), activeText.rgb());
    QCOMPARE(darkest(off, xLabels), disabledText.rgb());

    // The plot area's white and grid stay as they are.
    const int x = freeColumn(enabled, 100);
    const int curveRow = b - enabled.yScale().pixelOf(10);
    // Begins under the title and unit texts, which do change, and stops before the antialiased
    // curve.
    for (int y = 30; y < curveRow - 2; ++y)
        QCOMPARE(off.pixel(x, y), on.pixel(x, y));
    for (const int row : gridRows(enabled)) {
        if (row >= 30 && row < curveRow - 2)
            QCOMPARE(off.pixel(400, row), on.pixel(400, row));
    }

    // Curve and fill fade toward grey, still visible.
    const QList<int> rows = gridRows(enabled);
    // Three rows below the curve the plain fill has begun; grid rows are stepped over because they
    // would mix in grey.
    int fillRow = curveRow + 3;
    while (rows.contains(fillRow))
        ++fillRow;
    for (const int y : {curveRow - 1, fillRow}) {
        QVERIFY(off.pixel(x, y) != white);
        QVERIFY(saturation(off.pixel(x, y)) < saturation(on.pixel(x, y)));
    }

    // Title and unit texts on the white area: lighter, still darker than the grid.
    const QRect top(31, 5, 548 - 31, 20);
    QCOMPARE(darkest(on, top), black);
    // Lighter than black yet darker than the grid, and without any colour: the dimmed texts have
    // to remain readable.
    QVERIFY(qGray(darkest(off, top)) > qGray(black));
    QVERIFY(qGray(darkest(off, top)) < qGray(gridGray));
    QCOMPARE(saturation(darkest(off, top)), 0);
}

void TestPlotter::reenabledGraphAsNeverDisabled_data()
{
    QTest::addColumn<bool>("caching");

    QTest::newRow("from the layer") << true;
    QTest::newRow("direct") << false;
}

void TestPlotter::reenabledGraphAsNeverDisabled()
{
    QFETCH(bool, caching);

    Scene once(caching, QSize(548, 200));
    Scene never(caching, QSize(548, 200));
    for (Scene *scene : {&once, &never}) {
        scene->plotter->setXRange(-60, 0, UnitSeconds);
        scene->plotter->setYRange(0, 409600, UnitBytesPerSecond);
        scene->plotter->setTitle(QStringLiteral("Empfangen"));
        scene->plotter->setData(wave(61, 0, 300000));
    }
    const QImage before = once.render(1);
    once.plotter->setEnabled(false);
    // Disabling must change the picture; otherwise the comparison after enabling would hold
    // without anything having been restored.
    QVERIFY(once.render(1) != before);
    once.plotter->setEnabled(true);
    // Compared with a graph that was never disabled, so a dimmed layer left over from before would
    // be noticed, at either ratio.
    for (const qreal ratio : {1.0, 2.0})
        QCOMPARE(once.render(ratio), never.render(ratio));
    QCOMPARE(once.plotter->paintedFromLayer(), caching);
}

void TestPlotter::plotTextsReadOnWhite_data()
{
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("text");

    QTest::newRow("default black") << QColor(Qt::black) << QColor(Qt::black);
    QTest::newRow("dark red reads on white") << QColor(160, 0, 0) << QColor(160, 0, 0);
    // This row and the next enclose the limit. By the WCAG contrast formula, grey 118 has about
    // 4.54 to 1 against white and grey 119 about 4.48, on either side of 4.5.
    QTest::newRow("grey 118 still reads") << QColor(118, 118, 118) << QColor(118, 118, 118);
    QTest::newRow("grey 119 is too light") << QColor(119, 119, 119) << QColor(Qt::black);
    QTest::newRow("white of a dark theme") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("light grey of a dark theme") << QColor(220, 220, 220) << QColor(Qt::black);
    QTest::newRow("yellow") << QColor(255, 255, 0) << QColor(Qt::black);
}

void TestPlotter::plotTextsReadOnWhite()
{
    QFETCH(QColor, foreground);
    QFETCH(QColor, text);

    // A dark window, as in a dark theme: a light foreground suits it but does not read on the
    // white plot area, so the two need different text colours.
    const QColor window(40, 40, 40);
    Plotter plotter;
    prepare(plotter, 548, 200);
    plotter.setXRange(-60, 0, UnitSeconds);
    plotter.setYRange(0, 30, UnitDecibel);
    plotter.setTitle(QStringLiteral("SNR"));
    QPalette palette = plotter.palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, foreground);
    plotter.setPalette(palette);
    // renderOver leaves out the window background, so the palette's window colour is given as the
    // ground.
    const QImage image = renderOver(plotter, window.rgb());

    // Title and units over the plot area; no curve there. The bold title has
    // pixels all of the text's colour, the thin unit letters not quite.
    const int b = 200 - 21;
    QCOMPARE(darkest(image, QRect(31, 5, 548 - 31, 20)), text.rgb());
    // The rows just above the x axis line at the right end, where its unit stands.
    const QRgb unit = darkest(image, QRect(400, b - 20, 548 - 400, 20));
    QVERIFY2(qAbs(qRed(unit) - text.red()) < 24 && qAbs(qGreen(unit) - text.green()) < 24
                 && qAbs(qBlue(unit) - text.blue()) < 24,
             qPrintable(QString::number(unit, 16)));
    // Axis lines on the window keep the palette's foreground.
    QCOMPARE(image.pixel(30, 100), foreground.rgb());
    QCOMPARE(image.pixel(300, b), foreground.rgb());
}

void TestPlotter::hostileRanges_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("ticks");

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("minimum -inf") << -inf << 0.0 << false;
    QTest::newRow("maximum +inf") << 0.0 << inf << false;
    QTest::newRow("both infinite") << -inf << inf << false;
    QTest::newRow("NaN minimum") << nan << 10.0 << false;
    QTest::newRow("NaN maximum") << 0.0 << nan << false;
    // Both bounds are finite, but their difference, 3.4e308, exceeds the largest double of about
    // 1.8e308 and becomes infinite.
    QTest::newRow("span overflows") << -1.7e308 << 1.7e308 << false;
    // The smallest positive double cannot be divided further: half of it rounds to 0, and so would
    // a tick step derived from it.
    QTest::newRow("span of the smallest double") << 0.0 << 5e-324 << false;
    // A span of 1.6e308 is still finite, so this one row must get ticks.
    QTest::newRow("widest finite span") << -8e307 << 8e307 << true;
}

// Ranges that no caller should pass finish and draw, cached as directly.
void TestPlotter::hostileRanges()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, ticks);

    Scene cached(true, QSize(548, 200));
    Scene direct(false, QSize(548, 200));
    for (Scene *scene : {&cached, &direct}) {
        scene->plotter->setTitle(QStringLiteral("Empfangen"));
        scene->plotter->setData(wave(61, 0, 10));
        // Both axes take the same hostile bounds. Computing scales for them has to come to an end,
        // and so has the painting below.
        scene->plotter->setXRange(min, max, UnitSeconds);
        scene->plotter->setYRange(min, max, UnitBytesPerSecond);
    }
    const Plotter &plotter = *cached.plotter;
    QCOMPARE(!plotter.xScale().ticks.isEmpty(), ticks);
    QCOMPARE(!plotter.yScale().ticks.isEmpty(), ticks);
    QCOMPARE(cached.render(1), direct.render(1));
}

void TestPlotter::nonFinitePointsLeftOut_data()
{
    QTest::addColumn<QPointF>("point");
    // The index the point is inserted at. Of 61 points, 0 puts it first and 61 after the last.
    QTest::addColumn<int>("at");

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Point i of the wave has x = i - 60, so index 30 lies between -31 and -30, where -30.5 keeps
    // the ages in order. The row with -10.5 at 50 works the same way.
    QTest::newRow("NaN value in the middle") << QPointF(-30.5, nan) << 30;
    QTest::newRow("NaN age first") << QPointF(nan, 10) << 0;
    QTest::newRow("+inf value last") << QPointF(0.5, inf) << 61;
    QTest::newRow("-inf value") << QPointF(-10.5, -inf) << 50;
    QTest::newRow("-inf age first") << QPointF(-inf, 5) << 0;
    QTest::newRow("both NaN") << QPointF(nan, nan) << 20;
}

// Skipped, as if never given: the curve joins its neighbours and the fill
// closes at the first point that has a place.
void TestPlotter::nonFinitePointsLeftOut()
{
    QFETCH(QPointF, point);
    QFETCH(int, at);

    Plotter plain;
    Plotter hostile;
    const QList<QPointF> points = wave(61, 2, 28);
    QList<QPointF> withPoint = points;
    // Inserted into a copy, so that the plain graph keeps the list without the point.
    withPoint.insert(at, point);
    for (Plotter *plotter : {&plain, &hostile})
        prepare(*plotter, 548, 200);
    plain.setData(points);
    hostile.setData(withPoint);
    QCOMPARE(renderOver(hostile, background), renderOver(plain, background));
}

void TestPlotter::shownPixelsFollowUpdates_data()
{
    QTest::addColumn<PlotterChange>("change");
    QTest::addColumn<bool>("onlyCurveArea");

    QTest::newRow("new data") << PlotterChange([](Plotter &p) {
        p.setData(wave(61, 100000, 400000));
    }) << true;
    QTest::newRow("new curve colour")
        << PlotterChange([](Plotter &p) { p.setCurveColor(QColor(128, 0, 0)); }) << true;
    // The values leave the y range on both sides, yet the clip keeps the curve, and with it the
    // repaint, inside its area.
    QTest::newRow("data beyond both ranges")
        << PlotterChange([](Plotter &p) { p.setData(wave(61, -300000, 900000)); }) << true;
    // The new curve is lower and shorter than the old one, so the old pixels above it and to its
    // left have to be cleared by the partial repaint.
    QTest::newRow("low data after high data")
        << PlotterChange([](Plotter &p) { p.setData(wave(21, 0, 20000)); }) << true;
    QTest::newRow("no data") << PlotterChange([](Plotter &p) { p.setData({}); }) << true;
    QTest::newRow("data led by points without a finite position") << PlotterChange([](Plotter &p) {
        QList<QPointF> points = wave(61, 0, 200000);
        points[0].setY(qQNaN());
        points[1].setX(qInf());
        p.setData(points);
    }) << true;
    // A new range changes labels and grid, so the data that follow must repaint the whole.
    QTest::newRow("y range, then data") << PlotterChange([](Plotter &p) {
        p.setYRange(0, 40960, UnitBytesPerSecond);
        p.setData(wave(61, 0, 30000));
    }) << false;
    // The partial repaint is already requested when the range changes, and must still grow to the
    // whole before it is painted.
    QTest::newRow("data, then y range before the paint") << PlotterChange([](Plotter &p) {
        p.setData(wave(61, 0, 30000));
        p.setYRange(0, 40960, UnitBytesPerSecond);
    }) << false;
    // Setting the range it already has is no change, so the data may still repaint their own area
    // only.
    QTest::newRow("same y range again, then data") << PlotterChange([](Plotter &p) {
        p.setYRange(0, 409600, UnitBytesPerSecond);
        p.setData(wave(61, 5000, 9000));
    }) << true;
    // The range alone requests no paint. The wait lets the event loop run, to show that the graph
    // still remembers the change when data come later.
    QTest::newRow("x range alone, then data in a later turn") << PlotterChange([](Plotter &p) {
        p.setXRange(-120, 0, UnitSeconds);
        QTest::qWait(50);
        p.setData(wave(121, 0, 300000));
    }) << false;
    QTest::newRow("title") << PlotterChange([](Plotter &p) {
        p.setTitle(QStringLiteral("Upload"));
    }) << false;
    QTest::newRow("resize, then data") << PlotterChange([](Plotter &p) {
        p.resize(500, 180);
        QTest::qWait(50);
        p.setData(wave(61, 0, 300000));
    }) << false;
}

// New data repaint only the area the curve may cover; what the window shows afterwards, pieced
// together from partial repaints, must be what a paint of the whole gives in that state.
void TestPlotter::shownPixelsFollowUpdates()
{
    QFETCH(PlotterChange, change);
    QFETCH(bool, onlyCurveArea);

    ShownGraph graph;
    QVERIFY(graph.showSettled());

    change(*graph.plotter);
    // Paints are requested now and carried out later by the event loop, which this wait keeps
    // running.
    QTRY_VERIFY(!graph.plotter->painted.isEmpty());
    // A paint of the whole that follows a partial one is requested at once.
    QTest::qWait(50);
    // Taken before the first call of whole(), whose grab would add a paint of the full widget to
    // the record.
    const QRegion painted = graph.painted();
    // Tried repeatedly, as the screen may lag behind the paint event.
    QTRY_COMPARE(graph.shown(), graph.whole());

    QCOMPARE(graph.withinCurveArea(painted), onlyCurveArea);
    if (!onlyCurveArea)
        QCOMPARE(painted, QRegion(graph.plotter->rect()));
}

void TestPlotter::shownPixelsFollowNewDataAtFontSizes_data()
{
    QTest::addColumn<int>("pixelSize");

    for (const int size : {7, 12, 16, 24, 32})
        QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
}

// In a large font the axis labels and unit texts reach into the curve's area, and a repaint of
// that area must draw them again where it covers them.
void TestPlotter::shownPixelsFollowNewDataAtFontSizes()
{
    QFETCH(int, pixelSize);

    ShownGraph graph;
    // The font is set before the window is shown, so that showSettled() also absorbs the full
    // repaint it causes.
    QFont font = graph.plotter->font();
    font.setPixelSize(pixelSize);
    graph.plotter->setFont(font);
    QVERIFY(graph.showSettled());

    graph.plotter->setData(wave(61, 100000, 400000));
    QTRY_VERIFY(!graph.plotter->painted.isEmpty());
    // Checked ahead of the comparison below, which grabs the widget and thereby records a full
    // paint.
    QVERIFY(graph.withinCurveArea(graph.painted()));
    QTRY_COMPARE(graph.shown(), graph.whole());
}

void TestPlotter::labelsClearAtAnyFont_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("snrGraph");

    QStringList families {QStringLiteral("DejaVu Sans")};
    // Noto Sans, taller than DejaVu, where the run has it.
    if (FallbackFonts::inThisRun())
        families.append(QStringLiteral("Noto Sans"));
    for (const QString &family : std::as_const(families)) {
        for (const int points : {9, 11, 14, 20}) {
            for (const qreal ratio : {1.0, 2.0}) {
                for (const bool snr : {false, true}) {
                    QFont font(family, points);
                    // Builds the row name in the manner of printf, which gives each combination a
                    // name of its own.
                    QTest::addRow("%s %d pt, ratio %g, %s", qPrintable(family), points, ratio,
                                  snr ? "SNR" : "rate")
                        << font << ratio << snr;
                }
            }
        }
    }
}

// Each label, unit and title, as painted, lies whole inside the graph, clear of the others and of
// the axis lines and tick marks; only the last x label may reach one pixel past the right edge.
// With the tests' font, DejaVu Sans 9 pt, the margins are the least ones: 30, 5 and 21 pixels.
void TestPlotter::labelsClearAtAnyFont()
{
    QFETCH(QFont, font);
    QFETCH(qreal, ratio);
    QFETCH(bool, snrGraph);

    const QFont applicationFont = QApplication::font();
    // Runs on every way out of the function, including the early return of a failed check, so that
    // later tests get their own font back.
    const auto restore = qScopeGuard([&] { QApplication::setFont(applicationFont); });
    QApplication::setFont(font);
    // Qt silently substitutes a missing family; the test would then measure another font than the
    // row names.
    QCOMPARE(QFontInfo(font).family(), font.family());

    Plotter plotter;
    if (snrGraph) {
        plotter.setTitle(QStringLiteral("Signal-Rausch-Verhältnis"));
        plotter.setXRange(-120, 0, UnitSeconds);
        plotter.setYRange(0, 30, UnitDecibel);
        plotter.setData(wave(121, 5, 28));
    } else {
        plotter.setTitle(QStringLiteral("Download"));
        plotter.setXRange(-60, 0, UnitSeconds);
        plotter.setYRange(0, 409600, UnitBytesPerSecond);
        plotter.setData(wave(61, 0, 300000));
    }
    // The recorder ignores images, so the texts and lines have to be painted directly.
    plotter.setLayerCaching(false);
    const QSize least = plotter.minimumSizeHint();
    // For this font the margins are known: x = 30 to 547 and y = 5 to 179, with the axis line in
    // the last row. The other tests count on these numbers.
    if (font.family() == u"DejaVu Sans" && font.pointSize() == 9) {
        plotter.resize(548, 200);
        QCOMPARE(plotter.plotArea(), QRect(30, 5, 548 - 30, 200 - 25));
    }

    // The smallest size the graph asks for, where room is tightest, and a larger one with more
    // ticks and labels.
    for (const QSize size : {least, QSize(2 * least.width(), least.height() + 60)}) {
        plotter.resize(size);
        // A new recorder for each size, as its lists are not emptied between paints.
        PaintRecorder recorder(size, ratio);
        plotter.render(&recorder);
        QVERIFY(!recorder.texts().isEmpty());
        const QRect widget(QPoint(0, 0), size);
        // The plot area includes the axis line as its last row.
        const int axisRow = plotter.plotArea().bottom();
        QList<QRect> boxes;
        for (const PaintRecorder::Text &text : recorder.texts()) {
            const QRect box = inkBox(text, size, ratio);
            // Each arg() fills the lowest marker still left, so the box's width and height,
            // numbered 6 and 7, come last in the chain though they stand in the middle of the
            // text.
            const QString where = QStringLiteral("\"%1\" at %2, %3 (%6 x %7) in %4 x %5")
                                      .arg(text.text)
                                      .arg(box.x())
                                      .arg(box.y())
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(box.width())
                                      .arg(box.height());
            // The last x label's one-pixel overhang, which the graphs have always had.
            const QRect allowed = box.top() > axisRow ? widget.adjusted(0, 0, 1, 0) : widget;
            QVERIFY2(allowed.contains(box), qPrintable(where + QStringLiteral(" is cut")));
            // Box i belongs to text i, because a box is added for every text in order; the message
            // relies on that.
            for (int i = 0; i < boxes.size(); ++i)
                QVERIFY2(!boxes.at(i).intersects(box),
                         qPrintable(where
                                    + QStringLiteral(" overlaps \"%1\" at %2, %3")
                                          .arg(recorder.texts().at(i).text)
                                          .arg(boxes.at(i).x())
                                          .arg(boxes.at(i).y())));
            for (const PaintRecorder::Line &line : recorder.lines()) {
                // The grid is drawn in grey, under the texts in the plot area.
                if (line.color != plotter.palette().color(QPalette::WindowText))
                    continue;
                QVERIFY2(!lineBox(line.line).intersects(box),
                         qPrintable(where + QStringLiteral(" overlaps an axis line or tick mark")));
            }
            // Added only after its own checks, so a text is not compared with itself and each pair
            // is looked at once.
            boxes.append(box);
        }
    }
}

// Creates the QApplication that widgets and fonts need and runs the slots. The moc output is
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestPlotter)
#include "tst_plotter.moc"
