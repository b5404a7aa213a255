#ifndef ROUTERIDENTITY_H
#define ROUTERIDENTITY_H

#include <QHostAddress>
#include <QString>

class RouterStatus;

// Who a router is to Home Assistant: its WLAN MAC address when its datagrams carry one, else
// the address it sends from. The node id is the part of topics and unique ids that stands for
// the router, so it stays the same across restarts of the exporter.
struct RouterIdentity
{
    static RouterIdentity of(const QHostAddress &sender, const RouterStatus &status);

    QString nodeId; // "001a2b3c4d5e" or "ip_192_168_1_2": letters, digits and '_' only
    QString mac; // "00:1a:2b:3c:4d:5e", empty for a router known by its address
    QString address; // the sender's address as text, IPv4-mapped IPv6 shown as IPv4

    QString displayName() const;
};

#endif // ROUTERIDENTITY_H
