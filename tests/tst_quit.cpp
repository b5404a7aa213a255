#include "childprocess.h"
#include "xvfbserver.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

constexpr quint16 StatusPort = 26585;

} // namespace

// Quitting the real program, under an X server, as a user does it: the process ends with 0, also
// with the scan window open, from either window, and gives the port back. The scan window closes
// by the keys alone. Without a display the program ends at once, saying so.
class tst_Quit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitEndsProgram_data();
    void quitEndsProgram();
    void keysCloseScanWindow_data();
    void keysCloseScanWindow();
    void withoutDisplayEndsWithOneLine_data();
    void withoutDisplayEndsWithOneLine();

private:
    // The monitor on the test's X server, with its scan window opened by the menu.
    struct Started
    {
        QTemporaryDir runtimeDir;
        ChildProcess monitor;
        QByteArray mainWindow;
        QByteArray scanWindow;
    };
    // Starts it; the test has failed where it did not come up.
    void startWithScanWindow(Started &started);
    void pressKeys(const QByteArray &window, const QStringList &keys);
    // Runs xdotool on the test's X server; its output, trimmed.
    QByteArray xdotool(const QStringList &arguments);
    QList<QByteArray> visibleWindows(qint64 pid);

    XvfbServer xvfb;
    QString xdotoolPath;
};

void tst_Quit::initTestCase()
{
    xdotoolPath = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (XvfbServer::program().isEmpty() || xdotoolPath.isEmpty())
        QSKIP("Xvfb and xdotool are needed");
    QVERIFY2(xvfb.start(), qPrintable(xvfb.errorString()));
}

QByteArray tst_Quit::xdotool(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(xvfb.environment());
    process.start(xdotoolPath, arguments);
    process.waitForFinished(30'000);
    return process.readAllStandardOutput().trimmed();
}

QList<QByteArray> tst_Quit::visibleWindows(qint64 pid)
{
    const QByteArray found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), QString::number(pid)});
    return found.isEmpty() ? QList<QByteArray>() : found.split('\n');
}

void tst_Quit::pressKeys(const QByteArray &window, const QStringList &keys)
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window)});
    for (const QString &key : keys) {
        xdotool({QStringLiteral("key"), key});
        QTest::qWait(200);
    }
}

void tst_Quit::startWithScanWindow(Started &started)
{
    ChildProcess &monitor = started.monitor;
    const QString runtimeDir = started.runtimeDir.path();
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = xvfb.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    // A session bus address where none runs: without any, libdbus would try to launch a bus
    // through the X server for Qt's accessibility, an attempt whose buffer LeakSanitizer reports
    // at exit, and the machine's own session is none of the test's business.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/no-bus").arg(runtimeDir));
    monitor.setProcessEnvironment(environment);
    // Now and then, on a loaded machine, the X server refuses a client for a moment: the monitor
    // then says it reached no display and ends with 1, and is started once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        monitor.start(QStringLiteral(VDRS_PROGRAM), {});
        QVERIFY2(monitor.waitForStarted(), qPrintable(monitor.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(monitor.processId()).size() == 1
                                     || monitor.state() != QProcess::Running,
                                 60'000);
        if (monitor.state() == QProcess::Running || monitor.exitCode() != 1)
            break;
    }
    started.mainWindow = visibleWindows(monitor.processId()).value(0);
    QVERIFY(!started.mainWindow.isEmpty());

    // "&Anzeige", then up from its first command round to its last, "Zeige &Scan-Ergebnisse".
    pressKeys(started.mainWindow,
              {QStringLiteral("alt+a"), QStringLiteral("Up"), QStringLiteral("Return")});
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(monitor.processId()).size(), 2, 30'000);
    const QList<QByteArray> windows = visibleWindows(monitor.processId());
    started.scanWindow = windows.value(windows.first() == started.mainWindow ? 1 : 0);
}

void tst_Quit::quitEndsProgram_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("Ctrl+Q") << QStringLiteral("main") << QStringList {QStringLiteral("ctrl+q")};
    // "&Datei", then its only command, "&Beenden".
    QTest::newRow("Datei, Beenden")
        << QStringLiteral("main") << QStringList {QStringLiteral("alt+d"), QStringLiteral("b")};
    QTest::newRow("Ctrl+Q in the scan window")
        << QStringLiteral("scan") << QStringList {QStringLiteral("ctrl+q")};
    QTest::newRow("Ctrl+Q in the About box")
        << QStringLiteral("about") << QStringList {QStringLiteral("ctrl+q")};
}

void tst_Quit::quitEndsProgram()
{
    QFETCH(QString, from);
    QFETCH(QStringList, keys);

    Started started;
    startWithScanWindow(started);
    if (QTest::currentTestFailed())
        return;
    const ChildProcess &monitor = started.monitor;

    QByteArray window = from == u"scan" ? started.scanWindow : started.mainWindow;
    if (from == u"about") {
        // "&Hilfe", then its only command, "Ü&ber...": a third window, modal.
        pressKeys(started.mainWindow, {QStringLiteral("alt+h"), QStringLiteral("Return")});
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(monitor.processId()).size(), 3, 30'000);
        for (const QByteArray &shown : visibleWindows(monitor.processId())) {
            if (shown != started.mainWindow && shown != started.scanWindow)
                window = shown;
        }
    }
    pressKeys(window, keys);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.state(), QProcess::NotRunning, 30'000);
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
    QUdpSocket probe;
    QVERIFY2(probe.bind(QHostAddress::AnyIPv4, StatusPort), qPrintable(probe.errorString()));
}

void tst_Quit::keysCloseScanWindow_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Escape") << QStringLiteral("Escape");
    QTest::newRow("Ctrl+W") << QStringLiteral("ctrl+w");
}

// The scan window goes, the program stays with its main window.
void tst_Quit::keysCloseScanWindow()
{
    QFETCH(QString, key);

    Started started;
    startWithScanWindow(started);
    if (QTest::currentTestFailed())
        return;

    pressKeys(started.scanWindow, {key});
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(started.monitor.processId()),
                              QList<QByteArray> {started.mainWindow}, 30'000);
    QTest::qWait(500);
    QCOMPARE(started.monitor.state(), QProcess::Running);
}

void tst_Quit::withoutDisplayEndsWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("displayVariable");
    QTest::addColumn<QString>("platform");
    // No options of its own: whatever the arguments, the display decides.
    QTest::newRow("no display") << QStringList() << QString() << QString();
    QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << QString() << QString();
    QTest::newRow("unknown option, Qt's -platform")
        << QStringList {QStringLiteral("--frobnicate"), QStringLiteral("-platform"),
                        QStringLiteral("xcb")}
        << QString() << QString();
    // A display named but not served: the lowest one no X server of this machine listens on.
    QTest::newRow("display that does not answer")
        << QStringList() << QStringLiteral("unserved") << QStringLiteral("xcb");
    QTest::newRow("Wayland without a compositor")
        << QStringList() << QString() << QStringLiteral("wayland");
}

void tst_Quit::withoutDisplayEndsWithOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, displayVariable);
    QFETCH(QString, platform);

    QTemporaryDir runtimeDir;
    ChildProcess monitor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QString expectedDisplay = QStringLiteral("DISPLAY not set");
    if (!displayVariable.isEmpty()) {
        int unserved = 90;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unserved)))
            ++unserved;
        expectedDisplay = QStringLiteral("DISPLAY=:%1").arg(unserved);
        environment.insert(QStringLiteral("DISPLAY"), expectedDisplay.mid(8));
    }
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    monitor.setProcessEnvironment(environment);
    monitor.start(QStringLiteral(VDRS_PROGRAM), arguments);
    QVERIFY2(monitor.waitForFinished(60'000), "still running without a display");

    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 1);
    const QByteArray output = monitor.readAllStandardError() + monitor.readAllStandardOutput();
    QCOMPARE(output.count('\n'), 1);
    QVERIFY2(output.startsWith("vdrs: cannot open a window: no display could be reached ("),
             output.constData());
    QVERIFY2(output.contains(expectedDisplay.toUtf8()), output.constData());
}

QTEST_MAIN(tst_Quit)
#include "tst_quit.moc"
