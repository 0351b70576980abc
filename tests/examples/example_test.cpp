// Smoke test of the shipped example: its Modbus slave and the server on its
// configuration (on free ports), read by an OPC UA client: an emulated value
// and a value polled from the slave must both be live.

#include "peers/peer_process.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/plugin/log_stdout.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

uint16_t FreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

class ExampleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/example_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Home = pattern;
        // The server keeps its log below HOME.
        setenv("HOME", Home.c_str(), 1);
        UA_ClientConfig config;
        std::memset(&config, 0, sizeof config);
        config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_WARNING);
        ASSERT_EQ(UA_ClientConfig_setDefault(&config), UA_STATUSCODE_GOOD);
        Client = UA_Client_newWithConfig(&config);
        ASSERT_NE(Client, nullptr);
    }

    void TearDown() override
    {
        UA_Client_delete(Client);
        Server.Stop();
        Slave.Stop();
        std::filesystem::remove_all(Home);
    }

    // Starts the slave, builds the configuration for its port and starts the server.
    void StartExample()
    {
        ASSERT_TRUE(Slave.Start({"/usr/bin/python3", EXAMPLE_SLAVE, "0"}));
        const std::optional<std::string> slavePort = Slave.WaitReady();
        ASSERT_TRUE(slavePort.has_value());
        OpcUaPort = FreeTcpPort();
        ASSERT_NE(OpcUaPort, 0);
        const std::string config = Home + "/plant.cfg";
        const std::string command = Quoted(MAKE_CONFIG) + " " + Quoted(EXAMPLE_TABLE) + " " +
            Quoted(EXAMPLE_OPTIONS) + " " + Quoted(config) + " --port " + std::to_string(OpcUaPort) +
            " --tcp-port " + *slavePort;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_TRUE(Server.Start({"/bin/sh", "-c",
                                  "exec " + Quoted(SERVER) + " " + Quoted(config) + " >" +
                                      Quoted(Home + "/server.out") + " 2>&1"}));
    }

    bool Connect(std::chrono::seconds limit)
    {
        const std::string url = "opc.tcp://localhost:" + std::to_string(OpcUaPort);
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (UA_Client_connect(Client, url.c_str()) == UA_STATUSCODE_GOOD)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The value of a tag as a double when it reads Good.
    std::optional<double> ReadTag(const std::string& fullName)
    {
        const UA_UInt16 ns = Namespace();
        UA_Variant value;
        UA_Variant_init(&value);
        const UA_StatusCode rc = UA_Client_readValueAttribute(
            Client, UA_NODEID_STRING(ns, const_cast<char*>(fullName.c_str())), &value);
        std::optional<double> result;
        if (rc == UA_STATUSCODE_GOOD && UA_Variant_isScalar(&value)) {
            if (value.type == &UA_TYPES[UA_TYPES_FLOAT])
                result = *static_cast<UA_Float*>(value.data);
            else if (value.type == &UA_TYPES[UA_TYPES_DOUBLE])
                result = *static_cast<UA_Double*>(value.data);
            else if (value.type == &UA_TYPES[UA_TYPES_UINT16])
                result = *static_cast<UA_UInt16*>(value.data);
        }
        UA_Variant_clear(&value);
        return result;
    }

    // Waits until the tag reads Good with two different values.
    bool SeesChange(const std::string& fullName, std::chrono::seconds limit)
    {
        std::optional<double> first;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const std::optional<double> value = ReadTag(fullName);
            if (value && !first)
                first = value;
            else if (value && *value != *first)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    UA_UInt16 Namespace()
    {
        UA_String uri = UA_STRING(const_cast<char*>("ZeltModbusServerNS"));
        UA_UInt16 index = 0;
        EXPECT_EQ(UA_Client_NamespaceGetIndex(Client, &uri, &index), UA_STATUSCODE_GOOD);
        return index;
    }

    std::string Home;
    PeerProcess Slave, Server;
    uint16_t OpcUaPort = 0;
    UA_Client* Client = nullptr;
};

TEST_F(ExampleTest, ClientSeesEmulatedAndPolledValuesChange)
{
    ASSERT_NO_FATAL_FAILURE(StartExample());
    ASSERT_TRUE(Connect(std::chrono::seconds(20)));
    EXPECT_TRUE(SeesChange("Plant.Boiler.Fast.Pressure", std::chrono::seconds(10)));
    EXPECT_TRUE(SeesChange("Plant.Meter.Poll.Counter", std::chrono::seconds(10)));
    UA_Client_disconnect(Client);
}

} // namespace
