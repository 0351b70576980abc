// Live edits and writes against the server program polling two channels:
// TCP1 on the recording slave and Dead on a device that takes the connection
// and never answers (time-out 4 s, 3 retries). Only the changed channel
// pauses, and a write to the silent device fails at once once its poll found
// it silent.
#include "server_fixture.h"
#include "write_load.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSilentTimeout = std::chrono::milliseconds(4000);

// The fixture's table with the dead channel made slow: 4 s time-out, 3 retries.
std::string TableWithSilentChannel(uint16_t slavePort, uint16_t silentPort)
{
    std::string table = SlaveTable(slavePort, silentPort);
    const std::string dead = ";Dead;TCP-соединение;MODBUS TCP;300;1;";
    table.replace(table.find(dead), dead.size(), ";Dead;TCP-соединение;MODBUS TCP;4000;3;");
    return table;
}

class LiveEditTest : public testing::Test {
protected:
    // The client comes first: TearDown has one to delete however SetUp ends.
    void SetUp() override
    {
        Client = UA_Client_new();
        UA_ClientConfig* config = UA_Client_getConfig(Client);
        UA_ClientConfig_setDefault(config);
        config->timeout = 60000; // a blocked server shows as a long call, not a client time-out
        ASSERT_NE(Silent.Port(), 0);
        ASSERT_TRUE(Slave.Start(SlaveLog()));
        ASSERT_TRUE(Server.Start(TableWithSilentChannel(Slave.Port(), Silent.Port())))
            << Server.Output();
        ASSERT_TRUE(ConnectLoopbackClient(Client, Server.Port(), std::chrono::seconds(20)));
        Ns = NamespaceIndex(Client, "ZeltModbusServerNS");
        ASSERT_NE(Ns, 0);
        ASSERT_TRUE(WaitForReads(1, std::chrono::seconds(10))) << "TCP1 does not poll";
    }
    void TearDown() override
    {
        UA_Client_disconnect(Client);
        UA_Client_delete(Client);
    }

    std::string SlaveLog() const { return Scratch.Path() + "/slave.log"; }
    int SlaveReads() const
    {
        const std::string log = ReadWholeFile(SlaveLog());
        int reads = 0;
        for (size_t at = log.find("R "); at != std::string::npos; at = log.find("\nR ", at + 1))
            ++reads;
        return reads;
    }
    bool WaitForReads(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        return WaitUntil([&] { return SlaveReads() >= count; }, limit);
    }
    UA_StatusCode WriteUInt16(const std::string& name, UA_UInt16 number)
    {
        UA_Variant value;
        UA_Variant_setScalar(&value, &number, &UA_TYPES[UA_TYPES_UINT16]);
        return UA_Client_writeValueAttribute(Client, UA_NODEID_STRING(Ns, const_cast<char*>(name.c_str())),
                                             &value);
    }

    TempDir Scratch;
    SilentTcpListener Silent;
    RecordingSlave Slave;
    ServerRun Server;
    UA_Client* Client = nullptr;
    UA_UInt16 Ns = 0;
};

} // namespace

TEST_F(LiveEditTest, OnlyTheChangedChannelPauses)
{
    // Each edit of the healthy channel answers at once, while the silent one
    // waits in its read.
    long slowest = 0;
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = Clock::now();
        EXPECT_EQ(CallFolderMethod(Client, Ns, "editNode", "TCP1.PLC.Fast.HR1;4;HR1;3;1;2;1;1;1;0;0;0;0;0;0;0"),
                  "Success");
        slowest = std::max(slowest, MillisecondsSince(start));
    }
    EXPECT_LT(slowest, 1000);

    // An edit of the silent channel abandons its read; the healthy one polls
    // on meanwhile (its group every 100 ms).
    const int readsBefore = SlaveReads();
    const auto start = Clock::now();
    EXPECT_EQ(CallFolderMethod(Client, Ns, "editNode", "Dead.D.G.W;4;W;3;2;2;1;1;1;0;0;0;0;0;0;0"),
              "Success");
    const long elapsed = MillisecondsSince(start);
    EXPECT_LT(elapsed, kSilentTimeout.count() + 1000);
    EXPECT_GE(SlaveReads() - readsBefore, elapsed / 500) << elapsed << " ms";

    // Polling goes on after the edits.
    const int readsAfter = SlaveReads();
    EXPECT_TRUE(WaitForReads(readsAfter + 3));
}

// The configurator switches polling around its edits: neither switch waits
// for the silent channel's read, and a client connecting meanwhile is served.
TEST_F(LiveEditTest, ExchangeSwitchesHoldNoClient)
{
    long slowestSwitch = 0;
    long slowestConnect = 0;
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the silent read is under way
        std::thread newcomer([&] {
            UA_Client* other = UA_Client_new();
            UA_ClientConfig_setDefault(UA_Client_getConfig(other));
            const auto start = Clock::now();
            EXPECT_TRUE(ConnectLoopbackClient(other, Server.Port(), std::chrono::seconds(20)));
            slowestConnect = std::max(slowestConnect, MillisecondsSince(start));
            UA_Client_disconnect(other);
            UA_Client_delete(other);
        });
        for (const char* method : {"stopExchange", "startExchange"}) {
            const auto start = Clock::now();
            EXPECT_EQ(CallFolderMethod(Client, Ns, method, "1"), "Success") << method;
            slowestSwitch = std::max(slowestSwitch, MillisecondsSince(start));
        }
        newcomer.join();
    }
    EXPECT_LT(slowestSwitch, 1000);
    EXPECT_LT(slowestConnect, 1000);

    // Stopped polling really stops; the healthy channel polls on after a start.
    EXPECT_EQ(CallFolderMethod(Client, Ns, "stopExchange", "1"), "Success");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int readsStopped = SlaveReads();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(SlaveReads(), readsStopped);
    EXPECT_EQ(CallFolderMethod(Client, Ns, "startExchange", "1"), "Success");
    EXPECT_TRUE(WaitForReads(readsStopped + 3));
}

TEST_F(LiveEditTest, WriteToASilentDeviceFailsWithoutATryOnceThePollFoundItSilent)
{
    // Behind the poll under way the write gets no line while it has room to
    // go out: withdrawn unsent.
    const auto first = Clock::now();
    EXPECT_EQ(WriteUInt16("Dead.D.G.W", 5), kNotWritten);
    EXPECT_LT(MillisecondsSince(first), 1500);
    // The poll's first attempt found the device silent (connected, no answer):
    // a write fails at once, without waiting for the line.
    const UA_NodeId connection = UA_NODEID_STRING(Ns, const_cast<char*>("Dead.D._Connection"));
    ASSERT_TRUE(WaitUntil([&] { return ReadGoodNumber(Client, connection) == 3.0; },
                          kSilentTimeout + std::chrono::seconds(2)));
    const auto second = Clock::now();
    EXPECT_EQ(WriteUInt16("Dead.D.G.W", 6), UA_STATUSCODE_BADCOMMUNICATIONERROR);
    EXPECT_LT(MillisecondsSince(second), 400);
}

TEST_F(LiveEditTest, EveryRefusalLogsOneWarning)
{
    const struct {
        const char* method;
        const char* payload;
        const char* logged;
    } refused[] = {
        {"addNode", "TCP1;2;Off;5;1;1;100;1000;0", "addNode of \"TCP1.Off\" failed: the name is taken"},
        {"addNode", "TCP1.PLC;3;G;x;1", "addNode of \"TCP1.PLC.G\" failed: a setting is invalid"},
        {"editNode", "TCP1.PLC.Fast;3;G", "editNode of \"TCP1.PLC.Fast\" failed: wrong number of fields"},
        {"deleteNode", "TCP1.None", "deleteNode of \"TCP1.None\" failed: no such item"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(CallFolderMethod(Client, Ns, c.method, c.payload), "Failed") << c.payload;
    EXPECT_EQ(CallFolderMethod(Client, Ns, "addNode", "TCP1.PLC;3;G;1;1"), "Success");

    std::vector<std::string> warnings;
    std::istringstream log(Server.Log());
    for (std::string line; std::getline(log, line);)
        if (line.find(" failed: ") != std::string::npos)
            warnings.push_back(line);
    ASSERT_EQ(warnings.size(), std::size(refused)) << Server.Log();
    for (size_t i = 0; i < warnings.size(); ++i) {
        EXPECT_NE(warnings[i].find("WARN"), std::string::npos) << warnings[i];
        EXPECT_NE(warnings[i].find(refused[i].logged), std::string::npos) << warnings[i];
    }
}
