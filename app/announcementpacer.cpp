#include "announcementpacer.h"

#include <algorithm>

void AnnouncementPacer::start(Kind kind, const QString &text)
{
    Track &track = tracks.at(kind);
    track.said = text;
    track.current = text;
    track.waiting = false;
}

bool AnnouncementPacer::change(Kind kind, const QString &text, qint64 now)
{
    Track &track = tracks.at(kind);
    if (text == track.current)
        return false;
    track.current = text;
    track.changedAt = now;
    // Back to what was said last: nothing new to say.
    track.waiting = text != track.said;
    return true;
}

qint64 AnnouncementPacer::dueAt(const Track &track)
{
    if (!track.waiting)
        return Never;
    return std::max(track.changedAt + SettleMs, track.saidAt + IntervalMs);
}

QList<QString> AnnouncementPacer::due(qint64 now)
{
    QList<QString> said;
    for (Track &track : tracks) {
        if (dueAt(track) > now)
            continue;
        track.waiting = false;
        track.said = track.current;
        // A state with nothing to say, such as a port that is free again, is taken as said
        // without using the kind's turn.
        if (track.current.isEmpty())
            continue;
        track.saidAt = now;
        said.append(track.current);
    }
    return said;
}

qint64 AnnouncementPacer::nextDue() const
{
    qint64 next = Never;
    for (const Track &track : tracks)
        next = std::min(next, dueAt(track));
    return next;
}
