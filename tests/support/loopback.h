#pragma once

#include <netinet/in.h>

#include <cstdint>

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(uint16_t port);
// The local port a socket is bound to; 0 when unknown.
uint16_t BoundPort(int fd);
// A loopback TCP port that was free a moment ago (nothing listens on it),
// taken at random below the ephemeral ports.
uint16_t FreeTcpPort();
// True once a TCP connect to the loopback port succeeds within timeoutMs.
bool WaitListening(uint16_t port, int timeoutMs);

// A loopback TCP port that takes connections (the kernel completes them) and
// never answers: a device that stays silent. Port() is 0 when it could not
// be opened.
class SilentTcpListener {
public:
    SilentTcpListener();
    ~SilentTcpListener();
    SilentTcpListener(const SilentTcpListener&) = delete;
    SilentTcpListener& operator=(const SilentTcpListener&) = delete;

    uint16_t Port() const { return TcpPort; }

private:
    int Fd = -1;
    uint16_t TcpPort = 0;
};
