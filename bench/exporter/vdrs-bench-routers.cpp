// vdrs-bench-routers: plays many routers at once. Router i sends from its own loopback address,
// 127.1.(i / 250).(i % 250 + 1), the datagrams of a simulated router (steady line, long format,
// seed i + 1) at --rate per second; the routers take turns evenly, so that the receiver gets an
// even stream of routers × rate datagrams per second, as from a network of independent routers.
// --stations fills each scan list up to that many stations, for the largest pages an exporter
// serves.
//
// It prints "sent N" on stdout when --seconds are over.

#include "routersimulator.h"
#include "statusdatagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void usage()
{
    std::fputs("usage: vdrs-bench-routers --port P [--routers N] [--rate HZ] [--seconds S]\n"
               "                          [--stations K]\n"
               "  sends to 127.0.0.1:P from N addresses (default 1000, at most 62500),\n"
               "  HZ datagrams per second each (default 1), for S seconds (default 60),\n"
               "  with at least K stations in each scan list (default: the simulator's own)\n",
               stderr);
    std::exit(2);
}

double parseNumber(const char *text, double min, double max)
{
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= min && value <= max))
        usage();
    return value;
}

long long nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void sleepUntil(long long ns)
{
    const timespec until {time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) { }
}

// A station beyond the simulator's own neighbours, with a name as long as the format allows.
StatusDatagram::ScanEntry neighbour(int k)
{
    StatusDatagram::ScanEntry entry;
    entry.bssid = QByteArray::fromHex("020000000000");
    entry.bssid[5] = char(k);
    entry.rssi = qint8(-60 - k);
    entry.noise = -92;
    entry.channel = quint8(1 + k % 13);
    entry.ssid = QByteArray("Nachbar ").append(QByteArray::number(k)).leftJustified(32, '-');
    return entry;
}

} // namespace

int main(int argc, char *argv[])
{
    int port = 0;
    int routers = 1000;
    double rate = 1;
    double seconds = 60;
    int stations = 0;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc)
            usage();
        const char *value = argv[i + 1];
        if (std::strcmp(argv[i], "--port") == 0)
            port = int(parseNumber(value, 1, 65535));
        else if (std::strcmp(argv[i], "--routers") == 0)
            routers = int(parseNumber(value, 1, 62500));
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = parseNumber(value, 0.01, 1000);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = parseNumber(value, 0.1, 86400);
        else if (std::strcmp(argv[i], "--stations") == 0)
            stations = int(parseNumber(value, 0, StatusDatagram::MaxScanEntries));
        else
            usage();
    }
    if (port == 0)
        usage();

    // One socket per router: more than the usual soft limit of open files.
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<int> sockets;
    std::vector<RouterSimulator> simulators;
    sockets.reserve(size_t(routers));
    simulators.reserve(size_t(routers));
    for (int i = 0; i < routers; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr
            = htonl((127u << 24) | (1u << 16) | (unsigned(i / 250) << 8) | unsigned(i % 250 + 1));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            std::perror("vdrs-bench-routers: socket");
            return 1;
        }
        sockets.push_back(fd);
        simulators.emplace_back(RouterSimulator::Scenario::Steady, StatusDatagram::Version::V0301,
                                quint32(i + 1), rate);
    }

    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const long long total = (long long)(seconds * rate * routers);
    const double intervalNs = 1e9 / (rate * routers);
    const long long startNs = nowNs();
    long long sent = 0;
    for (long long n = 0; n < total; ++n) {
        const size_t router = size_t(n % routers);
        StatusDatagram status = simulators[router].next();
        for (int k = int(status.scan.size()); k < stations; ++k)
            status.scan.append(neighbour(k));
        const QByteArray datagram = status.toByteArray();
        sleepUntil(startNs + (long long)(double(n) * intervalNs));
        if (::sendto(sockets[router], datagram.constData(), size_t(datagram.size()), 0,
                     reinterpret_cast<const sockaddr *>(&to), sizeof to)
            == datagram.size())
            ++sent;
    }
    std::printf("sent %lld\n", sent);
    return 0;
}
