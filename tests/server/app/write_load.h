#pragma once

// Clients writing one tag over and over, each on a session of its own, and
// what a recording slave's log says the device did of their writes. Each
// writer writes values of its own, so that the log tells whose write it did.

#include <open62541/client.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The answer to a write that was never sent: the device did not do it.
constexpr UA_StatusCode kNotWritten = UA_STATUSCODE_BADRESOURCEUNAVAILABLE;

struct WriteRecord {
    uint16_t Value = 0;
    UA_StatusCode Status = UA_STATUSCODE_GOOD;
    long Ms = 0;
};

// One client writing a UInt16 tag until stopped, pausing `pauseMs` after
// each write; its values run from `first` through `first + span - 1`, then
// anew.
class Writer {
public:
    Writer(uint16_t first, uint16_t span, int pauseMs) : First(first), Span(span), PauseMs(pauseMs) {}
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Start(uint16_t port, UA_UInt16 ns, const std::string& node);
    void Stop();
    std::vector<WriteRecord> Records() const;

private:
    void Run(const UA_NodeId& node);

    const uint16_t First;
    const uint16_t Span;
    const int PauseMs;
    UA_Client* Client = nullptr;
    std::string Node;
    std::thread Thread;
    std::atomic<bool> Done{false};
    mutable std::mutex Mutex;
    std::vector<WriteRecord> Kept;
};

// `count` writers of one tag, started one after another and stopped
// together; they share the values 1 to 65535 out between them.
class WriteLoad {
public:
    bool Start(uint16_t port, UA_UInt16 ns, const std::string& node, size_t count, int pauseMs);
    void Stop();
    std::vector<WriteRecord> Records() const;
    long SlowestMs() const;
    size_t Count(UA_StatusCode status) const;

private:
    std::vector<std::unique_ptr<Writer>> Writers;
};

// Values of the single-register writes (function 6) to `address` (counted
// from 0) in a recording slave's log.
std::multiset<uint16_t> WrittenValues(const std::string& slaveLog, int address);

// The outcomes of a load's writes beside what the device did.
struct WriteTally {
    size_t Writes = 0;
    size_t Good = 0;
    // Answered kNotWritten.
    size_t NotWritten = 0;
    size_t TimedOut = 0;
    size_t OtherBad = 0;
    // Answered other than Good, yet done by the device.
    size_t FailedButDone = 0;
    // Done by the device more than once.
    size_t DoneTwice = 0;
    // Answered Good, yet not done by the device.
    size_t GoodNotDone = 0;
};
WriteTally Tally(const std::vector<WriteRecord>& records, const std::multiset<uint16_t>& written);
