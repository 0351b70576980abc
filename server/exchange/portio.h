#pragma once

#include <cstdint>
#include <mutex>

#include "fdwait.h"

// Result codes of CPortIO::Read and CPortIO::Write.
constexpr uint32_t PORT_OK = 0;                   // success
constexpr uint32_t PORT_FAIL = 1;                 // no connection, nothing requested
constexpr uint32_t PORT_E_FAIL = 0x80004005;      // a serial system call failed
constexpr uint32_t PORT_E_TIMEOUT = 0x80004106;   // TCP time-out

// Abstract line of a runtime channel. The port takes no lock inside its
// operations: callers serialise every use with Lock/Unlock.
class CPortIO {
public:
    CPortIO() = default;
    CPortIO(const CPortIO&) = delete;
    CPortIO& operator=(const CPortIO&) = delete;
    virtual ~CPortIO() = default;

    // Moves the settings to the next line (serial: next port number);
    // false when the kind has no next line.
    virtual bool MakeNextSettings() = 0;
    // Opens (serial) or prepares (TCP) the line; timeoutMs is the channel's
    // answer time-out, kept in SavedTimeout.
    virtual bool PortInit(unsigned long timeoutMs) = 0;
    virtual void PortDeInit() = 0;
    // Closes the line and opens it again with the saved answer time-out.
    virtual bool PortReInit()
    {
        PortDeInit();
        return PortInit(static_cast<unsigned long>(SavedTimeout));
    }
    virtual bool IsConnected() = 0;
    virtual bool PortIsOK() = 0;

    // Throws std::system_error when the mutex cannot be locked.
    virtual void Lock() { PortMutex.lock(); }
    virtual void Unlock() { PortMutex.unlock(); }

    // Reads one answer into buf; *size is the room on entry and the count
    // received on return. A null buffer discards what is pending.
    virtual uint32_t Read(unsigned char* buf, unsigned int* size) = 0;
    // Sends *size bytes of buf.
    virtual uint32_t Write(unsigned char* buf, unsigned int* size) = 0;

    // Lets the owner end the line's waits on the device early (not owned).
    virtual void SetWaitAbort(const CWaitAbort* abort) { Abort = abort; }

    bool bOpened = false;
    uint64_t SavedTimeout = 500;

protected:
    const CWaitAbort* Abort = nullptr;

private:
    std::mutex PortMutex;
};
