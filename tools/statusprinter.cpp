#include "statusprinter.h"

#include "printabletext.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

QString versionText(quint16 version)
{
    return QStringLiteral("%1").arg(version, 4, 16, QLatin1Char('0'));
}

// JSON numbers are read as doubles by many tools; a counter stays an exact
// integer up to 2^63 - 1, beyond that it can only be given approximately.
QJsonValue counter(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return QJsonValue(qint64(value));
    return QJsonValue(double(value));
}

// JSON escapes the C0 controls itself; the other characters that could act on a terminal showing
// the line are escaped here too. A JSON reader gets the same text either way.
QByteArray escapeHidden(const QByteArray &json)
{
    const QString text = QString::fromUtf8(json);
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (PrintableText::isHidden(c))
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped.toUtf8();
}

} // namespace

QString StatusPrinter::line(quint16 version, const RouterStatus &s)
{
    // One substitution pass, so that a '%' in the router's texts stays as it is. The texts are
    // the router's: a control character in them must not reach the terminal as one.
    const auto n = [](auto value) { return QString::number(value); };
    return QStringLiteral("%1 user \"%2\" state \"%3\" down %4 B/s up %5 B/s SNR %6 dB "
                          "(RSSI %7, noise %8) total rx/tx %9/%10 unbilled rx/tx %11/%12 "
                          "open rx/tx %13/%14 IP %15 channel %16")
        .arg(versionText(version), PrintableText::of(s.username), PrintableText::of(s.state),
             n(s.currentRxRate), n(s.currentTxRate), n(s.rssi - s.noise), n(s.rssi), n(s.noise),
             n(s.totalrxbytes), n(s.totaltxbytes), n(s.unbilledrxbytes), n(s.unbilledtxbytes),
             n(s.openrxbytes), n(s.opentxbytes), s.publicIP, n(s.channel));
}

QByteArray StatusPrinter::json(quint16 version, const RouterStatus &s)
{
    const QJsonObject object {
        {"version", versionText(version)},
        {"buildNo", qint64(s.buildNo)},
        {"hwRev", QString(QLatin1Char(s.hwRev))},
        {"username", s.username},
        {"state", s.state},
        {"uptime", qint64(s.uptime)},
        {"totaltxbytes", counter(s.totaltxbytes)},
        {"totalrxbytes", counter(s.totalrxbytes)},
        {"unbilledtxbytes", counter(s.unbilledtxbytes)},
        {"unbilledrxbytes", counter(s.unbilledrxbytes)},
        {"opentxbytes", counter(s.opentxbytes)},
        {"openrxbytes", counter(s.openrxbytes)},
        {"currentTxRate", qint64(s.currentTxRate)},
        {"currentRxRate", qint64(s.currentRxRate)},
        {"ssid", s.ssid},
        {"bssid", s.bssid},
        {"channel", qint64(s.channel)},
        {"rssi", s.rssi},
        {"noise", s.noise},
        {"rate", qint64(s.rate)},
        {"publicIP", s.publicIP},
        {"wlanMAC", s.wlanMAC},
        {"scanReport", s.scanReport},
    };
    return escapeHidden(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
