// The monitor only listens: it must not send a single datagram, not while it receives, not when
// its commands are used. The test binary stands in front of the C library's send calls and counts
// every one made on an IPv4 or IPv6 datagram socket, while the window receives a burst from the
// simulator, which runs as a process of its own.

#include "childprocess.h"
#include "vdrs.h"

#include <QAction>
#include <QHostAddress>
#include <QLabel>
#include <QUdpSocket>
#include <QtTest>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Atomic because the replaced calls below serve the whole process, whichever thread makes them.
// Each test sets it back to zero before its own sends.
std::atomic<qint64> datagramsSent {0};

// Also answers false for descriptors that are no sockets, such as files and pipes, because
// getsockopt() fails on them. The domain check leaves out local (AF_UNIX) datagram sockets.
bool isInternetDatagramSocket(int fd)
{
    // The callers return the real call's result after counting, so errno must still belong to that
    // call. A failed write on a pipe would otherwise report the error of getsockopt().
    const int savedErrno = errno;
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    const bool datagram
        = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
    // getsockopt() writes the size it used back into length, so it is set anew for the second
    // query.
    length = sizeof domain;
    const bool internet = datagram && ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0
        && (domain == AF_INET || domain == AF_INET6);
    errno = savedErrno;
    return internet;
}

// Testing the number first drops failures, including the -1 of sendmmsg(), without a system call.
void count(int fd, qint64 datagrams)
{
    if (datagrams > 0 && isInternetDatagramSocket(fd))
        datagramsSent += datagrams;
}

// RTLD_NEXT skips this binary's own definition and finds the one after it in the search order.
// Calling the function by its plain name would recurse.
template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Every way to put a datagram on a socket: the send family, and write on a connected socket.
extern "C" {

ssize_t send(int fd, const void *buffer, size_t size, int flags)
{
    // Looked up on the first call and kept for later ones.
    static const auto real = next<ssize_t (*)(int, const void *, size_t, int)>("send");
    const ssize_t result = real(fd, buffer, size, flags);
    // One successful call is one datagram, whatever its size. Zero counts too, since an empty
    // datagram returns 0.
    count(fd, result >= 0 ? 1 : 0);
    return result;
}

ssize_t sendto(int fd, const void *buffer, size_t size, int flags, const sockaddr *to,
               socklen_t toLength)
{
    static const auto real
        = next<ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t)>("sendto");
    const ssize_t result = real(fd, buffer, size, flags, to, toLength);
    count(fd, result >= 0 ? 1 : 0);
    return result;
}

ssize_t sendmsg(int fd, const msghdr *message, int flags)
{
    static const auto real = next<ssize_t (*)(int, const msghdr *, int)>("sendmsg");
    const ssize_t result = real(fd, message, flags);
    count(fd, result >= 0 ? 1 : 0);
    return result;
}

int sendmmsg(int fd, mmsghdr *messages, unsigned int length, int flags)
{
    static const auto real = next<int (*)(int, mmsghdr *, unsigned int, int)>("sendmmsg");
    const int result = real(fd, messages, length, flags);
    // The result is the number of messages sent, which can be below length: 3 sent out of 5 adds
    // 3.
    count(fd, result);
    return result;
}

ssize_t write(int fd, const void *buffer, size_t size)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t result = real(fd, buffer, size);
    count(fd, result >= 0 ? 1 : 0);
    return result;
}

ssize_t writev(int fd, const iovec *vectors, int vectorCount)
{
    static const auto real = next<ssize_t (*)(int, const iovec *, int)>("writev");
    const ssize_t result = real(fd, vectors, vectorCount);
    // The vectors are gathered into a single datagram, so vectorCount plays no part.
    count(fd, result >= 0 ? 1 : 0);
    return result;
}

} // extern "C"

class tst_NeverSends : public QObject
{
    Q_OBJECT

private slots:
    void countingSeesQtSends();
    void monitorNeverSends();
};

void tst_NeverSends::countingSeesQtSends()
{
    // Without this, a count of nothing could only mean the counting is blind.
    QUdpSocket receiver;
    // Port 0 lets the system pick a free port.
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));

    datagramsSent = 0;
    QUdpSocket unconnected;
    QCOMPARE(unconnected.writeDatagram("one", QHostAddress::LocalHost, receiver.localPort()), 3);
    QCOMPARE(datagramsSent.load(), 1);

    QUdpSocket connected;
    connected.connectToHost(QHostAddress::LocalHost, receiver.localPort());
    QVERIFY(connected.waitForConnected());
    // Sends without naming an address, unlike writeDatagram() above. The counter was not reset, so
    // the total goes from 1 to 2.
    QCOMPARE(connected.write("two"), 3);
    QCOMPARE(datagramsSent.load(), 2);
}

void tst_NeverSends::monitorNeverSends()
{
    // Reset before the window is built, so that a send from its constructor would count.
    datagramsSent = 0;
    VDRS window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *socket = window.findChild<QUdpSocket *>();
    // An unbound socket would receive nothing, and a count of zero would then prove little.
    QVERIFY2(socket->state() == QAbstractSocket::BoundState,
             "UDP port 26585 is held by another program");

    const auto trigger = [&window](const char *name) {
        auto *action = window.findChild<QAction *>(QLatin1String(name));
        QVERIFY(action);
        action->trigger();
    };
    trigger("action_ShowScan");
    trigger("action_SNR");
    trigger("action_AutoScale");
    trigger("action_AlwaysOnTop");

    ChildProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QStringLiteral(VDRS_SIM),
                    {QStringLiteral("--to"), QStringLiteral("127.0.0.1:26585"),
                     QStringLiteral("--rate"), QStringLiteral("1000"), QStringLiteral("--count"),
                     QStringLiteral("500"), QStringLiteral("--seed"), QStringLiteral("1")});
    QVERIFY(simulator.waitForStarted());
    // Waiting this way keeps the event loop running, so the window receives while the simulator
    // still sends.
    QTRY_VERIFY_WITH_TIMEOUT(simulator.state() == QProcess::NotRunning, 30'000);
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
    QTRY_VERIFY(!socket->hasPendingDatagrams());
    // Shows that the burst reached the display, so the zero below was not measured on an idle
    // window.
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("buildNo"))->text() != QLatin1String("-"));

    // Quit comes last because it closes the window that the earlier steps need.
    trigger("action_Status");
    trigger("action_Quit");
    QVERIFY(!window.isVisible());
    QCOMPARE(datagramsSent.load(), 0);
}

QTEST_MAIN(tst_NeverSends)
#include "tst_neversends.moc"
