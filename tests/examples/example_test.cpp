// Smoke test of the shipped example: its Modbus slave and the server on its
// configuration (on free ports), read by an OPC UA client: an emulated value
// and a value polled from the slave must both be live.

#include "support/child_process.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/plugin/log_stdout.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace {

class ExampleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Home.Path().empty());
        UA_ClientConfig config;
        std::memset(&config, 0, sizeof config);
        config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_WARNING);
        ASSERT_EQ(UA_ClientConfig_setDefault(&config), UA_STATUSCODE_GOOD);
        Client = UA_Client_newWithConfig(&config);
        ASSERT_NE(Client, nullptr);
    }

    void TearDown() override
    {
        if (Client) // SetUp may have failed before making it
            UA_Client_delete(Client);
        Server.Stop();
        Slave.Stop();
    }

    // Starts the slave, builds the configuration for its port and starts the
    // server (which keeps its log below HOME).
    void StartExample()
    {
        ASSERT_TRUE(Slave.Start({"/usr/bin/python3", EXAMPLE_SLAVE, "0"}));
        const std::optional<std::string> slavePort = Slave.WaitReady();
        ASSERT_TRUE(slavePort.has_value());
        OpcUaPort = FreeTcpPort();
        ASSERT_NE(OpcUaPort, 0);
        const std::string config = Home.Path() + "/plant.cfg";
        ChildProcess makeConfig;
        ASSERT_TRUE(makeConfig.Start({MAKE_CONFIG, EXAMPLE_TABLE, EXAMPLE_OPTIONS, config, "--port",
                                      std::to_string(OpcUaPort), "--tcp-port", *slavePort},
                                     Home.Path() + "/make_config.out", {{"HOME", Home.Path()}}));
        ASSERT_EQ(makeConfig.WaitExit(60000), 0) << makeConfig.Output();
        ASSERT_TRUE(Server.Start({SERVER, config}, Home.Path() + "/server.out", {{"HOME", Home.Path()}}));
    }

    // The value of a tag as a double when it reads Good.
    std::optional<double> ReadTag(const std::string& fullName)
    {
        return ReadGoodNumber(Client, UA_NODEID_STRING(Namespace(), const_cast<char*>(fullName.c_str())));
    }

    // Waits until the tag reads Good with two different values.
    bool SeesChange(const std::string& fullName, std::chrono::seconds limit)
    {
        std::optional<double> first;
        return WaitUntil(
            [&] {
                const std::optional<double> value = ReadTag(fullName);
                if (value && !first)
                    first = value;
                return value && *value != *first;
            },
            limit);
    }

    UA_UInt16 Namespace()
    {
        const UA_UInt16 index = NamespaceIndex(Client, "ZeltModbusServerNS");
        EXPECT_NE(index, 0);
        return index;
    }

    TempDir Home;
    ChildProcess Slave, Server;
    uint16_t OpcUaPort = 0;
    UA_Client* Client = nullptr;
};

TEST_F(ExampleTest, ClientSeesEmulatedAndPolledValuesChange)
{
    ASSERT_NO_FATAL_FAILURE(StartExample());
    ASSERT_TRUE(ConnectLoopbackClient(Client, OpcUaPort, std::chrono::seconds(20)));
    EXPECT_TRUE(SeesChange("Plant.Boiler.Fast.Pressure", std::chrono::seconds(10)));
    EXPECT_TRUE(SeesChange("Plant.Meter.Poll.Counter", std::chrono::seconds(10)));
    UA_Client_disconnect(Client);
}

// An anonymous client's edit payload with fewer fields than its kind reads
// is refused, and the server serves on.
TEST_F(ExampleTest, ShortEditPayloadIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartExample());
    ASSERT_TRUE(ConnectLoopbackClient(Client, OpcUaPort, std::chrono::seconds(20)));
    for (const char* payload : {"Plant.Meter.Poll;3;G", "Plant.Meter;2;M", "Plant;1;P;1"})
        EXPECT_EQ(CallFolderMethod(Client, Namespace(), "editNode", payload), "Failed") << payload;
    EXPECT_FALSE(Server.WaitExit(0).has_value()) << Server.Output();
    EXPECT_TRUE(SeesChange("Plant.Boiler.Fast.Pressure", std::chrono::seconds(10)));
    UA_Client_disconnect(Client);
}

} // namespace
