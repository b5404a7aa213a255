#ifndef ROUTERSTATUS_H
#define ROUTERSTATUS_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class CheckedDatagram;

// The router's last reported state. Only an accepted datagram changes it;
// a rejected one leaves every field as it was.
class RouterStatus
{
public:
    // Why a datagram is not accepted; None for one that decode() accepts.
    enum class Rejection { None, TooShort, UnknownVersion, WrongLength };

    // The verdict decode() bases itself on, without decoding anything.
    static Rejection check(const QByteArray &datagram);

    // Accepts a version 0x0201 (149 bytes) or 0x0301 (831 bytes) datagram and
    // overwrites the record; returns false and changes nothing otherwise.
    bool decode(const QByteArray &datagram);
    // The same for a datagram already checked, without checking it again.
    bool decode(const CheckedDatagram &datagram);
    bool decodeV0201(const QByteArray &datagram);
    bool decodeV0301(const QByteArray &datagram);

    quint32 buildNo = 0;
    char hwRev = 0;
    QString username;
    QString state;
    quint32 uptime = 0;
    quint64 totaltxbytes = 0;
    quint64 totalrxbytes = 0;
    quint64 unbilledtxbytes = 0;
    quint64 unbilledrxbytes = 0;
    quint64 opentxbytes = 0;
    quint64 openrxbytes = 0;
    quint32 currentTxRate = 0; // bytes per second
    quint32 currentRxRate = 0; // bytes per second
    QString ssid;
    QString bssid;
    quint32 channel = 0;
    qint32 rssi = 0; // dBm
    qint32 noise = 0; // dBm
    quint32 rate = 0; // kbit/s
    QString publicIP;
    QString wlanMAC;
    QString scanReport;

private:
    void decodeCommon(const char *data);
    void decodeLong(const char *data);
};

#endif // ROUTERSTATUS_H
