#include "routersample.h"

namespace {

// QString holds what the decoder made of the bytes, invalid sequences already U+FFFD; a NUL
// could still come from a scan list's SSID, whose length byte counts it in.
std::string labelText(const QString &text)
{
    QString mended = text;
    mended.replace(QChar(0), QChar::ReplacementCharacter);
    return mended.toStdString();
}

std::string labelText(const QByteArray &bytes)
{
    return labelText(QString::fromUtf8(bytes));
}

} // namespace

RouterSample RouterSample::of(const QString &router, const RouterTable::Router &state)
{
    const RouterStatus &s = state.status;
    RouterSample sample;
    sample.router = router.toStdString();
    sample.lastSeen = state.lastSeen;
    sample.lastDatagramSeconds = double(state.lastDatagramMs) / 1000;
    sample.mac = labelText(s.wlanMAC);
    sample.firmware = std::to_string(s.buildNo);
    // The hardware revision is a single byte, read as text like the others: a byte that is not
    // a character on its own becomes U+FFFD, a NUL an empty text.
    sample.hardware = s.hwRev == 0 ? std::string() : labelText(QByteArray(1, s.hwRev));
    sample.user = labelText(s.username);
    sample.state = labelText(s.state);
    sample.externalAddress = labelText(s.publicIP);
    sample.ssid = labelText(s.ssid);
    sample.bssid = labelText(s.bssid);
    sample.uptimeSeconds = s.uptime;
    sample.channel = s.channel;
    sample.signalDbm = s.rssi;
    sample.noiseDbm = s.noise;
    // kbit/s as the router reports it, 1000 bits each.
    sample.linkRateBytesPerSecond = double(s.rate) * 1000 / 8;
    sample.receiveRateBytesPerSecond = s.currentRxRate;
    sample.transmitRateBytesPerSecond = s.currentTxRate;
    sample.receiveBytes = s.totalrxbytes;
    sample.transmitBytes = s.totaltxbytes;
    sample.billingReceiveBytes = s.unbilledrxbytes;
    sample.billingTransmitBytes = s.unbilledtxbytes;
    sample.sessionReceiveBytes = s.openrxbytes;
    sample.sessionTransmitBytes = s.opentxbytes;
    sample.hasScan = state.version == 0x0301;
    sample.scanStations = state.stationCount;
    sample.stations.reserve(size_t(state.stations.size()));
    for (const ScanStation &station : state.stations)
        sample.stations.push_back({labelText(station.bssid), std::to_string(station.channel),
                                   labelText(station.ssid), double(station.rssi)});
    return sample;
}
