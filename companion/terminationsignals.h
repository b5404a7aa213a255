#ifndef TERMINATIONSIGNALS_H
#define TERMINATIONSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into the Qt signal received(), delivered by the
// event loop. The handler only writes one byte into a pipe, the one thing
// that is safe to do there. One instance at a time; it restores the default
// handlers when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(TerminationSignals)

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readPipe();

    static int writeEnd;
    int pipeEnds[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
};

#endif // TERMINATIONSIGNALS_H
