/*
 * Decodes each accepted datagram into its sender's entry and tells of it by signal, evicting a
 * stale entry first when a new sender finds the table full, so that routerEvicted comes before
 * routerUpdated.
 */
#include "routertable.h"

#include <QDateTime>

#include <algorithm>

RouterTable::RouterTable(int maxRouters, std::chrono::milliseconds staleAfter, QObject *parent)
    : QObject(parent)
    , maxRouters(maxRouters)
    , staleAfter(staleAfter)
{
}

bool RouterTable::update(const QString &router, const CheckedDatagram &datagram)
{
    const Clock::time_point now = Clock::now();
    auto it = routers.find(router);
    if (it == routers.end()) {
        if (routers.size() >= maxRouters) {
            const auto longestSilent = std::min_element(
                routers.cbegin(), routers.cend(),
                [](const Router &a, const Router &b) { return a.lastSeen < b.lastSeen; });
            // The router silent longest decides for all: if it is not stale, no other is.
            if (!isStale(*longestSilent, now))
                return false;
            // Copied before erase() destroys the entry that holds the key.
            const QString evicted = longestSilent.key();
            routers.erase(longestSilent);
            emit routerEvicted(evicted);
        }
        it = routers.insert(router, Router());
    }

    Router &entry = *it;
    entry.status = RouterStatus();
    entry.status.decode(datagram);
    entry.version = datagram.version();
    entry.stationCount = ScanStation::countIn(datagram);
    entry.stations = ScanStation::listIn(datagram);
    // Staleness goes by the steady clock, which a change of the system time does not move.
    entry.lastSeen = now;
    entry.lastDatagramMs = QDateTime::currentMSecsSinceEpoch();
    emit routerUpdated(router);
    return true;
}

// The pointer is good only until the table next changes.
const RouterTable::Router *RouterTable::find(const QString &router) const
{
    const auto it = routers.constFind(router);
    return it == routers.cend() ? nullptr : &*it;
}

int RouterTable::size() const
{
    return int(routers.size());
}

bool RouterTable::isStale(const Router &router, Clock::time_point now) const
{
    return now - router.lastSeen >= staleAfter;
}
