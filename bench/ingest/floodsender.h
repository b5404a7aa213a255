#ifndef FLOODSENDER_H
#define FLOODSENDER_H

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Sends a fixed number of valid version 0x0301 status datagrams to one UDP address, as fast as
// the kernel takes them or paced to a rate. A handful of distinct datagrams is built up front and
// sent in turn, so that the sender spends its time in the kernel, not in the encoder.
class FloodSender
{
public:
    // Datagrams with the given number of scan stations, rates and SNR varying between them.
    static QList<QByteArray> makeDatagrams(int stations, int distinct);

    struct Result
    {
        qint64 sent = 0;
        qint64 nanoseconds = 0;
    };

    // rate 0 sends unpaced; otherwise at most rate datagrams per second. Returns sent -1 when
    // the socket cannot be opened.
    static Result send(const QList<QByteArray> &datagrams, quint32 ipv4, quint16 port, qint64 count,
                       double rate);
};

#endif // FLOODSENDER_H
