// Sampling intervals of monitored items on the server program's variables: a
// requested interval below the server's least, 0 ("as fast as practical")
// included, is revised to that least interval, and the server samples at it:
// values that change, polled from the recording slave or emulated, keep being
// notified. open62541's client subscribes.
#include "server_fixture.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/client_subscriptions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// The least sampling interval the server grants, in milliseconds.
constexpr double kLeastSamplingMs = 50;
// An item sampled only once shows its first value alone; one sampled on
// shows a change at every poll or emulation (each 100 ms).
constexpr int kNotificationsOfChanges = 5;
constexpr auto kChangesWait = std::chrono::seconds(15);

// TCP1.PLC.Fast.Counter polls the slave's counter (input register 200), which
// counts up at each read; TCP1.Sim (emulated) .G.Random takes a new random
// value. Both groups run every 100 ms.
std::string SamplingTable(uint16_t slavePort)
{
    const std::string device = "DEVICE;1;2;3;4;5;6;7\n";
    const std::string group = "GROUP;1;2;3\n";
    const std::string tag = "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";
    return "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
           ";TCP1;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;" + std::to_string(slavePort) + ";1000\n" +
        device + ";PLC;1;Нет;125;2000;0;Да\n" + group + ";Fast;100;мс\n" + tag +
        ";Counter;Входной регистр;201;0;0;Да;;;Цел16;BA;Нет;;;;;Константа;0\n" +
        device + ";Sim;2;Да;125;2000;0;Да\n" + group + ";G;100;мс\n" + tag +
        ";Random;Выходной регистр;1;0;0;Да;Нет;Одиночная;Вещ32;AB CD;Нет;;;;;Случайное число\n";
}

// One monitored item: the node and interval asked for, whether the node's
// value changes by itself, and what the server answered and sent.
struct Item {
    const char* Node;
    double Requested;
    bool Changes;
    UA_StatusCode Created = UA_STATUSCODE_BADINTERNALERROR;
    double Revised = -1;
    int Notifications = 0;
};

UA_NodeId NodeOf(const Item& item)
{
    return UA_NODEID_STRING(2, const_cast<char*>(item.Node));
}

void CountNotification(UA_Client*, UA_UInt32, void*, UA_UInt32, void* context, UA_DataValue*)
{
    ++static_cast<Item*>(context)->Notifications;
}

// A subscription publishing every 100 ms; its identifier, 0 on failure.
UA_UInt32 Subscribe(UA_Client* client)
{
    UA_CreateSubscriptionRequest request = UA_CreateSubscriptionRequest_default();
    request.requestedPublishingInterval = 100;
    const UA_CreateSubscriptionResponse response =
        UA_Client_Subscriptions_create(client, request, nullptr, nullptr, nullptr);
    return response.responseHeader.serviceResult == UA_STATUSCODE_GOOD ? response.subscriptionId : 0;
}

void Monitor(UA_Client* client, UA_UInt32 subscription, Item& item)
{
    UA_MonitoredItemCreateRequest request = UA_MonitoredItemCreateRequest_default(NodeOf(item));
    request.requestedParameters.samplingInterval = item.Requested;
    const UA_MonitoredItemCreateResult result = UA_Client_MonitoredItems_createDataChange(
        client, subscription, UA_TIMESTAMPSTORETURN_BOTH, request, &item, CountNotification, nullptr);
    item.Created = result.statusCode;
    item.Revised = result.revisedSamplingInterval;
}

bool AllChangesSeen(const std::vector<Item>& items)
{
    return std::all_of(items.begin(), items.end(), [](const Item& item) {
        return !item.Changes || item.Notifications >= kNotificationsOfChanges;
    });
}

using ClientPtr = std::unique_ptr<UA_Client, decltype(&UA_Client_delete)>;

} // namespace

TEST(Sampling, IntervalsBelowTheLeastAreRevisedToItAndSampled)
{
    TempDir scratch;
    RecordingSlave slave;
    ASSERT_TRUE(slave.Start(scratch.Path() + "/slave.log"));
    ServerRun server;
    ASSERT_TRUE(server.Start(SamplingTable(slave.Port()))) << server.Output();
    ClientPtr client(UA_Client_new(), UA_Client_delete);
    UA_ClientConfig_setDefault(UA_Client_getConfig(client.get()));
    ASSERT_TRUE(ConnectLoopbackClient(client.get(), server.Port(), std::chrono::seconds(20)));
    const UA_UInt32 subscription = Subscribe(client.get());
    ASSERT_NE(subscription, 0u);

    // Tags and service values of a polled and of an emulated device.
    std::vector<Item> items = {
        {"TCP1.PLC.Fast.Counter", 0, true},
        {"TCP1.PLC.Fast.Counter", 1, true},
        {"TCP1.Sim.G.Random", 0, true},
        {"TCP1.Sim.G.Random", 1, true},
        {"TCP1.PLC._ScanTime", 0, false},
        {"TCP1.Sim._Emulation", 0, false},
        {"TCP1.Sim._Connection", 1, false},
    };
    for (Item& item : items)
        Monitor(client.get(), subscription, item);
    WaitUntil(
        [&] {
            UA_Client_run_iterate(client.get(), 50);
            return AllChangesSeen(items);
        },
        kChangesWait);

    for (const Item& item : items) {
        const std::string shown = (testing::Message() << item.Node << " at " << item.Requested << " ms").GetString();
        EXPECT_EQ(item.Created, UA_STATUSCODE_GOOD) << shown << ": " << UA_StatusCode_name(item.Created);
        EXPECT_EQ(item.Revised, kLeastSamplingMs) << shown;
        UA_Double least = -1;
        EXPECT_EQ(UA_Client_readMinimumSamplingIntervalAttribute(client.get(), NodeOf(item), &least),
                  UA_STATUSCODE_GOOD) << shown;
        EXPECT_EQ(least, kLeastSamplingMs) << shown;
        if (item.Changes) {
            EXPECT_GE(item.Notifications, kNotificationsOfChanges) << shown;
        }
    }
}
