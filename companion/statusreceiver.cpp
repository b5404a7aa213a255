#include "statusreceiver.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace {

// A dual-stack socket reports IPv4 senders as ::ffff:a.b.c.d.
QHostAddress plainSender(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

} // namespace

StatusReceiver::StatusReceiver(QObject *parent)
    : QObject(parent)
    , socket(new QUdpSocket(this))
{
    // The datagrams come straight from the local network. Without this, binding asks the
    // system's proxy settings for a UDP proxy, which loads libproxy and has it look up the user
    // through the name service: work for nothing, and local sockets that the exporter's systemd
    // unit does not allow.
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QUdpSocket::readyRead, this, &StatusReceiver::readPending);
}

bool StatusReceiver::listen(const QHostAddress &address, quint16 port)
{
    return socket->bind(address, port);
}

quint16 StatusReceiver::localPort() const
{
    return socket->localPort();
}

QString StatusReceiver::errorString() const
{
    return socket->errorString();
}

void StatusReceiver::stop()
{
    stopped = true;
    socket->close();
}

void StatusReceiver::readPending()
{
    while (!stopped && socket->hasPendingDatagrams()) {
        const QNetworkDatagram received = socket->receiveDatagram();
        if (!received.isValid())
            break;
        const CheckedDatagram datagram(received.data());
        const QHostAddress sender = plainSender(received.senderAddress());
        if (datagram.isAccepted())
            emit accepted(sender, datagram);
        else
            emit rejected(sender, datagram.rejection());
    }
}
