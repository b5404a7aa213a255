// vdrs-bench-bare: the floor of datagram intake on this machine. Binds the monitor's port on every
// IPv4 address with a given receive buffer, only reads (recvmmsg, 64 at a time) and counts.
//
// It prints "ready" once bound and, after --quiet milliseconds without a datagram, one JSON
// object: {"received": n, "seconds": first to last datagram, "rcvbuf": bytes}.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Number of slots handed to one recvmmsg call, so one system call can take up to 64 datagrams.
constexpr int Batch = 64;
// Bytes reserved per datagram. A longer one is cut to this size by the kernel and still counts as
// one.
constexpr int BufferSize = 2048;

// Uses the steady clock, so a change of the system time during a run cannot distort the
// differences taken from it.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void usage()
{
    std::fputs("usage: vdrs-bench-bare [--port P] [--rcvbuf BYTES] [--quiet MS] [--timeout S]\n"
               "  --rcvbuf is the value handed to SO_RCVBUF (the kernel doubles it);\n"
               "  0 keeps the system default.\n",
               stderr);
    std::exit(2);
}

// Accepts only text that is a number to its last character: "12x" stops at the x and an empty text
// leaves end at its start, and both end in usage(). A number too large for long comes back as the
// largest long, which the range check then refuses.
long parseNumber(const char *text, long min, long max)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < min || value > max)
        usage();
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    long port = 26585;
    long rcvbuf = 0;
    long quietMs = 500;
    long timeoutS = 120;
    for (int i = 1; i < argc; ++i) {
        // Options come in pairs, so a name in last place has no value to read and ends in usage().
        if (i + 1 >= argc)
            usage();
        const char *value = argv[i + 1];
        if (std::strcmp(argv[i], "--port") == 0)
            port = parseNumber(value, 1, 65535);
        else if (std::strcmp(argv[i], "--rcvbuf") == 0)
            rcvbuf = parseNumber(value, 0, 1L << 30);
        else if (std::strcmp(argv[i], "--quiet") == 0)
            quietMs = parseNumber(value, 1, 60000);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            timeoutS = parseNumber(value, 1, 3600);
        else
            usage();
        ++i;
    }

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::perror("vdrs-bench-bare: socket");
        return 1;
    }
    // Set before bind, so that the requested size is in force when the first datagram can arrive.
    if (rcvbuf > 0) {
        const int size = int(rcvbuf);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // Woken now and then to notice the end of the flood.
    timeval wake = {0, 50000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("vdrs-bench-bare: bind");
        return 1;
    }
    // Asked back from the kernel, because the size in force can differ from the one requested.
    int effective = 0;
    socklen_t length = sizeof effective;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &effective, &length);
    // The flush matters when stdout is a pipe: the line would otherwise stay in the buffer and a
    // process waiting for it would not see it.
    std::puts("ready");
    std::fflush(stdout);

    std::vector<char> buffers(size_t(Batch) * BufferSize);
    std::vector<iovec> vectors(Batch);
    std::vector<mmsghdr> messages(Batch);
    long long received = 0;
    long long firstNs = 0;
    long long lastNs = 0;
    const long long startNs = nowNs();
    for (;;) {
        // The call writes its results into the message headers, so they are set up anew for each
        // round. Slot 2, for example, starts at byte 4096 of the shared buffer.
        for (int i = 0; i < Batch; ++i) {
            vectors[i].iov_base = buffers.data() + size_t(i) * BufferSize;
            vectors[i].iov_len = BufferSize;
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // Waits for the first datagram only, then takes what is already queued. When the receive
        // timeout passes without one, the call returns -1 and the loop goes on to the end checks.
        const int count = ::recvmmsg(fd, messages.data(), Batch, MSG_WAITFORONE, nullptr);
        const long long now = nowNs();
        if (count > 0) {
            if (received == 0)
                firstNs = now;
            lastNs = now;
            received += count;
            continue;
        }
        // Before the first datagram lastNs is still 0 and the difference would mean nothing, hence
        // the test of received. With 500 ms the limit is 500,000,000 ns.
        if (received > 0 && now - lastNs >= quietMs * 1000000LL)
            break;
        if (now - startNs >= timeoutS * 1000000000LL)
            break;
    }
    ::close(fd);
    std::printf("{\"received\":%lld,\"seconds\":%.9f,\"rcvbuf\":%d}\n", received,
                double(lastNs - firstNs) / 1e9, effective);
    return 0;
}
