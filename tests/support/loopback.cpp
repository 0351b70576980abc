#include "support/loopback.h"

#include "support/timing.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>


sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

uint16_t BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

uint16_t FreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const sockaddr_in address = LoopbackAddress(0);
    const uint16_t port =
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? BoundPort(fd) : 0;
    close(fd);
    return port;
}

bool WaitListening(uint16_t port, int timeoutMs)
{
    const sockaddr_in address = LoopbackAddress(port);
    return WaitUntil(
        [&] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool connected =
                fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0)
                close(fd);
            return connected;
        },
        std::chrono::milliseconds(timeoutMs));
}

SilentTcpListener::SilentTcpListener() : Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_in address = LoopbackAddress(0);
    if (Fd >= 0 && bind(Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(Fd, 16) == 0)
        TcpPort = BoundPort(Fd);
}

SilentTcpListener::~SilentTcpListener()
{
    if (Fd >= 0)
        close(Fd);
}
