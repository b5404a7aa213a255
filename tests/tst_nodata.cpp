#include "onscreen.h"
#include "plotter.h"
#include "sampledatagram.h"
#include "statusannouncer.h"
#include "statusdatagram.h"
#include "statusfeed.h"
#include "statusnotice.h"
#include "vdrs.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QUdpSocket>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString Waiting = QStringLiteral("Warte auf Daten vom Router (UDP-Port 26585) …");

QList<Plotter *> graphs(const VDRS &window)
{
    return window.findChildren<Plotter *>();
}

QString description(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Description);
}

QString accessibleName(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

QTextEdit *scanWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            return edit;
    }
    qFatal("no scan window");
}

// Counts the accessibility events of each kind, per object.
QHash<QPair<QObject *, int>, int> events;
void countEvent(QAccessibleEvent *event)
{
    ++events[qMakePair(event->object(), int(event->type()))];
}

int descriptionChanges(QObject *object)
{
    return events.value(qMakePair(object, int(QAccessible::DescriptionChanged)));
}

int nameChanges(QObject *object)
{
    return events.value(qMakePair(object, int(QAccessible::NameChanged)));
}

} // namespace

// What the window says while it has no current data: before the first datagram, while another
// program holds the port, and after the router has fallen silent.
class tst_NoData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void waitingUntilFirstDatagram();
    void portBusyUntilHolderLetsGo();
    void silenceDimsLikeDisabled();
    void silenceSaysSince_data();
    void silenceSaysSince();
    void dimmedValuesStayUsable();
    void staleEventsOncePerObject();
    void scanWindowFollows();
    void scanWindowKeepsReadersPlace();
    void changesSaidAsNotifications();

private:
    bool deliver(VDRS &window, const StatusDatagram &d);
    void goSilent(VDRS &window);
};

void tst_NoData::init()
{
    events.clear();
}

bool tst_NoData::deliver(VDRS &window, const StatusDatagram &d)
{
    return StatusFeed().deliver(window.findChild<QUdpSocket *>(), {d})
        && QTest::qWaitFor([&window] { return window.silenceTimer.isActive(); });
}

void tst_NoData::goSilent(VDRS &window)
{
    const int interval = window.silenceTimer.interval();
    window.silenceTimer.start(1ms);
    QTRY_VERIFY(!window.silenceTimer.isActive());
    window.silenceTimer.setInterval(interval);
}

// After the first datagram the graphs show exactly what they showed before they had a placeholder,
// on screen too, where a partial repaint could have left a piece of it.
void tst_NoData::waitingUntilFirstDatagram()
{
    VDRS window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (Plotter *graph : graphs(window)) {
        QCOMPARE(graph->placeholderText(), Waiting);
        QVERIFY(graph->placeholderShown());
        QCOMPARE(description(graph), Waiting);
    }
    const QImage waiting = onScreen(window.findChild<Plotter *>(QStringLiteral("plotRX")));

    QVERIFY(deliver(window, healthyLinkDatagram()));
    for (Plotter *graph : graphs(window)) {
        QVERIFY(!graph->placeholderShown());
        QCOMPARE(description(graph).left(8), QStringLiteral("aktuell "));
        if (graph->isVisible())
            QTRY_COMPARE(onScreen(graph),
                         graph->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
    QVERIFY(onScreen(window.findChild<Plotter *>(QStringLiteral("plotRX"))) != waiting);
}

// Binding is tried again while the port is held; the window takes it once the holder lets go.
void tst_NoData::portBusyUntilHolderLetsGo()
{
    auto holder = std::make_unique<QUdpSocket>();
    QVERIFY(holder->bind(QHostAddress::AnyIPv4, STATUS_PORT));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UDP port 26585")));
    VDRS window;
    window.show();
    const QString busy = QStringLiteral("UDP-Port 26585 ist belegt – keine Daten\n(von %1)")
                             .arg(QCoreApplication::applicationName().left(15));
    for (Plotter *graph : graphs(window)) {
        QCOMPARE(graph->placeholderText(), busy);
        QVERIFY(graph->placeholderShown());
        QCOMPARE(description(graph), busy);
    }
    QVERIFY(window.bindRetryTimer.isActive());
    QVERIFY(window.bindRetryTimer.isSingleShot());
    QCOMPARE(window.bindRetryTimer.interval(), 5000);

    // A screen reader hears it too, wherever the focus is, on one line.
    QSignalSpy said(window.announcer, &StatusAnnouncer::announced);
    QVERIFY(said.wait(5000));
    QCOMPARE(said.takeFirst().at(0).toString(), QString(busy).replace(u'\n', u' '));

    // Still held: another try, no second warning.
    window.bindRetryTimer.start(1ms);
    QTest::qWait(30);
    QVERIFY(window.bindRetryTimer.isActive());
    QCOMPARE(graphs(window).first()->placeholderText(), busy);

    holder.reset();
    window.bindRetryTimer.start(1ms);
    QTRY_COMPARE(graphs(window).first()->placeholderText(), Waiting);
    QVERIFY(!window.bindRetryTimer.isActive());
    QVERIFY(deliver(window, healthyLinkDatagram()));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("buildNo"))->text(), QStringLiteral("4711"));
}

// Dimmed through the palette, the window looks exactly as it did when silence disabled its
// values, yet everything stays enabled; the next datagram gives back the live look.
void tst_NoData::silenceDimsLikeDisabled()
{
    VDRS window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A full history of equal samples looks the same after one more of them.
    for (int i = 0; i < 61; ++i)
        QVERIFY(deliver(window, healthyLinkDatagram()));
    window.silenceTimer.stop();
    const QImage live = window.grab().toImage();

    // The look of old values before: the widgets disabled. The graphs' placeholder says since
    // when, as it does when dimmed.
    const QString since
        = StatusNotice::silentSince(QDateTime::currentDateTime(), QDateTime::currentDateTime());
    const QWidgetList dimmable {window.findChild<QWidget *>(QStringLiteral("boxStatus")),
                                window.findChild<QWidget *>(QStringLiteral("boxVolume"))};
    for (QWidget *widget : dimmable)
        widget->setEnabled(false);
    for (Plotter *graph : graphs(window)) {
        graph->setPlaceholderText(since);
        graph->setEnabled(false);
    }
    const QImage disabled = window.grab().toImage();
    for (QWidget *widget : dimmable)
        widget->setEnabled(true);
    for (Plotter *graph : graphs(window))
        graph->setEnabled(true);
    QCOMPARE(window.grab().toImage(), live);

    goSilent(window);
    for (QWidget *widget : window.findChildren<QWidget *>())
        QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
    QCOMPARE(window.grab().toImage(), disabled);

    QVERIFY(deliver(window, healthyLinkDatagram()));
    QCOMPARE(window.grab().toImage(), live);
}

void tst_NoData::silenceSaysSince_data()
{
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");

    const QDate day(2026, 12, 15);
    QTest::newRow("same day") << QDateTime(day, QTime(14, 3, 27))
                              << QDateTime(day, QTime(14, 3, 32))
                              << QStringLiteral("Keine Daten seit 14:03:27");
    QTest::newRow("the day before, just before midnight")
        << QDateTime(day, QTime(23, 59, 58)) << QDateTime(day.addDays(1), QTime(0, 0, 3))
        << QStringLiteral("Keine Daten seit 15.12. 23:59:58");
    QTest::newRow("a year before, same date")
        << QDateTime(day.addYears(-1), QTime(9, 0, 0)) << QDateTime(day, QTime(9, 0, 5))
        << QStringLiteral("Keine Daten seit 15.12. 09:00:00");
}

void tst_NoData::silenceSaysSince()
{
    QFETCH(QDateTime, last);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    QCOMPARE(StatusNotice::silentSince(last, now), text);
}

// Old values can still be focused, selected and copied, and say that they are old.
void tst_NoData::dimmedValuesStayUsable()
{
    VDRS window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(deliver(window, healthyLinkDatagram()));
    const QString since
        = StatusNotice::silentSince(QDateTime::currentDateTime(), QDateTime::currentDateTime());
    goSilent(window);

    auto *ssid = window.findChild<QLabel *>(QStringLiteral("ssid"));
    // Read on Tab and in a review of the window, where a description is not.
    QCOMPARE(accessibleName(ssid), QStringLiteral("SSID: Küche (veraltet)"));
    for (Plotter *graph : graphs(window)) {
        QVERIFY(graph->isDimmed());
        QCOMPARE(graph->placeholderText(), since);
        QCOMPARE(description(graph), since);
    }
    // A review of the window reads the old curve's last value with the notice.
    QCOMPARE(accessibleName(window.findChild<Plotter *>(QStringLiteral("plotSNR"))),
             QStringLiteral("Signal-Rausch-Verhältnis: zuletzt 30 dB, ") + since);

    // A label made selectable, as a user may want of a MAC or an address, selects and copies.
    ssid->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ssid->setFocusPolicy(Qt::StrongFocus);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ssid->setFocus();
    QVERIFY(ssid->hasFocus());
    ssid->setSelection(0, ssid->text().size());
    QCOMPARE(ssid->selectedText(), QStringLiteral("Küche"));
    QTest::keyClick(ssid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Küche"));

    QVERIFY(deliver(window, healthyLinkDatagram()));
    QCOMPARE(accessibleName(ssid), QStringLiteral("SSID: Küche"));
    for (Plotter *graph : graphs(window))
        QCOMPARE(description(graph).left(8), QStringLiteral("aktuell "));
}

// A screen reader hears once that the values went old, and once that they are current again.
void tst_NoData::staleEventsOncePerObject()
{
    VDRS window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A screen reader's bus answers through the event loop.
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 3000))
        QSKIP("no screen reader bus: accessibility is not active");
    QVERIFY(deliver(window, healthyLinkDatagram()));
    QTest::qWait(20);

    // The values say it in their names, the graphs in their descriptions.
    const QList<QObject *> values {window.findChild<QLabel *>(QStringLiteral("ssid")),
                                   window.findChild<QLabel *>(QStringLiteral("openSumBytes"))};
    QList<QObject *> described;
    for (Plotter *graph : graphs(window))
        described.append(graph);
    QAccessible::installUpdateHandler(countEvent);
    const auto uninstall = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });

    goSilent(window);
    QTest::qWait(20);
    for (QObject *object : values)
        QVERIFY2(nameChanges(object) == 1, qPrintable(object->objectName()));
    for (QObject *object : described)
        QVERIFY2(descriptionChanges(object) == 1, qPrintable(object->objectName()));

    events.clear();
    QVERIFY(deliver(window, healthyLinkDatagram()));
    QTest::qWait(20);
    for (QObject *object : values)
        QVERIFY2(nameChanges(object) == 1, qPrintable(object->objectName()));
    for (QObject *object : described)
        QVERIFY2(descriptionChanges(object) == 1, qPrintable(object->objectName()));
}

// The scan window dims with the main window, and says so when the router sends no scans.
void tst_NoData::scanWindowFollows()
{
    VDRS window;
    window.show();
    QTextEdit *scan = scanWindow();
    scan->show();
    QVERIFY(QTest::qWaitForWindowExposed(scan));
    QCOMPARE(scan->toPlainText(), QString());

    QVERIFY(deliver(window, healthyLinkDatagram()));
    QCOMPARE(scan->toPlainText(), QStringLiteral("Dieser Router sendet keine Scan-Ergebnisse."));

    StatusDatagram noStations = healthyLinkDatagram();
    noStations.version = StatusDatagram::Version::V0301;
    QVERIFY(deliver(window, noStations));
    QCOMPARE(scan->toPlainText(), QString());
    // Back to the short format: the last scan stays.
    StatusDatagram withStation = noStations;
    withStation.scan = {{QByteArray::fromHex("001a2b3c4d5e"), -60, -90, 11, "Küche"}};
    QVERIFY(deliver(window, withStation));
    const QString report = scan->toPlainText();
    QVERIFY(report.startsWith(QStringLiteral("WLAN AP Scan (1 stations")));
    QVERIFY(deliver(window, healthyLinkDatagram()));
    QCOMPARE(scan->toPlainText(), report);

    const QImage live = scan->grab().toImage();
    goSilent(window);
    QVERIFY(scan->isEnabled());
    QCOMPARE(scan->palette().color(QPalette::Active, QPalette::Base),
             QApplication::palette(scan).color(QPalette::Disabled, QPalette::Base));
    QVERIFY(scan->grab().toImage() != live);
    QVERIFY(deliver(window, withStation));
    QCOMPARE(scan->grab().toImage(), live);
}

// The report is rewritten every second; the reader's scroll position and selection stay, the
// selection on the same line and columns although the header line changes its width.
void tst_NoData::scanWindowKeepsReadersPlace()
{
    VDRS window;
    window.show();
    QTextEdit *scan = scanWindow();
    scan->resize(200, 80);
    scan->show();
    QVERIFY(QTest::qWaitForWindowExposed(scan));

    StatusDatagram d = healthyLinkDatagram();
    d.version = StatusDatagram::Version::V0301;
    for (int i = 0; i < 16; ++i) {
        d.scan.append({QByteArray::fromHex("0011223344") + char(i), qint8(-50 - i), -90, 6,
                       "Netz " + QByteArray::number(i)});
    }
    d.scanAge = 9;
    QVERIFY(deliver(window, d));

    // Row 5 of the table ("Netz 4"), the first two columns, selected backwards by the keyboard's
    // way of it; scrolled down.
    const QStringList lines = scan->toPlainText().split(u'\n');
    const int line = lines.indexOf(QRegularExpression(QStringLiteral(".*Netz 4$")));
    QVERIFY(line > 0);
    QTextCursor cursor(scan->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 20);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 20);
    scan->setTextCursor(cursor);
    const QString selected = cursor.selectedText();
    scan->verticalScrollBar()->setValue(scan->verticalScrollBar()->maximum() / 2);
    scan->horizontalScrollBar()->setValue(scan->horizontalScrollBar()->maximum() / 3);
    const int vertical = scan->verticalScrollBar()->value();
    const int horizontal = scan->horizontalScrollBar()->value();
    QVERIFY(vertical > 0);

    // An age with more digits widens the header line.
    d.scanAge = 12345;
    d.scan[4].rssi = -77;
    QVERIFY(deliver(window, d));
    QVERIFY(scan->toPlainText().contains(QStringLiteral("12345 seconds")));
    QCOMPARE(scan->textCursor().selectedText(), selected);
    QCOMPARE(scan->document()->findBlock(scan->textCursor().position()).blockNumber(), line);
    QVERIFY(scan->textCursor().position() < scan->textCursor().anchor());
    QCOMPARE(scan->verticalScrollBar()->value(), vertical);
    QCOMPARE(scan->horizontalScrollBar()->value(), horizontal);
}

QTEST_MAIN(tst_NoData)
// The router going silent and its connection dropping are said as notifications: an object of the
// notification role, named by what it says, that appears in the window without taking a pixel.
// Each kind once it has lasted 3 s.
void tst_NoData::changesSaidAsNotifications()
{
    VDRS window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy said(window.announcer, &StatusAnnouncer::announced);
    QVERIFY(deliver(window, healthyLinkDatagram()));
    const QString since
        = StatusNotice::silentSince(QDateTime::currentDateTime(), QDateTime::currentDateTime());

    QElapsedTimer clock;
    clock.start();
    goSilent(window);
    QVERIFY(said.wait(5000));
    QVERIFY(clock.elapsed() >= 2900);
    QCOMPARE(said.takeFirst().at(0).toString(), since);
    QWidget *notification = window.announcer->notification();
    QVERIFY(notification);
    QVERIFY(notification->isVisible());
    QVERIFY(window.isAncestorOf(notification));
    QCOMPARE(notification->size(), QSize(0, 0));
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(notification);
    QCOMPARE(read->role(), QAccessible::Notification);
    QCOMPARE(read->text(QAccessible::Name), since);
    // It paints nothing.
    const QImage withNotification = window.grab().toImage();
    notification->hide();
    QCOMPARE(window.grab().toImage(), withNotification);

    // The first datagram's connection is not news; a change is.
    StatusDatagram dropped = healthyLinkDatagram();
    dropped.state = "getrennt";
    QVERIFY(deliver(window, dropped));
    QVERIFY(said.wait(5000));
    QCOMPARE(said.takeFirst().at(0).toString(), QStringLiteral("Verbindung: getrennt"));
    QCOMPARE(QAccessible::queryAccessibleInterface(window.announcer->notification())
                 ->text(QAccessible::Name),
             QStringLiteral("Verbindung: getrennt"));
}

#include "tst_nodata.moc"
