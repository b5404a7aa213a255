#include "vdrs.h"

#include "aboutdlg.h"
#include "axisscale.h"
#include "groupboxaccessible.h"
#include "hardwarerevision.h"
#include "portholder.h"
#include "printabletext.h"
#include "statusannouncer.h"
#include "statuslayout.h"
#include "statusnotice.h"
#include "textplace.h"
#include "valuelabel.h"
#include "valuelabelaccessible.h"
#include "visibilityannouncer.h"

#include <QAction>
#include <QByteArray>
#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QHostAddress>
#include <QKeySequence>
#include <QPalette>
#include <QScreen>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>

namespace {

// The histories hold as many points as their graphs show: x runs from -60 or -120 to 0.
constexpr int RateHistoryLength = 61;
constexpr int SnrHistoryLength = 121;

constexpr double RateRangeMax = 409600; // 400 KiB/s
constexpr double SnrRangeMax = 30;
// Automatic scaling never shrinks a rate graph below 10 KiB/s, so idle noise stays flat.
constexpr double RateRangeFloor = 10240;

// Room for the longest valid datagram and one byte more: a longer datagram arrives cut to this
// size, and is rejected for its length just as it would be whole.
constexpr int ReadBufferSize = StatusLayout::V0301Size + 1;
// A few seconds of datagrams at the highest rate the monitor keeps up with, so that a burst
// waits in the socket instead of being dropped. The system may grant less.
constexpr int ReceiveBufferSize = 4 * 1024 * 1024;

// The router reports about once a second; after this long without an accepted datagram the
// values on show are taken to be old.
constexpr std::chrono::milliseconds SilenceInterval = std::chrono::seconds(5);
// How often binding the port is tried again while another program holds it.
constexpr std::chrono::milliseconds BindRetryInterval = std::chrono::seconds(5);

// Appends the newest sample at age 0, ages the older ones and drops what has left the graph.
// The aged points go into a list of their own: appending to the list the graph still shares,
// after dropping its first point, would keep the room in front on every copy, so that its
// allocation grew with every datagram.
void advance(QList<QPointF> &history, double value, int length)
{
    QList<QPointF> aged;
    aged.reserve(length);
    const qsizetype kept = std::min(history.size(), qsizetype(length - 1));
    for (auto point = history.cend() - kept; point != history.cend(); ++point)
        aged.append(QPointF(point->x() - 1, point->y()));
    aged.append(QPointF(0, value));
    history = std::move(aged);
}

double rateRangeTop(const QList<QPointF> &history)
{
    double top = 0;
    for (const QPointF &point : history)
        top = std::max(top, point.y());
    return std::max(top, RateRangeFloor);
}

QColor snrColor(qint32 snr)
{
    if (snr >= 15)
        return QColor(0, 160, 0);
    if (snr >= 8)
        return QColor(128, 128, 0);
    return QColor(160, 0, 0);
}

QString mebibytes(quint64 bytes)
{
    return VDRS::tr("%1 MiB").arg(bytes >> 20);
}

// Old values are drawn in the palette's disabled colours, exactly as a disabled widget draws, but
// the widget stays enabled: its texts can still be focused, selected and copied. The palette
// passes on to the children that have none of their own.
void drawDimmed(QWidget *widget, bool dimmed)
{
    if (!dimmed) {
        // A palette that sets nothing gives the widget back the one it inherits.
        widget->setPalette(QPalette());
        return;
    }
    QPalette palette = widget->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = QPalette::ColorRole(role);
        if (colorRole == QPalette::NoRole)
            continue;
        const QBrush disabled = palette.brush(QPalette::Disabled, colorRole);
        palette.setBrush(QPalette::Active, colorRole, disabled);
        palette.setBrush(QPalette::Inactive, colorRole, disabled);
    }
    widget->setPalette(palette);
}

} // namespace

VDRS::VDRS()
{
    ui.setupUi(this);
    setupScanWindow();
    connectActions();
    setupGraphs();
    captionValueLabels();
    setupSilenceTimer();
    offerAlwaysOnTop(canKeepOnTop(QGuiApplication::platformName()));
    announcer = new StatusAnnouncer(ui.centralwidget);
    announcer->start(AnnouncementPacer::Data, StatusNotice::dataBack());
    announcer->start(AnnouncementPacer::Port, QString());

    udpSocket = new QUdpSocket(this);
    connect(udpSocket, &QUdpSocket::readyRead, this, &VDRS::newUdpData);
    bindRetryTimer.setSingleShot(true);
    bindRetryTimer.setInterval(BindRetryInterval);
    connect(&bindRetryTimer, &QTimer::timeout, this, &VDRS::bindPort);
    bindPort();

    delete statusBar();

    // The window itself holds the focus until the reader moves it: Qt would otherwise give it to
    // the first value, selecting its text, whenever the window opens or comes to the front.
    setFocus();
}

// A port held by another program leaves the window without data. The graphs say so, and who
// holds it where that can be found; once the holder lets go, the window takes the port.
void VDRS::bindPort()
{
    if (udpSocket->bind(QHostAddress::AnyIPv4, STATUS_PORT)) {
        udpSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                   ReceiveBufferSize);
        setGraphPlaceholders(StatusNotice::waiting());
        announcer->change(AnnouncementPacer::Port, QString());
        return;
    }
    if (!bindFailureReported) {
        qWarning("vdrs: UDP port %u cannot be bound (%s); trying again every %lld s.",
                 unsigned(STATUS_PORT), qUtf8Printable(udpSocket->errorString()),
                 static_cast<long long>(BindRetryInterval.count() / 1000));
        bindFailureReported = true;
    }
    const QString busy = StatusNotice::portBusy(PortHolder::programName(STATUS_PORT));
    setGraphPlaceholders(busy);
    announcer->change(AnnouncementPacer::Port, QString(busy).replace(u'\n', u' '));
    bindRetryTimer.start();
}

void VDRS::setGraphPlaceholders(const QString &text)
{
    for (Plotter *graph : {ui.plotRX, ui.plotTX, ui.plotSNR})
        graph->setPlaceholderText(text);
}

bool VDRS::canKeepOnTop(const QString &platformName)
{
    // A Wayland compositor alone places windows and offers no way to keep one on top; Qt
    // re-creates the window for the hint, and the compositor puts it elsewhere.
    return !platformName.startsWith(QLatin1String("wayland"));
}

// Where the platform cannot keep the window on top, the command is offered disabled and says why;
// a menu shows the tooltips of its commands only when asked to.
void VDRS::offerAlwaysOnTop(bool possible)
{
    ui.action_AlwaysOnTop->setEnabled(possible);
    if (possible)
        return;
    ui.action_AlwaysOnTop->setToolTip(
        tr("Nicht verfügbar: Unter Wayland kann ein Programm sein Fenster nicht selbst im "
           "Vordergrund halten."));
    ui.menu_Anzeige->setToolTipsVisible(true);
}

void VDRS::bringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void VDRS::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    scanWindow.close();
    // Ends every event loop, also that of an open About dialog.
    QCoreApplication::exit(0);
}

void VDRS::setupScanWindow()
{
    scanWindow.setWindowTitle(tr("Scan-Ergebnisse"));
    scanWindow.resize(470, 250);
    QFont font = scanWindow.font();
    font.setFamily(QStringLiteral("Courier New"));
    // The report is a table in columns of spaces: where that family is missing, another
    // fixed-pitch one must stand in for it.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    scanWindow.setFont(font);
    scanWindow.setReadOnly(true);
    // A caret lets the reader walk the report by keyboard, and a screen reader follow it.
    scanWindow.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A row of the table is one line however narrow the window: it scrolls instead. The lines
    // are kept whole by the text's option rather than by the edit's wrap mode, which would lay
    // out the whole report at once, also in a hidden window, for every new report.
    scanWindow.setWordWrapMode(QTextOption::NoWrap);

    // A window of its own closes with the keys people expect of one, and Ctrl+Q quits from it as
    // from the main window.
    auto *closeKeys = new QAction(&scanWindow);
    closeKeys->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(closeKeys, &QAction::triggered, &scanWindow, &QWidget::close);
    scanWindow.addAction(closeKeys);
    scanWindow.addAction(ui.action_Quit);
}

void VDRS::connectActions()
{
    connect(ui.action_Quit, &QAction::triggered, this, &VDRS::close);
    connect(ui.action_AutoScale, &QAction::triggered, this, &VDRS::changeAutoScale);
    connect(ui.action_SNR, &QAction::triggered, this, &VDRS::changeShowSNR);
    connect(ui.action_Status, &QAction::triggered, this, &VDRS::changeShowStatus);
    connect(ui.action_AlwaysOnTop, &QAction::triggered, this, &VDRS::changeAlwaysOnTop);
    connect(ui.action_ShowScan, &QAction::triggered, this, &VDRS::showScan);
    connect(ui.action_About, &QAction::triggered, this, &VDRS::showAbout);
}

void VDRS::setupGraphs()
{
    ui.plotRX->setTitle(tr("Download"));
    ui.plotRX->setXRange(1 - RateHistoryLength, 0, UnitSeconds);
    ui.plotRX->setYRange(0, RateRangeMax, UnitBytesPerSecond);
    ui.plotRX->setCurveColor(QColor(0, 128, 0));

    ui.plotTX->setTitle(tr("Upload"));
    ui.plotTX->setXRange(1 - RateHistoryLength, 0, UnitSeconds);
    ui.plotTX->setYRange(0, RateRangeMax, UnitBytesPerSecond);
    ui.plotTX->setCurveColor(QColor(128, 0, 0));

    ui.plotSNR->setTitle(tr("Signal-Rausch-Verhältnis"));
    ui.plotSNR->setXRange(1 - SnrHistoryLength, 0, UnitSeconds);
    ui.plotSNR->setYRange(0, SnrRangeMax, UnitDecibel);
    ui.plotSNR->setCurveColor(QColor(0, 0, 128));

    ui.plotSNR->hide();
}

void VDRS::captionValueLabels()
{
    const QList<ValueLabel *> values = valueLabels();
    ValueLabel::chainForTab(values);

    // Each value says its captions, and a line says nothing: a screen reader reads neither on
    // its own.
    const QList<QLabel *> labels(values.cbegin(), values.cend());
    for (const QGridLayout *grid : {ui.gridLayout, ui.gridLayout1}) {
        ValueLabelAccessible::captionFromGrid(grid, labels);
        for (int i = 0; i < grid->count(); ++i) {
            QWidget *widget = grid->itemAt(i)->widget();
            if (widget && !labels.contains(qobject_cast<QLabel *>(widget)))
                GroupBoxAccessible::leaveOut(widget);
        }
    }
}

void VDRS::setupSilenceTimer()
{
    // Single shot: once the values are marked old, nothing wakes the program until the next
    // datagram.
    silenceTimer.setSingleShot(true);
    silenceTimer.setInterval(SilenceInterval);
    connect(&silenceTimer, &QTimer::timeout, this, [this] { setValuesCurrent(false); });
}

void VDRS::newUdpData()
{
    QByteArray datagram;
    bool accepted = false;

    // Any sender is welcome: its address is not asked for. The buffer is not sized to each
    // datagram, which would cost a call into the system per datagram.
    for (int read = 0; read < DATAGRAMS_PER_CALL && udpSocket->hasPendingDatagrams(); ++read) {
        datagram.resize(ReadBufferSize);
        const qint64 size = udpSocket->readDatagram(datagram.data(), datagram.size());
        // After a failed read the buffer still holds the previous datagram, which must not
        // be decoded and counted a second time.
        if (size < 0)
            continue;
        datagram.resize(size);
        if (!status.decode(datagram))
            continue;
        accepted = true;
        scanReceived = scanReceived || size == StatusLayout::V0301Size;
        updateHistories();
    }

    if (!accepted)
        return;
    lastAccepted = QDateTime::currentDateTime();
    refreshDisplay();
    setValuesCurrent(true);
    silenceTimer.start();
    const QString connection = StatusNotice::connection(PrintableText::of(status.state));
    if (connectionKnown) {
        announcer->change(AnnouncementPacer::Connection, connection);
    } else {
        announcer->start(AnnouncementPacer::Connection, connection);
        connectionKnown = true;
    }
}

void VDRS::updateHistories()
{
    advance(rxHistory, status.currentRxRate, RateHistoryLength);
    if (autoScaleOn)
        ui.plotRX->setYRange(0, rateRangeTop(rxHistory), UnitBytesPerSecond);
    ui.plotRX->setData(rxHistory);

    advance(txHistory, status.currentTxRate, RateHistoryLength);
    if (autoScaleOn)
        ui.plotTX->setYRange(0, rateRangeTop(txHistory), UnitBytesPerSecond);
    ui.plotTX->setData(txHistory);

    const qint32 snr = status.rssi - status.noise;
    advance(snrHistory, snr, SnrHistoryLength);
    if (autoScaleOn) {
        const auto [lowest, highest]
            = std::minmax_element(snrHistory.cbegin(), snrHistory.cend(),
                                  [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
        ui.plotSNR->setYRange(lowest->y(), highest->y(), UnitDecibel);
    }
    ui.plotSNR->setData(snrHistory);
    ui.plotSNR->setCurveColor(snrColor(snr));
}

void VDRS::refreshDisplay()
{
    ui.totalTxBytes->setValue(mebibytes(status.totaltxbytes));
    ui.totalRxBytes->setValue(mebibytes(status.totalrxbytes));
    ui.totalSumBytes->setValue(mebibytes(status.totaltxbytes + status.totalrxbytes));
    ui.unbilledTxBytes->setValue(mebibytes(status.unbilledtxbytes));
    ui.unbilledRxBytes->setValue(mebibytes(status.unbilledrxbytes));
    ui.unbilledSumBytes->setValue(mebibytes(status.unbilledtxbytes + status.unbilledrxbytes));
    ui.openTxBytes->setValue(mebibytes(status.opentxbytes));
    ui.openRxBytes->setValue(mebibytes(status.openrxbytes));
    ui.openSumBytes->setValue(mebibytes(status.opentxbytes + status.openrxbytes));

    // The router's own texts, shown so that none of their characters can break the line, steer
    // the text's direction or pass for another.
    ui.username->setValue(PrintableText::of(status.username));
    ui.state->setValue(PrintableText::of(status.state));
    ui.ssid->setValue(PrintableText::of(status.ssid));
    ui.bssid->setValue(status.bssid);
    ui.channel->setValue(QString::number(status.channel));
    ui.publicIP->setValue(status.publicIP);
    ui.wlanMAC->setValue(status.wlanMAC);
    ui.rssi->setValue(tr("%1 dBm").arg(status.rssi));
    ui.noise->setValue(tr("%1 dBm").arg(status.noise));
    ui.snr->setValue(tr("%1 dB").arg(status.rssi - status.noise));
    ui.rate->setValue(tr("%1 MBit/s").arg(status.rate / 1000.0, 0, 'g', 6));

    const QChar zero(u'0');
    ui.uptime->setValue(tr("%1 Tage, %2:%3:%4")
                            .arg(status.uptime / 86400)
                            .arg(status.uptime / 3600 % 24, 2, 10, zero)
                            .arg(status.uptime / 60 % 60, 2, 10, zero)
                            .arg(status.uptime % 60, 2, 10, zero));
    ui.buildNo->setValue(QString::number(status.buildNo));

    const char *hardware = HardwareRevision::model(status.hwRev);
    if (!hardware)
        hardware = HardwareRevision::condition(status.hwRev);
    // An unknown revision code leaves the last known text standing.
    if (hardware)
        ui.hwRev->setValue(tr(hardware));

    // A router that sends only the short format would leave a blank page. A scan without
    // stations keeps its empty report.
    const QString report
        = scanReceived ? status.scanReport : tr("Dieser Router sendet keine Scan-Ergebnisse.");
    // The same report again would be laid out anew for nothing. A new one keeps the reader's
    // place: it comes every second, with a new age and new signal values.
    if (report != scanReport) {
        scanReport = report;
        const TextPlace place = TextPlace::of(scanWindow);
        scanWindow.setPlainText(scanReport);
        place.restoreIn(scanWindow);
    }
}

// Old values are shown dimmed, and the graphs and the values' descriptions say since when. Each
// changes once when the values go old and once when they are current again.
void VDRS::setValuesCurrent(bool current)
{
    if (current == valuesCurrent)
        return;
    valuesCurrent = current;
    const QString notice = current
        ? QString()
        : StatusNotice::silentSince(lastAccepted, QDateTime::currentDateTime());
    for (QWidget *widget :
         {static_cast<QWidget *>(ui.boxStatus), static_cast<QWidget *>(ui.boxVolume),
          static_cast<QWidget *>(&scanWindow)})
        drawDimmed(widget, !current);
    for (QLabel *value : valueLabels())
        ValueLabelAccessible::setOld(value, !current);
    for (Plotter *graph : {ui.plotRX, ui.plotTX, ui.plotSNR}) {
        if (!current)
            graph->setPlaceholderText(notice);
        graph->setDimmed(!current);
    }
    announcer->change(AnnouncementPacer::Data, current ? StatusNotice::dataBack() : notice);
}

// In the order Tab reads them, as the eye does: the status grid row by row, then the volume grid.
QList<ValueLabel *> VDRS::valueLabels() const
{
    return {ui.username,
            ui.state,
            ui.ssid,
            ui.bssid,
            ui.channel,
            ui.rate,
            ui.rssi,
            ui.noise,
            ui.snr,
            ui.uptime,
            ui.publicIP,
            ui.wlanMAC,
            ui.buildNo,
            ui.hwRev,
            ui.totalTxBytes,
            ui.totalRxBytes,
            ui.totalSumBytes,
            ui.unbilledTxBytes,
            ui.unbilledRxBytes,
            ui.unbilledSumBytes,
            ui.openTxBytes,
            ui.openRxBytes,
            ui.openSumBytes};
}

void VDRS::changeAutoScale()
{
    autoScaleOn = !autoScaleOn;
    // Switching on waits for the next datagram to fit the ranges; switching off restores
    // the fixed ranges at once, also on a hidden SNR graph.
    if (!autoScaleOn) {
        ui.plotRX->setYRange(0, RateRangeMax, UnitBytesPerSecond);
        ui.plotTX->setYRange(0, RateRangeMax, UnitBytesPerSecond);
        ui.plotSNR->setYRange(0, SnrRangeMax, UnitDecibel);
        // The ranges do not repaint by themselves, and a silent router sends no datagram that
        // would.
        ui.plotRX->update();
        ui.plotTX->update();
        ui.plotSNR->update();
    }
    ui.action_AutoScale->setChecked(autoScaleOn);
}

// The window grows by the room the SNR graph needs, instead of squeezing all graphs below theirs,
// and gives that room back when the graph goes; a maximised or full-screen window keeps its size.
// It grows no further than its screen has room for, frame included, and moves up where its bottom
// would leave the screen: then the graphs share less room, down to the least they need. Only
// content that needs more than the screen has makes the window larger.
void VDRS::changeShowSNR()
{
    snrShown = !snrShown;
    const bool resizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    // Taken before the graph shows or hides: its layout may resize the window at once.
    const int heightBefore = height();
    int newHeight = heightBefore;
    if (snrShown) {
        const int wanted
            = resizable ? ui.plotSNR->minimumSizeHint().height() + ui.verticalLayout->spacing() : 0;
        newHeight = std::max(heightBefore, std::min(heightBefore + wanted, heightOnScreen()));
    } else {
        newHeight -= snrRoom;
        snrRoom = 0;
    }
    ui.plotSNR->setVisible(snrShown);
    VisibilityAnnouncer::announce(ui.plotSNR);
    if (resizable) {
        // The window's least size follows the graph now, not when the layout next runs.
        ui.verticalLayout->invalidate();
        ui.centralwidget->updateGeometry();
        layout()->activate();
        resize(width(), newHeight);
        // Content that needs more than the screen has makes the window larger than asked.
        if (snrShown) {
            snrRoom = height() - heightBefore;
            keepOnScreen();
        }
    }
    ui.action_SNR->setChecked(snrShown);
}

// The most the window's height may be for the whole window, frame included, to fit the available
// room of its screen.
int VDRS::heightOnScreen() const
{
    const QScreen *shownOn = screen();
    if (!shownOn)
        return QWIDGETSIZE_MAX;
    const int frame = frameGeometry().height() - geometry().height();
    return shownOn->availableGeometry().height() - frame;
}

// A window whose bottom has left the screen moves up, as far as its top stays on it.
void VDRS::keepOnScreen()
{
    const QScreen *shownOn = screen();
    if (!shownOn)
        return;
    const QRect room = shownOn->availableGeometry();
    const QRect frame = frameGeometry();
    const int over = frame.bottom() - room.bottom();
    if (over > 0)
        move(x(), std::max(room.top(), frame.top() - over));
}

void VDRS::changeShowStatus()
{
    statusShown = !statusShown;
    ui.boxVolume->setVisible(statusShown);
    ui.boxStatus->setVisible(statusShown);
    // A value in focus that is hidden would keep it, and Tab would then go nowhere: the focus goes
    // to the next value on show, and with all of them hidden to the window itself.
    if (QWidget *focused = focusWidget(); focused && !focused->isVisible()) {
        if (!focusNextChild() || !focusWidget() || !focusWidget()->isVisible())
            setFocus(Qt::OtherFocusReason);
    }
    VisibilityAnnouncer::announce(ui.boxVolume);
    VisibilityAnnouncer::announce(ui.boxStatus);
    ui.action_Status->setChecked(statusShown);
}

void VDRS::changeAlwaysOnTop()
{
    onTop = !onTop;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    setWindowFlags(flags);
    // Changing the flags hides the window.
    setVisible(true);
    ui.action_AlwaysOnTop->setChecked(onTop);
}

void VDRS::showScan()
{
    scanWindow.setVisible(true);
}

void VDRS::showAbout()
{
    AboutDlg dialog(this);
    // Ctrl+Q quits from every window of the program.
    dialog.addAction(ui.action_Quit);
    dialog.exec();
}
