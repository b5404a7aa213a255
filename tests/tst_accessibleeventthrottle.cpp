#include "accessibleeventthrottle.h"
#include "plotter.h"
#include "routersimulator.h"
#include "textplace.h"
#include "vdrs.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <memory>

namespace {

// One event as the screen reader's side heard it, with what it said at that moment.
struct Heard
{
    qint64 ns = 0;
    QObject *object = nullptr;
    QAccessible::Event type = QAccessible::InvalidEvent;
    QString content;
};

QElapsedTimer sinceStart;
QList<Heard> heard;

void hear(QAccessibleEvent *event)
{
    QAccessibleInterface *interface = event->accessibleInterface();
    QString content;
    switch (event->type()) {
    case QAccessible::NameChanged:
        content = interface->text(QAccessible::Name);
        break;
    case QAccessible::DescriptionChanged:
        content = interface->text(QAccessible::Description);
        break;
    case QAccessible::ValueChanged:
        content = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
        break;
    case QAccessible::TextUpdated:
        content = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
        break;
    case QAccessible::TextCaretMoved:
        content
            = QString::number(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    default:
        break;
    }
    heard.append({sinceStart.nsecsElapsed(), event->object(), event->type(), content});
}

// The news a screen reader hears of each of the window's live objects: a value label's name, a
// graph's description, the scan window's text.
QAccessible::Event newsOf(QObject *object)
{
    if (qobject_cast<QTextEdit *>(object))
        return QAccessible::TextUpdated;
    if (qobject_cast<Plotter *>(object))
        return QAccessible::DescriptionChanged;
    return QAccessible::NameChanged;
}

QString stateOf(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    switch (newsOf(object)) {
    case QAccessible::TextUpdated:
        return interface->textInterface()->text(0, interface->textInterface()->characterCount());
    case QAccessible::DescriptionChanged:
        return interface->text(QAccessible::Description);
    default:
        return interface->text(QAccessible::Name);
    }
}

QTextEdit *scanWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            return edit;
    }
    qFatal("no scan window");
}

// Every object of the window whose state a datagram changes.
QList<QObject *> liveObjects(const VDRS &window)
{
    QList<QObject *> objects;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->font().bold())
            objects.append(label);
    }
    for (Plotter *graph : window.findChildren<Plotter *>())
        objects.append(graph);
    objects.append(scanWindow());
    return objects;
}

QHash<QObject *, QString> statesOf(const QList<QObject *> &objects)
{
    QHash<QObject *, QString> states;
    for (QObject *object : objects)
        states.insert(object, stateOf(object));
    return states;
}

// The last news heard of the object, or nullptr.
const Heard *lastNews(QObject *object)
{
    for (auto it = heard.crbegin(); it != heard.crend(); ++it) {
        if (it->object == object && it->type == newsOf(object))
            return &*it;
    }
    return nullptr;
}

bool isCoalesced(QAccessible::Event type)
{
    return type == QAccessible::NameChanged || type == QAccessible::DescriptionChanged
        || type == QAccessible::ValueChanged || type == QAccessible::TextUpdated
        || type == QAccessible::TextInserted || type == QAccessible::TextRemoved
        || type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged;
}

QAction *action(const VDRS &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The most events heard within one second, and when that second began. A screen reader keeps
// listening to a program that tells it no more than 50 things a second.
struct BusiestSecond
{
    qsizetype count = 0;
    qint64 fromNs = 0;

    QByteArray told(const char *what) const
    {
        return QStringLiteral("%1 %2 in the second from %3 ms")
            .arg(count)
            .arg(QLatin1String(what))
            .arg(fromNs / 1'000'000)
            .toUtf8();
    }
};

template<typename Event>
BusiestSecond busiestSecond(const QList<Event> &events)
{
    BusiestSecond busiest;
    for (qsizetype first = 0, last = 0; first < events.size(); ++first) {
        while (last < events.size() && events.at(last).ns - events.at(first).ns < 1'000'000'000)
            ++last;
        if (last - first > busiest.count)
            busiest = {last - first, events.at(first).ns};
    }
    return busiest;
}

} // namespace

// A screen reader's ear on the accessibility bus: every object event of every program, with the
// time it arrived.
class BusListener : public QObject
{
    Q_OBJECT

public:
    struct Signal
    {
        qint64 ns = 0;
        QString member;
        QString property;
    };
    QList<Signal> heard;

public slots:
    void hear(const QDBusMessage &message)
    {
        // The first argument names the property or state that changed.
        const QList<QVariant> arguments = message.arguments();
        heard.append({sinceStart.nsecsElapsed(), message.member(), arguments.value(0).toString()});
    }
};

// What reaches a screen reader while the window is fed datagrams: few enough events that it keeps
// listening, and of every value the last.
class tst_AccessibleEventThrottle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstChangeAndLastChangeOfEachKind_data();
    void firstChangeAndLastChangeOfEachKind();
    void deletedObjectsAreForgotten();
    void floodStaysUnderFiftyAndEndsOnLastValues();
    void hiddenWidgetsStaySilent();
    void oneHertzArrivesBeforeNextDatagram();
    void busHearsAtMostFiftyASecond();
    void caretKeepsPlaceAsEarlierLineChanges();

private:
    bool idle() const;
    [[nodiscard]] bool showEveryLiveObject(VDRS &window);
    [[nodiscard]] bool flood(VDRS &window, int count, double rate);

    std::unique_ptr<AccessibleEventThrottle> throttle;
};

void tst_AccessibleEventThrottle::initTestCase()
{
    QVERIFY2(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000),
             "accessibility is not active: run through tests/support/with-accessibility-bus.sh");
    sinceStart.start();
}

// The recording handler stands for the platform: the throttle hands on to it.
void tst_AccessibleEventThrottle::init()
{
    heard.clear();
    QAccessible::installUpdateHandler(hear);
    throttle = std::make_unique<AccessibleEventThrottle>();
}

void tst_AccessibleEventThrottle::cleanup()
{
    throttle.reset();
    QAccessible::installUpdateHandler(nullptr);
}

// Nothing waits, and no timer would wake the program.
bool tst_AccessibleEventThrottle::idle() const
{
    return QAbstractEventDispatcher::instance()->registeredTimers(throttle.get()).isEmpty();
}

// Shows the window with its SNR graph and its scan window, so that every object that a datagram
// changes is on show, and waits until nothing of that waits to be told.
bool tst_AccessibleEventThrottle::showEveryLiveObject(VDRS &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    action(window, "action_SNR")->trigger();
    action(window, "action_ShowScan")->trigger();
    return QTest::qWaitForWindowExposed(scanWindow()) && QTest::qWaitFor([this] { return idle(); });
}

// Sends datagrams of a simulated router at the given rate, paced by the clock, then lets the
// window take them all and the throttle send what waits.
bool tst_AccessibleEventThrottle::flood(VDRS &window, int count, double rate)
{
    RouterSimulator router(RouterSimulator::Scenario::Steady, StatusDatagram::Version::V0301, 7,
                           rate);
    QUdpSocket sender;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        const qint64 waitMs = qint64(i * 1000 / rate) - clock.elapsed();
        if (waitMs > 0)
            QTest::qWait(int(waitMs));
        const QByteArray bytes = router.next().toByteArray();
        if (sender.writeDatagram(bytes, QHostAddress::LocalHost, STATUS_PORT) != bytes.size())
            return false;
    }
    auto *socket = window.findChild<QUdpSocket *>();
    // The graphs announce their news a turn after the datagram.
    return QTest::qWaitFor([socket] { return !socket->hasPendingDatagrams(); })
        && QTest::qWaitFor([this] { return idle(); }, 10000);
}

void tst_AccessibleEventThrottle::firstChangeAndLastChangeOfEachKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("last");

    QTest::newRow("label text") << "label" << int(QAccessible::NameChanged) << "value 9";
    QTest::newRow("description") << "description" << int(QAccessible::DescriptionChanged)
                                 << "description 9";
    QTest::newRow("slider value") << "slider" << int(QAccessible::ValueChanged) << "9";
    // Qt tells of a replaced text by a removal and an insertion: one update tells of both.
    QTest::newRow("replaced text") << "text" << int(QAccessible::TextUpdated) << "text 9";
    QTest::newRow("caret") << "caret" << int(QAccessible::TextCaretMoved) << "9";
}

// The first change goes out at once; the eight that follow within the interval go out as one
// event of the last, once the interval has passed.
void tst_AccessibleEventThrottle::firstChangeAndLastChangeOfEachKind()
{
    QFETCH(QString, kind);
    QFETCH(int, type);
    QFETCH(QString, last);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("-"));
    auto *slider = new QSlider(Qt::Horizontal);
    auto *edit = new QTextEdit;
    edit->setPlainText(QStringLiteral("0123456789"));
    for (QWidget *widget : {static_cast<QWidget *>(label), static_cast<QWidget *>(slider),
                            static_cast<QWidget *>(edit)})
        layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitFor([this] { return idle(); }));
    heard.clear();

    QWidget *changed = kind == QLatin1String("slider") ? static_cast<QWidget *>(slider)
        : kind == QLatin1String("label")               ? static_cast<QWidget *>(label)
                                                       : static_cast<QWidget *>(edit);
    const auto change = [&](int i) {
        if (kind == QLatin1String("label"))
            label->setText(QStringLiteral("value %1").arg(i));
        else if (kind == QLatin1String("description"))
            edit->setAccessibleDescription(QStringLiteral("description %1").arg(i));
        else if (kind == QLatin1String("slider"))
            slider->setValue(i);
        else if (kind == QLatin1String("text"))
            edit->setPlainText(QStringLiteral("text %1").arg(i));
        else
            edit->moveCursor(QTextCursor::Right);
    };
    const auto ofKind = [&] {
        QList<Heard> found;
        for (const Heard &h : std::as_const(heard)) {
            if (h.object == changed && h.type == type)
                found.append(h);
        }
        return found;
    };

    change(1);
    QTRY_COMPARE(ofKind().size(), 1);
    for (int i = 2; i <= 9; ++i) {
        change(i);
        QCoreApplication::processEvents();
    }
    QVERIFY(QTest::qWaitFor([this] { return idle(); }));

    const QList<Heard> news = ofKind();
    QCOMPARE(news.size(), 2);
    QCOMPARE(news.last().content, last);
    QVERIFY(news.at(1).ns - news.at(0).ns >= 195'000'000);
    for (const Heard &h : std::as_const(heard)) {
        QVERIFY2(h.type != QAccessible::TextInserted && h.type != QAccessible::TextRemoved,
                 "a replaced text is told as one update");
    }
}

// A change that waits when its object is deleted is dropped; handing on a deleted object would
// crash the screen reader's side.
void tst_AccessibleEventThrottle::deletedObjectsAreForgotten()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QPointer<QLabel> label = new QLabel(QStringLiteral("-"));
    layout->addWidget(label);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitFor([this] { return idle(); }));
    heard.clear();

    label->setText(QStringLiteral("first"));
    QTRY_COMPARE(heard.size(), 1);
    label->setText(QStringLiteral("second"));
    delete label;
    const qint64 deletedAt = sinceStart.nsecsElapsed();
    // A new label may take the old one's place in memory; its own changes go out as usual.
    auto *next = new QLabel(QStringLiteral("-"));
    layout->addWidget(next);
    next->setText(QStringLiteral("third"));
    QVERIFY(QTest::qWaitFor([this] { return idle(); }));
    QTest::qWait(2 * AccessibleEventThrottle::ObjectIntervalMs);

    for (const Heard &h : std::as_const(heard)) {
        if (h.ns > deletedAt && h.type == QAccessible::NameChanged) {
            QCOMPARE(h.object, next);
            QCOMPARE(h.content, QStringLiteral("third"));
        }
    }
}

// 200 datagrams a second for two seconds, with every graph and the scan window on show.
void tst_AccessibleEventThrottle::floodStaysUnderFiftyAndEndsOnLastValues()
{
    VDRS window;
    QVERIFY(showEveryLiveObject(window));
    const QList<QObject *> objects = liveObjects(window);
    QCOMPARE(objects.size(), 23 + 3 + 1);
    const QHash<QObject *, QString> before = statesOf(objects);
    heard.clear();

    QVERIFY(flood(window, 400, 200));

    QVERIFY(!heard.isEmpty());
    const BusiestSecond busiest = busiestSecond(heard);
    QVERIFY2(busiest.count <= 50, busiest.told("events").constData());
    QHash<QPair<QObject *, int>, qint64> previous;
    for (const Heard &h : std::as_const(heard)) {
        if (!isCoalesced(h.type))
            continue;
        const auto key = qMakePair(h.object, int(h.type));
        if (previous.contains(key))
            QVERIFY(h.ns - previous.value(key) >= 195'000'000);
        previous.insert(key, h.ns);
    }
    for (QObject *object : objects) {
        const QString now = stateOf(object);
        if (now == before.value(object))
            continue;
        const Heard *news = lastNews(object);
        QVERIFY2(news, qPrintable(object->objectName()));
        QCOMPARE(news->content, now);
    }
}

// Changes of the status groups, the SNR graph and the scan window while hidden are dropped; shown
// again, the groups say so at once and their values are heard again.
void tst_AccessibleEventThrottle::hiddenWidgetsStaySilent()
{
    VDRS window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    action(window, "action_Status")->trigger();
    auto *status = window.findChild<QGroupBox *>(QStringLiteral("boxStatus"));
    auto *volume = window.findChild<QGroupBox *>(QStringLiteral("boxVolume"));
    auto *snr = window.findChild<Plotter *>(QStringLiteral("plotSNR"));
    QVERIFY(!status->isVisible() && !volume->isVisible() && !snr->isVisible());
    QVERIFY(!scanWindow()->isVisible());
    QVERIFY(QTest::qWaitFor([this] { return idle(); }));
    heard.clear();

    QVERIFY(flood(window, 100, 200));

    const auto within = [](QObject *object, QObject *ancestor) {
        for (; object; object = object->parent()) {
            if (object == ancestor)
                return true;
        }
        return false;
    };
    bool graphsHeard = false;
    for (const Heard &h : std::as_const(heard)) {
        if (!isCoalesced(h.type))
            continue;
        for (QObject *hidden : {static_cast<QObject *>(status), static_cast<QObject *>(volume),
                                static_cast<QObject *>(snr), static_cast<QObject *>(scanWindow())})
            QVERIFY2(!within(h.object, hidden), qPrintable(h.object->objectName()));
        graphsHeard = graphsHeard || qobject_cast<Plotter *>(h.object);
    }
    QVERIFY(graphsHeard);

    heard.clear();
    action(window, "action_Status")->trigger();
    const auto shown = [status] {
        for (const Heard &h : std::as_const(heard)) {
            if (h.object == status && !isCoalesced(h.type))
                return true;
        }
        return false;
    };
    QVERIFY(shown());
    QVERIFY(flood(window, 1, 1));
    auto *uptime = window.findChild<QLabel *>(QStringLiteral("uptime"));
    QVERIFY(lastNews(uptime));
    QCOMPARE(lastNews(uptime)->content, stateOf(uptime));
}

// At the router's own pace every change is heard before the next datagram comes, and between two
// datagrams nothing waits and no timer runs.
void tst_AccessibleEventThrottle::oneHertzArrivesBeforeNextDatagram()
{
    VDRS window;
    QVERIFY(showEveryLiveObject(window));
    const QList<QObject *> objects = liveObjects(window);

    RouterSimulator router(RouterSimulator::Scenario::Steady, StatusDatagram::Version::V0301, 7, 1);
    QUdpSocket sender;
    for (int datagram = 0; datagram < 3; ++datagram) {
        const QHash<QObject *, QString> before = statesOf(objects);
        const qint64 sentAt = sinceStart.nsecsElapsed();
        const QByteArray bytes = router.next().toByteArray();
        QCOMPARE(sender.writeDatagram(bytes, QHostAddress::LocalHost, STATUS_PORT), bytes.size());
        QTest::qWait(1000);

        QVERIFY(idle());
        int changed = 0;
        for (QObject *object : objects) {
            const QString now = stateOf(object);
            if (now == before.value(object))
                continue;
            ++changed;
            const Heard *news = lastNews(object);
            QVERIFY2(news && news->ns > sentAt, qPrintable(object->objectName()));
            QCOMPARE(news->content, now);
        }
        QVERIFY(changed >= 5);
    }
}

// As the monitor installs it, with no handler before it: what it lets through goes to Qt's bridge
// and from there onto the bus, where a screen reader that listens to every object event hears
// the flood.
void tst_AccessibleEventThrottle::busHearsAtMostFiftyASecond()
{
    throttle.reset();
    QAccessible::installUpdateHandler(nullptr);
    throttle = std::make_unique<AccessibleEventThrottle>();

    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    QCOMPARE(address.type(), QDBusMessage::ReplyMessage);
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(),
                                                        QStringLiteral("screen reader"));
    const auto disconnect
        = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("screen reader")); });
    QVERIFY(bus.isConnected());
    BusListener listener;
    QVERIFY(bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                        QString(), &listener, SLOT(hear(QDBusMessage))));
    // Qt sends only the events that some listener has asked the registry for.
    QDBusMessage subscribe = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    subscribe << QStringLiteral("object:");
    QCOMPARE(bus.call(subscribe).type(), QDBusMessage::ReplyMessage);

    VDRS window;
    QVERIFY(showEveryLiveObject(window));
    QTest::qWait(200);
    listener.heard.clear();

    QVERIFY(flood(window, 400, 200));
    QTest::qWait(200);

    const BusiestSecond busiest = busiestSecond(listener.heard);
    QVERIFY2(busiest.count <= 50, busiest.told("signals").constData());
    // The labels' names and the graphs' descriptions: what the screen reader then reads back.
    QSet<QString> properties;
    for (const BusListener::Signal &signal : std::as_const(listener.heard))
        properties.insert(signal.property);
    QVERIFY(properties.contains(QStringLiteral("accessible-name")));
    QVERIFY(properties.contains(QStringLiteral("accessible-description")));
}

// A new report whose first line changes length moves the caret's offset, not the reader's line and
// column, as the scan window keeps them: the screen reader hears of no caret move, and would
// otherwise read the line again. A move of the reader's own is heard.
void tst_AccessibleEventThrottle::caretKeepsPlaceAsEarlierLineChanges()
{
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    const auto report = [](int age) {
        return QStringLiteral(
                   "WLAN AP Scan (2 stations, %1 seconds ago):\nKüche  -60\nNachbar  -80")
            .arg(age);
    };
    edit.setPlainText(report(9));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    edit.setTextCursor(cursor);
    QVERIFY(QTest::qWaitFor([this] { return idle(); }));
    const auto carets = [&edit] {
        QList<Heard> found;
        for (const Heard &h : std::as_const(heard)) {
            if (h.object == &edit && h.type == QAccessible::TextCaretMoved)
                found.append(h);
        }
        return found;
    };
    QCOMPARE(carets().size(), 1);

    for (const int age : {10, 100, 7}) {
        const TextPlace place = TextPlace::of(edit);
        edit.setPlainText(report(age));
        place.restoreIn(edit);
        QVERIFY(QTest::qWaitFor([this] { return idle(); }));
        QCOMPARE(edit.textCursor().blockNumber(), 1);
        QCOMPARE(edit.textCursor().positionInBlock(), 3);
    }
    QCOMPARE(carets().size(), 1);

    edit.moveCursor(QTextCursor::Down);
    QTRY_COMPARE(carets().size(), 2);
    QCOMPARE(carets().last().content, QString::number(edit.textCursor().position()));
}

QTEST_MAIN(tst_AccessibleEventThrottle)
#include "tst_accessibleeventthrottle.moc"
