#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <sys/prctl.h>

#include <csignal>

namespace {

constexpr quint16 StatusPort = 26585;

// A child that goes with the test, even when the test dies without cleaning up: an X server or
// a monitor left running would hold the test's output open and the monitor's port taken.
void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

// Quitting the real program, under an X server, as a user does it: the process ends with 0, also
// with the scan window open, and gives the port back.
class tst_Quit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void quitEndsProgram_data();
    void quitEndsProgram();

private:
    // Runs xdotool on the test's X server; its output, trimmed.
    QByteArray xdotool(const QStringList &arguments);
    QList<QByteArray> visibleWindows(qint64 pid);

    QProcess xvfb;
    QString display;
    QString xdotoolPath;
};

void tst_Quit::initTestCase()
{
    const QString xvfbPath = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    xdotoolPath = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfbPath.isEmpty() || xdotoolPath.isEmpty())
        QSKIP("Xvfb and xdotool are needed");
    // The server picks a free display itself and reports it once it accepts connections.
    endWithTheTest(xvfb);
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(xvfbPath,
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("800x600x24")});
    QVERIFY2(xvfb.waitForStarted(), qPrintable(xvfb.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() != QProcess::Running, 60000);
    const QByteArray number = xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb reported no display");
    display = QStringLiteral(":") + QString::fromLatin1(number);
    // The number comes as the server starts listening; a loaded machine may take a while more
    // before a client gets an answer, and the monitor would not wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(!xdotool({QStringLiteral("getdisplaygeometry")}).isEmpty(), 30'000);
}

void tst_Quit::cleanupTestCase()
{
    xvfb.kill();
    xvfb.waitForFinished();
}

QByteArray tst_Quit::xdotool(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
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

void tst_Quit::quitEndsProgram_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("Ctrl+Q") << QStringList {QStringLiteral("ctrl+q")};
    // "&Datei", then its only command, "&Beenden".
    QTest::newRow("Datei, Beenden") << QStringList {QStringLiteral("alt+d"), QStringLiteral("b")};
}

void tst_Quit::quitEndsProgram()
{
    QFETCH(QStringList, keys);

    QTemporaryDir runtimeDir;
    QProcess monitor;
    endWithTheTest(monitor);
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    monitor.setProcessEnvironment(environment);
    const auto stop = qScopeGuard([&monitor] {
        monitor.kill();
        monitor.waitForFinished();
    });
    monitor.start(QStringLiteral(VDRS_PROGRAM), {});
    QVERIFY2(monitor.waitForStarted(), qPrintable(monitor.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(monitor.processId()).size() == 1
                                 || monitor.state() != QProcess::Running,
                             60'000);
    const QByteArray mainWindow = visibleWindows(monitor.processId()).value(0);
    QVERIFY(!mainWindow.isEmpty());

    // "&Anzeige", then up from its first command round to its last, "Zeige &Scan-Ergebnisse".
    xdotool(
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(mainWindow)});
    for (const char *key : {"alt+a", "Up", "Return"}) {
        xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        QTest::qWait(200);
    }
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(monitor.processId()).size(), 2, 30'000);

    xdotool(
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(mainWindow)});
    for (const QString &key : keys) {
        xdotool({QStringLiteral("key"), key});
        QTest::qWait(200);
    }
    QTRY_COMPARE_WITH_TIMEOUT(monitor.state(), QProcess::NotRunning, 30'000);
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
    QUdpSocket probe;
    QVERIFY2(probe.bind(QHostAddress::AnyIPv4, StatusPort), qPrintable(probe.errorString()));
}

QTEST_MAIN(tst_Quit)
#include "tst_quit.moc"
