// Read throughput: Read requests of 1 000 nodes each, sent one after the
// other by the same client code to the server program (1 000 emulated tags,
// update rate 100 ms, polling running) and to a plain open62541 server of
// this benchmark holding 1 000 static variables under the same node ids.
// The two are measured in alternating rounds; prints values per second of
// each, their ratio, and the median of the rounds' ratios (which a passing
// load on the machine moves less). No figure is asserted.

#include "server_bench.h"

#include <open62541/client_highlevel.h>
#include <open62541/plugin/log_stdout.h>
#include <open62541/server.h>
#include <open62541/server_config_default.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace ServerBench;

namespace {

// The same count is used for the emulated tags, the plain server's variables and each Read
// request.
constexpr int kNodes = 1000;
constexpr int kRounds = 10;
constexpr auto kRoundTime = std::chrono::seconds(1);

// Polled by UA_Server_run and cleared by the SIGTERM handler, so it must be volatile.
volatile UA_Boolean plainRunning = true;

extern "C" void StopPlainServer(int)
{
    plainRunning = false;
}

// The reference: open62541 alone, static Float variables.
int RunPlainServer(uint16_t port)
{
    // With this handler, SIGTERM from Process::Stop ends the server loop, and the child returns 0
    // instead of dying by the signal.
    std::signal(SIGTERM, StopPlainServer);
    UA_ServerConfig config;
    std::memset(&config, 0, sizeof config);
    config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_ERROR);
    if (UA_ServerConfig_setMinimal(&config, port, nullptr) != UA_STATUSCODE_GOOD)
        return 1;
    UA_Server* server = UA_Server_newWithConfig(&config);
    if (server == nullptr)
        return 1;
    // Registered under the server program's URI, so each client looks up its namespace index the
    // same way.
    const UA_UInt16 ns = UA_Server_addNamespace(server, kServerNamespace);
    UA_StatusCode rc = UA_STATUSCODE_GOOD;
    UA_Float value = 0.5f;
    for (const std::string& name : TagNames(kNodes)) {
        UA_VariableAttributes attributes = UA_VariableAttributes_default;
        UA_Variant_setScalar(&attributes.value, &value, &UA_TYPES[UA_TYPES_FLOAT]);
        attributes.dataType = UA_TYPES[UA_TYPES_FLOAT].typeId;
        attributes.accessLevel = UA_ACCESSLEVELMASK_READ;
        const UA_NodeId id = UA_NODEID_STRING(ns, const_cast<char*>(name.c_str()));
        // Failures are OR-ed together. Any non-Good status skips running the server and makes the
        // child exit with 1.
        rc |= UA_Server_addVariableNode(server, id, UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                                        UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                                        UA_QUALIFIEDNAME(ns, const_cast<char*>(name.c_str())),
                                        UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE),
                                        attributes, nullptr, nullptr);
    }
    if (rc == UA_STATUSCODE_GOOD)
        rc = UA_Server_run(server, &plainRunning);
    UA_Server_delete(server);
    return rc == UA_STATUSCODE_GOOD ? 0 : 1;
}

// One Read request for every tag, reused for each call.
class ReadRequest {
public:
    // The ids point into the member copy Names, which lives as long as the request.
    ReadRequest(const std::vector<std::string>& names, UA_UInt16 ns) : Names(names)
    {
        UA_ReadRequest_init(&Request);
        Ids.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            UA_ReadValueId_init(&Ids[i]);
            Ids[i].nodeId = UA_NODEID_STRING(ns, const_cast<char*>(Names[i].c_str()));
            Ids[i].attributeId = UA_ATTRIBUTEID_VALUE;
        }
        // One prepared request is reused for every call, so building it stays out of the timing.
        Request.nodesToRead = Ids.data();
        Request.nodesToReadSize = Ids.size();
        Request.timestampsToReturn = UA_TIMESTAMPSTORETURN_BOTH;
    }

    // Good values returned by one call; -1 when the service failed.
    long Send(UA_Client* client)
    {
        UA_ReadResponse response = UA_Client_Service_read(client, Request);
        long good = -1;
        if (response.responseHeader.serviceResult == UA_STATUSCODE_GOOD) {
            good = 0;
            // Counts only results that carry a value with Good status.
            for (size_t i = 0; i < response.resultsSize; ++i)
                good += response.results[i].hasValue && response.results[i].status == UA_STATUSCODE_GOOD;
        }
        UA_ReadResponse_clear(&response);
        return good;
    }

private:
    std::vector<std::string> Names;
    std::vector<UA_ReadValueId> Ids;
    UA_ReadRequest Request;
};

struct Throughput {
    long values = 0;
    double seconds = 0;
    // A zero-length interval gives 0 instead of a division by zero.
    double PerSecond() const { return seconds > 0 ? values / seconds : 0; }
};

// Reads for one round; adds to `total` and returns the round's rate, or -1.
double ReadFor(UA_Client* client, ReadRequest& request, Throughput& total)
{
    Throughput round;
    const auto start = Clock::now();
    // At least one request per round. The first failing request returns -1 without adding the
    // round to total.
    while (Clock::now() - start < kRoundTime) {
        const long good = request.Send(client);
        if (good < 0)
            return -1;
        round.values += good;
    }
    // Measured after the loop, so the overshoot of the last request is counted too.
    round.seconds = SecondsSince(start);
    total.values += round.values;
    total.seconds += round.seconds;
    return round.PerSecond();
}

} // namespace

int main()
{
    TempDir home;
    const std::string config = home.Path() + "/bench.cfg";
    const uint16_t serverPort = FreeTcpPort(), plainPort = FreeTcpPort();
    Process plain, server;
    if (!plain.StartForked(RunPlainServer, plainPort) || !WriteConfig(config, {kNodes, 100, serverPort}) ||
        !server.StartServer(config, home.Path())) {
        std::fprintf(stderr, "server_reads: cannot start the servers\n");
        return 1;
    }
    Client serverClient, plainClient;
    if (!serverClient.Connect(serverPort, std::chrono::seconds(60)) ||
        !plainClient.Connect(plainPort, std::chrono::seconds(60))) {
        std::fprintf(stderr, "server_reads: cannot connect\n");
        return 1;
    }
    const std::vector<std::string> names = TagNames(kNodes);
    ReadRequest serverRead(names, serverClient.Namespace(kServerNamespace));
    ReadRequest plainRead(names, plainClient.Namespace(kServerNamespace));
    // Before timing, every node on both servers must read Good, so the rates compare equal work.
    if (serverRead.Send(serverClient.Get()) != kNodes || plainRead.Send(plainClient.Get()) != kNodes) {
        std::fprintf(stderr, "server_reads: not every node reads Good\n");
        return 1;
    }

    Throughput ours, reference;
    std::vector<double> ratios;
    // Each round measures the server program and then the reference back to back, giving one ratio
    // per round.
    for (int round = 0; round < kRounds; ++round) {
        const double oursRate = ReadFor(serverClient.Get(), serverRead, ours);
        const double referenceRate = ReadFor(plainClient.Get(), plainRead, reference);
        if (oursRate <= 0 || referenceRate <= 0) {
            std::fprintf(stderr, "server_reads: a Read request failed\n");
            return 1;
        }
        ratios.push_back(oursRate / referenceRate);
    }
    // Sorted so the middle element is the median. With 10 rounds, ratios[5] is the upper of the
    // two middle values.
    std::sort(ratios.begin(), ratios.end());
    serverClient.Disconnect();
    plainClient.Disconnect();
    std::printf("Read of %d nodes per request, %d rounds of %lld s each\n", kNodes, kRounds,
                static_cast<long long>(kRoundTime.count()));
    std::printf("server program (emulated tags): %12.0f values/s\n", ours.PerSecond());
    std::printf("plain open62541 server:         %12.0f values/s\n", reference.PerSecond());
    // The first ratio comes from the totals of all rounds; the second is the per-round median.
    std::printf("ratio: %.2f, median of the rounds %.2f (target >= 0.8)\n", ours.PerSecond() / reference.PerSecond(),
                ratios[ratios.size() / 2]);
    // Exits 0 only if both servers stop with status 0.
    return server.Stop() == 0 && plain.Stop() == 0 ? 0 : 1;
}
