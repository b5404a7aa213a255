// The include guard differs from the file name: uic already guards ui_vdrs.h with VDRS_H.
#ifndef VDRS_MAINWINDOW_H
#define VDRS_MAINWINDOW_H

#include "routerstatus.h"
#include "statusport.h"
#include "ui_vdrs.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QTextEdit>
#include <QTimer>

class QCloseEvent;
class StatusAnnouncer;
class QLabel;
class ValueLabel;
class QUdpSocket;

// newUdpData reads at most this many datagrams per call, so that a flood cannot hold the event
// loop; the rest wait in the socket, which calls it again once the loop has had its turn.
constexpr int DATAGRAMS_PER_CALL = 256;

// The monitor's main window: receives the status datagrams, shows the decoded values and
// their histories, and owns everything it shows. The form's widgets and the socket are its
// children; the scan window is a top-level window of its own, held as a member.
class VDRS : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(VDRS)
    // The widget tests read the histories, which no widget shows in numbers, and shorten the
    // waits for silence and for another try at the port.
    friend class tst_VDRS;
    friend class tst_DatagramIntake;
    friend class tst_NoData;

public:
    VDRS();

    // Whether this platform keeps a window above the others on request.
    static bool canKeepOnTop(const QString &platformName);

public slots:
    // Shows, raises and activates the window, as far as the platform lets a program do that.
    void bringToFront();

protected:
    // Closing the main window ends the program, whatever other windows are open.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void newUdpData();
    void changeAutoScale();
    void changeShowSNR();
    void changeShowStatus();
    void changeAlwaysOnTop();
    void showScan();
    void showAbout();

private:
    void setupScanWindow();
    void connectActions();
    void setupGraphs();
    void captionValueLabels();
    void setupSilenceTimer();
    void offerAlwaysOnTop(bool possible);
    void bindPort();
    void setGraphPlaceholders(const QString &text);
    void updateHistories();
    void refreshDisplay();
    void setValuesCurrent(bool current);
    int heightOnScreen() const;
    void keepOnScreen();
    QList<ValueLabel *> valueLabels() const;

    Ui_VDRSClass ui;
    QTextEdit scanWindow;
    // The report the scan window shows.
    QString scanReport;
    QUdpSocket *udpSocket = nullptr;
    RouterStatus status;
    bool autoScaleOn = false;
    QList<QPointF> rxHistory;
    QList<QPointF> txHistory;
    QList<QPointF> snrHistory;
    bool snrShown = false;
    // The height the window grew by when the SNR graph was shown.
    int snrRoom = 0;
    bool statusShown = true;
    bool onTop = false;
    // Runs from each accepted batch until the next one; when it runs out, the router has gone
    // quiet and the values on show are old.
    QTimer silenceTimer;
    // While another program holds the port, binding is tried again on each run-out.
    QTimer bindRetryTimer;
    bool bindFailureReported = false;
    // The local time of the last accepted batch, for the wording of the silence.
    QDateTime lastAccepted;
    // Whether a datagram with a scan list has arrived: a router that sends only the short format
    // has no scan to show.
    bool scanReceived = false;
    bool valuesCurrent = true;
    // Says the changes of the data, the connection and the port to a screen reader.
    StatusAnnouncer *announcer = nullptr;
    bool connectionKnown = false;
};

#endif // VDRS_MAINWINDOW_H
