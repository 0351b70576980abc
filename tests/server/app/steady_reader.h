#pragma once

#include <open62541/client.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A client of its own with a long time-out: a blocked server shows as a long
// call, not as the client's time-out.
UA_Client* NewPatientClient();

// A client reading one tag every 20 ms on a thread of its own; keeps its
// slowest read.
class SteadyReader {
public:
    explicit SteadyReader(std::string nodeName) : NodeName(std::move(nodeName)) {}
    ~SteadyReader();
    SteadyReader(const SteadyReader&) = delete;
    SteadyReader& operator=(const SteadyReader&) = delete;

    bool Start(uint16_t port);
    long SlowestMs() const { return Slowest.load(); }
    int Reads() const { return Count.load(); }

private:
    void Run(UA_UInt16 ns);

    std::string NodeName;
    UA_Client* Client = NewPatientClient();
    std::thread Thread;
    std::atomic<bool> Done{false};
    std::atomic<long> Slowest{0};
    std::atomic<int> Count{0};
};
