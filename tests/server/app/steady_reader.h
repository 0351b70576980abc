#pragma once

#include <open62541/client.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A client of its own with a long time-out: a blocked server shows as a long
// call, not as the client's time-out.
UA_Client* NewPatientClient();

// A client reading one tag every 20 ms on a thread of its own; keeps how
// long each read took and the longest time the value it read stayed the same.
class SteadyReader {
public:
    explicit SteadyReader(std::string nodeName) : NodeName(std::move(nodeName)) {}
    ~SteadyReader();
    SteadyReader(const SteadyReader&) = delete;
    SteadyReader& operator=(const SteadyReader&) = delete;

    bool Start(uint16_t port);
    void Stop();
    long SlowestMs() const { return Slowest.load(); }
    // The read time below which `share` (0 to 1) of the reads took.
    double PercentileMs(double share) const;
    int Reads() const { return Count.load(); }
    // Of a value that changes: the longest it was read unchanged (or Bad).
    long LongestUnchangedMs() const { return LongestUnchanged.load(); }

private:
    void Run(UA_UInt16 ns);
    void NoteValue(const UA_ReadResponse& response);

    std::string NodeName;
    UA_Client* Client = NewPatientClient();
    std::thread Thread;
    std::atomic<bool> Done{false};
    std::atomic<long> Slowest{0};
    std::atomic<int> Count{0};
    std::atomic<long> LongestUnchanged{0};
    mutable std::mutex Mutex;
    std::vector<double> Times;
    double LastValue = 0;
    std::chrono::steady_clock::time_point LastChange{};
};
