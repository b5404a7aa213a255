#ifndef SCANREPORT_H
#define SCANREPORT_H

#include <QString>

// Formats the WLAN scan list of a version 0x0301 datagram as a fixed-width
// text table.
class ScanReport
{
public:
    // datagram must hold the full 831 bytes; currentBssid is taken from it too.
    // Returns an empty string when the station count is 0.
    static QString format(const char *datagram);
};

#endif // SCANREPORT_H
