#pragma once

// Shared parts of the server benchmarks: generated configurations, the server
// process under measurement and an OPC UA client.

#include "support/child_process.h"
#include "support/files.h"
#include "support/loopback.h"

#include <open62541/client.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ServerBench {

using Clock = std::chrono::steady_clock;

// A configuration of `tags` emulated random-value tags (32-bit float), 1000
// per device, each device with one group of the given update rate (ms).
struct GeneratedConfig {
    int tags = 0;
    int updateRateMs = 100;
    uint16_t opcuaPort = 0;
};

// Writes the stored (scrambled) configuration file; false on a write failure.
bool WriteConfig(const std::string& path, const GeneratedConfig& config);

// String node identifiers of the generated tags, in the server's namespace.
std::vector<std::string> TagNames(int tags);

// A benchmarked server process with its output discarded: the program
// SERVER_PROGRAM on a configuration, or a function run in a forked child.
class Process {
public:
    // The server program on `configPath`, with HOME set to `home`.
    bool StartServer(const std::string& configPath, const std::string& home);
    // `body` in a forked child; the child exits with its result.
    bool StartForked(int (*body)(uint16_t port), uint16_t port);
    // SIGTERM, then a bounded wait (SIGKILL after 30 s). The exit status, or -1.
    int Stop();

    pid_t Pid() const { return Child.Pid(); }
    // Resident set size in KiB (VmRSS), 0 when unknown.
    long ResidentKiB() const;
    // User plus system CPU time used so far, in seconds.
    double CpuSeconds() const;

private:
    ChildProcess Child;
};

// A connected OPC UA client (anonymous, no security, warnings only).
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Retries until the endpoint accepts a session or `limit` passes.
    bool Connect(uint16_t port, std::chrono::milliseconds limit);
    void Disconnect();
    // Index of a namespace URI; 0 when absent.
    UA_UInt16 Namespace(const char* uri);
    UA_Client* Get() { return Handle; }

private:
    UA_Client* Handle = nullptr;
};

// Namespace URI of the server program.
constexpr const char* kServerNamespace = "ZeltModbusServerNS";

double SecondsSince(Clock::time_point start);

} // namespace ServerBench
