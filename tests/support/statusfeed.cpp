/*
 * Sends datagrams to the status port and waits until the monitor's socket is drained. Both
 * deliver() overloads end in send(), the one for StatusDatagram after serializing its batch.
 */
#include "statusfeed.h"

#include "statusport.h"

#include <QTest>

void StatusFeed::send(const QList<QByteArray> &datagrams)
{
    for (const QByteArray &bytes : datagrams) {
        if (sender.writeDatagram(bytes, QHostAddress::LocalHost, STATUS_PORT) != bytes.size())
            qFatal("sending a datagram failed: %s", qPrintable(sender.errorString()));
    }
}

bool StatusFeed::deliver(const QUdpSocket *monitorSocket, const QList<QByteArray> &batch)
{
    // The whole batch is queued before the wait runs the event loop, in which a monitor on this
    // thread can read. False means that datagrams were still pending at the timeout.
    send(batch);
    // Loopback delivery is immediate, so the datagrams are pending now; only the monitor reads
    // its socket.
    return QTest::qWaitFor([monitorSocket] { return !monitorSocket->hasPendingDatagrams(); });
}

bool StatusFeed::deliver(const QUdpSocket *monitorSocket, const QList<StatusDatagram> &batch)
{
    QList<QByteArray> bytes;
    for (const StatusDatagram &d : batch)
        bytes.append(d.toByteArray());
    return deliver(monitorSocket, bytes);
}
