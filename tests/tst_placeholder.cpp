/*
 * Checks when a graph shows its placeholder text, where and how it is drawn, and how dimming
 * looks, mostly by comparing pixels. The tests set up plotters alike through setUp(), let them
 * differ in one property and compare their rendered images, so that a difference can only come
 * from that property. One test instead puts a plotter in a real window and compares what is on
 * screen with a fresh paint, which shows up leftovers of partial repaints. The last reads the
 * accessible description. Each test builds its own plotters, so none depends on another having
 * run.
 */
#include "onscreen.h"
#include "plotter.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QString Waiting = QStringLiteral("Warte auf Daten vom Router (UDP-Port 26585) …");

// 61 points rising from 80000 at x = -60 to 200000 at x = 0, inside the ranges that setUp() gives,
// so the curve is not cut off.
QList<QPointF> ramp()
{
    QList<QPointF> points;
    for (int x = -60; x <= 0; ++x)
        points.append(QPointF(x, 200000 + 2000 * x));
    return points;
}

// Sets no points and no placeholder, so a plotter fresh from here has no data. Callers add what
// their case needs.
void setUp(Plotter &plotter, QSize size = QSize(548, 200))
{
    plotter.resize(size);
    plotter.setXRange(-60, 0, UnitSeconds);
    plotter.setYRange(0, 409600, UnitBytesPerSecond);
    plotter.setTitle(QStringLiteral("Download"));
    plotter.setCurveColor(QColor(0, 128, 0));
}

// Needs no visible window. The white fill gives pixels that the plotter leaves unpainted a defined
// value, without which two images could differ by chance.
QImage render(Plotter &plotter)
{
    QImage image(plotter.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    plotter.render(&image);
    return image;
}

// The bounds of the pixels in which two pictures of the same size differ.
QRect difference(const QImage &a, const QImage &b)
{
    // Starts null, and uniting a null rectangle with another gives the other, so equal images
    // return an empty one. Differences at (3,5) and (10,8) alone give x 3, y 5, width 8, height 4.
    QRect bounds;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace

// The graph's placeholder text: what it shows while it has nothing current to show.
class tst_Placeholder : public QObject
{
    Q_OBJECT

private slots:
    void shownWhileNothingCurrent_data();
    void shownWhileNothingCurrent();
    void wrappedInPlotAreaInPlaceholderColour();
    void dimmedDrawsAsDisabled_data();
    void dimmedDrawsAsDisabled();
    void screenFollowsPlaceholder_data();
    void screenFollowsPlaceholder();
    void descriptionSaysPlaceholder();
};

// The text is expected unless the graph has points and is neither dimmed nor disabled, which is
// the second row alone.
void tst_Placeholder::shownWhileNothingCurrent_data()
{
    QTest::addColumn<bool>("withPoints");
    QTest::addColumn<bool>("dimmed");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<bool>("shown");

    QTest::newRow("no points") << false << false << false << true;
    QTest::newRow("points") << true << false << false << false;
    QTest::newRow("points, dimmed") << true << true << false << true;
    QTest::newRow("points, disabled") << true << false << true << true;
    QTest::newRow("no points, dimmed") << false << true << false << true;
}

// Centred in the plot area, and nowhere else; a graph without a placeholder draws as before.
void tst_Placeholder::shownWhileNothingCurrent()
{
    QFETCH(bool, withPoints);
    QFETCH(bool, dimmed);
    QFETCH(bool, disabled);
    QFETCH(bool, shown);

    Plotter with;
    Plotter without;
    // Both get the same points and state. Only one gets the text afterwards, so each differing
    // pixel belongs to the placeholder.
    for (Plotter *plotter : {&with, &without}) {
        setUp(*plotter);
        if (withPoints)
            plotter->setData(ramp());
        plotter->setDimmed(dimmed);
        plotter->setEnabled(!disabled);
    }
    with.setPlaceholderText(Waiting);
    QCOMPARE(with.placeholderShown(), shown);
    // Without a text nothing counts as shown, even in the states that call for a placeholder.
    QVERIFY(!without.placeholderShown());

    const QRect changed = difference(render(with), render(without));
    QCOMPARE(!changed.isEmpty(), shown);
    // With no difference there is no rectangle whose position could be checked.
    if (!shown)
        return;
    const QRect area = with.plotArea();
    QVERIFY2(area.contains(changed),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(changed.x())
                            .arg(changed.y())
                            .arg(changed.width())
                            .arg(changed.height())));
    // The rectangle bounds the inked pixels, not the text's layout box, so its centre may be
    // slightly off.
    QVERIFY(qAbs(changed.center().x() - area.center().x()) <= 2);
    QVERIFY(qAbs(changed.center().y() - area.center().y()) <= 2);
}

void tst_Placeholder::wrappedInPlotAreaInPlaceholderColour()
{
    // A colour that setUp() does not use, so finding it in the image points to the text. Both
    // plotters get the palette, which keeps it from causing a difference itself.
    const QColor marker(200, 0, 100);
    Plotter with;
    Plotter without;
    for (Plotter *plotter : {&with, &without}) {
        setUp(*plotter, QSize(160, 200));
        QPalette palette = plotter->palette();
        palette.setColor(QPalette::PlaceholderText, marker);
        plotter->setPalette(palette);
    }
    const QString text = QStringLiteral("UDP-Port 26585 ist belegt – keine Daten\n(von vdrs-dump)");
    with.setPlaceholderText(text);

    const QImage image = render(with);
    const QRect changed = difference(image, render(without));
    QVERIFY(with.plotArea().contains(changed));
    // Wider than the plot area in one line: it takes more lines than its two.
    QVERIFY(with.fontMetrics().horizontalAdvance(text.section(u'\n', 0, 0)) > changed.width());
    // Two lines are about two ascents and two descents high. That stays below three ascents while
    // a descent is less than half an ascent, so this height needs at least a third line.
    QVERIFY(changed.height() >= 3 * with.fontMetrics().ascent());
    // Smoothed glyph edges blend with the background, so one pixel of the exact colour is enough,
    // and both loops stop there.
    bool marked = false;
    for (int y = changed.top(); y <= changed.bottom() && !marked; ++y) {
        for (int x = changed.left(); x <= changed.right() && !marked; ++x)
            marked = image.pixel(x, y) == marker.rgb();
    }
    QVERIFY(marked);
}

// The first two rows differ only in layer caching, so both ways of drawing are held to the same
// look. The third adds the text on top.
void tst_Placeholder::dimmedDrawsAsDisabled_data()
{
    QTest::addColumn<bool>("caching");
    QTest::addColumn<QString>("placeholder");

    QTest::newRow("from the layer") << true << QString();
    QTest::newRow("direct") << false << QString();
    QTest::newRow("with a placeholder") << true << QStringLiteral("Keine Daten seit 14:03:27");
}

// Stale data looks as it did when the graph was disabled for it, but the graph stays enabled;
// lit again, it is as if it had never been dimmed.
void tst_Placeholder::dimmedDrawsAsDisabled()
{
    QFETCH(bool, caching);
    QFETCH(QString, placeholder);

    Plotter dimmed;
    Plotter disabled;
    Plotter never;
    // One is dimmed and lit again, one is disabled as the reference for the dimmed look, and one
    // stays untouched as the reference for the lit look.
    for (Plotter *plotter : {&dimmed, &disabled, &never}) {
        setUp(*plotter);
        plotter->setLayerCaching(caching);
        plotter->setData(ramp());
        plotter->setPlaceholderText(placeholder);
    }
    // Kept from before the dimming to show later that dimming changes the picture. Otherwise the
    // comparison with the disabled graph would also pass if neither state had an effect.
    const QImage lit = render(dimmed);
    dimmed.setDimmed(true);
    disabled.setEnabled(false);
    QVERIFY(dimmed.isEnabled());
    QVERIFY(dimmed.isDimmed());
    QCOMPARE(render(dimmed), render(disabled));
    QVERIFY(render(dimmed) != lit);

    dimmed.setDimmed(false);
    QCOMPARE(render(dimmed), render(never));
}

// Each row names a change made once the window is on screen. The state it starts from is set up
// before the window is shown.
void tst_Placeholder::screenFollowsPlaceholder_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("goes with the first data") << QStringLiteral("data");
    QTest::newRow("goes with the dimming") << QStringLiteral("undim");
    QTest::newRow("changes its text") << QStringLiteral("text");
    QTest::newRow("comes with the dimming") << QStringLiteral("dim");
}

// The graph repaints only the curve's area for new data; a placeholder that appears, changes or
// goes must not be left standing in part on screen.
void tst_Placeholder::screenFollowsPlaceholder()
{
    QFETCH(QString, change);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *plotter = new Plotter;
    layout->addWidget(plotter);
    setUp(*plotter);
    // Keeps the layout from stretching the plotter to the window's size.
    plotter->setFixedSize(548, 200);
    plotter->setPlaceholderText(Waiting);
    // The "data" case starts without points, so its placeholder is already on screen when the
    // first data arrives.
    if (change != QLatin1String("data"))
        plotter->setData(ramp());
    if (change == QLatin1String("undim"))
        plotter->setDimmed(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // What a fresh paint of the whole graph gives, against what the repaints left on screen.
    const auto fresh
        = [plotter] { return plotter->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // Repaints arrive through the event loop, so the screen is compared until it catches up.
    QTRY_COMPARE(onScreen(plotter), fresh());
    const QImage before = fresh();

    if (change == QLatin1String("data")) {
        plotter->setData(ramp());
    } else if (change == QLatin1String("undim")) {
        plotter->setDimmed(false);
    } else if (change == QLatin1String("text")) {
        plotter->setDimmed(true);
        // The old text must really be on screen before it is replaced, or there would be nothing
        // to leave behind.
        QTRY_COMPARE(onScreen(plotter), fresh());
        plotter->setPlaceholderText(QStringLiteral("Keine Daten seit 14:03:27"));
        // New data repaints the curve's area alone: it must not leave the old text around it.
        plotter->setData(ramp());
    } else {
        plotter->setDimmed(true);
    }
    // Makes sure the change is visible at all; without that, a screen that never repainted would
    // pass the comparison below.
    QVERIFY(fresh() != before);
    QTRY_COMPARE(onScreen(plotter), fresh());
}

void tst_Placeholder::descriptionSaysPlaceholder()
{
    Plotter plotter;
    setUp(plotter);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&plotter);
    QVERIFY(accessible);
    // With neither points nor a placeholder text, the description falls back to this wording.
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("keine Daten"));
    plotter.setPlaceholderText(Waiting);
    QCOMPARE(accessible->text(QAccessible::Description), Waiting);
    plotter.setData(ramp());
    // The ramp's last point is 200000 bytes per second, and 200000 / 1024 = 195.3125, shown with
    // one decimal.
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("aktuell 195.3 KiByte/s"));
    // The points are still there, but once dimmed the graph no longer describes their last value
    // as current.
    plotter.setDimmed(true);
    QCOMPARE(accessible->text(QAccessible::Description), Waiting);
}

QTEST_MAIN(tst_Placeholder)
#include "tst_placeholder.moc"
