/*
 * Holds Qt's messages in a file-wide list from construction until connected(), which the
 * destructor calls as well. A fatal message in that time is not held: the handler writes
 * failureLine() to stderr and ends the process. Otherwise connected() puts the earlier handler
 * back and replays the list in order.
 */
#include "displaycheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// A message as it came, with copies of the context's texts: they need not outlive the call.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};

QtMessageHandler passedOnTo = nullptr;
bool holding = false;
QList<HeldMessage> held;

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        held.append({type, context.category, context.file, context.function, context.line, text});
        return;
    }
    // Qt would abort once this returns.
    const QByteArray line = DisplayCheck::failureLine();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // Runs no destructors or exit handlers, so the held messages are dropped unprinted.
    std::_Exit(1);
}

QByteArray described(const char *variable)
{
    const QByteArray value = qgetenv(variable);
    // An empty variable counts as unset: "DISPLAY not set", but "DISPLAY=:0" when it holds ":0".
    return QByteArray(variable) + (value.isEmpty() ? " not set" : "=" + value);
}

} // namespace

DisplayCheck::DisplayCheck()
{
    passedOnTo = qInstallMessageHandler(hold);
    holding = true;
}

DisplayCheck::~DisplayCheck()
{
    connected();
}

void DisplayCheck::connected()
{
    // A second run would displace a handler installed since the first.
    if (!holding)
        return;
    holding = false;
    qInstallMessageHandler(passedOnTo);
    // The earlier handler must be back by now, or hold() would take each message in again.
    const QList<HeldMessage> messages = std::exchange(held, {});
    for (const HeldMessage &message : messages) {
        const QMessageLogContext context(message.file.constData(), message.line,
                                         message.function.constData(),
                                         message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

QByteArray DisplayCheck::failureLine()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return "vdrs: cannot open a window: no display could be reached (" + described("DISPLAY") + ", "
        + described("WAYLAND_DISPLAY")
        + (platform.isEmpty() ? QByteArray() : ", " + described("QT_QPA_PLATFORM")) + ")\n";
}
