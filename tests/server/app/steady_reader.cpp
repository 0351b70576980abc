/*
 * Reads one tag over and over on a background thread and keeps, for a test, each read's duration,
 * the slowest read, the number of reads and the longest span over which the tag's numeric value
 * was seen unchanged. Start connects and launches Run. Run times each read and hands the response
 * to NoteValue. Stop raises Done and joins the thread. The read times are shared with PercentileMs
 * under Mutex, while the counters are atomics that are read without it.
 */
#include "steady_reader.h"

#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client_config_default.h>
#include <open62541/plugin/log_stdout.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

UA_Client* NewPatientClient()
{
    // The config is zeroed before the defaults are applied to it. The 60000 ms time-out (60 s)
    // lets a stalled server show up as a long read.
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_ERROR);
    UA_ClientConfig_setDefault(&config);
    config.timeout = 60000;
    return UA_Client_newWithConfig(&config);
}

SteadyReader::~SteadyReader()
{
    // The thread is joined first, so Run no longer uses Client when the client is disconnected and
    // deleted.
    Stop();
    UA_Client_disconnect(Client);
    UA_Client_delete(Client);
}

bool SteadyReader::Start(uint16_t port)
{
    if (!ConnectLoopbackClient(Client, port, std::chrono::seconds(20)))
        return false;
    const UA_UInt16 ns = NamespaceIndex(Client, "ZeltModbusServerNS");
    // A namespace index of zero is taken as failure, and no thread is started then.
    if (ns == 0)
        return false;
    // LastChange starts here, so the first unchanged span is measured from the start.
    LastChange = std::chrono::steady_clock::now();
    Thread = std::thread([this, ns] { Run(ns); });
    return true;
}

void SteadyReader::Stop()
{
    Done = true;
    if (Thread.joinable())
        Thread.join();
}

double SteadyReader::PercentileMs(double share) const
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (Times.empty())
        return 0;
    std::vector<double> sorted = Times;
    // The rank is ceil(share * n) - 1, capped at n - 1. With 200 reads and a share of 0.95 it is
    // 189, the 190th shortest read.
    const size_t rank = std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(share * sorted.size())) - 1);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
    return sorted[rank];
}

void SteadyReader::Run(UA_UInt16 ns)
{
    // The node id points into NodeName's characters. NodeName lives as long as the object, and the
    // thread is joined before the object is destroyed.
    const UA_NodeId node = UA_NODEID_STRING(ns, const_cast<char*>(NodeName.c_str()));
    while (!Done) {
        const auto start = std::chrono::steady_clock::now();
        UA_ReadResponse response = ReadValue(Client, node);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        NoteValue(response);
        UA_ReadResponse_clear(&response);
        // Slowest keeps whole milliseconds, because the cast cuts off the fraction; Times keeps
        // the fractions.
        Slowest = std::max(Slowest.load(), static_cast<long>(took.count()));
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Times.push_back(took.count());
        }
        ++Count;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SteadyReader::NoteValue(const UA_ReadResponse& response)
{
    const auto now = std::chrono::steady_clock::now();
    // The span is updated before the value is looked at, so reads that yield no number, such as
    // Bad answers, keep lengthening it.
    LongestUnchanged = std::max(LongestUnchanged.load(), MillisecondsSince(LastChange));
    const std::optional<double> value = GoodNumberOf(response);
    if (!value)
        return;
    if (*value != LastValue) {
        LastValue = *value;
        LastChange = now;
    }
}
