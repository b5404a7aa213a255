#include "childprocess.h"
#include "singleinstance.h"
#include "vdrs.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

// The monitor, run headless in the given runtime directory; as a child process of the test it
// cannot outlive the test and keep the port.
void startMonitor(ChildProcess &monitor, const QString &runtimeDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    monitor.setProcessEnvironment(environment);
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    monitor.start(QStringLiteral(VDRS_PROGRAM), {});
}

bool portHeld()
{
    QUdpSocket probe;
    return !probe.bind(QHostAddress::AnyIPv4, STATUS_PORT);
}

} // namespace

// One monitor per user: a second start shows the running one instead, and a killed one blocks
// nothing. Each test has a runtime directory of its own, so that it never meets a monitor the
// developer runs.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondStartShowsFirst();
    void requestBringsWindowToFront();
    void killedMonitorBlocksNothing();
    void namedForUserAndRuntimeDirectory();
    void otherUserCannotAnswer();

private:
    std::unique_ptr<QTemporaryDir> runtimeDir;
};

void tst_SingleInstance::init()
{
    runtimeDir = std::make_unique<QTemporaryDir>();
    QVERIFY(runtimeDir->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
}

void tst_SingleInstance::cleanup()
{
    runtimeDir.reset();
}

void tst_SingleInstance::secondStartShowsFirst()
{
    SingleInstance first;
    QVERIFY(first.listen());
    QSignalSpy requests(&first, &SingleInstance::showRequested);

    ChildProcess second;
    startMonitor(second, runtimeDir->path());
    QVERIFY(second.waitForFinished(30'000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(requests.count(), 1);
    // It left before taking the port.
    QVERIFY(!portHeld());
}

void tst_SingleInstance::requestBringsWindowToFront()
{
    VDRS window;
    window.showMinimized();
    QVERIFY(QTest::qWaitForWindowExposed(&window) || window.isMinimized());
    window.bringToFront();
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void tst_SingleInstance::killedMonitorBlocksNothing()
{
    ChildProcess first;
    startMonitor(first, runtimeDir->path());
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(portHeld(), 30'000);

    ChildProcess second;
    startMonitor(second, runtimeDir->path());
    QVERIFY(second.waitForFinished(30'000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // SIGKILL: no chance to clean up.
    first.kill();
    QVERIFY(first.waitForFinished());
    QTRY_VERIFY(!portHeld());

    ChildProcess third;
    startMonitor(third, runtimeDir->path());
    QVERIFY2(third.waitForStarted(), qPrintable(third.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(portHeld() || third.state() != QProcess::Running, 30'000);
    QCOMPARE(third.state(), QProcess::Running);
    // It is the one a later start finds.
    QVERIFY(SingleInstance::askRunningToShow());
    QCOMPARE(third.state(), QProcess::Running);
}

void tst_SingleInstance::namedForUserAndRuntimeDirectory()
{
    const QString here = SingleInstance::serverName();
    QVERIFY(here.startsWith(QStringLiteral("vdrs-")));
    QTemporaryDir elsewhere;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(elsewhere.path()));
    QVERIFY(SingleInstance::serverName() != here);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
    QCOMPARE(SingleInstance::serverName(), here);

    // A monitor of another session does not answer for this one.
    SingleInstance other;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(elsewhere.path()));
    QVERIFY(other.listen());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
    QVERIFY(!SingleInstance::askRunningToShow());
}

// Any user may listen on an abstract name; a listener of another user must not make the monitor
// quit as if it were running.
void tst_SingleInstance::otherUserCannotAnswer()
{
#ifndef Q_OS_LINUX
    QSKIP("the abstract namespace is Linux's");
#else
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // The system's, which another user can run.
    const QString python
        = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (::getuid() != 0 || setpriv.isEmpty() || python.isEmpty())
        QSKIP("needs root, setpriv and python3 to listen as another user");
    ChildProcess squatter;
    squatter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    squatter.start(setpriv,
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), python, QStringLiteral("-c"),
                    QStringLiteral("import socket, sys\n"
                                   "s = socket.socket(socket.AF_UNIX)\n"
                                   "s.bind('\\0' + sys.argv[1])\n"
                                   "s.listen()\n"
                                   "print('listening', flush=True)\n"
                                   "while True: s.accept()[0].recv(16)\n"),
                    SingleInstance::serverName()});
    QVERIFY(squatter.waitForReadyRead(30'000));
    QCOMPARE(squatter.readLine().trimmed(), QByteArray("listening"));

    QVERIFY(!SingleInstance::askRunningToShow());
#endif
}

QTEST_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
