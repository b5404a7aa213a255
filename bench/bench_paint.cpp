// One live update of a graph: a new list of 121 points handed over, then a
// full render of 548 x 200 pixels into an image. Measured for the Plotter,
// for Qt Charts and QCustomPlot drawing the same graph, and for the floor: a
// bare QPainter drawing only the antialiased curve and its antialiased fill.

#include "plotter.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The renderers and the images they paint share these constants, so the same graph is timed
// everywhere. The axis range 0 to 30 and the tick steps are repeated in the constructors below and
// must be changed there together.
const QSize graphSize(548, 200);
const int pointCount = 121;
const QColor curveColor(0, 0, 255);
const QColor fillColor(0, 0, 255, 63);
const QColor gridGray(192, 192, 192);
const QString title = QStringLiteral("SNR");

// Enough different histories that every update hands over a new list.
QList<QList<QPointF>> histories()
{
    QList<QList<QPointF>> result;
    // The values stay within 15 ± 11, that is 4 to 26, so no curve leaves the 0 to 30 axis.
    for (int update = 0; update < 64; ++update) {
        QList<QPointF> points;
        for (int i = 0; i < pointCount; ++i) {
            // The slow wave depends on update + i and so moves one point to the left with each
            // list: update 0 at i = 1 and update 1 at i = 0 both give t = 0.15. The faster wave
            // also takes update as a phase, so a list is more than its predecessor shifted.
            const double t = (update + i) * 0.15;
            points.append(QPointF(i - (pointCount - 1),
                                  15 + 8 * std::sin(t) + 3 * std::sin(5.3 * t + update)));
        }
        result.append(points);
    }
    return result;
}

// What the timing loop needs from each contender: update must take the new points and finish
// drawing them into the given image before it returns, because the clock stops right after it.
// setRatio is empty by default, since the image carries its own device pixel ratio; only a
// renderer with buffers of its own has to override it.
class Renderer
{
public:
    virtual ~Renderer() = default;
    virtual QString name() const = 0;
    virtual void setRatio(qreal) { }
    virtual void update(const QList<QPointF> &points, QImage &image) = 0;
    virtual QString note() const { return QString(); }
};

// Made twice in main, with and without layer caching, to show what the cache brings. The name is
// read back from the plotter's setting, so the two stay distinct in the --only option, the table
// and the file names.
class PlotterRenderer : public Renderer
{
public:
    explicit PlotterRenderer(bool caching)
    {
        plotter.resize(graphSize);
        plotter.setXRange(-(pointCount - 1), 0, UnitSeconds);
        plotter.setYRange(0, 30, UnitDecibel);
        plotter.setTitle(title);
        plotter.setCurveColor(curveColor);
        plotter.setLayerCaching(caching);
    }
    QString name() const override
    {
        return plotter.layerCaching() ? QStringLiteral("plotter")
                                      : QStringLiteral("plotter-direct");
    }
    void update(const QList<QPointF> &points, QImage &image) override
    {
        plotter.setData(points);
        plotter.render(&image);
    }
    QString note() const override
    {
        // This tells of the plotter's state at the time of asking, so main calls it after an
        // update.
        return plotter.paintedFromLayer() ? QStringLiteral("static layer drawn from its cache")
                                          : QStringLiteral("every step drawn");
    }

private:
    Plotter plotter;
};

class ChartsRenderer : public Renderer
{
public:
    ChartsRenderer()
    {
        auto *chart = new QChart;
        // An animated chart would move to new points over time, and a render straight after the
        // change would catch it halfway.
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->hide();
        chart->setTitle(title);
        QFont bold = chart->titleFont();
        bold.setBold(true);
        chart->setTitleFont(bold);
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->setBackgroundRoundness(0);
        chart->setDropShadowEnabled(false);
        chart->layout()->setContentsMargins(0, 0, 0, 0);
        chart->setPlotAreaBackgroundBrush(Qt::white);
        chart->setPlotAreaBackgroundVisible(true);

        // Without a lower series the area reaches down to the axis.
        area = new QAreaSeries(upper);
        // A pen of width 0 is cosmetic: it stays one pixel wide whatever the painter's scale. The
        // other renderers use the same width.
        area->setPen(QPen(QBrush(curveColor), 0));
        area->setBrush(fillColor);
        // The series has to be in the chart before addAxis attaches an axis to it.
        chart->addSeries(area);
        // Labels stand every 20 s with four minor lines between them, so a grid line falls every 4
        // s. On the other axis one minor line halves the 2.5 dB step to 1.25 dB.
        addAxis(chart, Qt::AlignBottom, -(pointCount - 1), 0, 20, 4, QStringLiteral("%d"), "s");
        addAxis(chart, Qt::AlignLeft, 0, 30, 2.5, 1, QStringLiteral("%.1f"), "dB");

        view.setChart(chart);
        view.setFrameShape(QFrame::NoFrame);
        view.setRenderHint(QPainter::Antialiasing);
        view.resize(graphSize);
    }
    QString name() const override { return QStringLiteral("qtcharts"); }
    void update(const QList<QPointF> &points, QImage &image) override
    {
        upper->replace(points);
        // QGraphicsView has a render of its own that takes a painter and hides the widget's, so
        // the base class must be named to render into an image.
        view.QWidget::render(&image);
    }

private:
    void addAxis(QChart *chart, Qt::Alignment side, double min, double max, double interval,
                 int minorCount, const QString &format, const char *unit)
    {
        auto *axis = new QValueAxis;
        axis->setRange(min, max);
        // The anchor and the interval below count only for dynamic ticks; fixed ticks would divide
        // the range by a tick count instead.
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setTickInterval(interval);
        axis->setMinorTickCount(minorCount);
        axis->setLabelFormat(format);
        axis->setTitleText(QString::fromLatin1(unit));
        axis->setGridLinePen(QPen(QBrush(gridGray), 0));
        axis->setMinorGridLinePen(QPen(QBrush(gridGray), 0, Qt::DotLine));
        axis->setTruncateLabels(false);
        // The chart must own the axis before the series can be attached to it.
        chart->addAxis(axis, side);
        area->attachAxis(axis);
    }

    QLineSeries *upper = new QLineSeries;
    QAreaSeries *area = nullptr;
    QChartView view;
};

// A fixed tick step with a fixed number of subdivisions, as the Plotter has.
class FixedTicker : public QCPAxisTickerFixed
{
public:
    FixedTicker(double step, int subTicks)
        : subTicks(subTicks)
    {
        setTickStep(step);
        // With ssNone the step is kept exactly as given, so the grid has as many lines as in the
        // other graphs.
        setScaleStrategy(ssNone);
    }

protected:
    int getSubTickCount(double) override { return subTicks; }

private:
    int subTicks;
};

class CustomPlotRenderer : public Renderer
{
public:
    CustomPlotRenderer()
    {
        plot.resize(graphSize);
        graph = plot.addGraph();
        graph->setPen(QPen(QBrush(curveColor), 0));
        graph->setBrush(fillColor);
        setUpAxis(plot.xAxis, -(pointCount - 1), 0, 20, 4, "s");
        setUpAxis(plot.yAxis, 0, 30, 2.5, 1, "dB");
        plot.yAxis->setNumberFormat(QStringLiteral("f"));
        plot.yAxis->setNumberPrecision(1);
        QFont bold = plot.font();
        bold.setBold(true);
        // The axis rect fills the only cell at first. The new row pushes it down and frees cell
        // (0, 0) for the title.
        plot.plotLayout()->insertRow(0);
        plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, title, bold));
        // update writes into these vectors by index and never resizes them, so a list may hold at
        // most pointCount points.
        keys.resize(pointCount);
        values.resize(pointCount);
    }
    QString name() const override { return QStringLiteral("qcustomplot"); }
    // QCustomPlot draws into buffers of its own before anything reaches the image, so they need
    // the ratio too.
    void setRatio(qreal ratio) override { plot.setBufferDevicePixelRatio(ratio); }
    void update(const QList<QPointF> &points, QImage &image) override
    {
        for (int i = 0; i < points.size(); ++i) {
            keys[i] = points.at(i).x();
            values[i] = points.at(i).y();
        }
        // The last argument says that the keys are already sorted, which spares a sort. It holds
        // because histories builds each list with x rising from -120 to 0.
        graph->setData(keys, values, true);
        // replot draws the new data into the plot's buffers, and render then copies them to the
        // image. Without it the image would show the previous list.
        plot.replot();
        plot.render(&image);
    }

private:
    static void setUpAxis(QCPAxis *axis, double min, double max, double step, int subTicks,
                          const char *unit)
    {
        axis->setRange(min, max);
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new FixedTicker(step, subTicks)));
        axis->setLabel(QString::fromLatin1(unit));
        axis->grid()->setPen(QPen(QBrush(gridGray), 0));
        axis->grid()->setSubGridPen(QPen(QBrush(gridGray), 0, Qt::DotLine));
        axis->grid()->setSubGridVisible(true);
    }

    QCustomPlot plot;
    QCPGraph *graph = nullptr;
    QVector<double> keys;
    QVector<double> values;
};

// Only what no design can skip: map the points, stroke the antialiased curve
// and fill the area under it, antialiased, with the odd-even rule.
class FloorRenderer : public Renderer
{
public:
    QString name() const override { return QStringLiteral("floor"); }
    void update(const QList<QPointF> &points, QImage &image) override
    {
        const int left = 30;
        const int bottom = graphSize.height() - 21;
        // The scales map 120 s to 517 pixels and 30 dB to 174. With bottom at 179, the point
        // (-120, 15) lands on (30, 179 - 87) = (30, 92); y is subtracted because pixel rows count
        // downwards.
        const double xScale = (graphSize.width() - left - 1) / double(pointCount - 1);
        const double yScale = (graphSize.height() - 26) / 30.0;
        QPolygon polygon;
        // Room for the points and the two corners that close the area later.
        polygon.reserve(points.size() + 2);
        for (const QPointF &point : points)
            polygon.append(QPoint(left + int((point.x() + (pointCount - 1)) * xScale),
                                  bottom - int(point.y() * yScale)));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QBrush(curveColor), 0));
        // The curve is stroked before the corners are added, or the line would also run down the
        // side and along the bottom.
        painter.drawPolyline(polygon);
        polygon.append(QPoint(graphSize.width() - 1, bottom));
        polygon.append(QPoint(polygon.first().x(), bottom));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fillColor);
        painter.drawPolygon(polygon, Qt::OddEvenFill);
    }
};

// At ratio 2 the image has 1096 x 400 pixels but is still painted in coordinates of 548 x 200. The
// fill is needed because a new QImage holds undefined pixels.
QImage newImage(qreal ratio)
{
    QImage image(graphSize * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// Median microseconds per update of each renderer. The renderers take turns,
// one update each, so that a change in the machine's load hits them alike.
QList<double> medianMicroseconds(const QList<Renderer *> &renderers,
                                 const QList<QList<QPointF>> &lists, qreal ratio, int iterations)
{
    // images, times and renderers share one index.
    QList<QImage> images;
    QList<QList<qint64>> times(renderers.size());
    for (Renderer *renderer : renderers) {
        renderer->setRatio(ratio);
        images.append(newImage(ratio));
        // Untimed rounds first, so that the cost of first use, such as filling caches, stays out
        // of the samples.
        for (int i = 0; i < 50; ++i)
            renderer->update(lists.at(i % lists.size()), images.last());
    }
    QElapsedTimer timer;
    for (int i = 0; i < iterations; ++i) {
        const QList<QPointF> &points = lists.at(i % lists.size());
        for (int r = 0; r < renderers.size(); ++r) {
            // Restarted for each update, so that the bookkeeping between updates is not counted.
            timer.start();
            renderers.at(r)->update(points, images[r]);
            times[r].append(timer.nsecsElapsed());
        }
    }
    QList<double> medians;
    for (QList<qint64> &samples : times) {
        std::sort(samples.begin(), samples.end());
        // With 2000 samples this takes index 1000, the upper of the two middle ones, and turns
        // nanoseconds into microseconds. It needs at least one sample, which main ensures by
        // refusing fewer than one iteration.
        medians.append(samples.at(samples.size() / 2) / 1000.0);
    }
    return medians;
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the renderers below, since they hold widgets.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Median time of one live graph update (new points, full render)."));
    parser.addHelpOption();
    const QCommandLineOption iterationsOption(QStringLiteral("iterations"),
                                              QStringLiteral("Updates timed per renderer."),
                                              QStringLiteral("count"), QStringLiteral("2000"));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("Folder for one PNG of each renderer."),
                                       QStringLiteral("folder"), QStringLiteral("."));
    const QCommandLineOption ratioOption(QStringLiteral("ratio"),
                                         QStringLiteral("Only this device pixel ratio (1 or 2)."),
                                         QStringLiteral("ratio"));
    parser.addOption(iterationsOption);
    parser.addOption(outOption);
    const QCommandLineOption onlyOption(
        QStringLiteral("only"),
        QStringLiteral("Only these renderers, comma-separated (for profiling): plotter, qtcharts, "
                       "qcustomplot, floor, plotter-direct."),
        QStringLiteral("names"));
    parser.addOption(ratioOption);
    parser.addOption(onlyOption);
    parser.process(app);
    bool valid = false;
    const int iterations = parser.value(iterationsOption).toInt(&valid);
    if (!valid || iterations < 1) {
        std::fprintf(stderr, "bench_paint: --iterations needs a positive whole number\n");
        return 2;
    }
    QList<qreal> ratios {1, 2};
    if (parser.isSet(ratioOption)) {
        const QString ratio = parser.value(ratioOption);
        // Compared as text, so "2.0" is refused as well.
        if (ratio != QLatin1String("1") && ratio != QLatin1String("2")) {
            std::fprintf(stderr, "bench_paint: --ratio is 1 or 2\n");
            return 2;
        }
        ratios = {ratio.toDouble()};
    }
    const QDir out(parser.value(outOption));
    // Saving a picture does not create folders, so a missing one is made here, before the long
    // measurement.
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "bench_paint: cannot create %s\n", qPrintable(out.path()));
        return 2;
    }

    const QList<QList<QPointF>> lists = histories();
    PlotterRenderer plotter(true);
    PlotterRenderer direct(false);
    ChartsRenderer charts;
    CustomPlotRenderer customPlot;
    FloorRenderer floor;
    // The pointers refer to the locals above and own nothing. This order is also the order of
    // turns and of the printed rows.
    QList<Renderer *> renderers {&plotter, &charts, &customPlot, &floor, &direct};
    if (parser.isSet(onlyOption)) {
        const QStringList names = parser.value(onlyOption).split(QLatin1Char(','));
        QList<Renderer *> chosen;
        for (Renderer *renderer : std::as_const(renderers)) {
            if (names.contains(renderer->name()))
                chosen.append(renderer);
        }
        // Each name must have picked one renderer: "plotter,foo" gives two names but one match and
        // is refused, as is a name given twice.
        if (chosen.size() != names.size()) {
            std::fprintf(stderr, "bench_paint: unknown renderer in --only %s\n",
                         qPrintable(parser.value(onlyOption)));
            return 2;
        }
        renderers = chosen;
    }

    std::printf("%d x %d pixels, %d points, ARGB32_Premultiplied, median of %d updates\n",
                graphSize.width(), graphSize.height(), pointCount, iterations);
    for (const qreal ratio : std::as_const(ratios)) {
        std::printf("\ndevice pixel ratio %g\n", ratio);
        const QList<double> medians = medianMicroseconds(renderers, lists, ratio, iterations);
        // Keyed by name, so that the ratios below do not depend on the order of the list.
        QHash<QString, double> micros;
        for (int r = 0; r < renderers.size(); ++r) {
            Renderer *renderer = renderers.at(r);
            micros[renderer->name()] = medians.at(r);
            // A fresh image, because the floor paints no background and its drawings pile up in
            // the image used for timing. Every renderer gets the first list, so the pictures can
            // be compared.
            QImage picture = newImage(ratio);
            renderer->update(lists.first(), picture);
            picture.save(out.filePath(
                QStringLiteral("paint-%1-dpr%2.png").arg(renderer->name()).arg(ratio)));
            std::printf("  %-15s %9.1f us  %s\n", qPrintable(renderer->name()), medians.at(r),
                        qPrintable(renderer->note()));
        }
        // The ratios need all five renderers, and a shorter list would lack some of their keys.
        if (renderers.size() < 5)
            continue;
        // The Plotter is the divisor here, so 300 us against 100 us prints 3.00 and larger is
        // better for it. Against the floor it is the dividend, and smaller is better. The targets
        // are only printed: the exit code stays 0 whether or not they are met.
        std::printf("  Qt Charts / Plotter     %6.2f x   (target at least 3)\n",
                    micros["qtcharts"] / micros["plotter"]);
        std::printf("  QCustomPlot / Plotter   %6.2f x   (target above 1)\n",
                    micros["qcustomplot"] / micros["plotter"]);
        std::printf("  Plotter / floor         %6.2f x   (target at most 1.5)\n",
                    micros["plotter"] / micros["floor"]);
        std::printf("  Qt Charts / floor       %6.2f x\n", micros["qtcharts"] / micros["floor"]);
        std::printf("  direct paint / Plotter  %6.2f x\n",
                    micros["plotter-direct"] / micros["plotter"]);
    }
    return 0;
}
