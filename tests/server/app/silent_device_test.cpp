// A device that takes the connection and never answers, with a 30 s time-out
// and 3 retries, beside a healthy channel that a second client reads every
// 20 ms: no write, edit or stop waits on the silent device for long, and the
// other client's reads go on meanwhile.
#include "server_fixture.h"
#include "steady_reader.h"
#include "write_load.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Far above every bound below: a wait on the device would show at once.
const std::string kSilentChannel = ";Dead;TCP-соединение;MODBUS TCP;30000;3;";
// A write answers within half a second, an edit within one; the rest is
// room for a slow (sanitizer) build under load. Waits on the device took 15
// to 30 s here.
constexpr long kWriteBoundMs = 1500;
constexpr long kEditBoundMs = 1000;
constexpr long kReadBoundMs = 1500;
constexpr long kExitBoundMs = 1500;

std::string TableWithSilentChannel(uint16_t slavePort, uint16_t silentPort)
{
    std::string table = SlaveTable(slavePort, silentPort);
    const std::string dead = ";Dead;TCP-соединение;MODBUS TCP;300;1;";
    table.replace(table.find(dead), dead.size(), kSilentChannel);
    return table;
}

class SilentDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Silent.Port(), 0);
        ASSERT_TRUE(Slave.Start(Scratch.Path() + "/slave.log"));
        ASSERT_TRUE(Server.Start(TableWithSilentChannel(Slave.Port(), Silent.Port()))) << Server.Output();
        ASSERT_TRUE(ConnectLoopbackClient(Client, Server.Port(), std::chrono::seconds(20)));
        Ns = NamespaceIndex(Client, "ZeltModbusServerNS");
        ASSERT_NE(Ns, 0);
        ASSERT_TRUE(Reader.Start(Server.Port()));
        // The silent device's first poll is under way: its answer is 30 s off.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    void TearDown() override { UA_Client_disconnect(Client); }
    ~SilentDeviceTest() override { UA_Client_delete(Client); }

    UA_StatusCode WriteSilentTag(double value)
    {
        return WriteNumber(Client, UA_NODEID_STRING(Ns, const_cast<char*>("Dead.D.G.W")), value,
                           &UA_TYPES[UA_TYPES_UINT16]);
    }
    // How long the call took.
    template <typename Call>
    static long Timed(Call call)
    {
        const auto start = Clock::now();
        call();
        return MillisecondsSince(start);
    }

    TempDir Scratch;
    SilentTcpListener Silent;
    RecordingSlave Slave;
    ServerRun Server;
    UA_Client* Client = NewPatientClient();
    UA_UInt16 Ns = 0;
    SteadyReader Reader{"TCP1.PLC.Fast.HR1"};
};

} // namespace

// Behind a poll that waits for the silent device, a write gets no line while
// it has room to go out: it is withdrawn unsent, and says so.
TEST_F(SilentDeviceTest, WriteBehindAWaitingPollIsWithdrawnUnsentAndHoldsNoClient)
{
    UA_StatusCode answer = UA_STATUSCODE_GOOD;
    const long took = Timed([&] { answer = WriteSilentTag(5); });
    EXPECT_EQ(answer, kNotWritten) << UA_StatusCode_name(answer);
    EXPECT_GE(took, 250) << "the write waits its room for the line";
    EXPECT_LT(took, kWriteBoundMs);
    // The line has not been free since: the next writes do not wait. Their
    // time is the call's own; the quickest of them shows it on a loaded
    // machine too.
    long quickest = kWriteBoundMs;
    for (int value : {6, 7, 8}) {
        quickest = std::min(quickest, Timed([&] { answer = WriteSilentTag(value); }));
        EXPECT_EQ(answer, kNotWritten) << UA_StatusCode_name(answer);
    }
    EXPECT_LT(quickest, 200);
    EXPECT_LT(Reader.SlowestMs(), kReadBoundMs);
    EXPECT_GT(Reader.Reads(), 5);
}

TEST_F(SilentDeviceTest, EditsOfTheSilentChannelAnswerWithinASecond)
{
    const struct {
        const char* Method;
        std::string Payload;
    } edits[] = {
        {"addNode", "Dead.D;3;G2;1;1"},
        {"editNode", "Dead.D.G.W;4;W;3;2;2;1;1;1;0;0;0;0;0;0;0"},
        {"deleteNode", "Dead.D.G2"},
        {"editNode", "Dead;1;Dead;1;2;30000;3;0;16777343;" + std::to_string(Silent.Port()) + ";300"},
    };
    for (const auto& edit : edits) {
        std::string answer;
        const long took = Timed([&] { answer = CallFolderMethod(Client, Ns, edit.Method, edit.Payload); });
        EXPECT_EQ(answer, "Success") << edit.Method << " " << edit.Payload;
        EXPECT_LT(took, kEditBoundMs) << edit.Method;
        // The channel's poll resumes and waits on the device again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(CallFolderMethod(Client, Ns, "deleteNode", "Dead"), "Success");
    EXPECT_LT(Reader.SlowestMs(), kReadBoundMs);
}

TEST_F(SilentDeviceTest, StopSignalEndsTheServerAtOnce)
{
    Server.Process().Signal(SIGTERM);
    const auto start = Clock::now();
    const auto status = Server.Process().WaitExit(60000);
    EXPECT_LT(MillisecondsSince(start), kExitBoundMs);
    EXPECT_EQ(status, std::optional<int>(0)) << Server.Output();
}
