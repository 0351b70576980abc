#include "support/loopback.h"

#include "support/timing.h"

#include <mutex>
#include <random>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

bool Bindable(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = LoopbackAddress(port);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// Whether no other test process running beside this one holds the port: a
// lock on the port's own file, held until this process ends (its descriptor
// is left open on purpose). Where the folder cannot be used, nothing is held.
bool ReservePort(uint16_t port)
{
    const std::string folder = "/tmp/loopback-test-ports";
    mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    close(fd);
    return false;
}

} // namespace

// Below the kernel's ephemeral ports (32768 and up): no connection's own end
// is placed there, so no client takes the port before its server binds it,
// and a connect to it never meets itself while nothing listens.
uint16_t FreeTcpPort()
{
    constexpr uint16_t kFirst = 20000;
    constexpr uint16_t kCount = 12000;
    static std::mt19937 random(std::random_device{}());
    static std::mutex randomLock;
    std::lock_guard<std::mutex> lock(randomLock);
    for (int tries = 0; tries < 1000; ++tries) {
        const auto port = static_cast<uint16_t>(kFirst + random() % kCount);
        if (Bindable(port) && ReservePort(port))
            return port;
    }
    return 0;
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
