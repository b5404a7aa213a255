#include "fallbackfonts.h"
#include "valuelabel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QStyleHints>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace {

// A window holding one bold, right-aligned label of the given width, as the monitor has them.
struct Fixture
{
    explicit Fixture(bool elidable, int width)
    {
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(before);
        layout->addWidget(label);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setElidable(elidable);
        label->setFixedWidth(width);
        window.show();
    }
    QWidget window;
    // Something to take the focus from, before the label in the focus chain.
    QWidget *before = new QWidget(&window);
    ValueLabel *label = new ValueLabel(&window);
};

// Counts the timer events that reach the widget or anything it owns.
struct TimerCounter : QObject
{
    explicit TimerCounter(QObject *watched)
        : watched(watched)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            for (QObject *o = object; o; o = o->parent())
                count += o == watched;
        }
        return false;
    }
    QObject *watched;
    int count = 0;
};

QString toolTipShown(ValueLabel *label)
{
    QToolTip::hideText();
    const QPoint at = label->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
    QApplication::sendEvent(label, &help);
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return QToolTip::isVisible() ? document.toPlainText() : QString();
}

} // namespace

class tst_ValueLabel : public QObject
{
    Q_OBJECT

private slots:
    void fitsOrElides_data();
    void fitsOrElides();
    void tabSelectsWholeAndKeyboardNarrows();
    void elidedSelectionTakesWholeText_data();
    void elidedSelectionTakesWholeText();
    void newValueKeepsWholeSelection();
    void focusShowsNoCaret();
    void heightFromOwnFont_data();
    void heightFromOwnFont();
};

const QString longSsid = QStringLiteral("MEINWLAN-WOHNZIMMER-MESH-WIFI-5G");

void tst_ValueLabel::fitsOrElides_data()
{
    QTest::addColumn<bool>("elidable");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("elided");

    QTest::newRow("short free text") << true << QStringLiteral("Küche") << false;
    QTest::newRow("long free text") << true << longSsid << true;
    QTest::newRow("long address") << false << QStringLiteral("02:11:22:33:44:55") << false;
    QTest::newRow("long number") << false << QStringLiteral("17592186044415 MiB") << false;
}

// A whole value asks for its width and gets it; a free text makes do with the least width, shows
// "…" where it is cut, and keeps its text and tooltip whole.
void tst_ValueLabel::fitsOrElides()
{
    QFETCH(bool, elidable);
    QFETCH(QString, text);
    QFETCH(bool, elided);

    Fixture fixture(elidable, ValueLabel::MinimumWidth);
    ValueLabel *label = fixture.label;
    label->setValue(text);
    const int textWidth = label->fontMetrics().horizontalAdvance(text);
    if (elidable)
        QCOMPARE(label->minimumSizeHint().width(), ValueLabel::MinimumWidth);
    else
        QVERIFY(label->minimumSizeHint().width() >= qMax(textWidth, ValueLabel::MinimumWidth));
    QVERIFY(label->sizeHint().width() >= textWidth);
    if (!elidable)
        label->setFixedWidth(label->minimumSizeHint().width());
    QCOMPARE(label->isElided(), elided);
    QCOMPARE(label->text(), text);
    QCOMPARE(toolTipShown(label), elided ? text : QString());

    // Painted as a plain label showing what fits, ending in "…".
    QWidget parent;
    QLabel plain(&parent);
    plain.setFont(label->font());
    plain.setAlignment(label->alignment());
    plain.setTextFormat(Qt::PlainText);
    plain.setText(elided ? label->fontMetrics().elidedText(text, Qt::ElideRight, label->width())
                         : text);
    plain.resize(label->size());
    QCOMPARE(label->grab().toImage(), plain.grab().toImage());
    if (elided)
        QVERIFY(plain.text().endsWith(u'…'));
}

void tst_ValueLabel::tabSelectsWholeAndKeyboardNarrows()
{
    Fixture fixture(false, 200);
    ValueLabel *label = fixture.label;
    label->setValue(QStringLiteral("192.168.1.2"));
    fixture.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    fixture.before->setFocusPolicy(Qt::StrongFocus);
    fixture.before->setFocus();

    QTest::keyClick(fixture.before, Qt::Key_Tab);
    QVERIFY(label->hasFocus());
    QCOMPARE(label->selectedText(), QStringLiteral("192.168.1.2"));

    QTest::keyClick(label, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(label, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(label->selectedText(), QStringLiteral("192.168.1"));
    QTest::keyClick(label, Qt::Key_Home, Qt::ShiftModifier);
    QVERIFY(!label->hasSelectedText());
    QTest::keyClick(label, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(label->selectedText(), QStringLiteral("1"));
    QTest::keyClick(label, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(label->selectedText(), QStringLiteral("192.168.1.2"));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(label, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(label, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(label, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("19"));
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("192.168.1.2"));

    // Leaving by Tab leaves nothing selected behind.
    QTest::keyClick(label, Qt::Key_Tab);
    QVERIFY(!label->hasFocus());
    QVERIFY(!label->hasSelectedText());
}

void tst_ValueLabel::elidedSelectionTakesWholeText_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("one character by keyboard") << QStringLiteral("shift+left");
    QTest::newRow("dragged by mouse") << QStringLiteral("drag");
    QTest::newRow("word by double click") << QStringLiteral("double click");
}

// What an elided label leaves out is not on show, so no part of it can be picked: any selection
// takes the whole text, and a copy gives all of it.
void tst_ValueLabel::elidedSelectionTakesWholeText()
{
    QFETCH(QString, how);

    Fixture fixture(true, ValueLabel::MinimumWidth);
    ValueLabel *label = fixture.label;
    label->setValue(longSsid);
    QVERIFY(label->isElided());
    fixture.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    const QImage unselected = label->grab().toImage();

    const QPoint middle = label->rect().center();
    if (how == u"shift+left") {
        label->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(label, Qt::Key_Left, Qt::ShiftModifier);
    } else if (how == u"drag") {
        QTest::mousePress(label, Qt::LeftButton, {}, middle);
        QTest::mouseMove(label, middle + QPoint(20, 0));
        QTest::mouseRelease(label, Qt::LeftButton, {}, middle + QPoint(20, 0));
    } else {
        QTest::mouseDClick(label, Qt::LeftButton, {}, middle);
    }
    QCOMPARE(label->selectedText(), longSsid);
    QVERIFY(label->grab().toImage() != unselected);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), longSsid);
}

// The values change every second; what the reader selected to copy must not vanish with that.
void tst_ValueLabel::newValueKeepsWholeSelection()
{
    Fixture fixture(false, 200);
    ValueLabel *label = fixture.label;
    label->setValue(QStringLiteral("1 Tage, 01:01:01"));
    fixture.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    label->setFocus(Qt::MouseFocusReason);
    label->setSelection(0, int(label->text().size()));
    label->setValue(QStringLiteral("1 Tage, 01:01:02"));
    QCOMPARE(label->selectedText(), QStringLiteral("1 Tage, 01:01:02"));
    label->setValue(QStringLiteral("1 Tage, 01:01:02"));
    QCOMPARE(label->selectedText(), QStringLiteral("1 Tage, 01:01:02"));
}

// Focus alone, and keys that would move a caret, change no pixel and start no timer.
void tst_ValueLabel::focusShowsNoCaret()
{
    Fixture fixture(false, 200);
    ValueLabel *label = fixture.label;
    label->setValue(QStringLiteral("4711"));
    fixture.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    const QImage unfocused = label->grab().toImage();

    TimerCounter timers(label);
    label->setFocus(Qt::MouseFocusReason);
    QVERIFY(label->hasFocus());
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Right, Qt::Key_Home, Qt::Key_Left})
        QTest::keyClick(label, key);
    const int halfBlink = qMax(QGuiApplication::styleHints()->cursorFlashTime() / 2, 100);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(halfBlink);
        QCOMPARE(label->grab().toImage(), unfocused);
    }
    QCOMPARE(timers.count, 0);
}

void tst_ValueLabel::heightFromOwnFont_data()
{
    QTest::addColumn<QString>("text");
    // Whether the fallback font has a taller line than DejaVu's at this size: WenQuanYi's is not.
    QTest::addColumn<bool>("tallerFallback");
    // DejaVu lacks these; a desktop has fonts for them.
    QTest::newRow("Control Pictures stand-in") << QStringLiteral("Haus\u240AGarten") << true;
    QTest::newRow("CJK") << QStringLiteral("客厅的路由器") << false;
    QTest::newRow("emoji") << QStringLiteral("Küche \U0001F4F6\U0001F3E0") << true;
    QTest::newRow("all at once") << QStringLiteral("\u2409客\U0001F4F6") << true;
}

// The label stays one line of its own font high, whatever fonts its text is drawn from. Run with
// fallback fonts that have taller lines (VDRS_FALLBACK_FONTS), a plain label shows the fault.
void tst_ValueLabel::heightFromOwnFont()
{
    QFETCH(QString, text);
    QFETCH(bool, tallerFallback);

    Fixture fixture(true, 200);
    ValueLabel *label = fixture.label;
    label->setValue(QStringLiteral("-"));
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    const QSize hint = label->sizeHint();
    const QSize minimumHint = label->minimumSizeHint();
    const int height = label->height();
    const int windowHeight = fixture.window.height();

    if (FallbackFonts::inThisRun() && tallerFallback) {
        QVERIFY2(FallbackFonts::missing().isEmpty(), qPrintable(FallbackFonts::missing()));
        QLabel plain;
        plain.setFont(label->font());
        plain.setText(QStringLiteral("-"));
        const int plainHeight = plain.sizeHint().height();
        plain.setText(text);
        QVERIFY2(plain.sizeHint().height() > plainHeight, "the fallback font is not taller");
    }

    label->setValue(text);
    QCOMPARE(label->sizeHint().height(), hint.height());
    QCOMPARE(label->minimumSizeHint().height(), minimumHint.height());
    QTest::qWait(20);
    QCOMPARE(label->height(), height);
    QCOMPARE(fixture.window.height(), windowHeight);
}

QTEST_MAIN(tst_ValueLabel)
#include "tst_valuelabel.moc"
