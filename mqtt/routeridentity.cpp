#include "routeridentity.h"

#include "routerstatus.h"

#include <QRegularExpression>

RouterIdentity RouterIdentity::of(const QHostAddress &sender, const RouterStatus &status)
{
    RouterIdentity identity;
    QHostAddress address = sender;
    bool isIPv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
    if (isIPv4)
        address = QHostAddress(ipv4);
    address.setScopeId(QString());
    identity.address = address.toString();

    // The decoder formats the MAC as six two-digit hexadecimal numbers; check it all the same,
    // as the node id goes into topic names.
    static const QRegularExpression macPattern(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    if (macPattern.match(status.wlanMAC).hasMatch()) {
        identity.mac = status.wlanMAC;
        identity.nodeId = QString(status.wlanMAC).remove(QLatin1Char(':'));
    } else {
        QString text = identity.address;
        text.replace(QLatin1Char('.'), QLatin1Char('_'))
            .replace(QLatin1Char(':'), QLatin1Char('_'));
        identity.nodeId = QStringLiteral("ip_") + text;
    }
    return identity;
}

QString RouterIdentity::displayName() const
{
    return QStringLiteral("Router %1").arg(mac.isEmpty() ? address : mac);
}
