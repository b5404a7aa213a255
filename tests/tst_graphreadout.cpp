/*
 * Tests the text a Plotter gives when asked for a value: first PlotReadout::quantity() on an
 * AxisScale alone, then the tooltip of a shown widget. The widget tests share one set-up and a
 * linear history, so the expected text follows from the age of the point aimed at. They send the
 * help event themselves, except tooltipFollowsTheMouse(), which moves the mouse and leaves the
 * event to Qt. The tooltip is one for the whole application, so cleanup() has to clear it before
 * the next check.
 */
#include "plotreadout.h"
#include "plotter.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

namespace {

constexpr double KiB = 1024;

// A rate graph as the monitor has it, at a size where the y labels have no decimals.
void setUpRateGraph(Plotter &plotter)
{
    plotter.resize(300, 200);
    // The widget's width leaves the plot area 4 pixels for each of the 60 seconds. The offsets in
    // the data tables count in these pixels, so another size or range would change what they aim
    // at.
    plotter.setXRange(-60, 0, UnitSeconds);
    plotter.setYRange(0, 400 * KiB, UnitBytesPerSecond);
}

// A history of the given length whose sample of age a is (100.5 + a) KiB/s.
QList<QPointF> history(int length)
{
    QList<QPointF> points;
    // Oldest first, so x rises to 0: length 61 runs from -60 to 0, and age 12 becomes the point at
    // -12 with 112.5 KiB/s. A length of 0 skips the loop and gives an empty graph.
    for (int age = length - 1; age >= 0; --age)
        points.append(QPointF(-age, (100.5 + age) * KiB));
    return points;
}

// Where the x value lands in the widget.
int widgetX(const Plotter &plotter, double x)
{
    // pixelOf() counts from the left edge of the plot area, while events take positions in the
    // widget.
    return plotter.plotArea().left() + plotter.xScale().pixelOf(x);
}

void hoverAt(Plotter &plotter, const QPoint &pos)
{
    // sendEvent() delivers before it returns, so a caller can look at the tooltip on its next line
    // without waiting.
    QHelpEvent event(QEvent::ToolTip, pos, plotter.mapToGlobal(pos));
    QApplication::sendEvent(&plotter, &event);
}

} // namespace

// The numbers a graph gives on request: its tooltip under the cursor.
class tst_GraphReadout : public QObject
{
    Q_OBJECT

private slots:
    void quantityAsTheAxisShowsIt_data();
    void quantityAsTheAxisShowsIt();
    void tooltipReadsThePointUnderTheCursor_data();
    void tooltipReadsThePointUnderTheCursor();
    void noTooltipOffTheCurve_data();
    void noTooltipOffTheCurve();
    void tooltipFollowsTheMouse();
    void tooltipLeavesThePixelsAlone();
    void cleanup();
};

void tst_GraphReadout::cleanup()
{
    QToolTip::hideText();
    // Qt hides a tip after a short delay, hence the wait. QtTest calls cleanup() after each data
    // row, and the loop over heights calls it too.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void tst_GraphReadout::quantityAsTheAxisShowsIt_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("raw");
    QTest::addColumn<QString>("expected");

    // Ten major steps over 200 pixels: 0 ... 400 KiB/s has steps of 50 and whole labels.
    const int bps = UnitBytesPerSecond;
    QTest::newRow("one decimal more than whole labels")
        << 0.0 << 400 * KiB << bps << 50000.0 << QStringLiteral("48.8 KiByte/s");
    QTest::newRow("a whole value without its zero")
        << 0.0 << 400 * KiB << bps << 234 * KiB << QStringLiteral("234 KiByte/s");
    // 51150 / 1024 is 49.95, which one decimal rounds to 50.0; the zero then goes as it does for
    // 234.
    QTest::newRow("rounding up to a whole value")
        << 0.0 << 400 * KiB << bps << 51150.0 << QStringLiteral("50 KiByte/s");
    QTest::newRow("zero") << 0.0 << 400 * KiB << bps << 0.0 << QStringLiteral("0 KiByte/s");
    QTest::newRow("above the range, in the axis's unit")
        << 0.0 << 400 * KiB << bps << 3.0 * KiB * KiB << QStringLiteral("3072 KiByte/s");
    // 0 ... 3 KiB/s: steps of 0.5 and labels with one decimal.
    QTest::newRow("two decimals beside labels with one")
        << 0.0 << 3 * KiB << bps << 1000.0 << QStringLiteral("0.98 KiByte/s");
    QTest::newRow("bytes below a KiB range")
        << 0.0 << 1000.0 << bps << 123.0 << QStringLiteral("123 Byte/s");
    QTest::newRow("megabytes") << 0.0 << 8 * KiB * KiB << bps << 1.25 * KiB * KiB
                               << QStringLiteral("1.25 MiByte/s");
    QTest::newRow("decibels") << 0.0 << 30.0 << int(UnitDecibel) << 24.0 << QStringLiteral("24 dB");
    QTest::newRow("negative decibels")
        << -10.0 << 10.0 << int(UnitDecibel) << -3.0 << QStringLiteral("-3 dB");
    // -0.004 rounds to zero but keeps its sign in floating point, which would print as -0.
    QTest::newRow("no minus before a rounded zero")
        << -10.0 << 10.0 << int(UnitDecibel) << -0.004 << QStringLiteral("0 dB");
    QTest::newRow("seconds") << -60.0 << 0.0 << int(UnitSeconds) << -12.0
                             << QStringLiteral("-12 s");
    QTest::newRow("no unit, no space")
        << 0.0 << 10.0 << int(UnitNone) << 7.5 << QStringLiteral("7.5");
}

void tst_GraphReadout::quantityAsTheAxisShowsIt()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, unit);
    QFETCH(double, raw);
    QFETCH(QString, expected);

    AxisScale axis(min, max, 10, 2);
    axis.unit = AxisUnit(unit);
    axis.setPixelLength(200);
    QCOMPARE(PlotReadout::quantity(axis, raw), expected);
}

void tst_GraphReadout::tooltipReadsThePointUnderTheCursor_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("aimAt");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");

    // The points of the full history lie 4 pixels apart: 2 pixels off a point is still nearer it.
    QTest::newRow("on a point") << 61 << -12.0 << 0 << QStringLiteral("-12 s: 112.5 KiByte/s");
    QTest::newRow("just after a point")
        << 61 << -12.0 << 1 << QStringLiteral("-12 s: 112.5 KiByte/s");
    QTest::newRow("just before a point")
        << 61 << -12.0 << -1 << QStringLiteral("-12 s: 112.5 KiByte/s");
    QTest::newRow("the newest point at the right edge")
        << 61 << 0.0 << 0 << QStringLiteral("0 s: 100.5 KiByte/s");
    QTest::newRow("the oldest point on the y axis")
        << 61 << -60.0 << 0 << QStringLiteral("-60 s: 160.5 KiByte/s");
    // No older point lies to the left here, so the reach itself is tested: 3 pixels still count,
    // and noTooltipOffTheCurve() has the same curve at 4.
    QTest::newRow("within reach of a short curve's oldest point")
        << 10 << -9.0 << -3 << QStringLiteral("-9 s: 109.5 KiByte/s");
    QTest::newRow("a single point") << 1 << 0.0 << -3 << QStringLiteral("0 s: 100.5 KiByte/s");
}

void tst_GraphReadout::tooltipReadsThePointUnderTheCursor()
{
    QFETCH(int, length);
    QFETCH(double, aimAt);
    QFETCH(int, offset);
    QFETCH(QString, expected);

    Plotter plotter;
    setUpRateGraph(plotter);
    plotter.setData(history(length));
    plotter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plotter));
    // The table's offsets and texts rest on these two values, so a changed layout fails here
    // rather than as a puzzling text.
    QCOMPARE(plotter.xScale().pixelOf(-1) - plotter.xScale().pixelOf(-2), 4);
    QCOMPARE(plotter.yScale().decimals, 0);

    // Anywhere up and down the plot area, the curve's line as much as its fill or the white.
    const QRect area = plotter.plotArea();
    for (const int y : {area.top(), area.center().y(), area.bottom()}) {
        // Without this, a tip left from the previous height would satisfy the checks below.
        cleanup();
        hoverAt(plotter, QPoint(widgetX(plotter, aimAt) + offset, y));
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), expected);
    }
}

void tst_GraphReadout::noTooltipOffTheCurve_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("aimAt");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("y");

    const int middle = 100;
    QTest::newRow("left of a short curve, out of reach") << 10 << -9.0 << -4 << middle;
    QTest::newRow("far left of a short curve") << 10 << -40.0 << 0 << middle;
    QTest::newRow("over the y labels") << 61 << -60.0 << -5 << middle;
    QTest::newRow("over the x labels") << 61 << -12.0 << 0 << 195;
    QTest::newRow("above the plot area") << 61 << -12.0 << 0 << 4;
    QTest::newRow("an empty graph") << 0 << -12.0 << 0 << middle;
}

// A tooltip that was showing goes as soon as the cursor leaves the curve.
void tst_GraphReadout::noTooltipOffTheCurve()
{
    QFETCH(int, length);
    QFETCH(double, aimAt);
    QFETCH(int, offset);
    QFETCH(int, y);

    Plotter plotter;
    setUpRateGraph(plotter);
    plotter.setData(history(length));
    plotter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plotter));

    // A tip is put up first, so that the hover has something to take away; with none showing, the
    // last check would hold whatever the plotter did.
    QToolTip::showText(plotter.mapToGlobal(QPoint(150, 100)), QStringLiteral("before"), &plotter);
    QVERIFY(QToolTip::isVisible());
    hoverAt(plotter, QPoint(widgetX(plotter, aimAt) + offset, y));
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The way a user gets there: the mouse rests on the graph, then moves along the curve and off it.
void tst_GraphReadout::tooltipFollowsTheMouse()
{
    Plotter plotter;
    setUpRateGraph(plotter);
    plotter.setData(history(61));
    plotter.show();
    // Qt by itself shows tooltips only in an active window, so exposure alone is not enough here.
    plotter.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&plotter));

    QTest::mouseMove(&plotter, QPoint(widgetX(plotter, -12), 100));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("-12 s: 112.5 KiByte/s"));

    QTest::mouseMove(&plotter, QPoint(widgetX(plotter, -30), 60));
    // The tip is visible already, so its text has to be waited for: age 30 gives 100.5 + 30 =
    // 130.5.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("-30 s: 130.5 KiByte/s"));

    QTest::mouseMove(&plotter, QPoint(widgetX(plotter, -30), 195));
    QTRY_VERIFY(!QToolTip::isVisible());
}

void tst_GraphReadout::tooltipLeavesThePixelsAlone()
{
    Plotter plotter;
    setUpRateGraph(plotter);
    plotter.setData(history(61));
    plotter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plotter));
    const QImage before = plotter.grab().toImage();

    hoverAt(plotter, QPoint(widgetX(plotter, -12), 100));
    QVERIFY(QToolTip::isVisible());
    // grab() paints the plotter anew without the tip, which is a window of its own, so a
    // difference could only come from the plotter's painting.
    QCOMPARE(plotter.grab().toImage(), before);
}

QTEST_MAIN(tst_GraphReadout)
#include "tst_graphreadout.moc"
