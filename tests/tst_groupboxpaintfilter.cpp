#include "groupboxpaintfilter.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionComplex>
#include <QVBoxLayout>
#include <QtTest>

class TestGroupBoxPaintFilter : public QObject
{
    Q_OBJECT

private slots:
    void shownPixelsAsIfPaintedWhole_data();
    void shownPixelsAsIfPaintedWhole();
    void renderedAtAnotherRatioAsWithoutFilter();
};

namespace {

// Counts the paint events that get past the filter to the box, except those of grabs.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool grabbing = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !grabbing)
            ++paints;
        return false;
    }
};

// Darkens the box's inside by subtracting from what lies beneath: a picture of the box laid over
// the ground cannot give that.
class DifferenceStyle : public QProxyStyle
{
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control != CC_GroupBox)
            return;
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Difference);
        painter->fillRect(option->rect.adjusted(4, 20, -4, -4), QColor(40, 80, 120));
        painter->restore();
    }
};

enum class Change {
    ValueText,
    ValueTextOverDifference,
    LongerValueText,
    TextOverTitle,
    TextOverFrame,
    Title,
    Disabled,
    Font,
    Resize,
};

enum class BoxPaint {
    Spared,
    Painted,
    Either,
};

} // namespace

void TestGroupBoxPaintFilter::shownPixelsAsIfPaintedWhole_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<BoxPaint>("boxPaint");

    // Beneath a label inside the frame lies only the box's plain inside.
    QTest::newRow("value text") << Change::ValueText << BoxPaint::Spared;
    QTest::newRow("longer value text") << Change::LongerValueText << BoxPaint::Spared;
    QTest::newRow("value text over a blend by difference")
        << Change::ValueTextOverDifference << BoxPaint::Painted;
    // Over the title, whose text the picture may not blend alike, and over the frame's edge.
    QTest::newRow("text over the title") << Change::TextOverTitle << BoxPaint::Either;
    QTest::newRow("text over the frame") << Change::TextOverFrame << BoxPaint::Either;
    // A new look of the box, not yet in its picture.
    QTest::newRow("title") << Change::Title << BoxPaint::Painted;
    QTest::newRow("disabled") << Change::Disabled << BoxPaint::Painted;
    QTest::newRow("font") << Change::Font << BoxPaint::Painted;
    QTest::newRow("resize") << Change::Resize << BoxPaint::Painted;
}

// What the window shows, pieced together from partial repaints, must equal a paint of the whole,
// and the box's own paint must be spared where its picture stands in for it.
void TestGroupBoxPaintFilter::shownPixelsAsIfPaintedWhole()
{
    QFETCH(Change, change);
    QFETCH(BoxPaint, boxPaint);

    DifferenceStyle difference;
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *box = new QGroupBox(QStringLiteral("Übertragenes Volumen"));
    outer->addWidget(box);
    auto *grid = new QGridLayout(box);
    auto *value = new QLabel(QStringLiteral("123 MiB"));
    grid->addWidget(new QLabel(QStringLiteral("Gesamt:")), 0, 0);
    grid->addWidget(value, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Offen:")), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("4 MiB")), 1, 1);
    // Laid over the title and over the lower frame line, outside the layout.
    auto *overTitle = new QLabel(QStringLiteral("abc"), box);
    auto *overFrame = new QLabel(QStringLiteral("abc"), box);
    window.resize(320, 160);
    if (change == Change::ValueTextOverDifference)
        box->setStyle(&difference);

    auto *counter = new PaintCounter;
    counter->setParent(box);
    box->installEventFilter(counter);
    new GroupBoxPaintFilter(box);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    overTitle->setGeometry(box->width() / 4, 0, box->width() / 2, box->height() / 8 + 4);
    overFrame->setGeometry(box->width() / 4, box->height() - 8, box->width() / 2, 8);

    const auto shown = [&] {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto whole = [&] {
        counter->grabbing = true;
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        counter->grabbing = false;
        return image;
    };
    QTRY_COMPARE(shown(), whole());
    QTRY_VERIFY(counter->paints > 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    counter->paints = 0;

    switch (change) {
    case Change::ValueText:
    case Change::ValueTextOverDifference:
        value->setText(QStringLiteral("124 MiB"));
        break;
    case Change::LongerValueText:
        value->setText(QStringLiteral("12345678 MiB"));
        break;
    case Change::TextOverTitle:
        overTitle->setText(QStringLiteral("xyz"));
        break;
    case Change::TextOverFrame:
        overFrame->setText(QStringLiteral("xyz"));
        break;
    case Change::Title:
        box->setTitle(QStringLiteral("Status"));
        break;
    case Change::Disabled:
        box->setEnabled(false);
        break;
    case Change::Font: {
        QFont font = box->font();
        font.setPointSize(font.pointSize() + 3);
        box->setFont(font);
        break;
    }
    case Change::Resize:
        window.resize(360, 200);
        break;
    }
    QTRY_COMPARE(shown(), whole());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (boxPaint != BoxPaint::Either)
        QCOMPARE(counter->paints > 0, boxPaint == BoxPaint::Painted);
}

// A picture of the box at the screen's ratio must not stand in for a paint at another.
void TestGroupBoxPaintFilter::renderedAtAnotherRatioAsWithoutFilter()
{
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *box = new QGroupBox(QStringLiteral("Status"));
    outer->addWidget(box);
    (new QVBoxLayout(box))->addWidget(new QLabel(QStringLiteral("192.0.2.1")));
    auto *filter = new GroupBoxPaintFilter(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Let the filter learn the box's look from its first paint.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const qreal ratio = 2 * window.devicePixelRatioF() + 1;
    const auto rendered = [&] {
        QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        window.render(&image);
        return image;
    };
    const QImage filtered = rendered();
    delete filter;
    QCOMPARE(filtered, rendered());
}

QTEST_MAIN(TestGroupBoxPaintFilter)
#include "tst_groupboxpaintfilter.moc"
