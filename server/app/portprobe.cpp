#include "portprobe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// errno of binding a socket of the family to the wildcard address, 0 on
// success; a family the host does not have counts as free.
int BindError(int family, const sockaddr* address, socklen_t length)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno == EAFNOSUPPORT ? 0 : errno;
    const int on = 1;
    int error = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
        bind(fd, address, length) != 0)
        error = errno;
    close(fd);
    return error == EADDRNOTAVAIL ? 0 : error;
}

} // namespace

std::string PortInUseReason(uint16_t port)
{
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr.s_addr = htonl(INADDR_ANY);
    ipv4.sin_port = htons(port);
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_addr = in6addr_any;
    ipv6.sin6_port = htons(port);
    int error = BindError(AF_INET, reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4);
    if (error == 0)
        error = BindError(AF_INET6, reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6);
    return error == 0 ? std::string() : std::strerror(error);
}
