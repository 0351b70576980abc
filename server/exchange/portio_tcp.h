#pragma once

#include <chrono>

#include "portio.h"
#include "portio_data.h"
#include "tcpclient.h"

// TCP line of a runtime channel: one client connection to a Modbus TCP
// slave, made by the first Write after the port was (re)initialised.
class CPortIO_TCP : public CPortIO_TCPInfo, public CPortIO {
public:
    // Most bytes one flush discards, so that a slave that never stops
    // sending cannot hold the line.
    static constexpr unsigned int MAX_DRAIN = 65536;

    CPortIO_TCP() = default;
    // The defaults, then address, port and connection time-out of a non-null
    // source (never its connection).
    explicit CPortIO_TCP(CPortIO_TCP const* source);

    bool MakeNextSettings() override { return false; }
    bool PortInit(unsigned long timeoutMs) override;
    void PortDeInit() override;
    bool IsConnected() override { return Client.IsConnected(); }
    bool PortIsOK() override { return true; }
    void SetWaitAbort(const CWaitAbort* abort) override;
    // Waits until the answer time-out has passed since the last request was
    // written: the reads of one answer share that time.
    uint32_t Read(unsigned char* buf, unsigned int* size) override;
    uint32_t Write(unsigned char* buf, unsigned int* size) override;

    // Connects unless connected; whether a connection is open afterwards.
    bool CheckConnect();

    CTCPClient Client;

private:
    unsigned int AnswerTimeout() const;
    unsigned int AnswerTimeLeft() const;
    void Drain();

    std::chrono::steady_clock::time_point m_AnswerDeadline;
};
