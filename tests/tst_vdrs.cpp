/*
 * Runs the complete monitor window against real UDP datagrams and simulated user input, and
 * compares its labels, graphs, scan window, menus and focus with what was sent. init() builds and
 * shows a VDRS that has to hold port 26585, and cleanup() destroys it, so the port is free again
 * for the next test or data row. Test data goes from the datagram builders through deliver() and
 * the StatusFeed to the monitor's socket. Results are read back from widgets looked up by object
 * name, from grabbed images and from the window's history lists. On Linux a replacement for
 * recvmsg() shares the global readFault with failedRead(), which arms it before delivering. A
 * process that already holds the port makes init() fail, so runs cannot overlap.
 */
#include "aboutdlg.h"
#include "accessibility.h"
#include "childprocess.h"
#include "fallbackfonts.h"
#include "onscreen.h"
#include "printabletext.h"
#include "routerstatus.h"
#include "sampledatagram.h"
#include "statusdatagram.h"
#include "statusfeed.h"
#include "valuelabel.h"
#include "vdrs.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QUdpSocket>

#include <chrono>
#include <memory>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// One read of the monitor's socket can be made to fail or to come up short. The datagram is
// taken off the socket either way, so that only the monitor's handling of the read differs.
struct ReadFault
{
    int fd = -1; // the socket to disturb; -1 once the fault has struck
    int readsToPass = 0; // reads that go through untouched before the disturbed one
    qint64 keepBytes = -1; // -1: the read fails; otherwise it delivers this many bytes
};
// Armed by failedRead() and disarmed by recvmsg() below. These are plain integers without a lock,
// so it has to be armed while no read of that socket is under way.
ReadFault readFault;

} // namespace

// Stands in front of the C library's recvmsg(), through which Qt reads a datagram.
extern "C" ssize_t recvmsg(int fd, struct msghdr *msg, int flags)
{
    using RecvMsg = ssize_t (*)(int, struct msghdr *, int);
    // RTLD_NEXT asks for the next definition after this one in the search order, which is the real
    // function; calling recvmsg by name here would recurse without end. The static keeps the
    // looked-up address, so the search runs once.
    static const auto realRecvmsg = reinterpret_cast<RecvMsg>(dlsym(RTLD_NEXT, "recvmsg"));
    // Reads of other sockets go straight through, and with fd at -1 no open descriptor matches. A
    // peek leaves the datagram in the queue, so it neither counts as a read nor is disturbed.
    if (fd != readFault.fd || (flags & MSG_PEEK) != 0)
        return realRecvmsg(fd, msg, flags);
    // With readsToPass at 1 the first real read lowers it to 0 and goes through, and the second
    // one falls past this branch and is disturbed.
    if (readFault.readsToPass > 0) {
        --readFault.readsToPass;
        return realRecvmsg(fd, msg, flags);
    }
    // Disarmed before the read, so the fault strikes once even if the real call fails. The test
    // later looks at this -1 to see that the fault did strike.
    readFault.fd = -1;

    // 65536 bytes are more than the largest UDP payload, so the datagram arrives here whole
    // whatever room the caller offered. Being static, the buffer does not weigh on the stack.
    static char scratch[65536];
    iovec scratchVec {scratch, sizeof scratch};
    // The header belongs to the caller, so its buffer list is put aside while the read goes to the
    // scratch buffer. The remaining fields, such as the sender's address, are still filled in by
    // the real call.
    iovec *const callerVec = msg->msg_iov;
    const size_t callerVecCount = msg->msg_iovlen;
    msg->msg_iov = &scratchVec;
    msg->msg_iovlen = 1;
    const ssize_t received = realRecvmsg(fd, msg, flags);
    // Put back before any of the returns below, so that the caller gets its own buffers back in
    // the failing cases too.
    msg->msg_iov = callerVec;
    msg->msg_iovlen = callerVecCount;
    if (received < 0)
        return received;
    // Failure is reported as the C library does it, with -1 and errno. The datagram has already
    // left the queue, so a caller that tries again gets the next one.
    if (readFault.keepBytes < 0) {
        errno = EIO;
        return -1;
    }
    // The smallest of three limits: what came, what the fault lets through and what the caller's
    // first buffer holds. A datagram of 149 bytes with keepBytes at 100 is delivered as 100 bytes,
    // and nothing is written past the buffer. The conversion of keepBytes is sound because
    // negative values have returned above.
    const size_t kept
        = std::min({size_t(received), size_t(readFault.keepBytes), callerVec[0].iov_len});
    memcpy(callerVec[0].iov_base, scratch, kept);
    return ssize_t(kept);
}
#endif

namespace {

using Labels = QMap<QString, QString>;

// The 14 value labels of the status group, then the 9 of the volume group.
const QStringList valueLabels
    = QStringLiteral("username state ssid bssid channel rate rssi noise snr publicIP buildNo hwRev "
                     "uptime wlanMAC totalTxBytes totalRxBytes totalSumBytes unbilledTxBytes "
                     "unbilledRxBytes unbilledSumBytes openTxBytes openRxBytes openSumBytes")
          .split(u' ');

// Takes a fresh healthy record, lets the callable alter it by reference and returns it by value. A
// test thus names just the fields that matter to it, and no change carries over into another
// record.
template<typename Change>
StatusDatagram datagram(Change change)
{
    StatusDatagram d = healthyLinkDatagram();
    change(d);
    return d;
}

// The healthy record raised to version 0x0301, the version from which these tests expect a WLAN
// MAC and a scan report. The base record gives neither.
StatusDatagram withScan()
{
    return datagram([](StatusDatagram &d) {
        d.version = StatusDatagram::Version::V0301;
        d.wlanMAC = QByteArray::fromHex("a0b1c2d3e4f5");
        d.scanAge = 12;
        // The two stations differ in each value. The fourth one of the second station is 0x80 | 6,
        // that is 134, so a byte with its top bit set takes part as well.
        d.scan = {{QByteArray::fromHex("001a2b3c4d5e"), -60, -90, 11, "Küche"},
                  {QByteArray::fromHex("0a0b0c0d0e0f"), -80, -92, 0x80 | 6, "Nachbar"}};
    });
}

// Receive rate first, then send rate. The noise stays at the base record's -90 dBm, so the default
// rssi of -60 gives an SNR of 30 dB, and any other rssi gives rssi + 90.
StatusDatagram rates(quint32 rx, quint32 tx, qint8 rssi = -60)
{
    return datagram([=](StatusDatagram &d) {
        d.currentRxRate = rx;
        d.currentTxRate = tx;
        d.rssi = rssi;
    });
}

// Ages and values of a history are compared apart: xs() against ages(), ys() against the numbers
// sent, both from the oldest sample to the newest.
QList<double> xs(const QList<QPointF> &points)
{
    QList<double> result;
    for (const QPointF &p : points)
        result.append(p.x());
    return result;
}

QList<double> ys(const QList<QPointF> &points)
{
    QList<double> result;
    for (const QPointF &p : points)
        result.append(p.y());
    return result;
}

// -(count - 1), ..., -1, 0: the ages of a history of count points.
QList<double> ages(int count)
{
    // A count of 3 gives -2, -1, 0, and a count of 0 gives an empty list. The sign is applied to
    // an int, so the last entry is a plain 0 and not a negative floating-point zero.
    QList<double> result;
    for (int i = count - 1; i >= 0; --i)
        result.append(-i);
    return result;
}

// Finds the visible text of an object whose class the caller does not know, since labels and
// actions call it text while group boxes and menus call it title.
QString textOf(const QObject *object)
{
    if (const auto *label = qobject_cast<const QLabel *>(object))
        return label->text();
    if (const auto *box = qobject_cast<const QGroupBox *>(object))
        return box->title();
    if (const auto *menu = qobject_cast<const QMenu *>(object))
        return menu->title();
    if (const auto *action = qobject_cast<const QAction *>(object))
        return action->text();
    // Reached for other classes and for a null pointer, because qobject_cast of null is null. No
    // row expects this text, so the comparison fails and shows what happened.
    return QStringLiteral("<no text>");
}

// The dominant hue of a pixel of a curve's translucent fill.
QString hueOf(const QColor &c)
{
    // One channel has to lead both others by more than 8 to count, so slight tints do not. For
    // example (200, 220, 200) is green and (220, 220, 200) is olive, as red and green lie within 2
    // of each other. The three conditions exclude one another, so their order does not matter.
    if (c.green() > c.red() + 8 && c.green() > c.blue() + 8)
        return QStringLiteral("green");
    if (c.red() > c.green() + 8 && c.red() > c.blue() + 8)
        return QStringLiteral("red");
    if (qAbs(c.red() - c.green()) <= 2 && c.red() > c.blue() + 8)
        return QStringLiteral("olive");
    // A grey or any other colour comes back as its #rrggbb name, which equals no expected hue and
    // tells the reader of a failed test what was there.
    return c.name();
}

// The hue of a graph's fill as shown, three quarters of the way along its plot area and just
// above its x axis, where a history that fills the graph's right half lies beneath the curve.
QString fillHue(Plotter *graph)
{
    // grab() renders the widget into an image without needing it on the screen. Positions in the
    // plot area are used as image pixels, which needs one image pixel for each widget pixel.
    const QImage image = graph->grab().toImage();
    const QRect area = graph->plotArea();
    // A plot area starting at x = 50 and 200 wide is sampled at 50 + 150 = 200. That point is age
    // -15 on the 60 s axis of the rate graphs and age -30 on the 120 s axis of the SNR graph, so
    // the history sent must reach back further than that.
    return hueOf(image.pixelColor(area.left() + area.width() * 3 / 4, area.bottom() - 2));
}

// The query returns null for an object without an accessible interface. The text returned then
// does not end in any expected value, so the check fails instead of crashing. Qt keeps ownership
// of the interface.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// The plain text of the tooltip the label shows, or nothing.
QString toolTipOf(QWidget *widget)
{
    // The help event is sent straight to the widget, aimed at its centre, so the test needs no
    // mouse resting there and no waiting time.
    QToolTip::hideText();
    const QPoint at = widget->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    // A widget without a tooltip leaves the event to its parent.
    if (!help.isAccepted())
        return QString();
    // A tooltip may hold rich text, and a round trip through a document turns markup and entities
    // back into characters: "&lt;b&gt;" comes out as "<b>". The result can be compared directly
    // with the label's text.
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText();
}

// The message a monitor gives when another socket holds the status port.
QString bindFailureMessage()
{
    // The probe is expected to fail, since the window under test holds the port. Its error string
    // is then the system's own wording, whatever the language. If the bind succeeds there is no
    // such wording to build on, and the run is aborted.
    QUdpSocket probe;
    if (probe.bind(QHostAddress::AnyIPv4, STATUS_PORT))
        qFatal("UDP port %u is not held", unsigned(STATUS_PORT));
    // The port is spelled out, so the expected message matches as long as STATUS_PORT is 26585.
    // The error text takes the place of %1.
    return QStringLiteral("vdrs: UDP port 26585 cannot be bound (%1); trying again every 5 s.")
        .arg(probe.errorString());
}

// The application's font at the given point size while the object lives, the default font at 0;
// the font it found comes back at the end, also after a failed check.
class ApplicationFontSize
{
public:
    // Has to be a named local object that lives to the end of the test; an unnamed temporary would
    // restore the old font in the same statement.
    explicit ApplicationFontSize(int pointSize)
    {
        // 0 leaves the font alone, which also keeps setPointSize() from getting a size it does not
        // accept, as that has to be above 0.
        if (pointSize) {
            QFont font = kept;
            font.setPointSize(pointSize);
            QApplication::setFont(font);
        }
    }
    ~ApplicationFontSize() { QApplication::setFont(kept); }
    Q_DISABLE_COPY_MOVE(ApplicationFontSize)

private:
    // Members are initialised before the constructor's body runs, so this holds the font from
    // before the change.
    const QFont kept = QApplication::font();
};

// Prefixes every text with its translation context, to show which context asks for it, and
// keeps a list of what was asked.
class ContextTranslator : public QTranslator
{
public:
    // Called for each text that is looked up while the translator is installed. "Benutzer" asked
    // for in the context VDRSClass comes back as "VDRSClass|Benutzer".
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        const QString text = QString::fromUtf8(context) + u'|' + QString::fromUtf8(sourceText);
        requested.append(text);
        return text;
    }
    // The base class counts a translator without a loaded file as empty, and installTranslator()
    // then returns false. This answer makes it a full translator, which the test's check of that
    // return value depends on.
    bool isEmpty() const override { return false; }

    // Mutable because translate() is const in the base class and still has to record what was
    // asked.
    mutable QStringList requested;
};

} // namespace

// Lets a StatusDatagram travel in a QVariant, as the columns of a data table need. It has to stand
// outside the anonymous namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(StatusDatagram)

class tst_VDRS : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN looks for a static function of this name and calls it before it creates the
    // application. It is public because that call comes from outside the class.
    static void initMain();

private slots:
    // Qt Test runs these two around each test function, and around each row of a data-driven one,
    // so rows do not share a window.
    void init();
    void cleanup();

    void startUpState();
    // A slot whose name ends in _data fills the table for the slot of the same name without the
    // ending, which then runs once for each row.
    void formTexts_data();
    void formTexts();
    void formGrid_data();
    void formGrid();
    void formProperties();
    void formMenus();
    void translationContexts();

    void displayRefresh_data();
    void displayRefresh();
    void scanWindowText_data();
    void scanWindowText();
    void sameScanReportKeepsSelection();
    void batchRefreshesLabelsOnce();
    void rejectedDatagram_data();
    void rejectedDatagram();
    void failedRead_data();
    void failedRead();
    void receivedTextsArePlain_data();
    void receivedTextsArePlain();
    void widestValuesShownWhole_data();
    void widestValuesShownWhole();
    void receivedControlsShownSafely_data();
    void receivedControlsShownSafely();
    void freeTextsKeepLayout_data();
    void freeTextsKeepLayout();
    void valuesReachedWithTabInReadingOrder();

    void silenceDimsOldValues();
    void noDimmingBeforeFirstDatagram();

    void historyLengths_data();
    void historyLengths();
    void autoScaleRates_data();
    void autoScaleRates();
    void autoScaleSnr_data();
    void autoScaleSnr();
    void autoScaleSwitching();
    void autoScaleOffRepaintsAtOnce();
    void snrColour_data();
    void snrColour();
    void rateColours_data();
    void rateColours();

    void visibilityCommands_data();
    void visibilityCommands();
    void snrGraphBelowRateGraphs();
    void snrGraphGrowsWindow_data();
    void snrGraphGrowsWindow();
    void snrGraphStaysOnScreen_data();
    void snrGraphStaysOnScreen();
    void scanWindowScrollsAndHasCaret();
    void hiddenGroupsKeepUpdating();
    void hidingGroupsMovesFocus();
    void alwaysOnTop();
    void alwaysOnTopWhereItWorks_data();
    void alwaysOnTopWhereItWorks();
    void scanWindowCommand();
    void scanWindowFontIsFixedPitch();
    void aboutDialog();
    void quitCommand_data();
    void quitCommand();
    void menuMnemonics();
    void secondMonitorStaysEmpty();
    void bindFailureOnStandardError();

private:
    template<typename T = QObject>
    T *child(const QString &name, const QObject *parent = nullptr) const
    {
        // The search goes through the whole tree below the parent, or below the test's window if
        // none is given, so the window has to exist at that point. The object stays owned by its
        // parent, and the pointer must not be kept beyond cleanup() or a replacement of the
        // window.
        T *object = (parent ? parent : window.get())->findChild<T *>(name);
        // A missing object stops the whole program here, naming class and object. Callers can
        // therefore use the result without a null check.
        if (!object)
            qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return object;
    }
    QLabel *label(const QString &name) const { return child<QLabel>(name); }
    QAction *action(const QString &name) const { return child<QAction>(name); }
    Plotter *plot(const QString &name) const { return child<Plotter>(name); }
    // A null QString matches any name, so this finds the socket by its type alone.
    QUdpSocket *monitorSocket() const { return child<QUdpSocket>(QString()); }
    static QTextEdit *scanWindow();
    QWidgetList valueWidgets() const;
    static bool dimmed(const QWidget *widget);

    // Sends the datagrams at once, so that they wait together, and lets the monitor read them.
    [[nodiscard]] bool deliver(const QList<QByteArray> &batch)
    {
        // The socket is looked up anew for each call, because a test may have replaced the window
        // since the last one. The result says whether the delivery worked and has to be checked,
        // hence the nodiscard.
        return feed.deliver(monitorSocket(), batch);
    }
    // For well-formed records. The overload for raw bytes also carries what no record encodes to,
    // such as an empty datagram or one with a byte too many.
    [[nodiscard]] bool deliver(const QList<StatusDatagram> &batch)
    {
        return feed.deliver(monitorSocket(), batch);
    }

    // As the program installs it, before its window.
    const Accessibility accessibility = Accessibility::install();
    // Declared after accessibility, so a window still alive when the test object goes is destroyed
    // first. It is null before the first init() and after each cleanup().
    std::unique_ptr<VDRS> window;
    // Outlives the windows, so a single sender serves all tests; the socket to serve is handed
    // over with each delivery.
    StatusFeed feed;
};

// The scan window has no parent, so child() cannot find it below the main window and the list of
// top-level widgets is searched instead. The first QTextEdit is taken, which is a clear choice as
// long as a single monitor is alive. secondMonitorStaysEmpty() has two and does not call this.
QTextEdit *tst_VDRS::scanWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            return edit;
    }
    qFatal("no scan window");
}

// Whether the widget draws in its palette's disabled colours, as old values do.
bool tst_VDRS::dimmed(const QWidget *widget)
{
    // A graph reports its own state. For other widgets the active text colour is compared with the
    // disabled one, as dimming changes the palette and leaves the widget enabled. The comparison
    // tells something only with a palette in which these two colours differ.
    if (const auto *graph = qobject_cast<const Plotter *>(widget))
        return graph->isDimmed();
    const QPalette &palette = widget->palette();
    return palette.color(QPalette::Active, QPalette::WindowText)
        == palette.color(QPalette::Disabled, QPalette::WindowText);
}

// The widgets that go dim when the router falls silent.
QWidgetList tst_VDRS::valueWidgets() const
{
    // The graph for the SNR is in the list though it starts hidden, since it has to follow the
    // state of the others all the same. The labels are not listed; the two groups that hold them
    // are checked in their place.
    return {child<QWidget>("boxStatus"), child<QWidget>("boxVolume"), plot("plotRX"),
            plot("plotTX"), plot("plotSNR")};
}

// Before the application object exists, while the font configuration can still be chosen.
void tst_VDRS::initMain()
{
    // Where fontconfig maps "Courier New" to a fixed-pitch font, as it does on many systems, the
    // scan window would get one whatever it asks for beyond the family. A run with fonts of its
    // own chooses them itself.
    if (!qEnvironmentVariableIsSet("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", VDRS_FONTCONFIG_FILE);
}

// Leaves each test with a window that is on the screen and bound to the port, before any datagram
// has come.
void tst_VDRS::init()
{
    window = std::make_unique<VDRS>();
    window->show();
    // Visibility, geometry and focus mean little until the window is exposed, so the wait comes
    // before anything is checked.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Checked here, so that an occupied port is named as the cause. Without it the tests would
    // fail later on labels that were not updated.
    QVERIFY2(monitorSocket()->state() == QAbstractSocket::BoundState,
             "UDP port 26585 is held by another program");
}

// Destroying the window destroys the socket below it and releases the port. That has to happen
// before the next init(), whose window could not bind otherwise.
void tst_VDRS::cleanup()
{
    window.reset();
}

// Checks the window as init() leaves it, with no datagram sent and no command used.
void tst_VDRS::startUpState()
{
    QCOMPARE(window->objectName(), QStringLiteral("VDRSClass"));
    QCOMPARE(window->windowTitle(), QStringLiteral("vodrel Router Status"));
    QVERIFY(window->parent() == nullptr);

    // isHidden() tells whether this widget itself was hidden, while isVisible() also needs its
    // ancestors to be shown. The latter works here because init() has shown the window.
    QVERIFY(plot("plotSNR")->isHidden());
    QVERIFY(plot("plotRX")->isVisible());
    QVERIFY(plot("plotTX")->isVisible());
    QVERIFY(child<QGroupBox>("boxStatus")->isVisible());
    QVERIFY(child<QGroupBox>("boxVolume")->isVisible());

    for (const char *name : {"action_AutoScale", "action_SNR", "action_AlwaysOnTop"}) {
        QVERIFY2(action(name)->isCheckable(), name);
        QVERIFY2(!action(name)->isChecked(), name);
    }
    QVERIFY(action("action_Status")->isCheckable());
    QVERIFY(action("action_Status")->isChecked());
    for (const char *name : {"action_Quit", "action_About", "action_ShowScan"})
        QVERIFY2(!action(name)->isCheckable(), name);

    for (const QString &name : valueLabels)
        QCOMPARE(label(name)->text(), QStringLiteral("-"));

    QVERIFY(!scanWindow()->isVisible());
    QVERIFY(scanWindow()->toPlainText().isEmpty());
    QVERIFY(window->findChild<QStatusBar *>() == nullptr);
    QVERIFY(window->menuWidget() == child<QMenuBar>("menubar"));

    // A span of 60 s holds 61 samples, as both ends count, and that is the length historyLengths()
    // expects for the rates. The top of 409600 bytes per second is 400 x 1024.
    for (const char *name : {"plotRX", "plotTX"}) {
        const Plotter *graph = plot(name);
        QCOMPARE(graph->xScale().min, -60.0);
        QCOMPARE(graph->xScale().max, 0.0);
        QCOMPARE(graph->xScale().unit, UnitSeconds);
        QCOMPARE(graph->yScale().min, 0.0);
        QCOMPARE(graph->yScale().max, 409600.0);
        QCOMPARE(graph->yScale().unit, UnitBytesPerSecond);
    }
    // 120 s here, which pairs with a history of 121 samples, twice the span of the rate graphs.
    const Plotter *snr = plot("plotSNR");
    QCOMPARE(snr->xScale().min, -120.0);
    QCOMPARE(snr->xScale().max, 0.0);
    QCOMPARE(snr->xScale().unit, UnitSeconds);
    QCOMPARE(snr->yScale().min, 0.0);
    QCOMPARE(snr->yScale().max, 30.0);
    QCOMPARE(snr->yScale().unit, UnitDecibel);
}

// Builds a row for each fixed text of the form, with the mnemonic's & as it is stored, and one for
// each value label, which has to show "-" until data comes.
void tst_VDRS::formTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    const QList<std::pair<const char *, const char *>> texts {
        {"action_Quit", "&Beenden"},
        {"action_AutoScale", "&Automatische Skalierung"},
        {"action_SNR", "SNR-&Graph anzeigen"},
        {"action_Status", "&Status anzeigen"},
        {"action_About", "Ü&ber..."},
        {"action_AlwaysOnTop", "&Immer im Vordergrund"},
        {"action_ShowScan", "Zeige &Scan-Ergebnisse"},
        {"boxStatus", "Übersicht"},
        {"label_20", "Benutzer"},
        {"label_21", "Status"},
        {"label_26", "SSID"},
        {"label_28", "BSSID"},
        {"label_30", "Kanal"},
        {"label_7", "Datenrate"},
        {"label_34", "Signal"},
        {"label_36", "Rauschen"},
        {"label_38", "SNR"},
        {"label_32", "Externe IP"},
        {"label_16", "Firmware"},
        {"label_18", "Hardware"},
        {"label_24", "Laufzeit"},
        {"label_8", "WLAN MAC"},
        {"boxVolume", "Datenvolumen"},
        {"label_4", "Gesendet"},
        {"label_5", "Empfangen"},
        {"label_6", "Summe"},
        {"label", "Gesamt"},
        {"label_2", "Abzurechnen"},
        {"label_3", "Sitzung"},
        {"menu_Datei", "&Datei"},
        {"menu_Anzeige", "&Anzeige"},
        {"menu_Hilfe", "&Hilfe"},
    };
    // The object names are plain ASCII, but the texts contain umlauts in UTF-8, so the two are
    // converted differently.
    for (const auto &[name, text] : texts)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text);
    for (const QString &name : valueLabels)
        QTest::newRow(qPrintable(name)) << name << QStringLiteral("-");
}

void tst_VDRS::formTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // child() is used with its default type QObject, since a name may belong to a label, a group
    // box, a menu or an action. textOf() then sorts out the class.
    QCOMPARE(textOf(child(name)), text);
}

void tst_VDRS::formGrid_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("cell"); // column, row, column span, row span

    // The QRect is used as a container for a grid cell, not as geometry. {"line", {2, 0, 1, 7}}
    // means column 2, row 0, one column wide and seven rows high: the divider between the two
    // halves of the grid.
    const QList<std::pair<const char *, QRect>> status {
        {"label_20", {0, 0, 1, 1}}, {"username", {1, 0, 1, 1}}, {"line", {2, 0, 1, 7}},
        {"label_21", {3, 0, 1, 1}}, {"state", {4, 0, 1, 1}},    {"label_26", {0, 1, 1, 1}},
        {"ssid", {1, 1, 1, 1}},     {"label_28", {3, 1, 1, 1}}, {"bssid", {4, 1, 1, 1}},
        {"label_30", {0, 2, 1, 1}}, {"channel", {1, 2, 1, 1}},  {"label_7", {3, 2, 1, 1}},
        {"rate", {4, 2, 1, 1}},     {"label_34", {0, 3, 1, 1}}, {"rssi", {1, 3, 1, 1}},
        {"label_36", {3, 3, 1, 1}}, {"noise", {4, 3, 1, 1}},    {"label_38", {0, 4, 1, 1}},
        {"snr", {1, 4, 1, 1}},      {"label_24", {3, 4, 1, 1}}, {"uptime", {4, 4, 1, 1}},
        {"label_32", {0, 5, 1, 1}}, {"publicIP", {1, 5, 1, 1}}, {"label_8", {3, 5, 1, 1}},
        {"wlanMAC", {4, 5, 1, 1}},  {"label_16", {0, 6, 1, 1}}, {"buildNo", {1, 6, 1, 1}},
        {"label_18", {3, 6, 1, 1}}, {"hwRev", {4, 6, 1, 1}},
    };
    for (const auto &[name, cell] : status)
        QTest::newRow(name) << "gridLayout" << QString::fromLatin1(name) << cell;

    // The dividers cross here: "line_2" lies in row 2 over all seven columns, while "line_3",
    // "line_4" and "line_5" stand in columns 1, 3 and 5 from row 3 to row 5.
    const QList<std::pair<const char *, QRect>> volume {
        {"label_4", {2, 1, 1, 1}},
        {"label_5", {4, 1, 1, 1}},
        {"label_6", {6, 1, 1, 1}},
        {"line_2", {0, 2, 7, 1}},
        {"label", {0, 3, 1, 1}},
        {"line_3", {1, 3, 1, 3}},
        {"totalTxBytes", {2, 3, 1, 1}},
        {"line_4", {3, 3, 1, 3}},
        {"totalRxBytes", {4, 3, 1, 1}},
        {"line_5", {5, 3, 1, 3}},
        {"totalSumBytes", {6, 3, 1, 1}},
        {"label_2", {0, 4, 1, 1}},
        {"unbilledTxBytes", {2, 4, 1, 1}},
        {"unbilledRxBytes", {4, 4, 1, 1}},
        {"unbilledSumBytes", {6, 4, 1, 1}},
        {"label_3", {0, 5, 1, 1}},
        {"openTxBytes", {2, 5, 1, 1}},
        {"openRxBytes", {4, 5, 1, 1}},
        {"openSumBytes", {6, 5, 1, 1}},
    };
    for (const auto &[name, cell] : volume)
        QTest::newRow(name) << "gridLayout1" << QString::fromLatin1(name) << cell;
}

void tst_VDRS::formGrid()
{
    QFETCH(QString, layout);
    QFETCH(QString, name);
    QFETCH(QRect, cell);

    const auto *grid = child<QGridLayout>(layout);
    const int index = grid->indexOf(child<QWidget>(name));
    // indexOf() gives -1 for a widget that is not in this layout, and the calls below need a valid
    // index.
    QVERIFY(index >= 0);
    // The -1 values match no row of the table, so a position that is not filled in cannot pass by
    // accident.
    int row = -1;
    int column = -1;
    int rowSpan = -1;
    int columnSpan = -1;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QRect(column, row, columnSpan, rowSpan), cell);
    // No alignment means that the item takes its whole cell and does not shrink to its size hint.
    QCOMPARE(grid->itemAt(index)->alignment(), Qt::Alignment());
}

void tst_VDRS::formProperties()
{
    // The positions checked here put the layout with the two rate graphs first, then the SNR
    // graph, then the two groups. snrGraphGrowsWindow() relies on the spacing of 3, which a shown
    // graph adds to the window's height.
    const auto *vertical = child<QVBoxLayout>("verticalLayout");
    QCOMPARE(vertical->spacing(), 3);
    QCOMPARE(vertical->contentsMargins(), QMargins(2, 2, 2, 2));
    QCOMPARE(vertical->indexOf(plot("plotSNR")), 1);
    QCOMPARE(vertical->indexOf(child<QWidget>("boxStatus")), 2);
    QCOMPARE(vertical->indexOf(child<QWidget>("boxVolume")), 3);
    const auto *rates = child<QHBoxLayout>("hboxLayout");
    QVERIFY(vertical->itemAt(0)->layout() == rates);
    QCOMPARE(rates->indexOf(plot("plotRX")), 0);
    QCOMPARE(rates->indexOf(plot("plotTX")), 1);

    for (const char *name : {"plotRX", "plotTX", "plotSNR"}) {
        const Plotter *graph = plot(name);
        QVERIFY(graph->parent() == window->centralWidget());
        // The graph's own hint, from its font, is its least size.
        QCOMPARE(graph->minimumSize(), QSize(0, 0));
        QCOMPARE(graph->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(graph->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    }

    const auto *status = child<QGridLayout>("gridLayout");
    QCOMPARE(status->horizontalSpacing(), 2);
    QCOMPARE(status->verticalSpacing(), 2);
    QCOMPARE(status->contentsMargins(), QMargins(3, 3, 3, 3));
    const auto *volume = child<QGridLayout>("gridLayout1");
    QCOMPARE(volume->horizontalSpacing(), 1);
    QCOMPARE(volume->verticalSpacing(), 1);
    QCOMPARE(volume->contentsMargins(), QMargins(3, 3, 3, 3));
    for (const char *name : {"boxStatus", "boxVolume"}) {
        const auto *box = child<QGroupBox>(name);
        QCOMPARE(box->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(box->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    // The first label's font serves as the measure for the others, so the test does not depend on
    // which font the system supplies, just on all of them being equal and bold.
    const QLabel *first = label(valueLabels.first());
    for (const QString &name : valueLabels) {
        const QLabel *value = label(name);
        QVERIFY2(value->font().bold(), qPrintable(name));
        QCOMPARE(value->font(), first->font());
        QCOMPARE(value->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // At least 96 pixels even though the labels show a mere "-" here, so that columns do not
        // start out narrow.
        QVERIFY(value->minimumSizeHint().width() >= 96);
        QCOMPARE(value->focusPolicy(), Qt::StrongFocus);
    }
    const QStringList freeTexts {"username", "state", "ssid"};
    // Covers captions and values of the status group in one loop. The captions there are told
    // apart by the prefix "label_"; the volume group also has one named plain "label", so its
    // captions are listed by name further down.
    for (QLabel *value : child<QGroupBox>("boxStatus")->findChildren<QLabel *>()) {
        const bool isCaption = value->objectName().startsWith("label_");
        const bool isFreeText = freeTexts.contains(value->objectName());
        QCOMPARE(value->property("elidable").toBool(), isFreeText);
        // Captions do not grow beyond their hint, which leaves spare width to the values. A free
        // text may shrink below its hint and be elided, while for the other values the hint is the
        // least width, so numbers and addresses are not cut.
        QCOMPARE(value->sizePolicy().horizontalPolicy(),
                 isCaption        ? QSizePolicy::Maximum
                     : isFreeText ? QSizePolicy::Expanding
                                  : QSizePolicy::MinimumExpanding);
        QCOMPARE(value->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(value->font().bold(), !isCaption);
    }
    for (const char *name : {"label_4", "label_5", "label_6", "label", "label_2", "label_3"}) {
        QCOMPARE(label(name)->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QVERIFY(!label(name)->font().bold());
    }

    const auto *line = child<QFrame>("line");
    QCOMPARE(line->frameShape(), QFrame::VLine);
    QCOMPARE(line->frameShadow(), QFrame::Sunken);
    QCOMPARE(line->minimumSize(), QSize(8, 0));
    QCOMPARE(line->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(line->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(child<QFrame>("line_2")->frameShape(), QFrame::HLine);
    for (const char *name : {"line_2", "line_3", "line_4", "line_5"}) {
        QCOMPARE(child<QFrame>(name)->frameShadow(), QFrame::Sunken);
        // qstrcmp() returns 0 for equal strings, so this checks the vertical shape for the three
        // dividers other than "line_2", whose horizontal shape was checked before the loop.
        if (qstrcmp(name, "line_2") != 0)
            QCOMPARE(child<QFrame>(name)->frameShape(), QFrame::VLine);
    }
}

void tst_VDRS::formMenus()
{
    const auto *menubar = child<QMenuBar>("menubar");
    const auto *file = child<QMenu>("menu_Datei");
    const auto *view = child<QMenu>("menu_Anzeige");
    const auto *help = child<QMenu>("menu_Hilfe");
    // Comparing whole lists checks the order as well as the contents. The outer parentheses keep
    // the commas of the list from being read as separate macro arguments.
    QCOMPARE(menubar->actions(),
             (QList<QAction *> {file->menuAction(), view->menuAction(), help->menuAction()}));
    QCOMPARE(file->actions(), QList<QAction *> {action("action_Quit")});
    QCOMPARE(help->actions(), QList<QAction *> {action("action_About")});

    const QList<QAction *> entries = view->actions();
    // Separators are actions too, so the seven entries are five commands and two separators.
    QCOMPARE(entries.size(), 7);
    QVERIFY(entries.at(0) == action("action_SNR"));
    QVERIFY(entries.at(1) == action("action_Status"));
    QVERIFY(entries.at(2)->isSeparator());
    QVERIFY(entries.at(3) == action("action_AutoScale"));
    QVERIFY(entries.at(4) == action("action_AlwaysOnTop"));
    QVERIFY(entries.at(5)->isSeparator());
    QVERIFY(entries.at(6) == action("action_ShowScan"));

    QCOMPARE(action("action_Quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void tst_VDRS::translationContexts()
{
    // The window from init() took its texts before the translator existed and also holds the port.
    // It has to go first, so that the new one asks the translator for its texts and can bind.
    window.reset();
    ContextTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Runs on the way out even when a check returns early; a translator left installed would put
    // prefixes on the texts of later tests. The guard is declared after the translator and so is
    // destroyed before it.
    const auto removeTranslator
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
    window = std::make_unique<VDRS>();

    // The form's texts belong to the context VDRSClass and those set in code to VDRS. A
    // translation filed under the other context would not be found.
    QCOMPARE(window->windowTitle(), QStringLiteral("VDRSClass|vodrel Router Status"));
    QCOMPARE(label("label_20")->text(), QStringLiteral("VDRSClass|Benutzer"));
    QCOMPARE(action("action_About")->text(), QStringLiteral("VDRSClass|Ü&ber..."));
    QCOMPARE(scanWindow()->windowTitle(), QStringLiteral("VDRS|Scan-Ergebnisse"));
    // The graphs keep their titles to themselves.
    for (const char *title : {"VDRS|Download", "VDRS|Upload", "VDRS|Signal-Rausch-Verhältnis"})
        QVERIFY2(translator.requested.contains(QString::fromUtf8(title)), title);

    // Values get their numbers after the lookup, so the prefix stands in front of the finished
    // text. The hardware text shows that code-dependent words go through translation as well.
    QVERIFY(deliver({healthyLinkDatagram()}));
    QCOMPARE(label("rssi")->text(), QStringLiteral("VDRS|-60 dBm"));
    QCOMPARE(label("snr")->text(), QStringLiteral("VDRS|30 dB"));
    QCOMPARE(label("rate")->text(), QStringLiteral("VDRS|54 MBit/s"));
    QCOMPARE(label("totalTxBytes")->text(), QStringLiteral("VDRS|3 MiB"));
    QCOMPARE(label("uptime")->text(), QStringLiteral("VDRS|1 Tage, 01:01:01"));
    QCOMPARE(label("hwRev")->text(), QStringLiteral("VDRS|WRT54G V1"));
    // Received texts are shown as they came.
    QCOMPARE(label("username")->text(), QStringLiteral("jürgen"));
}

// Each row is a sequence of datagrams and the labels expected after the last of them. A row lists
// just the labels it is about; the others are not compared.
void tst_VDRS::displayRefresh_data()
{
    QTest::addColumn<QList<StatusDatagram>>("sequence");
    QTest::addColumn<Labels>("expected");

    QTest::newRow("every label of a version 0x0201 datagram")
        << QList {healthyLinkDatagram()}
        << Labels {{"username", "jürgen"},
                   {"state", "online"},
                   {"ssid", "Küche"},
                   {"bssid", "00:1a:2b:3c:4d:5e"},
                   {"channel", "11"},
                   {"rate", "54 MBit/s"},
                   {"rssi", "-60 dBm"},
                   {"noise", "-90 dBm"},
                   {"snr", "30 dB"},
                   {"publicIP", "192.168.1.2"},
                   {"buildNo", "4711"},
                   {"hwRev", "WRT54G V1"},
                   {"uptime", "1 Tage, 01:01:01"},
                   {"wlanMAC", ""},
                   {"totalTxBytes", "3 MiB"},
                   {"totalRxBytes", "5 MiB"},
                   {"totalSumBytes", "8 MiB"},
                   {"unbilledTxBytes", "1 MiB"},
                   {"unbilledRxBytes", "7 MiB"},
                   {"unbilledSumBytes", "8 MiB"},
                   {"openTxBytes", "0 MiB"},
                   {"openRxBytes", "0 MiB"},
                   {"openSumBytes", "0 MiB"}};
    // Sent alone, this fills the label that the first row expects empty. The next row follows it
    // with a version 0x0201 datagram, which must leave the address in place.
    QTest::newRow("WLAN MAC of a version 0x0301 datagram")
        << QList {withScan()} << Labels {{"wlanMAC", "a0:b1:c2:d3:e4:f5"}};
    QTest::newRow("WLAN MAC kept by a later version 0x0201 datagram")
        << QList {withScan(), healthyLinkDatagram()} << Labels {{"wlanMAC", "a0:b1:c2:d3:e4:f5"}};

    // Amounts are cut to whole MiB: 1048575 bytes still show as 0, and 1048576 bytes show as 1.
    QTest::newRow("one byte short of 1 MiB")
        << QList {datagram([](StatusDatagram &d) { d.totaltxbytes = 1048575; })}
        << Labels {{"totalTxBytes", "0 MiB"}};
    QTest::newRow("exactly 1 MiB")
        << QList {datagram([](StatusDatagram &d) { d.totaltxbytes = 1048576; })}
        << Labels {{"totalTxBytes", "1 MiB"}};
    // The sum is formed in bytes before it is cut to MiB. Twice 786432 bytes are 1572864, or 1.5
    // MiB, shown as 1, although each part alone shows 0. Adding the displayed numbers would give
    // 0.
    QTest::newRow("sum of two halves rounds up") << QList {datagram([](StatusDatagram &d) {
        d.totaltxbytes = 786432;
        d.totalrxbytes = 786432;
        d.unbilledtxbytes = 786432;
        d.unbilledrxbytes = 786432;
        d.opentxbytes = 786432;
        d.openrxbytes = 786432;
    })} << Labels {{"totalTxBytes", "0 MiB"},    {"totalRxBytes", "0 MiB"},
                   {"totalSumBytes", "1 MiB"},   {"unbilledTxBytes", "0 MiB"},
                   {"unbilledRxBytes", "0 MiB"}, {"unbilledSumBytes", "1 MiB"},
                   {"openTxBytes", "0 MiB"},     {"openRxBytes", "0 MiB"},
                   {"openSumBytes", "1 MiB"}};
    // 2^32 bytes are 4096 MiB, which a 32-bit counter would turn into 0. 2^63 bytes are 2^43 =
    // 8796093022208 MiB, and the sum 2^62 + 2^62 reaches the same value, which fits an unsigned
    // 64-bit number but not a signed one.
    QTest::newRow("counters beyond 32 bits") << QList {datagram([](StatusDatagram &d) {
        d.totaltxbytes = quint64(1) << 32;
        d.totalrxbytes = 0;
        d.unbilledrxbytes = quint64(1) << 63;
        d.unbilledtxbytes = 0;
        d.openrxbytes = quint64(1) << 62;
        d.opentxbytes = quint64(1) << 62;
    })}
                                             << Labels {{"totalTxBytes", "4096 MiB"},
                                                        {"totalSumBytes", "4096 MiB"},
                                                        {"unbilledRxBytes", "8796093022208 MiB"},
                                                        {"unbilledSumBytes", "8796093022208 MiB"},
                                                        {"openRxBytes", "4398046511104 MiB"},
                                                        {"openSumBytes", "8796093022208 MiB"}};

    // The SNR is the signal minus the noise, with its sign kept: -90 - (-60) = -30.
    QTest::newRow("signal below noise") << QList {datagram([](StatusDatagram &d) {
        d.rssi = -90;
        d.noise = -60;
    })} << Labels {{"rssi", "-90 dBm"}, {"noise", "-60 dBm"}, {"snr", "-30 dB"}};
    // 127 - (-128) = 255 does not fit a signed byte, so the difference has to be formed in a wider
    // type than its two operands.
    QTest::newRow("extreme levels") << QList {datagram([](StatusDatagram &d) {
        d.rssi = 127;
        d.noise = -128;
    })} << Labels {{"rssi", "127 dBm"}, {"noise", "-128 dBm"}, {"snr", "255 dB"}};

    // One unit is half an MBit/s, so odd values need a decimal and even ones show none: 11 units
    // are 5.5 and 108 units are 54. The ends of the byte's range, 0 and 255, are included.
    for (const auto &[units, text] :
         QList<std::pair<quint8, const char *>> {{0, "0 MBit/s"},
                                                 {1, "0.5 MBit/s"},
                                                 {2, "1 MBit/s"},
                                                 {11, "5.5 MBit/s"},
                                                 {108, "54 MBit/s"},
                                                 {255, "127.5 MBit/s"}}) {
        // The capture is written as units = units because a structured binding cannot be captured
        // by its bare name before C++20.
        QTest::addRow("rate of %d units", units)
            << QList {datagram([units = units](StatusDatagram &d) { d.rateUnits = units; })}
            << Labels {{"rate", text}};
    }

    // 90061 s are 86400 + 3600 + 60 + 1, one of each unit. The largest value is 49710 days and
    // 23295 s, and those are 6 h, 28 min and 15 s. The pair 86399 and 86400 checks the step to a
    // full day.
    for (const auto &[seconds, text] :
         QList<std::pair<quint32, const char *>> {{0, "0 Tage, 00:00:00"},
                                                  {86399, "0 Tage, 23:59:59"},
                                                  {86400, "1 Tage, 00:00:00"},
                                                  {90061, "1 Tage, 01:01:01"},
                                                  {4294967295u, "49710 Tage, 06:28:15"}}) {
        QTest::addRow("uptime %u s", seconds)
            << QList {datagram([seconds = seconds](StatusDatagram &d) { d.uptime = seconds; })}
            << Labels {{"uptime", text}};
    }

    // Largest values of unsigned fields; read as signed, both would come out as -1.
    QTest::newRow("unsigned channel and build") << QList {datagram([](StatusDatagram &d) {
        d.channel = 255;
        d.buildNo = 4294967295u;
    })} << Labels {{"channel", "255"}, {"buildNo", "4294967295"}};

    for (const auto &[code, text] : QList<std::pair<char, const char *>> {
             {'1', "WRT54G V1"}, {'2', "WRT54G >=V2"}, {'?', "Störung"}, {'u', "unbekannt"}}) {
        QTest::addRow("hardware code %c", code)
            << QList {datagram([code = code](StatusDatagram &d) { d.hwRev = code; })}
            << Labels {{"hwRev", QString::fromUtf8(text)}};
    }
    const auto hardware
        = [](char code) { return datagram([code](StatusDatagram &d) { d.hwRev = code; }); };
    // The last known text stays, not the one from start-up, so the sequence needs a known code
    // first.
    QTest::newRow("unknown hardware code keeps the last text")
        << QList {hardware('1'), hardware('x')} << Labels {{"hwRev", "WRT54G V1"}};
    // 0xB1 is the code of '1', 0x31, with its top bit set. It has to count as unknown, so a
    // comparison that drops that bit would show "WRT54G V1" here.
    QTest::newRow("unknown hardware code with a high bit")
        << QList {hardware('?'), hardware(char(0xB1))} << Labels {{"hwRev", "Störung"}};
    // Upper case 'U' is not the known code 'u'. The build number is expected as well, to show that
    // the datagram was accepted and just this label was left alone.
    QTest::newRow("unknown hardware code before any known one")
        << QList {hardware('U')} << Labels {{"hwRev", "-"}, {"buildNo", "4711"}};
}

void tst_VDRS::displayRefresh()
{
    QFETCH(QList<StatusDatagram>, sequence);
    QFETCH(Labels, expected);

    // One call of the monitor for each datagram.
    for (const StatusDatagram &d : sequence)
        QVERIFY(deliver({d}));
    // QMap iterates in key order, so a failing row stops at its alphabetically first wrong label.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(label(it.key())->text(), it.value());
}

// An empty report has two causes, so two flags are needed: false, false stands for a router that
// has sent no scan, and false, true for a scan that found no station. The window shows a sentence
// in the first case and stays blank in the second.
void tst_VDRS::scanWindowText_data()
{
    QTest::addColumn<QList<StatusDatagram>>("sequence");
    QTest::addColumn<bool>("reportExpected");
    QTest::addColumn<bool>("scansExpected");

    const StatusDatagram noStations
        = datagram([](StatusDatagram &d) { d.version = StatusDatagram::Version::V0301; });
    QTest::newRow("version 0x0201 only") << QList {healthyLinkDatagram()} << false << false;
    QTest::newRow("report of a version 0x0301 datagram") << QList {withScan()} << true << true;
    QTest::newRow("report kept after a version 0x0201 datagram")
        << QList {withScan(), healthyLinkDatagram()} << true << true;
    QTest::newRow("report emptied by a scan without stations")
        << QList {withScan(), noStations} << false << true;
}

void tst_VDRS::scanWindowText()
{
    QFETCH(QList<StatusDatagram>, sequence);
    QFETCH(bool, reportExpected);
    QFETCH(bool, scansExpected);

    // One decoder takes the same bytes in the same order as the monitor, as the report has to
    // survive a later version 0x0201 datagram. The window is thus compared with RouterStatus, not
    // with a literal text.
    RouterStatus expected;
    for (const StatusDatagram &d : sequence) {
        QVERIFY(expected.decode(d.toByteArray()));
        QVERIFY(deliver({d}));
    }
    // Confirms the row's own assumption first. Otherwise two empty texts could agree in a row that
    // means to test a filled report.
    QCOMPARE(expected.scanReport.isEmpty(), !reportExpected);
    // A router that sends no scans at all says so instead of a blank page.
    QCOMPARE(scanWindow()->toPlainText(),
             scansExpected ? expected.scanReport
                           : QStringLiteral("Dieser Router sendet keine Scan-Ergebnisse."));
    QVERIFY(!scanWindow()->isVisible());
}

// The report comes once a second, mostly unchanged: the reader's selection must outlive it.
void tst_VDRS::sameScanReportKeepsSelection()
{
    QVERIFY(deliver({withScan()}));
    QTextCursor cursor = scanWindow()->textCursor();
    // The first call moves anchor and position to 3, the second moves the position alone to 10,
    // which selects the characters between them.
    cursor.setPosition(3);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    scanWindow()->setTextCursor(cursor);

    // Setting the text of a QTextEdit again puts its cursor back to the start. The selection
    // therefore survives only if an unchanged report is not set anew.
    QVERIFY(deliver({withScan()}));
    QCOMPARE(scanWindow()->textCursor().anchor(), 3);
    QCOMPARE(scanWindow()->textCursor().position(), 10);
}

void tst_VDRS::batchRefreshesLabelsOnce()
{
    // Per-datagram refreshes would leave "WRT54G V1" behind: the later codes are unknown.
    QVERIFY(deliver({datagram([](StatusDatagram &d) {
                         d.hwRev = '1';
                         d.buildNo = 1;
                         d.currentRxRate = 1000;
                     }),
                     datagram([](StatusDatagram &d) {
                         d.hwRev = 'x';
                         d.buildNo = 2;
                         d.currentRxRate = 2000;
                     }),
                     datagram([](StatusDatagram &d) {
                         d.hwRev = 'x';
                         d.buildNo = 3;
                         d.currentRxRate = 3000;
                     })}));

    // The labels follow the last datagram of the batch and are written once, so the unknown code
    // 'x' finds the initial "-" in place. The histories still take a point from each datagram, at
    // the ages -2, -1 and 0.
    QCOMPARE(label("buildNo")->text(), QStringLiteral("3"));
    QCOMPARE(label("hwRev")->text(), QStringLiteral("-"));
    QCOMPARE(ys(window->rxHistory), (QList<double> {1000, 2000, 3000}));
    QCOMPARE(xs(window->rxHistory), ages(3));
    QCOMPARE(window->txHistory.size(), 3);
    QCOMPARE(window->snrHistory.size(), 3);
}

void tst_VDRS::rejectedDatagram_data()
{
    QTest::addColumn<QByteArray>("rejected");

    // The record starts with its version, high byte first, and is 149 bytes long. The variants
    // below alter either the length or one version byte, so that each row breaks a single rule.
    const QByteArray v0201 = healthyLinkDatagram().toByteArray();
    QByteArray longer = v0201 + '\0';
    QByteArray otherVersion = v0201;
    // Makes the version 0x0202, which is unknown, while the length stays right for 0x0201.
    otherVersion[1] = 0x02;
    QByteArray v0301Version = v0201;
    v0301Version[0] = 0x03;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray(1, '\x02');
    QTest::newRow("150 bytes of version 0x0201") << longer;
    QTest::newRow("version 0x0202") << otherVersion;
    QTest::newRow("149 bytes of version 0x0301") << v0301Version;
    // The opposite mismatch: a full 0x0301 record of 831 bytes whose first two bytes are
    // overwritten with 0x0201, so its length stays as it was.
    QTest::newRow("831 bytes of version 0x0201")
        << datagram([](StatusDatagram &d) { d.version = StatusDatagram::Version::V0301; })
               .toByteArray()
               .replace(0, 2, QByteArray::fromHex("0201"));
}

void tst_VDRS::rejectedDatagram()
{
    QFETCH(QByteArray, rejected);

    const QByteArray accepted = datagram([](StatusDatagram &d) {
                                    d.buildNo = 1;
                                    d.currentRxRate = 1000;
                                }).toByteArray();
    // The rejected datagram comes last in the batch, so the refresh has to use the accepted one
    // before it and must not be skipped because the final read was of no use.
    QVERIFY(deliver(QList {accepted, rejected}));
    QCOMPARE(label("buildNo")->text(), QStringLiteral("1"));
    QCOMPARE(ys(window->rxHistory), QList<double> {1000});

    // A call that accepts nothing changes nothing.
    label("buildNo")->setText(QStringLiteral("untouched"));
    // The label was given a text by hand, so any refresh, even one with the same old status, would
    // show by writing 1 over it.
    QVERIFY(deliver(QList {rejected}));
    QCOMPARE(label("buildNo")->text(), QStringLiteral("untouched"));
    QCOMPARE(xs(window->rxHistory), ages(1));
}

// -1 makes recvmsg() fail with an error; 100 cuts the datagram of 149 bytes short while the read
// still counts as a success.
void tst_VDRS::failedRead_data()
{
    QTest::addColumn<qint64>("keepBytes");
    QTest::newRow("read fails") << qint64(-1);
    QTest::newRow("read comes up short") << qint64(100);
}

void tst_VDRS::failedRead()
{
#ifndef Q_OS_LINUX
    QSKIP("the read fault is injected through the C library's recvmsg()");
#else
    QFETCH(qint64, keepBytes);

    // The build number and the rate both follow from n, so labels and history tell which datagrams
    // got through.
    const auto numbered = [](quint32 n) {
        return datagram([n](StatusDatagram &d) {
            d.buildNo = n;
            d.currentRxRate = n * 1000;
        });
    };
    // The 1 lets the first of the two datagrams pass and disturbs the read of the second. It has
    // to be armed before delivery, as the monitor reads while deliver() runs.
    readFault = {int(monitorSocket()->socketDescriptor()), 1, keepBytes};
    QVERIFY(deliver({numbered(1), numbered(2)}));
    // Shows that the fault really struck. If Qt read by another way, the checks below would be
    // testing an ordinary delivery.
    QCOMPARE(readFault.fd, -1);

    // The second datagram is lost; the first must not be judged again from the old buffer.
    QCOMPARE(ys(window->rxHistory), QList<double> {1000});
    QCOMPARE(label("buildNo")->text(), QStringLiteral("1"));

    // A failed read must not stop the monitor from listening, so the next datagram has to arrive
    // as usual and follow directly after the first in the history.
    QVERIFY(deliver({numbered(3)}));
    QCOMPARE(ys(window->rxHistory), (QList<double> {1000, 3000}));
    QCOMPARE(label("buildNo")->text(), QStringLiteral("3"));
#endif
}

void tst_VDRS::receivedTextsArePlain_data()
{
    QTest::addColumn<StatusDatagram>("sent");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    // Each fits the shortest text field, 16 bytes.
    const QList<QByteArray> hostile {
        "<h1>HACKED</h1>", "<u>verbunden</u>", "<b>&amp;&lt;</b>", "&amp;",
        "<img src=x.png>", "<a href=x>y</a>",  "<!DOCTYPE html>",  "<br>",
    };
    // Pointers to members let one loop put a text into any of the three free-text fields.
    const QList<std::pair<const char *, QByteArray StatusDatagram::*>> fields {
        {"username", &StatusDatagram::username},
        {"state", &StatusDatagram::state},
        {"ssid", &StatusDatagram::ssid},
    };
    // Two versions, three fields and eight texts make 48 rows, each with the text in a single
    // field and the rest of the record unchanged.
    for (const StatusDatagram &base : {healthyLinkDatagram(), withScan()}) {
        const char *version = base.version == StatusDatagram::Version::V0201 ? "0x0201" : "0x0301";
        for (const auto &[field, member] : fields) {
            for (const QByteArray &text : hostile) {
                StatusDatagram d = base;
                d.*member = text;
                QTest::addRow("%s %s %s", version, field, text.constData())
                    << d << QString::fromLatin1(field) << QString::fromUtf8(text);
            }
        }
    }
}

void tst_VDRS::receivedTextsArePlain()
{
    QFETCH(StatusDatagram, sent);
    QFETCH(QString, field);
    QFETCH(QString, text);

    QVERIFY(deliver({sent}));
    QLabel *shown = label(field);
    // Text and format alone could be right while the drawing is not, so the pixels are compared
    // below as well.
    QCOMPARE(shown->text(), text);
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    // Drawn as the characters themselves, as a label that knows no markup draws them.
    QWidget parent;
    // Has the same font, alignment and size as the label under test, so a difference in the images
    // comes from how the text itself is drawn.
    QLabel plain(&parent);
    plain.setFont(shown->font());
    plain.setAlignment(shown->alignment());
    plain.setTextFormat(Qt::PlainText);
    plain.setText(text);
    plain.resize(shown->size());
    QCOMPARE(shown->grab().toImage(), plain.grab().toImage());
}

void tst_VDRS::widestValuesShownWhole_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<StatusDatagram>("sent");

    // The widest text each field can give; the counters all at their largest.
    const StatusDatagram widest = datagram([](StatusDatagram &d) {
        d.version = StatusDatagram::Version::V0301;
        d.username = "WWWWWWWWWWWWWWWW";
        d.state = "MMMMMMMMMMMMMMMM";
        d.ssid = "MEINWLAN-WOHNZIMMER-MESH-WIFI-5G";
        d.bssid = QByteArray::fromHex("021122334455");
        d.wlanMAC = QByteArray::fromHex("dddddddddddd");
        d.channel = 255;
        d.rateUnits = 255;
        // These two give the longest SNR: -128 - 127 = -255, four characters with the sign.
        d.rssi = -128;
        d.noise = 127;
        d.publicIP = 0xBBBBBBBB;
        d.buildNo = 4294967295u;
        d.hwRev = '2';
        d.uptime = 4294967295u;
        // 2^64 - 1 bytes are shown as 17592186044415 MiB, one less than 2^44, the largest amount a
        // counter can give.
        d.totaltxbytes = d.totalrxbytes = d.unbilledtxbytes = ~quint64(0);
        d.unbilledrxbytes = d.opentxbytes = d.openrxbytes = ~quint64(0);
    });
    // Size 0 stands for the default font. At 14 pt the same texts need more room, so the window
    // has to grow further for them.
    for (const int size : {0, 14}) {
        const QByteArray font = size ? QByteArray::number(size) + " pt" : "default font";
        QTest::addRow("ordinary values, %s", font.constData()) << size << healthyLinkDatagram();
        QTest::addRow("widest values, %s", font.constData()) << size << widest;
    }
}

// Addresses and numbers always show whole, the window growing for them; a free text that does not
// fit is elided, and its text, tooltip and accessible name stay whole.
void tst_VDRS::widestValuesShownWhole()
{
    QFETCH(int, pointSize);
    QFETCH(StatusDatagram, sent);

    // The font has to be changed before the values arrive, so that the window is measured with it,
    // and it has to stay until the last check.
    const ApplicationFontSize fontSize(pointSize);
    QVERIFY(deliver({sent}));
    // expandedTo() takes the larger of each dimension, so this is true once the window is at least
    // as large as its minimum both ways. The layout gets there through events, hence the repeated
    // check.
    QTRY_VERIFY(window->size().expandedTo(window->minimumSize()) == window->size());
    QTest::qWait(50);
    for (const QString &name : valueLabels) {
        QLabel *shown = label(name);
        const QString text = shown->text();
        // Measures the text against the width inside the label's margins, which tells whether it
        // is cut without asking the label itself.
        const bool fits
            = shown->fontMetrics().horizontalAdvance(text) <= shown->contentsRect().width();
        const bool freeText = shown->property("elidable").toBool();
        // A value that is not a free text has to fit; for a free text either outcome is allowed,
        // and the tooltip check that follows depends on which one it was.
        QVERIFY2(fits || freeText, qPrintable(name + ": " + text));
        QCOMPARE(toolTipOf(shown), fits ? QString() : text);
        // Compares just the end of the name, after the colon; what stands before it is left open
        // here.
        QVERIFY2(accessibleName(shown).endsWith(QStringLiteral(": ") + text), qPrintable(name));
    }
    QCOMPARE(label("ssid")->text(), QString::fromUtf8(sent.ssid));
    // The graphs keep the room their texts need.
    for (const char *name : {"plotRX", "plotTX"}) {
        QVERIFY2(plot(name)->width() >= plot(name)->minimumSizeHint().width(), name);
        QVERIFY2(plot(name)->height() >= plot(name)->minimumSizeHint().height(), name);
    }
    QVERIFY(window->width() >= 548);
    QVERIFY(window->height() >= 402);
}

void tst_VDRS::receivedControlsShownSafely_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("text");

    // Some literals are split in two because a hex escape takes in all hex digits that follow.
    // "\xae" directly followed by "b" would be read as a single, longer escape.
    const QList<std::pair<const char *, QByteArray>> texts {
        {"line feed", "Haus\nGarten"},
        {"carriage return and tab", "a\r\tb"},
        {"terminal escape", "\x1b[2J\x1b[31m"},
        {"DEL", "x\x7fy"},
        {"C1 next line", "a\xc2\x85z"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "b\xc3\xa4hcsrep"},
        {"isolate",
         "\xe2\x81\xa7"
         "abc\xe2\x81\xa9"},
        {"line separator", "a\xe2\x80\xa8z"},
    };
    // Each of the eight texts goes into each of the three free-text fields, which makes 24 rows.
    for (const char *field : {"username", "state", "ssid"}) {
        for (const auto &[name, text] : texts)
            QTest::addRow("%s: %s", field, name) << QString::fromLatin1(field) << text;
    }
}

// A received text cannot make a label two lines high or turn its letters around: its label, its
// tooltip and its accessible name show stand-ins, while the decoded record keeps the text.
void tst_VDRS::receivedControlsShownSafely()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, text);

    QLabel *shown = label(field);
    // Taken before the datagram, while the label shows "-", as the measure of a single line's
    // height.
    const int height = shown->height();
    const QSize windowSize = window->size();
    StatusDatagram sent = healthyLinkDatagram();
    // Long enough to be elided, so that the tooltip shows it too.
    const QByteArray padded = text + QByteArray(16 - text.size(), 'W');
    // The padding fills the text up to 16 bytes: "Haus\nGarten" has 11 and gets five letters W. A
    // text in the table must not be longer than 16 bytes.
    if (field == u"username")
        sent.username = padded;
    else if (field == u"state")
        sent.state = padded;
    else
        sent.ssid = padded;
    QVERIFY(deliver({sent}));

    const QString received = QString::fromUtf8(padded);
    // The decoded record keeps the received characters; the replacement happens on the way to the
    // display. The nested choice picks the member that belongs to the field of this row.
    QCOMPARE(window->status
                 .*(field == u"username"    ? &RouterStatus::username
                        : field == u"state" ? &RouterStatus::state
                                            : &RouterStatus::ssid),
             received);
    const QString expected = PrintableText::of(received);
    // Makes sure that the sample holds something to replace, as the comparison below would
    // otherwise hold for a label that replaces nothing.
    QVERIFY(expected != received);
    QCOMPARE(shown->text(), expected);
    QVERIFY2(accessibleName(shown).endsWith(QStringLiteral(": ") + expected),
             qPrintable(accessibleName(shown)));
    // Narrowed to its least width, so that the padded text no longer fits and a tooltip is due.
    shown->setFixedWidth(ValueLabel::MinimumWidth);
    QTRY_VERIFY(static_cast<ValueLabel *>(shown)->isElided());
    QCOMPARE(toolTipOf(shown), expected);
    // Gives a pending layout time to take effect, since a label that had become taller would show
    // just after that. The width of the window is not compared, as the label was narrowed on
    // purpose.
    QTest::qWait(50);
    QCOMPARE(shown->height(), height);
    QCOMPARE(window->height(), windowSize.height());
}

void tst_VDRS::freeTextsKeepLayout_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QByteArray>("ssid");
    // A line feed is shown as the Control Pictures stand-in, which DejaVu lacks.
    QTest::newRow("stand-ins") << QByteArray("Haus\nGarten") << QByteArray("a\tb")
                               << QByteArray("x\x7fy");
    // Each of these characters takes three bytes in UTF-8, so the seven of the SSID need 21 bytes.
    // That is within the 32 bytes of the long SSID used in widestValuesShownWhole_data().
    QTest::newRow("CJK") << QByteArray("路由器") << QByteArray("已连接")
                         << QByteArray("客厅的无线网络");
    QTest::newRow("emoji") << QByteArray("Anna \xf0\x9f\x8f\xa0")
                           << QByteArray("\xe2\x9c\x85 Connected")
                           << QByteArray("\xf0\x9f\x93\xb6 WLAN");
}

// No text a router sends moves a label or a graph, whatever fonts its characters are drawn from.
// Run with fallback fonts whose lines are taller than DejaVu's as well (VDRS_FALLBACK_FONTS).
void tst_VDRS::freeTextsKeepLayout()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, ssid);
    if (FallbackFonts::inThisRun())
        QVERIFY2(FallbackFonts::missing().isEmpty(), qPrintable(FallbackFonts::missing()));

    // The baseline is taken with ordinary values on show. Going from "-" to real values may move
    // things, and that is not what this test is about.
    QVERIFY(deliver({healthyLinkDatagram()}));
    QTest::qWait(50);
    // Maps each value label, each graph and the window to its place, so that one comparison covers
    // all of them and a failure shows up under a name.
    auto placed = [this] {
        QMap<QString, QRect> rects;
        for (const QString &name : valueLabels) {
            // A free text's label may take another width; its row and height stay.
            const QRect rect(label(name)->mapTo(window.get(), QPoint(0, 0)), label(name)->size());
            // x and width are set to 0 on purpose, which leaves y and height to be compared. The
            // graphs and the window below are recorded in full.
            rects.insert(name, QRect(0, rect.y(), 0, rect.height()));
        }
        for (const char *name : {"plotRX", "plotTX", "plotSNR"}) {
            const QWidget *graph = plot(QLatin1String(name));
            rects.insert(QLatin1String(name),
                         QRect(graph->mapTo(window.get(), QPoint(0, 0)), graph->size()));
        }
        rects.insert(QStringLiteral("window"), window->geometry());
        return rects;
    };
    const QMap<QString, QRect> before = placed();

    QVERIFY(deliver({datagram([&](StatusDatagram &d) {
        d.username = username;
        d.state = state;
        d.ssid = ssid;
    })}));
    QTest::qWait(50);
    // Comes before the layout check to show that the new texts have arrived; a lost datagram would
    // leave the layout unchanged too.
    QCOMPARE(label("username")->text(), PrintableText::of(QString::fromUtf8(username)));
    QCOMPARE(placed(), before);
}

// Nothing is focused when the window opens or comes back to the front; Tab walks the values as
// they are read, the status grid row by row and then the volume grid.
void tst_VDRS::valuesReachedWithTabInReadingOrder()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The focus is on the window itself, so no value is highlighted before the user asks for one.
    QVERIFY(QApplication::focusWidget() == window.get());
    for (QLabel *value : window->findChildren<QLabel *>())
        QVERIFY2(!value->hasSelectedText(), qPrintable(value->objectName()));

    // Not the order of valueLabels: it follows the rows of the status grid as formGrid_data()
    // lists them. Row 4 has snr and uptime, row 5 publicIP and wlanMAC, row 6 buildNo and hwRev.
    const QStringList readingOrder
        = QStringLiteral("username state ssid bssid channel rate rssi noise snr uptime publicIP "
                         "wlanMAC buildNo hwRev totalTxBytes totalRxBytes totalSumBytes "
                         "unbilledTxBytes unbilledRxBytes unbilledSumBytes openTxBytes "
                         "openRxBytes openSumBytes")
              .split(u' ');
    QVERIFY(deliver({healthyLinkDatagram()}));
    for (const QString &name : readingOrder) {
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended. Arriving by Tab also selects the whole value, ready to copy; for the empty
        // wlanMAC both texts are empty.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), name);
        QCOMPARE(label(name)->selectedText(), label(name)->text());
    }
    // One more Tab after the last value wraps round to the first, so no other widget is a stop on
    // the way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), readingOrder.first());

    // A window that opens anew, and comes to the front again, has nothing focused.
    window = std::make_unique<VDRS>();
    // This window was built while the old one still held the port, so the rest of the test looks
    // at its focus alone and sends no datagrams.
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(QApplication::focusWidget() == window.get());
    // A second window takes the activation away, so that the main window can be activated again
    // and its focus looked at once more.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(QApplication::focusWidget() == window.get());
}

void tst_VDRS::silenceDimsOldValues()
{
    using namespace std::chrono_literals;
    // A reference to the window's own timer, whose interval the test alters to bring on silence or
    // to rule it out.
    QTimer &silence = window->silenceTimer;
    // Long enough never to run out while the test looks; shortened where silence is wanted.
    silence.setInterval(1h);

    // A full history of equal samples looks the same after one more of them.
    const StatusDatagram steady = healthyLinkDatagram();
    // 61 samples fill the rate histories, so a further equal one changes no pixel. The SNR history
    // would need 121, but its graph is hidden and not part of the image.
    QVERIFY(deliver(QList<StatusDatagram>(61, steady)));
    QVERIFY(silence.isActive());
    const QImage live = window->grab().toImage();
    Labels texts;
    for (const QString &name : valueLabels)
        texts.insert(name, label(name)->text());

    // A new interval restarts a running timer, so it runs out about 1 ms from here. The check that
    // follows lets events run until the dimming has happened.
    silence.setInterval(1ms);
    QTRY_VERIFY(dimmed(child<QWidget>("boxStatus")));
    // Old values go grey but stay enabled, so they can still be selected and copied.
    for (const QWidget *widget : valueWidgets())
        QVERIFY2(dimmed(widget) && widget->isEnabled(), qPrintable(widget->objectName()));
    for (const QString &name : valueLabels)
        QCOMPARE(label(name)->text(), texts.value(name));
    QVERIFY(window->grab().toImage() != live);
    // Once run out, the timer stays off until a datagram comes.
    QVERIFY(!silence.isActive());

    // Back to an hour before the next delivery. This does not start the timer, which is stopped,
    // and it keeps the accepted datagram further down from being followed by silence at once.
    silence.setInterval(1h);
    // Neither a datagram of one byte nor an empty one may pass for a sign of life: the values stay
    // dim and the timer stays off.
    QVERIFY(deliver(QList {QByteArray(1, '\x02'), QByteArray()}));
    for (const QWidget *widget : valueWidgets())
        QVERIFY2(dimmed(widget), qPrintable(widget->objectName()));
    QVERIFY(!silence.isActive());

    QVERIFY(deliver({steady}));
    for (const QWidget *widget : valueWidgets())
        QVERIFY2(!dimmed(widget), qPrintable(widget->objectName()));
    QVERIFY(silence.isActive());
    // An identical image shows that the palette, the graphs and the values are all fully restored.
    // It can be identical because the history merely moved on by one equal sample.
    QCOMPARE(window->grab().toImage(), live);
}

void tst_VDRS::noDimmingBeforeFirstDatagram()
{
    using namespace std::chrono_literals;
    QTimer &silence = window->silenceTimer;
    // So short that a timer started by mistake would run out well within the 50 ms waited below.
    silence.setInterval(1ms);
    const QImage atStart = window->grab().toImage();

    // Both are rejected, the second for a single extra byte. Until a datagram has been accepted
    // there are no old values to dim.
    QVERIFY(deliver(QList {QByteArray(1, '\x02'), healthyLinkDatagram().toByteArray() + '\0'}));
    QVERIFY(!silence.isActive());
    QTest::qWait(50);
    for (const QWidget *widget : valueWidgets())
        QVERIFY2(!dimmed(widget), qPrintable(widget->objectName()));
    QCOMPARE(window->grab().toImage(), atStart);
}

// The counts lie on both sides of the two limits, 61 for the rates and 121 for the SNR; 130 goes
// well past both.
void tst_VDRS::historyLengths_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("1") << 1;
    QTest::newRow("60") << 60;
    QTest::newRow("61") << 61;
    QTest::newRow("62") << 62;
    QTest::newRow("121") << 121;
    QTest::newRow("122") << 122;
    QTest::newRow("130") << 130;
}

void tst_VDRS::historyLengths()
{
    QFETCH(int, count);

    QList<double> rx;
    QList<double> snr;
    // The inner loop advances the counter, so the outer one has no step of its own. 61 samples go
    // out in batches of 20, 20, 20 and 1.
    for (int sent = 0; sent < count;) {
        QList<StatusDatagram> batch;
        for (; sent < count && batch.size() < 20; ++sent) {
            // The rate grows with each sample, so a lost, doubled or swapped one shows in the
            // history.
            const quint32 rate = 100 * (sent + 1);
            // Runs from -89 to -50 and starts over after 40 samples, which stays within a signed
            // byte. With the noise at -90 this gives an SNR from 1 to 40, the value appended
            // below.
            const qint8 rssi = qint8(-89 + sent % 40);
            batch.append(rates(rate, 2 * rate, rssi));
            rx.append(rate);
            snr.append(rssi + 90);
        }
        QVERIFY(deliver(batch));
    }

    const int rateLength = qMin(count, 61);
    const int snrLength = qMin(count, 121);
    QCOMPARE(xs(window->rxHistory), ages(rateLength));
    // The newest values stay and the oldest go. With 130 samples mid(69) gives the last 61 rates,
    // and further down mid(9) gives the last 121 SNR values.
    QCOMPARE(ys(window->rxHistory), rx.mid(count - rateLength));
    QCOMPARE(xs(window->txHistory), ages(rateLength));
    QCOMPARE(window->txHistory.last().y(), 2 * rx.last());
    QCOMPARE(xs(window->snrHistory), ages(snrLength));
    QCOMPARE(ys(window->snrHistory), snr.mid(count - snrLength));
}

void tst_VDRS::autoScaleRates_data()
{
    QTest::addColumn<QList<quint32>>("rxRates");
    QTest::addColumn<double>("top");

    // The peak and 60 zeros make exactly 61 samples, so the peak is the oldest one still kept.
    QList<quint32> peakThenZeros {409600};
    peakThenZeros.append(QList<quint32>(60, 0));
    QTest::newRow("first rate below the floor") << QList<quint32> {500} << 10240.0;
    QTest::newRow("first rate above the floor") << QList<quint32> {20000} << 20000.0;
    QTest::newRow("rates that stay below the floor") << QList<quint32> {0, 10239, 3} << 10240.0;
    QTest::newRow("exactly the floor") << QList<quint32> {10240} << 10240.0;
    QTest::newRow("largest rate of several") << QList<quint32> {15000, 90000, 12000} << 90000.0;
    QTest::newRow("largest unsigned rate") << QList<quint32> {4294967295u} << 4294967295.0;
    QTest::newRow("peak still among the 61") << peakThenZeros << 409600.0;
    // One zero more pushes the peak out, and the scale falls back to its floor of 10240. The row
    // above holds its own copy of the list and is not changed by this.
    peakThenZeros.append(0);
    QTest::newRow("peak aged out") << peakThenZeros << 10240.0;
}

void tst_VDRS::autoScaleRates()
{
    QFETCH(QList<quint32>, rxRates);
    QFETCH(double, top);

    // Switched on before the samples come, as the scale is adapted when a datagram arrives;
    // autoScaleSwitching() checks this.
    action("action_AutoScale")->trigger();
    QList<StatusDatagram> batch;
    for (quint32 rate : rxRates)
        batch.append(rates(rate, rate / 2));
    QVERIFY(deliver(batch));

    QCOMPARE(plot("plotRX")->yScale().min, 0.0);
    QCOMPARE(plot("plotRX")->yScale().max, top);
    QCOMPARE(plot("plotRX")->yScale().unit, UnitBytesPerSecond);
    // Here the expected top is derived from the history, beginning at the floor of 10240.
    // Receiving 90000 means sending 45000, which becomes the top, while 15000 and 12000 halved
    // stay below it.
    double txTop = 10240;
    for (const QPointF &p : window->txHistory)
        txTop = qMax(txTop, p.y());
    QCOMPARE(plot("plotTX")->yScale().max, txTop);
    QCOMPARE(plot("plotTX")->yScale().unit, UnitBytesPerSecond);
}

void tst_VDRS::autoScaleSnr_data()
{
    QTest::addColumn<QList<int>>("snrs");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    QTest::newRow("one value gives an empty range") << QList {17} << 17.0 << 17.0;
    QTest::newRow("exact extremes") << QList {20, 25, 22} << 20.0 << 25.0;
    QTest::newRow("no floor below zero") << QList {-5, 3, -2} << -5.0 << 3.0;
    // The low value is followed by 121 others, which fill the SNR history and push it out. Both
    // ends of the scale are then 12.
    QList<int> oldLow {1};
    oldLow.append(QList<int>(121, 12));
    QTest::newRow("low aged out") << oldLow << 12.0 << 12.0;
}

void tst_VDRS::autoScaleSnr()
{
    QFETCH(QList<int>, snrs);
    QFETCH(double, low);
    QFETCH(double, high);

    action("action_AutoScale")->trigger();
    QList<StatusDatagram> batch;
    for (int snr : snrs) {
        batch.append(datagram([snr](StatusDatagram &d) {
            // With the noise at -95 the signal is snr - 95, which fits a signed byte for the
            // values used: 25 gives -70 and -5 gives -100.
            d.noise = -95;
            d.rssi = qint8(snr - 95);
        }));
    }
    QVERIFY(deliver(batch));
    // The range of a hidden graph is kept up to date too, so that it is right at the moment the
    // graph is shown.
    QVERIFY(plot("plotSNR")->isHidden());
    QCOMPARE(plot("plotSNR")->yScale().min, low);
    QCOMPARE(plot("plotSNR")->yScale().max, high);
    QCOMPARE(plot("plotSNR")->yScale().unit, UnitDecibel);
}

void tst_VDRS::autoScaleSwitching()
{
    // Minimum, maximum and unit in one value, so that a single comparison covers the axis. The
    // unit becomes an int so that both sides have the same tuple type.
    const auto yRange = [this](const char *name) {
        const AxisScale &axis = plot(name)->yScale();
        return std::make_tuple(axis.min, axis.max, int(axis.unit));
    };
    const auto fixedRates = std::make_tuple(0.0, 409600.0, int(UnitBytesPerSecond));
    const auto fixedSnr = std::make_tuple(0.0, 30.0, int(UnitDecibel));

    QVERIFY(deliver({rates(50000, 20000)}));
    QCOMPARE(yRange("plotRX"), fixedRates);

    action("action_AutoScale")->trigger();
    QVERIFY(action("action_AutoScale")->isChecked());
    // Switching on changes nothing by itself; the next datagram brings the adapted scale.
    // Switching off below takes effect at once.
    QCOMPARE(yRange("plotRX"), fixedRates);
    QCOMPARE(yRange("plotTX"), fixedRates);
    QCOMPARE(yRange("plotSNR"), fixedSnr);

    QVERIFY(deliver({rates(50000, 20000)}));
    QCOMPARE(yRange("plotRX"), std::make_tuple(0.0, 50000.0, int(UnitBytesPerSecond)));
    QCOMPARE(yRange("plotTX"), std::make_tuple(0.0, 20000.0, int(UnitBytesPerSecond)));
    // Both samples so far have 30 dB, so the range is empty, with the minimum equal to the
    // maximum.
    QCOMPARE(yRange("plotSNR"), std::make_tuple(30.0, 30.0, int(UnitDecibel)));

    // The SNR graph is still hidden, and its range goes back all the same.
    action("action_AutoScale")->trigger();
    QVERIFY(!action("action_AutoScale")->isChecked());
    QVERIFY(plot("plotSNR")->isHidden());
    QCOMPARE(yRange("plotRX"), fixedRates);
    QCOMPARE(yRange("plotTX"), fixedRates);
    QCOMPARE(yRange("plotSNR"), fixedSnr);

    // The rates exceed the fixed top of 409600 and the SNR drops to 10 dB, yet no axis may move,
    // as scaling is off again.
    QVERIFY(deliver({rates(900000, 900000, -80)}));
    QCOMPARE(yRange("plotRX"), fixedRates);
    QCOMPARE(yRange("plotSNR"), fixedSnr);
}

void tst_VDRS::autoScaleOffRepaintsAtOnce()
{
    action("action_AutoScale")->trigger();
    QVERIFY(deliver({rates(50000, 20000)}));
    QList<QImage> scaled;
    for (const char *name : {"plotRX", "plotTX"}) {
        Plotter *graph = plot(name);
        // Waits until the screen shows what the widget would draw now. The grabbed image is
        // converted so that both sides have the same pixel format.
        QTRY_COMPARE(onScreen(graph),
                     graph->grab().toImage().convertToFormat(QImage::Format_RGB32));
        scaled.append(onScreen(graph));
    }

    // The router stays silent from here on.
    action("action_AutoScale")->trigger();
    for (const char *name : {"plotRX", "plotTX"}) {
        Plotter *graph = plot(name);
        const QImage fixed = graph->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // First makes sure that the two scales look different; otherwise an unrefreshed screen
        // could pass. The images are taken off the list in the order in which the loop above
        // stored them.
        QVERIFY(fixed != scaled.takeFirst());
        QTRY_COMPARE(onScreen(graph), fixed);
    }
}

// The rows stand on both sides of the two limits: green from 15 dB up, olive from 8 to 14, red
// from 7 down.
void tst_VDRS::snrColour_data()
{
    QTest::addColumn<int>("snr");
    QTest::addColumn<QString>("hue");

    QTest::newRow("30 dB") << 30 << "green";
    QTest::newRow("15 dB") << 15 << "green";
    QTest::newRow("14 dB") << 14 << "olive";
    QTest::newRow("8 dB") << 8 << "olive";
    QTest::newRow("7 dB") << 7 << "red";
    QTest::newRow("-5 dB") << -5 << "red";
}

void tst_VDRS::snrColour()
{
    QFETCH(int, snr);
    QFETCH(QString, hue);

    action("action_SNR")->trigger();
    const auto withSnr = [](int value) {
        return datagram([value](StatusDatagram &d) {
            d.noise = -95;
            d.rssi = qint8(value - 95);
        });
    };
    // A history of 20 dB fills the right half of the graph; the newest sample chooses the
    // colour of the whole curve.
    QList<StatusDatagram> batch(60, withSnr(20));
    // With this one there are 61 samples, ages -60 to 0 on an axis of 120 s. The 20 dB of the
    // others would be green by itself, so an olive or red fill can come from the newest sample
    // alone.
    batch.append(withSnr(snr));
    QVERIFY(deliver(batch));

    Plotter *graph = plot("plotSNR");
    QVERIFY(graph->isVisible());
    QCOMPARE(fillHue(graph), hue);
}

void tst_VDRS::rateColours_data()
{
    QTest::addColumn<QString>("graph");
    QTest::addColumn<QString>("hue");
    QTest::newRow("download") << "plotRX"
                              << "green";
    QTest::newRow("upload") << "plotTX"
                            << "red";
}

void tst_VDRS::rateColours()
{
    QFETCH(QString, graph);
    QFETCH(QString, hue);

    // 204800 is half of the fixed top, so the curve runs at mid-height and the sampled pixel just
    // above the axis lies in its fill. The 40 samples reach back to age -39, beyond the sampled
    // age of -15.
    QVERIFY(deliver(QList<StatusDatagram>(40, rates(204800, 204800))));
    QCOMPARE(fillHue(plot(graph)), hue);
}

void tst_VDRS::visibilityCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("widgets");
    QTest::addColumn<bool>("shownAtStart");

    QTest::newRow("SNR graph") << "action_SNR" << QStringList {"plotSNR"} << false;
    QTest::newRow("status groups")
        << "action_Status" << QStringList {"boxStatus", "boxVolume"} << true;
}

void tst_VDRS::visibilityCommands()
{
    QFETCH(QString, command);
    QFETCH(QStringList, widgets);
    QFETCH(bool, shownAtStart);

    bool shown = shownAtStart;
    // Two rounds, so that each command is seen switching both ways and ends up in its starting
    // state.
    for (int round = 0; round < 2; ++round) {
        action(command)->trigger();
        shown = !shown;
        QCOMPARE(action(command)->isChecked(), shown);
        for (const QString &name : widgets)
            QCOMPARE(child<QWidget>(name)->isVisible(), shown);
    }
}

void tst_VDRS::snrGraphBelowRateGraphs()
{
    const Plotter *rx = plot("plotRX");
    const Plotter *tx = plot("plotTX");
    const QWidget *status = child<QWidget>("boxStatus");
    action("action_SNR")->trigger();
    const Plotter *snr = plot("plotSNR");
    // The layout makes room after the command has returned, so the height is checked repeatedly.
    // The position checks below rely on it having settled.
    QTRY_VERIFY(snr->height() >= 64);
    // QRect::bottom() is y + height - 1: a graph at y = 2 and 100 high has its bottom at 101, so
    // one placed below it starts at 102 or later.
    QVERIFY(snr->y() >= rx->geometry().bottom());
    QCOMPARE(rx->y(), tx->y());
    QVERIFY(rx->x() < tx->x());
    QVERIFY(status->y() >= snr->geometry().bottom());
}

void tst_VDRS::snrGraphGrowsWindow_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("default font") << 0;
    QTest::newRow("11 pt") << 11;
}

// Shown, the SNR graph gets the room it needs without taking the rate graphs' below theirs;
// hidden, it gives that room back.
void tst_VDRS::snrGraphGrowsWindow()
{
    QFETCH(int, pointSize);
    const ApplicationFontSize fontSize(pointSize);
    // A larger font raises the window's minimum, and the window has to have grown to it before its
    // size is taken as the baseline.
    if (pointSize)
        QTRY_VERIFY(window->height() >= window->minimumSizeHint().height());
    QTest::qWait(50);
    const QSize before = window->size();
    Plotter *snr = plot("plotSNR");
    action("action_SNR")->trigger();
    // The 3 is the spacing of the vertical layout, which a further visible item adds. The
    // comparison is made once, without waiting, so the command itself has to resize the window.
    QCOMPARE(window->height(), before.height() + snr->minimumSizeHint().height() + 3);
    QTRY_VERIFY(snr->height() >= snr->minimumSizeHint().height());
    for (const char *name : {"plotRX", "plotTX", "plotSNR"}) {
        QVERIFY2(plot(name)->height() >= plot(name)->minimumSizeHint().height(), name);
        QVERIFY2(plot(name)->width() >= plot(name)->minimumSizeHint().width(), name);
    }
    action("action_SNR")->trigger();
    // The full size is compared, so showing and hiding the graph leaves no pixel behind in either
    // direction.
    QCOMPARE(window->size(), before);
}

void tst_VDRS::snrGraphStaysOnScreen_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("low");
    // Four font sizes and two starting positions give eight rows; the larger sizes are there to
    // bring the window closer to the height of the screen.
    for (const int points : {0, 11, 14, 20}) {
        for (const bool low : {false, true}) {
            QTest::addRow("%s, %s",
                          points ? qPrintable(QStringLiteral("%1 pt").arg(points)) : "default font",
                          low ? "low on the screen" : "at the top")
                << points << low;
        }
    }
}

// Shown, the SNR graph grows the window no further than the screen's available room, and a window
// low on the screen moves up; the graphs share what there is, each keeping the least it needs.
// Only a window whose content needs more than the screen has may be larger. Run on a screen of
// 1600 x 1000 pixels at scale factor 2 as well.
void tst_VDRS::snrGraphStaysOnScreen()
{
    QFETCH(int, pointSize);
    QFETCH(bool, low);
    const ApplicationFontSize fontSize(pointSize);
    // Waits for the window to adapt to the font, as its frame's height is needed for the starting
    // position below.
    QTRY_VERIFY(window->height() >= window->minimumSizeHint().height());
    const QRect room = window->screen()->availableGeometry();
    if (low)
        window->move(room.left(), room.bottom() - window->frameGeometry().height() / 2);
    // In the low case half of the window's height now lies below the bottom edge, so growing in
    // place could not keep it on the screen.
    QTest::qWait(50);
    const QSize before = window->size();

    action("action_SNR")->trigger();
    QTest::qWait(50);
    // Read after the command, so that it includes the SNR graph.
    const int least = window->minimumSizeHint().height();
    const int frame = window->frameGeometry().height() - window->height();
    // The window's height excludes the title bar and borders, so they are added before comparing
    // with the screen. With 1000 pixels of room, a least height of 900 and a frame of 30 fit, and
    // the whole frame has to be on the screen.
    if (least + frame <= room.height()) {
        // The width is the content's, which the graph does not change.
        const QRect frameRect = window->frameGeometry();
        QVERIFY2(frameRect.top() >= room.top() && frameRect.bottom() <= room.bottom(),
                 qPrintable(QStringLiteral("%1 x %2 at %3, %4 on a screen of %5 x %6")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(window->x())
                                .arg(window->y())
                                .arg(room.width())
                                .arg(room.height())));
    } else {
        // Too little room: the window takes exactly the least height its content needs and starts
        // at the top of the room, so that what is cut off is at the bottom.
        QCOMPARE(window->height(), least);
        QCOMPARE(window->frameGeometry().top(), room.top());
    }
    for (const char *name : {"plotRX", "plotTX", "plotSNR"})
        QTRY_VERIFY2(plot(name)->height() >= plot(name)->minimumSizeHint().height(), name);

    action("action_SNR")->trigger();
    // Compares the size alone; where the window ends up after having moved is left open.
    QCOMPARE(window->size(), before);
}

// The report's rows never wrap; the reader walks it with a caret.
void tst_VDRS::scanWindowScrollsAndHasCaret()
{
    QTextEdit *scan = scanWindow();
    QCOMPARE(scan->wordWrapMode(), QTextOption::NoWrap);
    QVERIFY(deliver({withScan()}));
    action("action_ShowScan")->trigger();
    // Narrower than the rows of the report. As they do not wrap, a horizontal scroll bar has to
    // appear.
    scan->resize(200, 250);
    scan->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(scan));
    QTRY_VERIFY(scan->horizontalScrollBar()->isVisible());
    QCOMPARE(scan->textCursor().position(), 0);
    QTest::keyClick(scan, Qt::Key_Down);
    // Each row of the report is a paragraph of its own, so the block number counts rows and one
    // press of Down leads to row 1.
    QCOMPARE(scan->textCursor().blockNumber(), 1);
    QTest::keyClick(scan, Qt::Key_End, Qt::ControlModifier);
    // characterCount() includes the paragraph separator at the end of the document, so the last
    // position a caret can take is one less.
    QCOMPARE(scan->textCursor().position(), scan->document()->characterCount() - 1);
    QVERIFY(scan->isReadOnly());
}

// A value in focus that is hidden gives the focus to the window, so that Tab goes on from there
// once the groups are back.
void tst_VDRS::hidingGroupsMovesFocus()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The first Tab leads from the window to the first value and the second to another one, so the
    // check does not depend on the first value having the focus.
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), label("username"));
    QTest::keyClick(label("username"), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), label("state"));

    action("action_Status")->trigger();
    QVERIFY(!label("state")->isVisible());
    QCOMPARE(QApplication::focusWidget(), window.get());

    action("action_Status")->trigger();
    // Tab starts over at the first value, not at the one that had the focus before the groups were
    // hidden.
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), label("username"));
}

void tst_VDRS::hiddenGroupsKeepUpdating()
{
    const Plotter *rx = plot("plotRX");
    const int heightWithGroups = rx->height();
    action("action_Status")->trigger();
    // The groups' height goes to the graphs.
    QTRY_VERIFY(rx->height() > heightWithGroups);

    // Arrives while the labels are hidden. They have to show its values as soon as the groups are
    // back, without waiting for another datagram.
    QVERIFY(deliver({healthyLinkDatagram()}));
    action("action_Status")->trigger();
    QVERIFY(child<QWidget>("boxStatus")->isVisible());
    QCOMPARE(label("buildNo")->text(), QStringLiteral("4711"));
    QCOMPARE(label("totalSumBytes")->text(), QStringLiteral("8 MiB"));
    QTRY_COMPARE(rx->height(), heightWithGroups);
}

void tst_VDRS::alwaysOnTop()
{
    QAction *command = action("action_AlwaysOnTop");
    // The scan window is opened too, so that the check below can tell whether the flag spreads to
    // a window it is not meant for.
    action("action_ShowScan")->trigger();

    command->trigger();
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window whose flags are changed, so the command has to show it again; this and the
    // same check further down look at that.
    QVERIFY(window->isVisible());
    QVERIFY(command->isChecked());
    QVERIFY(!scanWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    command->trigger();
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window->isVisible());
    QVERIFY(!command->isChecked());
    QVERIFY(window->windowFlags().testFlag(Qt::Window));
}

void tst_VDRS::alwaysOnTopWhereItWorks_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("possible");

    QTest::newRow("X11") << QStringLiteral("xcb") << true;
    QTest::newRow("headless") << QStringLiteral("offscreen") << true;
    QTest::newRow("Windows") << QStringLiteral("windows") << true;
    // Both names count as Wayland, so a comparison with "wayland" alone would miss the second one.
    QTest::newRow("Wayland") << QStringLiteral("wayland") << false;
    QTest::newRow("Wayland with EGL") << QStringLiteral("wayland-egl") << false;
}

// Qt cannot be made to run on another platform than the one it has loaded, so the window is given
// the platform's answer, and the platform names are checked apart.
void tst_VDRS::alwaysOnTopWhereItWorks()
{
    QFETCH(QString, platform);
    QFETCH(bool, possible);

    QCOMPARE(VDRS::canKeepOnTop(platform), possible);
    QAction *command = action("action_AlwaysOnTop");
    auto *menu = child<QMenu>("menu_Anzeige");
    // This platform's answer, as the window took it.
    QVERIFY(command->isEnabled());
    QVERIFY(!menu->toolTipsVisible());

    // Hands the window the answer for the platform of this row, which replaces the one it took
    // when it was built.
    window->offerAlwaysOnTop(possible);
    QCOMPARE(command->isEnabled(), possible);
    QCOMPARE(menu->toolTipsVisible(), !possible);
    if (possible) {
        // Without a tooltip of its own an action offers its text, stripped of the mnemonic's &.
        QCOMPARE(command->toolTip(), QStringLiteral("Immer im Vordergrund"));
        QCOMPARE(QAccessible::queryAccessibleInterface(command)->text(QAccessible::Description),
                 QString());
        return;
    }
    const QString why = QStringLiteral(
        "Nicht verfügbar: Unter Wayland kann ein Programm sein Fenster nicht selbst im "
        "Vordergrund halten.");
    QCOMPARE(command->toolTip(), why);
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(menu);
    QAccessibleInterface *item = nullptr;
    // The entry is looked up by its spoken name among the menu's accessible children, as a screen
    // reader would come upon it, and the loop ends with the first match.
    for (int i = 0; i < view->childCount() && !item; ++i) {
        if (view->child(i)->text(QAccessible::Name) == QLatin1String("Immer im Vordergrund"))
            item = view->child(i);
    }
    QVERIFY(item);
    QVERIFY(item->state().disabled);
    // A screen reader says why, as the tooltip does.
    QCOMPARE(item->text(QAccessible::Description), why);
}

void tst_VDRS::scanWindowCommand()
{
    QTextEdit *scan = scanWindow();
    QCOMPARE(scan->windowTitle(), QStringLiteral("Scan-Ergebnisse"));
    // The initial size; the check after the second use of the command expects it unchanged.
    QCOMPARE(scan->size(), QSize(470, 250));
    QCOMPARE(scan->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(scan->font().pointSizeF(), QApplication::font().pointSizeF());
    QVERIFY(scan->isReadOnly());
    QVERIFY(scan->isWindow());
    QVERIFY(scan->parent() == nullptr);

    QVERIFY(deliver({withScan()}));
    // A datagram with a report fills the window but does not open it; that is left to the command.
    QVERIFY(!scan->isVisible());
    action("action_ShowScan")->trigger();
    QVERIFY(scan->isVisible());
    const QString report = scan->toPlainText();
    QVERIFY(!report.isEmpty());

    // Using the command with the window already open leaves it open at the same size.
    action("action_ShowScan")->trigger();
    QVERIFY(scan->isVisible());
    QCOMPARE(scan->size(), QSize(470, 250));

    // Closing hides the window without destroying it, so the pointer stays valid and the report is
    // still there when it is opened again.
    scan->close();
    QVERIFY(!scan->isVisible());
    QVERIFY(window->isVisible());
    action("action_ShowScan")->trigger();
    QVERIFY(scan->isVisible());
    QCOMPARE(scan->toPlainText(), report);
}

void tst_VDRS::scanWindowFontIsFixedPitch()
{
    const QFont font = scanWindow()->font();
    // QFont::family() returns the name that was asked for, whether or not such a font is
    // installed, so this check says nothing yet about the letters drawn.
    QCOMPARE(font.family(), QStringLiteral("Courier New"));
    QCOMPARE(font.pointSizeF(), QApplication::font().pointSizeF());
    // The report's columns line up only if every character it may hold (printable ASCII) is as
    // wide as any other. fontconfig's spacing property, which QFontInfo::fixedPitch() reports,
    // is missing from some monospaced fonts, so the advances themselves are what counts.
    const QFontMetricsF metrics(font);
    // The space serves as the measure. The loop takes '!' to '~', the other 94 printable ASCII
    // characters. The widths are compared exactly, as a small difference would add up along a row.
    const qreal space = metrics.horizontalAdvance(u' ');
    QVERIFY(space > 0);
    for (char16_t c = u'!'; c <= u'~'; ++c) {
        // The message names the character and, through QFontInfo, the font that was really found,
        // which may not be the one asked for.
        QVERIFY2(metrics.horizontalAdvance(QChar(c)) == space,
                 qPrintable(QStringLiteral("'%1' in %2").arg(QChar(c), QFontInfo(font).family())));
    }
}

void tst_VDRS::aboutDialog()
{
    // A QPointer turns null when its object is destroyed, so the list shows whether earlier
    // dialogs are gone without touching freed memory.
    QList<QPointer<AboutDlg>> dialogs;
    // Runs inside the dialog's own event loop: datagrams go on arriving behind it.
    const auto inspectAndClose = [this, &dialogs](quint32 buildNo) {
        auto *dialog = qobject_cast<AboutDlg *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(dialog->isModal());
        QVERIFY(dialog->parentWidget() == window.get());
        // By the time a second dialog is open, the first must have been destroyed and not merely
        // hidden.
        for (const QPointer<AboutDlg> &earlier : std::as_const(dialogs))
            QVERIFY(earlier.isNull());
        dialogs.append(dialog);
        // Delivered while the dialog's loop is running; the label behind it has to change, as a
        // modal dialog blocks input but not the socket.
        QVERIFY(deliver({datagram([buildNo](StatusDatagram &d) { d.buildNo = buildNo; })}));
        QCOMPARE(label("buildNo")->text(), QString::number(buildNo));
        dialog->close();
    };

    for (quint32 round = 1; round <= 2; ++round) {
        bool ran = false;
        // Scheduled before the command, which does not return until the dialog is closed. The
        // callback then runs in the dialog's loop.
        QTimer::singleShot(0, this, [&, round] {
            inspectAndClose(round);
            ran = true;
            // A failed check has left the dialog open.
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        action("action_About")->trigger();
        // Without this check a command that opened no dialog would pass, since the checks in the
        // callback would not have run by then.
        QVERIFY(ran);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // A failed QVERIFY inside the lambda returns from the lambda alone, so the test has to
        // look for the failure here and stop.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(dialogs.size(), 2);
    QVERIFY(dialogs.at(0).isNull());
    QVERIFY(dialogs.at(1).isNull());
}

void tst_VDRS::quitCommand_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("menu command") << QStringLiteral("action");
    QTest::newRow("Ctrl+Q") << QStringLiteral("shortcut");
    QTest::newRow("closing the main window") << QStringLiteral("close");
    QTest::newRow("menu command with the About dialog open") << QStringLiteral("about");
}

// Quitting ends the program, and the other windows go with the main window. The timers are local,
// so that none of them fires into a later test when the loop ends early.
void tst_VDRS::quitCommand()
{
    QFETCH(QString, how);

    // Opens a second window, so that there is something besides the main window for quitting to
    // close.
    action("action_ShowScan")->trigger();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QTimer quit;
    quit.setSingleShot(true);
    // Captures the row's way of quitting by value. Ctrl+Q needs the active window, which is why
    // the test waited for it.
    connect(&quit, &QTimer::timeout, this, [this, how] {
        if (how == QLatin1String("shortcut"))
            QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
        else if (how == QLatin1String("close"))
            window->close();
        else
            action("action_Quit")->trigger();
    });
    QPointer<QWidget> about;
    bool aboutOpen = false;
    if (how == QLatin1String("about")) {
        // Two timers without delay, in this order: the first opens the dialog and stays inside its
        // loop, and the second fires within that loop.
        QTimer::singleShot(0, action("action_About"), &QAction::trigger);
        // Runs in the dialog's own loop; the command comes as from the session, which a modal
        // dialog does not hold back.
        QTimer::singleShot(0, this, [&about, &aboutOpen, &quit] {
            about = QApplication::activeModalWidget();
            aboutOpen = qobject_cast<AboutDlg *>(about.data()) != nullptr;
            // The command follows 50 ms later and not in this callback, so the dialog's loop is
            // running normally when it has to end.
            quit.start(50);
        });
    } else {
        // Fires once exec() below is running, as a quit before that would have no loop to end.
        quit.start(0);
    }
    // A loop that does not end by itself is ended from here, with another code.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    // Half a minute is far more than quitting needs. Exit code 2 then fails the comparison with 0,
    // so a program that does not quit shows as a failure and not as a hang.
    watchdog.start(30'000);

    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window->isVisible());
    QVERIFY(!scanWindow()->isVisible());
    if (how == QLatin1String("about")) {
        QVERIFY(aboutOpen);
        // Its loop has ended too, and the command that ran it has destroyed it.
        QVERIFY(about.isNull());
    }
}

void tst_VDRS::menuMnemonics()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *view = child<QMenu>("menu_Anzeige");
    // Alt+A is the mnemonic of "&Anzeige" and G that of "SNR-&Graph anzeigen". The key for the
    // entry goes to the open menu, so the test waits for that first.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(view->isVisible());
    QTest::keyClick(view, Qt::Key_G);
    QTRY_VERIFY(!view->isVisible());
    QVERIFY(action("action_SNR")->isChecked());
    QVERIFY(plot("plotSNR")->isVisible());
}

void tst_VDRS::secondMonitorStaysEmpty()
{
    // Has to be announced before the second monitor is built, as the warning comes when it fails
    // to bind. The exact text is expected, and the test fails if it does not appear.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(bindFailureMessage()));
    VDRS second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QVERIFY(second.findChild<QUdpSocket *>()->state() != QAbstractSocket::BoundState);

    // Goes to the first window's socket, which holds the port; the second one has to stay as it
    // started.
    QVERIFY(deliver({healthyLinkDatagram()}));
    QCOMPARE(label("buildNo")->text(), QStringLiteral("4711"));
    // Allows time for anything that might still reach the second window, so that an early look
    // does not pass by luck.
    QTest::qWait(20);
    for (const QString &name : valueLabels)
        QCOMPARE(child<QLabel>(name, &second)->text(), QStringLiteral("-"));
    QVERIFY(second.rxHistory.isEmpty());
    QVERIFY(second.txHistory.isEmpty());
    QVERIFY(second.snrHistory.isEmpty());
    QVERIFY(second.isVisible());
}

void tst_VDRS::bindFailureOnStandardError()
{
#ifdef Q_OS_WIN
    QSKIP("a windowed program on Windows has no standard error");
#else
    // The window of this test holds the port.
    const QString expected = bindFailureMessage();
    // The message has to come from a program run of its own, so that its real standard error can
    // be read.
    ChildProcess monitor;
    monitor.start(QStringLiteral(VDRS_EXE), QStringList());
    QVERIFY2(monitor.waitForStarted(), qPrintable(monitor.errorString()));

    // The toolkit may have its own say on the same channel; the port is named on one line.
    QString errors;
    // Gathers what has come so far and returns the complete lines that name the port. The piece
    // after the last line break is dropped, as it may be unfinished: "one\ntw" gives just "one".
    // Splitting an empty text still gives one piece, so removeLast() has something to remove.
    const auto portLines = [&monitor, &errors] {
        errors += QString::fromUtf8(monitor.readAllStandardError());
        QStringList lines = errors.split(u'\n');
        lines.removeLast();
        return lines.filter(QStringLiteral("26585"));
    };
    // Also ends when the program has stopped, so that an early exit is reported at once and not
    // after the full minute.
    QTRY_VERIFY_WITH_TIMEOUT(!portLines().isEmpty() || monitor.state() != QProcess::Running,
                             60'000);
    // Exactly one line may name the port, and it has to match in full. After it the program goes
    // on running, since it means to try again.
    QCOMPARE(portLines(), QStringList {expected});
    QCOMPARE(monitor.state(), QProcess::Running);
#endif
}

// Supplies main(), which calls initMain(), creates the QApplication and runs the slots. The moc
// output is included below because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_MAIN(tst_VDRS)
#include "tst_vdrs.moc"
