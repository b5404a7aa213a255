#include "xvfbserver.h"

#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

namespace {

bool answers(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

} // namespace

QString XvfbServer::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
}

bool XvfbServer::start(const QSize &screen)
{
    // The server picks a free display itself and reports it once it accepts connections. It
    // would reset whenever its last client leaves, such as the check below, and turn away a
    // client that comes during the reset.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program(),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                   QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!process.waitForStarted()) {
        error = process.errorString();
        return false;
    }
    const bool reported = QTest::qWaitFor(
        [this] { return process.canReadLine() || process.state() != QProcess::Running; }, 60'000);
    const QByteArray number = reported ? process.readLine().trimmed() : QByteArray();
    if (number.isEmpty()) {
        error = QStringLiteral("Xvfb reported no display");
        return false;
    }
    displayName = u':' + QString::fromLatin1(number);
    // The number comes as the server starts listening; a loaded machine may take a while more
    // before a client gets an answer, and a program started now would not wait for it.
    if (!QTest::qWaitFor([this] { return answers(displayName); }, 30'000)) {
        error = QStringLiteral("Xvfb on %1 does not answer").arg(displayName);
        return false;
    }
    return true;
}

QProcessEnvironment XvfbServer::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), displayName);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return base;
}
