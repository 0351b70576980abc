#pragma once

#include "portio.h"
#include "portio_data.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <termios.h>

// Serial line of a runtime channel over a terminal device.
class CPortIO_COM : public CPortIO_COMInfo, public CPortIO {
public:
    // IoState values.
    static constexpr uint64_t IO_NEVER_OPENED = 0xFFFF;
    static constexpr uint64_t IO_COMPLETED = 0;
    static constexpr uint64_t IO_OPENED = 3;
    static constexpr uint64_t IO_READ_FAILED = 4;
    static constexpr uint64_t IO_WRITE_FAILED = 5;

    CPortIO_COM() = default;
    // The defaults, then every serial setting of a non-null source.
    explicit CPortIO_COM(CPortIO_COM const* source);
    ~CPortIO_COM() override;

    bool MakeNextSettings() override;
    bool PortInit(unsigned long timeoutMs) override;
    void PortDeInit() override;
    bool IsConnected() override { return PortFd >= 0; }
    // False after a failed read or write: the line is opened again before
    // its next use (an unplugged adapter that comes back).
    bool PortIsOK() override { return IoState != IO_READ_FAILED && IoState != IO_WRITE_FAILED; }
    uint32_t Read(unsigned char* buf, unsigned int* size) override;
    uint32_t Write(unsigned char* buf, unsigned int* size) override;

    // Applies the line settings to the open device. False when no device is
    // open or the driver refuses the speed.
    bool SetConfig();
    // The terminal settings SetConfig applies: raw, from the line settings;
    // a rate without a standard constant shows as B9600 here and is set
    // as itself afterwards.
    termios LineSettings() const;

    // Silence after the last bytes that ends an answer, by speed.
    static unsigned int GapTime(uint64_t baudRate);

    // Both also read by the polling loop's connection check, outside the
    // port lock.
    std::atomic<int> PortFd{-1};
    std::atomic<uint64_t> IoState{IO_NEVER_OPENED};

protected:
    // "/dev/ttyS" followed by ComNo - 1. Tests override it to open a
    // pseudo-terminal instead.
    virtual std::string DevicePath() const;

private:
    void CloseDevice();
    bool OpenDevice(const std::string& path);
    void LogDump(const char* operation, const unsigned char* bytes, unsigned int count) const;
};
