/*
 * Ties a recorder's lifetime to each start of the broker.
 */
#include "watchedbroker.h"

#include <QTest>

WatchedBroker::WatchedBroker(const QString &filter)
    : filter(filter)
{
}

bool WatchedBroker::startWatched()
{
    // Dropped first, so a failed start leaves no recorder from an earlier run.
    subscriber.reset();
    if (!start())
        return false;
    subscriber.emplace(port, filter);
    return QTest::qWaitFor([this] { return subscriber->isSubscribed(); }, 5000);
}

TopicRecorder &WatchedBroker::recorder()
{
    // Throws std::bad_optional_access when there is no subscriber.
    return subscriber.value();
}
