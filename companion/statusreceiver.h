#ifndef STATUSRECEIVER_H
#define STATUSRECEIVER_H

#include "checkeddatagram.h"
#include "routerstatus.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

// Receives router status datagrams on one UDP socket and sorts each into accepted or rejected,
// by the rules of RouterStatus, without decoding it: the receive loop of the companion programs.
class StatusReceiver : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(StatusReceiver)

public:
    explicit StatusReceiver(QObject *parent = nullptr);

    // QHostAddress::Any listens on IPv4 and IPv6 alike. False, with errorString(), when the
    // port cannot be had.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 localPort() const;
    QString errorString() const;
    // Reads nothing more, not even what is already waiting; safe from a receiver's slot.
    void stop();

signals:
    // The sender is an IPv4 address whenever it came as one, also on an IPv6 socket.
    void accepted(const QHostAddress &sender, const CheckedDatagram &datagram);
    void rejected(const QHostAddress &sender, RouterStatus::Rejection reason);

private:
    void readPending();

    QUdpSocket *socket = nullptr;
    bool stopped = false;
};

#endif // STATUSRECEIVER_H
