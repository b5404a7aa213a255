/*
 * Encodes a set of datagrams and sends them in rotation over one connected UDP socket, timing the
 * whole run. makeDatagrams() does the encoding beforehand, and send() only points the kernel at
 * those bytes, so the list must stay unchanged during the call. The running sent count picks the
 * next datagram, sets its due time when paced and ends the loop.
 */
#include "floodsender.h"

#include "benchrouter.h"
#include "statusdatagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Datagrams handed to the kernel per sendmmsg call.
constexpr int Batch = 64;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QList<QByteArray> FloodSender::makeDatagrams(int stations, int distinct)
{
    StatusDatagram status = BenchRouter::status(StatusDatagram::Version::V0301);
    for (int i = 0; i < stations; ++i)
        status.scan.append(BenchRouter::station(i, "Nachbar " + QByteArray::number(i)));

    QList<QByteArray> datagrams;
    for (int i = 0; i < distinct; ++i) {
        status.uptime = quint32(86400 + i);
        // Index 2 gives rates of 30000 and 4400 and an rssi of -57; the rssi repeats after five
        // datagrams.
        status.currentRxRate = quint32(20000 + 5000 * i);
        status.currentTxRate = quint32(3000 + 700 * i);
        status.rssi = qint8(-55 - i % 5);
        status.noise = -92;
        datagrams.append(status.toByteArray());
    }
    return datagrams;
}

FloodSender::Result FloodSender::send(const QList<QByteArray> &datagrams, quint32 ipv4,
                                      quint16 port, qint64 count, double rate)
{
    Result result;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        result.sent = -1;
        return result;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4);
    // Fixes the destination, so the messages below carry no address.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        result.sent = -1;
        return result;
    }

    std::vector<iovec> vectors(Batch);
    std::vector<mmsghdr> messages(Batch);
    const qint64 start = nowNs();
    const double nsPerDatagram = rate > 0 ? 1e9 / rate : 0;
    while (result.sent < count) {
        // Paced sending takes one datagram per call, so that each has its own due time. Unpaced,
        // the last batch shrinks to what is left: 100 datagrams go as 64 and 36.
        const int batch = int(qMin(qint64(rate > 0 ? 1 : Batch), count - result.sent));
        for (int i = 0; i < batch; ++i) {
            // The list must not be empty, as its size is the divisor.
            const QByteArray &datagram = datagrams.at((result.sent + i) % datagrams.size());
            vectors[i].iov_base = const_cast<char *>(datagram.constData());
            vectors[i].iov_len = size_t(datagram.size());
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        if (rate > 0) {
            // Due times count from the start, not from the previous send, so delays do not add up:
            // at rate 1000, datagram 5 is due 5 ms after the start.
            const qint64 due = start + qint64(double(result.sent) * nsPerDatagram);
            const qint64 wait = due - nowNs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        }
        const int done = ::sendmmsg(fd, messages.data(), unsigned(batch), 0);
        // A full receive buffer on loopback drops silently; a refused send (no listener yet)
        // still counts as sent, since the datagram left the sender.
        result.sent += done > 0 ? done : batch;
    }
    result.nanoseconds = nowNs() - start;
    ::close(fd);
    return result;
}
