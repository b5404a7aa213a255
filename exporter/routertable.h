#ifndef ROUTERTABLE_H
#define ROUTERTABLE_H

#include "checkeddatagram.h"
#include "routerstatus.h"
#include "scanstation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

// The last status of each router that sends datagrams, keyed by the sender's address. It holds
// at most a fixed number of routers, so that no sender can make it grow: a new sender beyond
// that takes the place of the router silent longest, and only if that one is stale.
class RouterTable : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RouterTable)

public:
    using Clock = std::chrono::steady_clock;

    struct Router
    {
        quint16 version = 0;
        // Decoded from this datagram alone: a short datagram leaves the MAC address empty
        // rather than keep one from an earlier long one.
        RouterStatus status;
        quint16 stationCount = 0; // as reported, 0 for a short datagram
        QList<ScanStation> stations;
        Clock::time_point lastSeen;
        qint64 lastDatagramMs = 0; // since the Unix epoch
    };

    RouterTable(int maxRouters, std::chrono::milliseconds staleAfter, QObject *parent = nullptr);

    // Takes an accepted datagram; false, with nothing changed, when the table is full and no
    // router in it is stale.
    bool update(const QString &router, const CheckedDatagram &datagram);
    // Null for a router the table does not hold.
    const Router *find(const QString &router) const;
    int size() const;

signals:
    void routerUpdated(const QString &router);
    void routerEvicted(const QString &router);

private:
    bool isStale(const Router &router, Clock::time_point now) const;

    const int maxRouters;
    const std::chrono::milliseconds staleAfter;
    QHash<QString, Router> routers;
};

#endif // ROUTERTABLE_H
