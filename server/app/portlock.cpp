/*
 * Acquire binds an abstract Unix socket named after the port and keeps its descriptor, so later
 * calls return true at once; the destructor closes the descriptor, which frees the name.
 */
#include "portlock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

CPortLock::~CPortLock()
{
    if (m_Fd >= 0)
        close(m_Fd);
}

bool CPortLock::Acquire(uint16_t port)
{
    if (m_Fd >= 0)
        return true;
    // Abstract names start with a zero byte and are not files: nothing is left behind.
    const std::string name = std::string(1, '\0') + "zelt-modbus-opcua-server/port/" +
        std::to_string(port);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The length counts only the name's bytes, its leading zero included, because an abstract name
    // has no terminating zero.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}
