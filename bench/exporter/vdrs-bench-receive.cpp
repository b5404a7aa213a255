// vdrs-bench-receive: the floor of the exporter's intake. Receives status datagrams on
// 127.0.0.1:--port with one blocking recvfrom() at a time and decodes each into one status
// record, nothing else. Prints "ready" once bound and, on SIGTERM, one JSON object:
// {"received": n, "accepted": m}.

#include "routerstatus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t stop = 0;

void onTerm(int)
{
    stop = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3 || std::strcmp(argv[1], "--port") != 0 || std::atoi(argv[2]) <= 0
        || std::atoi(argv[2]) > 65535) {
        std::fputs("usage: vdrs-bench-receive --port P\n", stderr);
        return 2;
    }
    // No SA_RESTART: the signal ends the blocking recvfrom().
    struct sigaction action
    {
    };
    action.sa_handler = onTerm;
    sigaction(SIGTERM, &action, nullptr);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[2])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("vdrs-bench-receive: bind");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    RouterStatus status;
    char buffer[2048];
    long long received = 0;
    long long accepted = 0;
    while (!stop) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t size = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                        reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (size < 0)
            continue;
        ++received;
        if (status.decode(QByteArray(buffer, int(size))))
            ++accepted;
    }
    std::printf("{\"received\": %lld, \"accepted\": %lld}\n", received, accepted);
    return 0;
}
