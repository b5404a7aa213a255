#ifndef LATENCYPROBE_H
#define LATENCYPROBE_H

#include <QList>
#include <QObject>
#include <QThread>

// Measures how quickly an object's thread answers: a timer in a thread of its own posts an event
// to the target every interval, and an event filter on the target notes how long each event
// waited. The poster runs apart from the target's thread, so an event loop that is held up still
// gets its events posted on time and the wait shows in full.
class LatencyProbe : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(LatencyProbe)

public:
    struct Sample
    {
        qint64 postedNs = 0; // steady clock
        qint64 delayNs = 0;
    };

    explicit LatencyProbe(QObject *target, int intervalMs = 10);
    ~LatencyProbe() override;

    void start();
    // Stops posting and delivers what is still queued, so that every posted event is counted.
    void stop();

    const QList<Sample> &samples() const { return received; }
    qint64 posted() const;

    static qint64 nowNs();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *target;
    int intervalMs;
    QThread thread;
    QList<Sample> received;
};

#endif // LATENCYPROBE_H
