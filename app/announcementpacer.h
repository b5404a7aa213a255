#ifndef ANNOUNCEMENTPACER_H
#define ANNOUNCEMENTPACER_H

#include <QList>
#include <QString>

#include <array>
#include <limits>

// Decides when a change of the router's state is to be said, so that a flaky router does not
// make a screen reader chatter. For each kind of state on its own:
//
// - a change is said once it has lasted SettleMs; one that is undone before is not said at all;
// - at most one thing is said every IntervalMs;
// - a change held back is not dropped: when the pause ends, the newest state is said, if it
//   differs from the last one said.
//
// Times are milliseconds on any steady clock; the pacer keeps none of its own.
class AnnouncementPacer
{
public:
    enum Kind { Data, Connection, Port, KindCount };

    static constexpr qint64 SettleMs = 3000;
    static constexpr qint64 IntervalMs = 10000;
    static constexpr qint64 Never = std::numeric_limits<qint64>::max();

    // The state a kind starts in, taken as said. An empty text is a state with nothing to say.
    void start(Kind kind, const QString &text);
    // The state of a kind from now on; false when it was that already.
    bool change(Kind kind, const QString &text, qint64 now);
    // What is to be said now, in the order of the kinds; each is taken as said.
    QList<QString> due(qint64 now);
    // When due() has something to say next, or Never.
    qint64 nextDue() const;

private:
    struct Track
    {
        QString said;
        QString current;
        qint64 changedAt = 0;
        qint64 saidAt = -IntervalMs;
        bool waiting = false;
    };

    static qint64 dueAt(const Track &track);

    std::array<Track, KindCount> tracks;
};

#endif // ANNOUNCEMENTPACER_H
