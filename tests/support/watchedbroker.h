#ifndef WATCHEDBROKER_H
#define WATCHEDBROKER_H

#include "mosquittobroker.h"
#include "topicrecorder.h"

#include <optional>

// A broker of the test's own with a subscriber to it, where a test watches what is published:
// once startWatched() has returned true, the subscriber misses nothing.
class WatchedBroker : public MosquittoBroker
{
public:
    // filter: the topics the subscriber receives, e.g. "vdrs/#".
    explicit WatchedBroker(const QString &filter);

    // Starts the broker and subscribes to it.
    bool startWatched();

    // The subscriber of the last startWatched() that returned true.
    TopicRecorder &recorder();

private:
    const QString filter;
    std::optional<TopicRecorder> subscriber;
};

#endif // WATCHEDBROKER_H
