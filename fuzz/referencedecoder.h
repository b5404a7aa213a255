#ifndef REFERENCEDECODER_H
#define REFERENCEDECODER_H

#include <QString>
#include <QtGlobal>

#include <cstddef>

// A second decoder of the status datagram, kept plain on purpose (byte
// arithmetic, printf formats) and sharing no code with RouterStatus, so that
// the fuzz target can hold the two against each other.
class ReferenceDecoder
{
public:
    // The fields of RouterStatus, in the same order and with the same types.
    struct Record
    {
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
        quint32 currentTxRate = 0;
        quint32 currentRxRate = 0;
        QString ssid;
        QString bssid;
        quint32 channel = 0;
        qint32 rssi = 0;
        qint32 noise = 0;
        quint32 rate = 0;
        QString publicIP;
        QString wlanMAC;
        QString scanReport;
    };

    // Returns false and leaves record alone for a datagram the monitor must
    // reject. A version 0x0201 datagram leaves wlanMAC and scanReport alone.
    static bool decode(const unsigned char *bytes, std::size_t size, Record &record);
};

#endif // REFERENCEDECODER_H
