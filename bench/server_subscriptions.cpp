// CPU of the server program with 10 000 monitored items at a 100 ms sampling
// interval (one subscription, publishing interval 100 ms) on 10 000 emulated
// random-value tags updated every 100 ms, so every sample is a change. The
// same session without monitored items (polling only) gives the baseline.
// CPU is the server process's user plus system time over the measured time.
// No figure is asserted.

#include "server_bench.h"

#include <open62541/client_subscriptions.h>

#include <cstdio>

using namespace ServerBench;

namespace {

constexpr int kItems = 10000;
// 10 000 items are created in 10 requests of 1000 each.
constexpr int kBatch = 1000;
constexpr double kIntervalMs = 100;
// Time left for notifications to reach a steady flow before counting starts.
constexpr auto kSettleTime = std::chrono::seconds(3);
constexpr auto kMeasureTime = std::chrono::seconds(10);

// Incremented by the data change callback, which runs only inside UA_Client_run_iterate on this
// thread.
long notifications = 0;

void CountChange(UA_Client*, UA_UInt32, void*, UA_UInt32, void*, UA_DataValue*)
{
    ++notifications;
}

// Runs the client (publish answers and their callbacks) for `time`.
void Iterate(UA_Client* client, std::chrono::seconds time)
{
    const auto start = Clock::now();
    // Each iteration waits up to 10 ms for publish answers and runs their callbacks.
    while (Clock::now() - start < time)
        UA_Client_run_iterate(client, 10);
}

struct CpuFigures {
    double percent = 0;
    double notificationsPerSecond = 0;
};

CpuFigures Measure(const Process& server, UA_Client* client)
{
    // The settle time is excluded. Counting starts from the notifications and server CPU seen
    // after it. Example: 1.5 CPU s over 10 s is 15 % of one core.
    Iterate(client, kSettleTime);
    const long notified = notifications;
    const double cpu = server.CpuSeconds();
    const auto start = Clock::now();
    Iterate(client, kMeasureTime);
    const double seconds = SecondsSince(start);
    return {100.0 * (server.CpuSeconds() - cpu) / seconds, (notifications - notified) / seconds};
}

bool Subscribe(UA_Client* client, UA_UInt16 ns, const std::vector<std::string>& names)
{
    UA_CreateSubscriptionRequest subscription = UA_CreateSubscriptionRequest_default();
    // The publishing interval equals the sampling interval.
    subscription.requestedPublishingInterval = kIntervalMs;
    const UA_CreateSubscriptionResponse created =
        UA_Client_Subscriptions_create(client, subscription, nullptr, nullptr, nullptr);
    if (created.responseHeader.serviceResult != UA_STATUSCODE_GOOD)
        return false;
    for (size_t first = 0; first < names.size(); first += kBatch) {
        std::vector<UA_MonitoredItemCreateRequest> items;
        for (size_t i = first; i < names.size() && i < first + kBatch; ++i) {
            items.push_back(UA_MonitoredItemCreateRequest_default(
                UA_NODEID_STRING(ns, const_cast<char*>(names[i].c_str()))));
            items.back().requestedParameters.samplingInterval = kIntervalMs;
        }
        // Parallel arrays, one entry per item: the same callback for every item, with no context
        // and no delete callback.
        std::vector<UA_Client_DataChangeNotificationCallback> callbacks(items.size(), CountChange);
        std::vector<void*> contexts(items.size(), nullptr);
        std::vector<UA_Client_DeleteMonitoredItemCallback> deleted(items.size(), nullptr);
        UA_CreateMonitoredItemsRequest request;
        UA_CreateMonitoredItemsRequest_init(&request);
        request.subscriptionId = created.subscriptionId;
        request.timestampsToReturn = UA_TIMESTAMPSTORETURN_BOTH;
        request.itemsToCreate = items.data();
        request.itemsToCreateSize = items.size();
        UA_CreateMonitoredItemsResponse response = UA_Client_MonitoredItems_createDataChanges(
            client, request, contexts.data(), callbacks.data(), deleted.data());
        // A batch succeeds only if the service is Good, one result came back per item, and every
        // result is Good.
        bool good = response.responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
            response.resultsSize == items.size();
        for (size_t i = 0; good && i < response.resultsSize; ++i)
            good = response.results[i].statusCode == UA_STATUSCODE_GOOD;
        UA_CreateMonitoredItemsResponse_clear(&response);
        if (!good)
            return false;
    }
    return true;
}

} // namespace

int main()
{
    TempDir home;
    const std::string config = home.Path() + "/bench.cfg";
    const uint16_t port = FreeTcpPort();
    Process server;
    Client client;
    if (!WriteConfig(config, {kItems, int(kIntervalMs), port}) || !server.StartServer(config, home.Path()) ||
        !client.Connect(port, std::chrono::seconds(60))) {
        std::fprintf(stderr, "server_subscriptions: cannot start the server\n");
        return 1;
    }
    // The baseline uses the same session before any item exists, so the second measurement differs
    // only by the monitored items.
    const CpuFigures polling = Measure(server, client.Get());
    if (!Subscribe(client.Get(), client.Namespace(kServerNamespace), TagNames(kItems))) {
        std::fprintf(stderr, "server_subscriptions: cannot create the monitored items\n");
        return 1;
    }
    const CpuFigures monitored = Measure(server, client.Get());
    client.Disconnect();
    std::printf("%d emulated tags, update rate %.0f ms\n", kItems, kIntervalMs);
    std::printf("server CPU, session open, polling only:          %6.1f %% of one core\n", polling.percent);
    std::printf("server CPU, %d monitored items at %.0f ms:    %6.1f %% of one core\n", kItems, kIntervalMs,
                monitored.percent);
    std::printf("data change notifications received: %.0f per second\n", monitored.notificationsPerSecond);
    return server.Stop() == 0 ? 0 : 1;
}
