#pragma once

#include <cstdint>

// The server's claim on its TCP port, held from before the configuration is
// loaded until the process ends: an abstract Unix socket named after the
// port, which only one process can bind and which the kernel releases with
// the process. Two servers started together on one port thus cannot both
// listen on it (the OPC UA library listens with port sharing on, and a probe
// of the port before listening leaves a window).
class CPortLock {
public:
    CPortLock() = default;
    ~CPortLock();
    CPortLock(const CPortLock&) = delete;
    CPortLock& operator=(const CPortLock&) = delete;

    // False when another server holds the port (or no socket can be had).
    bool Acquire(uint16_t port);

private:
    int m_Fd = -1;
};
