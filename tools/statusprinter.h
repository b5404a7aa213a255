#ifndef STATUSPRINTER_H
#define STATUSPRINTER_H

#include "routerstatus.h"

#include <QByteArray>
#include <QString>

// The dump tool's output for one accepted datagram.
class StatusPrinter
{
public:
    // A line for people: version, user, state, rates, SNR, counters, address, channel. The
    // router's texts are shown with their control characters made visible.
    static QString line(quint16 version, const RouterStatus &status);
    // One compact JSON object holding every field of the record exactly, no line feed; control
    // and bidirectional characters appear only as escapes.
    static QByteArray json(quint16 version, const RouterStatus &status);
};

#endif // STATUSPRINTER_H
