// Configured addresses count from 1, the protocol's from 0: a tag at
// configured address k reads and writes the slave's address k - 1, whether it
// was loaded from the file or added by addNode. The server program polls the
// recording slave (recording_slave.py); open62541's client reads and writes.
#include "server_fixture.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr auto kPollWait = std::chrono::seconds(10);
constexpr auto kWriteWait = std::chrono::seconds(3);

// One Modbus table as the test uses it.
struct Table {
    const char* Prefix;   // tag names: the prefix and the configured address
    const char* RegType;  // its text in the configuration table
    int Kind;             // its index in an addNode payload
    bool Writable;
    std::function<double(unsigned)> SlaveValue; // recording_slave.py's data
};

const Table kTables[] = {
    {"H", "Выходной регистр", 3, true, [](unsigned i) { return 0x1000 + i; }},
    {"I", "Входной регистр", 2, false, [](unsigned i) { return 0x2000 + i; }},
    {"C", "Выходное состояние", 1, true, [](unsigned i) { return i % 3 == 0 ? 1 : 0; }},
    {"D", "Входное состояние", 0, false, [](unsigned i) { return i % 2 == 0 ? 1 : 0; }},
};

std::string TagName(const Table& table, unsigned configured)
{
    return table.Prefix + std::to_string(configured);
}

bool IsRegister(const Table& table)
{
    return table.Kind >= 2;
}

std::string TagRow(const Table& table, unsigned configured)
{
    return ";" + TagName(table, configured) + ";" + table.RegType + ";" + std::to_string(configured) +
        ";0;0;Да;" + (table.Writable ? "Да;Одиночная;" : ";;") + (IsRegister(table) ? "Цел16;BA;Нет;" : ";;;") +
        ";;;;Константа;0\n";
}

std::string AddTagPayload(const std::string& group, const Table& table, unsigned configured)
{
    return group + ";4;" + TagName(table, configured) + ";" + std::to_string(table.Kind) + ";" +
        std::to_string(configured) + ";2;1;1;" + (table.Writable ? "1" : "0") + ";0;0;0;0;0;0;0";
}

// TCP1.PLC.Fast: every table at configured addresses 1 to 3, and B, bit 0 of
// holding register 3, written through a read of its register.
std::string Configuration(uint16_t slavePort)
{
    std::ostringstream table;
    table << "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
          << ";TCP1;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;" << slavePort << ";1000\n"
          << "DEVICE;1;2;3;4;5;6;7\n;PLC;1;Нет;125;2000;0;Да\n"
          << "GROUP;1;2;3\n;Fast;100;мс\n"
          << "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";
    for (const Table& t : kTables)
        for (unsigned configured = 1; configured <= 3; ++configured)
            table << TagRow(t, configured);
    table << ";B;Выходной регистр;3;0;0;Да;Да;Одиночная;Бит0;;Нет;;;;;Константа;0\n";
    return table.str();
}

class RegisterAddressTest : public testing::Test {
protected:
    // The client comes first: TearDown has one to delete however SetUp ends.
    void SetUp() override
    {
        Client = UA_Client_new();
        UA_ClientConfig_setDefault(UA_Client_getConfig(Client));
        ASSERT_TRUE(Slave.Start(Scratch.Path() + "/slave.log"));
        ASSERT_TRUE(Server.Start(Configuration(Slave.Port()))) << Server.Output();
        ASSERT_TRUE(ConnectLoopbackClient(Client, Server.Port(), std::chrono::seconds(20)));
        Namespace = NamespaceIndex(Client, "ZeltModbusServerNS");
        ASSERT_NE(Namespace, 0);
    }
    void TearDown() override
    {
        UA_Client_disconnect(Client);
        UA_Client_delete(Client);
    }

    UA_NodeId Id(const std::string& name) { return UA_NODEID_STRING(Namespace, const_cast<char*>(name.c_str())); }

    std::string Call(const std::string& method, const std::string& input)
    {
        return CallFolderMethod(Client, Namespace, method, input);
    }

    // The tag's value once it reads Good.
    std::optional<double> Polled(const std::string& name)
    {
        std::optional<double> value;
        WaitUntil([&] { return (value = ReadGoodNumber(Client, Id(name))).has_value(); }, kPollWait);
        return value;
    }

    // Writes the tag and waits for the slave to log the request line.
    bool WriteReaches(const std::string& name, double value, const UA_DataType* type, const std::string& line)
    {
        return WriteNumber(Client, Id(name), value, type) == UA_STATUSCODE_GOOD &&
               WaitUntil([&] { return SlaveLogged(line); }, kWriteWait);
    }

    bool SlaveLogged(const std::string& line) const
    {
        std::istringstream log(ReadWholeFile(Scratch.Path() + "/slave.log"));
        for (std::string logged; std::getline(log, logged);)
            if (logged == line)
                return true;
        return false;
    }

    // Reads of every table at configured 1 to 3 give the slave's addresses
    // 0 to 2; writes (a distinct value per group) land there.
    void ExpectProtocolAddresses(const std::string& group, int writeBase)
    {
        for (const Table& table : kTables) {
            for (unsigned configured = 1; configured <= 3; ++configured) {
                const std::string name = group + "." + TagName(table, configured);
                EXPECT_EQ(Polled(name), table.SlaveValue(configured - 1)) << name;
            }
        }
        for (unsigned configured = 1; configured <= 3; ++configured) {
            const std::string address = std::to_string(configured - 1);
            const int value = writeBase + int(configured);
            EXPECT_TRUE(WriteReaches(group + ".H" + std::to_string(configured), value, &UA_TYPES[UA_TYPES_UINT16],
                                     "W 6 " + address + " " + std::to_string(value)))
                << group << " H" << configured;
            const int coil = writeBase % 2;
            EXPECT_TRUE(WriteReaches(group + ".C" + std::to_string(configured), coil, &UA_TYPES[UA_TYPES_BOOLEAN],
                                     "W 5 " + address + " " + std::to_string(coil)))
                << group << " C" << configured;
        }
    }

    TempDir Scratch;
    RecordingSlave Slave;
    ServerRun Server;
    UA_Client* Client = nullptr;
    UA_UInt16 Namespace = 0;
};

TEST_F(RegisterAddressTest, LoadedTagsUseTheConfiguredAddressLessOne)
{
    ExpectProtocolAddresses("TCP1.PLC.Fast", 101);
    // Bit 0 of configured register 3, which now holds 104: the register is
    // read and written back at protocol address 2 with the bit set.
    EXPECT_EQ(Polled("TCP1.PLC.Fast.B"), 0);
    EXPECT_TRUE(WriteReaches("TCP1.PLC.Fast.B", 1, &UA_TYPES[UA_TYPES_BOOLEAN], "W 6 2 105"));
    EXPECT_TRUE(SlaveLogged("R 3 2 1"));
}

TEST_F(RegisterAddressTest, TagsAddedLiveUseTheConfiguredAddressLessOne)
{
    const std::string group = "TCP1.PLC.Live";
    EXPECT_EQ(Call("stopExchange", "1"), "Success");
    EXPECT_EQ(Call("addNode", "TCP1.PLC;3;Live;100;0"), "Success");
    for (const Table& table : kTables)
        for (unsigned configured = 1; configured <= 3; ++configured)
            EXPECT_EQ(Call("addNode", AddTagPayload(group, table, configured)), "Success")
                << TagName(table, configured);
    EXPECT_EQ(Call("startExchange", "1"), "Success");
    ExpectProtocolAddresses(group, 200);
}

} // namespace
