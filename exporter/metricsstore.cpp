/*
 * Keeps the latest sample per router and the datagram counters behind one mutex: a writer holds it
 * for a single change, and snapshot() copies the whole state under it.
 */
#include "metricsstore.h"

#include <utility>

const char *MetricsStore::reasonName(Rejection reason)
{
    switch (reason) {
    case Rejection::TooShort:
        return "too_short";
    case Rejection::UnknownVersion:
        return "unknown_version";
    case Rejection::WrongLength:
        return "wrong_length";
    case Rejection::TooManyRouters:
        return "too_many_routers";
    case Rejection::Count:
        break;
    }
    return "";
}

void MetricsStore::update(RouterSample sample)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The key needs its own copy, since the sample that holds the name is moved from in the same
    // call.
    std::string router = sample.router;
    current.routers.insert_or_assign(std::move(router), std::move(sample));
}

void MetricsStore::remove(const std::string &router)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.routers.erase(router);
}

void MetricsStore::countReceived()
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++current.datagramsReceived;
}

void MetricsStore::countRejected(Rejection reason)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The enumerator is the index, so Count itself would be one past the end.
    ++current.datagramsRejected[size_t(reason)];
}

MetricsStore::Snapshot MetricsStore::snapshot() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return current;
}
