#pragma once

#include <atomic>
#include <cstdint>

#include "fdwait.h"

// One client socket: created with its options, read, written and closed.
class CTCPExchange {
public:
    // A time-out argument of this value means the TimeOut field.
    static constexpr unsigned int DEFAULT_TIMEOUT = 0xFFFFFFFF;

    CTCPExchange() = default;
    CTCPExchange(const CTCPExchange&) = delete;
    CTCPExchange& operator=(const CTCPExchange&) = delete;
    virtual ~CTCPExchange() { Detach(); }

    // address: IPv4, first octet of the dotted form in the lowest byte.
    void SetIPaddress(unsigned int address, unsigned short port);
    void SetIPport(unsigned short port) { IPport = port; }
    void SetTimeOut(unsigned int ms) { TimeOut = ms; }
    // Ends the socket's waits early; an abandoned wait closes the socket.
    void SetWaitAbort(const CWaitAbort* abort) { Abort = abort; }
    int GetSocket() const { return Socket; }
    bool IsConnected() const { return Socket >= 0; }

    // Stores the switches and creates the socket unless one is open.
    // 0 on success, 1 on failure.
    int Attach(bool noDelay, bool nonBlocking, bool flag);
    // Closes the socket when one is open. Returns 0.
    int Detach();

    // One receive of at most *size bytes; *size becomes the count received.
    // 0, 1 (failure or peer closed: socket closed; or *size 0: nothing
    // requested, socket kept) or PORT_E_TIMEOUT.
    uint32_t Read(unsigned char* buf, unsigned int* size, unsigned int ms);
    // Sends all *size bytes, continuing short sends and waiting while the
    // socket takes no more; *size becomes the count sent. 0, 1 (failure or
    // frame cut short: socket closed) or PORT_E_TIMEOUT (nothing sent).
    uint32_t Write(const unsigned char* buf, unsigned int* size, unsigned int ms);

protected:
    unsigned int EffectiveTimeout(unsigned int ms) const;

    bool bNoDelay = true;
    bool bNonBlocking = true;
    bool bAttachFlag = true;
    unsigned int TimeOut = 5000;
    // Also read by the polling loop's connection check, outside the port lock.
    std::atomic<int> Socket{-1};
    const CWaitAbort* Abort = nullptr;
    unsigned int IPaddress = 0;
    unsigned short IPport = 0;
};
