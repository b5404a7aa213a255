// Preloaded into a program, makes the kernel look as if it had no IPv6 (booted with
// ipv6.disable=1): every request for an AF_INET6 socket fails as it would there. A network
// namespace with IPv6 turned off by sysctl is no stand-in, as it still hands out such sockets.

#include <cerrno>
#include <dlfcn.h>
#include <sys/socket.h>

extern "C" int socket(int domain, int type, int protocol)
{
    using Socket = int (*)(int, int, int);
    static const Socket real = reinterpret_cast<Socket>(::dlsym(RTLD_NEXT, "socket"));
    if (domain == AF_INET6) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    return real(domain, type, protocol);
}
