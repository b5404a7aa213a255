/*
 * Waits as an event filter for the window's first paint, then queues a call that prints the time
 * and quits the event loop.
 */
#include "firstframeprobe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>

FirstFrameProbe::FirstFrameProbe(QWidget *window)
    : window(window)
{
    window->installEventFilter(this);
}

bool FirstFrameProbe::eventFilter(QObject *watched, QEvent *event)
{
    // The flag keeps later paints from queueing a second report. The filter runs before the window
    // handles the paint, so reading the clock here would be too early.
    if (watched == window && event->type() == QEvent::Paint && !seen) {
        seen = true;
        QMetaObject::invokeMethod(
            this,
            [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first_frame_ns %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }
    return false;
}
