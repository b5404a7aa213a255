#ifndef METRICSSTORE_H
#define METRICSSTORE_H

#include "routersample.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// What a scrape shows, shared between the thread that receives datagrams and the HTTP threads
// that serve scrapes. A std::mutex guards it rather than a Qt one, so that ThreadSanitizer sees
// every wait. A router's sample is replaced whole: a scrape never sees half a datagram.
class MetricsStore
{
public:
    enum class Rejection { TooShort, UnknownVersion, WrongLength, TooManyRouters, Count };

    struct Snapshot
    {
        std::map<std::string, RouterSample> routers;
        std::uint64_t datagramsReceived = 0;
        std::array<std::uint64_t, size_t(Rejection::Count)> datagramsRejected {};
    };

    static const char *reasonName(Rejection reason);

    void update(RouterSample sample);
    void remove(const std::string &router);
    void countReceived();
    void countRejected(Rejection reason);
    Snapshot snapshot() const;

private:
    mutable std::mutex mutex;
    Snapshot current;
};

#endif // METRICSSTORE_H
