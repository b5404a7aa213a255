// The include guard differs from the file name: uic already guards ui_vdrs.h with VDRS_H.
#ifndef VDRS_MAINWINDOW_H
#define VDRS_MAINWINDOW_H

#include "routerstatus.h"
#include "ui_vdrs.h"

#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QTextEdit>
#include <QTimer>

class QUdpSocket;

// The router's firmware sends its status datagrams to this UDP port.
constexpr quint16 STATUS_PORT = 26585;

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
    // wait for silence.
    friend class tst_VDRS;
    friend class tst_DatagramIntake;

public:
    VDRS();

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
    void updateHistories();
    void refreshDisplay();
    void setValuesCurrent(bool current);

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
};

#endif // VDRS_MAINWINDOW_H
