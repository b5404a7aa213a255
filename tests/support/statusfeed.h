#ifndef STATUSFEED_H
#define STATUSFEED_H

#include "statusdatagram.h"

#include <QByteArray>
#include <QList>
#include <QUdpSocket>

// Feeds the monitor's status port on loopback, as a router does, from one socket of its own.
class StatusFeed
{
public:
    // Sends the datagrams at once, so that they wait together. A datagram that cannot be sent
    // ends the test run: every later check would be about nothing.
    void send(const QList<QByteArray> &datagrams);

    // Sends the datagrams and lets the monitor, which reads the given socket, take them all.
    [[nodiscard]] bool deliver(const QUdpSocket *monitorSocket, const QList<QByteArray> &batch);
    [[nodiscard]] bool deliver(const QUdpSocket *monitorSocket, const QList<StatusDatagram> &batch);

private:
    QUdpSocket sender;
};

#endif // STATUSFEED_H
