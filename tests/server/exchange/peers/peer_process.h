#pragma once

#include "support/child_process.h"
#include "support/files.h"
#include "support/loopback.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Real peers for the exchange tests: helper processes started and stopped by
// the test itself, on loopback or a pseudo-terminal pair, with bounded waits.

// Path of a script in this directory (tests/server/exchange/peers).
std::string PeerScript(const std::string& name);

// Modbus slave (pymodbus). Its initial data, addresses 0..199:
inline uint16_t SlaveHoldingRegister(unsigned i) { return static_cast<uint16_t>(0x1000 + i); }
inline uint16_t SlaveInputRegister(unsigned i) { return static_cast<uint16_t>(0x2000 + i); }
inline bool SlaveCoil(unsigned i) { return i % 3 == 0; }
inline bool SlaveDiscreteInput(unsigned i) { return i % 2 == 0; }

// A pymodbus slave over loopback TCP on a free port.
class TcpModbusSlave {
public:
    bool Start();
    uint16_t Port() const { return TcpPort; }

private:
    ChildProcess Process;
    uint16_t TcpPort = 0;
};

// The scripted fault slave over loopback TCP (actions: see scripted_slave.py).
class TcpScriptedSlave {
public:
    bool Start(const std::vector<std::string>& actions);
    uint16_t Port() const { return TcpPort; }
    // The next request the slave received, as lower-case hex.
    std::optional<std::string> NextRequest(int timeoutMs = 5000);

private:
    ChildProcess Process;
    uint16_t TcpPort = 0;
};

// The hex of a Modbus TCP frame for a scripted slave's actions: the MBAP
// header with this transaction identifier, then the body from the unit
// identifier on (hex).
std::string Mbap(uint16_t transaction, const std::string& bodyHex);

// Two linked pseudo-terminals (socat): a peer serves PeerEnd, the port under
// test opens PortEnd.
class PtyPair {
public:
    bool Start();
    const std::string& PeerEnd() const { return PeerPath; }
    const std::string& PortEnd() const { return PortPath; }

private:
    TempDir Dir;
    ChildProcess Socat;
    std::string PeerPath, PortPath;
};

// True when the terminal open on fd is in exclusive mode (TIOCEXCL).
bool InExclusiveMode(int fd);

// A pymodbus RTU or ASCII slave on one end of a pseudo-terminal pair.
class SerialModbusSlave {
public:
    // framing: "rtu" or "ascii".
    bool Start(const std::string& framing);
    const std::string& PortEnd() const { return Pair.PortEnd(); }

private:
    PtyPair Pair;
    ChildProcess Process;
};

// The slave that misbehaves on every Nth request (see faulty_slave.py), over
// loopback TCP or, in RTU framing, on one end of a pseudo-terminal pair.
class FaultySlave {
public:
    bool StartTcp(const std::string& fault, unsigned every);
    bool StartRtu(const std::string& fault, unsigned every);
    uint16_t Port() const { return TcpPort; }
    const std::string& PortEnd() const { return Pair.PortEnd(); }
    // Waits until it misbehaved `count` more times.
    bool WaitFaults(int count, int timeoutMs = 10000);

private:
    PtyPair Pair;
    ChildProcess Process;
    uint16_t TcpPort = 0;
};

// The scripted fault slave on one end of a pseudo-terminal pair.
class SerialScriptedSlave {
public:
    bool Start(const std::vector<std::string>& actions);
    const std::string& PortEnd() const { return Pair.PortEnd(); }
    std::optional<std::string> NextRequest(int timeoutMs = 5000);

private:
    PtyPair Pair;
    ChildProcess Process;
};

// A loopback listener whose accept queue is full, so that a further connect
// is never answered. Closed on destruction.
class UnansweredListener {
public:
    UnansweredListener() = default;
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;
    ~UnansweredListener();
    bool Start();
    uint16_t Port() const { return TcpPort; }

private:
    int Listener = -1;
    std::vector<int> Fillers;
    uint16_t TcpPort = 0;
};

// 127.0.0.1 in the port settings' layout (first octet in the lowest byte).
constexpr uint32_t LOOPBACK_IP = 0x0100007F;

class CPortIO_TCP;
// Sets a TCP port's address to the loopback port tcpPort.
void AimAtLoopback(CPortIO_TCP& port, uint16_t tcpPort);
