/*
 * A timer in the probe's own thread posts events stamped with their posting time. The event filter
 * takes them in the target's thread and stores how long each waited. stop() has to be called in
 * the target's thread, because it delivers the remaining events itself.
 */
#include "latencyprobe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace {

const QEvent::Type ProbeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class ProbeEvent : public QEvent
{
public:
    explicit ProbeEvent(qint64 postedNs)
        : QEvent(ProbeEventType)
        , postedNs(postedNs)
    {
    }
    const qint64 postedNs;
};

// Atomic, as the timer thread adds to it while posted() may read it from another thread.
std::atomic<qint64> postedCount {0};

} // namespace

LatencyProbe::LatencyProbe(QObject *target, int intervalMs)
    : target(target)
    , intervalMs(intervalMs)
{
    target->installEventFilter(this);
}

LatencyProbe::~LatencyProbe()
{
    // Stopping first lets the filter still take the queued events.
    stop();
    target->removeEventFilter(this);
}

qint64 LatencyProbe::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LatencyProbe::start()
{
    postedCount = 0;
    received.clear();
    auto *timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    // A QTimer can only be started in the thread it lives in, so it moves first and the started
    // signal starts it there.
    timer->moveToThread(&thread);
    QObject *receiver = target;
    connect(timer, &QTimer::timeout, timer, [receiver] {
        ++postedCount;
        QCoreApplication::postEvent(receiver, new ProbeEvent(nowNs()));
    });
    connect(&thread, &QThread::started, timer, qOverload<>(&QTimer::start));
    connect(&thread, &QThread::finished, timer, &QObject::deleteLater);
    thread.start();
}

void LatencyProbe::stop()
{
    if (!thread.isRunning())
        return;
    thread.quit();
    thread.wait();
    // After wait() the timer posts nothing more, so this delivers the last of the probe events.
    QCoreApplication::sendPostedEvents(target, ProbeEventType);
}

qint64 LatencyProbe::posted() const
{
    return postedCount;
}

bool LatencyProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != target || event->type() != ProbeEventType)
        return false;
    const qint64 postedNs = static_cast<ProbeEvent *>(event)->postedNs;
    received.append({postedNs, nowNs() - postedNs});
    return true;
}
