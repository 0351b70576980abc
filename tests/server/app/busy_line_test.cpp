// Several clients writing at once to a device that answers writes late or
// has fallen silent, while another client reads: the writes' waits do not
// add up, polling goes on between the writes, and a stop or an edit is
// answered in time.
#include "server_fixture.h"
#include "steady_reader.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_highlevel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The loop waits for devices at most 0.6 s in a second; the rest is room
// for a slow (sanitizer) build under load, where a call alone took 0.4 s.
// Waits that add up took 1.5 to 25 s.
constexpr long kHoldBoundMs = 1200;
constexpr long kExitBoundMs = 1500;
// A time-out above the slave's slowest answer: late writes end Good.
const std::string kPatientChannel = ";TCP1;TCP-соединение;MODBUS TCP;3000;1;";

std::string TableWithPatientChannel(uint16_t slavePort)
{
    std::string table = SlaveTable(slavePort, FreeTcpPort());
    const std::string fast = ";TCP1;TCP-соединение;MODBUS TCP;500;1;";
    table.replace(table.find(fast), fast.size(), kPatientChannel);
    return table;
}

// Reads (functions 1 to 4) in the slave's log.
size_t ReadsIn(const std::string& logPath)
{
    std::ifstream log(logPath);
    size_t reads = 0;
    for (std::string line; std::getline(log, line);)
        reads += line.rfind("R ", 0) == 0;
    return reads;
}

// A client of its own that writes one tag over and over until told to stop;
// keeps its slowest answer and the statuses it got.
class Writer {
public:
    bool Start(uint16_t port, UA_UInt16 ns, const char* node)
    {
        if (!ConnectLoopbackClient(Client, port, std::chrono::seconds(20)))
            return false;
        Thread = std::thread([this, ns, node] { Run(UA_NODEID_STRING(ns, const_cast<char*>(node))); });
        return true;
    }
    void Stop()
    {
        Done = true;
        if (Thread.joinable())
            Thread.join();
    }
    ~Writer()
    {
        Stop();
        UA_Client_disconnect(Client);
        UA_Client_delete(Client);
    }
    long SlowestMs() const { return Slowest.load(); }
    int Writes() const { return Count.load(); }
    // A write was refused at once as the device is known to be silent.
    bool SawCommunicationError() const { return SawBadComm.load(); }

    std::atomic<int> PauseMs{0};

private:
    void Run(const UA_NodeId& node)
    {
        for (int value = 1; !Done; ++value) {
            const auto start = Clock::now();
            const UA_StatusCode status = WriteNumber(Client, node, value % 100, &UA_TYPES[UA_TYPES_UINT16]);
            Slowest = std::max(Slowest.load(), MillisecondsSince(start));
            if (status == UA_STATUSCODE_BADCOMMUNICATIONERROR)
                SawBadComm = true;
            ++Count;
            std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs.load()));
        }
    }

    UA_Client* Client = NewPatientClient();
    std::thread Thread;
    std::atomic<bool> Done{false};
    std::atomic<long> Slowest{0};
    std::atomic<int> Count{0};
    std::atomic<bool> SawBadComm{false};
};

class BusyLineTest : public testing::Test {
protected:
    // The slave answers each write writeDelayMs after it came.
    void StartWith(int writeDelayMs)
    {
        ASSERT_TRUE(Slave.Start(SlaveLog(), writeDelayMs));
        ASSERT_TRUE(Server.Start(TableWithPatientChannel(Slave.Port()))) << Server.Output();
        ASSERT_TRUE(ConnectLoopbackClient(Client, Server.Port(), std::chrono::seconds(20))) << Server.Output();
        Ns = NamespaceIndex(Client, "ZeltModbusServerNS");
        ASSERT_NE(Ns, 0);
        ASSERT_TRUE(WaitUntilGood("TCP1.PLC.Fast.HR1"));
        ASSERT_TRUE(Reader.Start(Server.Port()));
    }
    void TearDown() override
    {
        // A stopped slave could not end.
        Slave.Process().Signal(SIGCONT);
        UA_Client_disconnect(Client);
    }
    ~BusyLineTest() override { UA_Client_delete(Client); }

    std::string SlaveLog() const { return Scratch.Path() + "/slave.log"; }
    UA_NodeId Node(const char* name) const { return UA_NODEID_STRING(Ns, const_cast<char*>(name)); }
    bool WaitUntilGood(const char* name)
    {
        return WaitUntil([&] { return ReadGoodNumber(Client, Node(name)).has_value(); }, std::chrono::seconds(20));
    }
    // Writers of `node` on clients of their own.
    void StartWriters(std::vector<std::unique_ptr<Writer>>& writers, size_t count, const char* node, int pauseMs = 0)
    {
        for (size_t i = 0; i < count; ++i) {
            writers.push_back(std::make_unique<Writer>());
            writers.back()->PauseMs = pauseMs;
            ASSERT_TRUE(writers.back()->Start(Server.Port(), Ns, node));
        }
    }
    static long SlowestWrite(const std::vector<std::unique_ptr<Writer>>& writers)
    {
        long slowest = 0;
        for (const auto& writer : writers)
            slowest = std::max(slowest, writer->SlowestMs());
        return slowest;
    }

    TempDir Scratch;
    RecordingSlave Slave;
    ServerRun Server;
    UA_Client* Client = NewPatientClient();
    UA_UInt16 Ns = 0;
    SteadyReader Reader{"Dead.D.G.W"};
};

} // namespace

// Each write is answered 0.7 s after it came, beyond the half second a
// writer waits: the writers are answered in time, the reader is never held
// long, and the device is polled between the writes.
TEST_F(BusyLineTest, ManyWritersOfALateDeviceHoldNoReaderAndStarveNoPoll)
{
    StartWith(700);
    std::vector<std::unique_ptr<Writer>> writers;
    StartWriters(writers, 6, "TCP1.PLC.Fast.HR1");
    const size_t readsBefore = ReadsIn(SlaveLog());
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const size_t polls = ReadsIn(SlaveLog()) - readsBefore;
    for (auto& writer : writers)
        writer->Stop();
    EXPECT_LT(SlowestWrite(writers), kHoldBoundMs);
    EXPECT_LT(Reader.SlowestMs(), kHoldBoundMs);
    EXPECT_GE(polls, 3u) << "the group is polled between the writes";
}

// Writers every 200 ms to a device that falls silent: its tags turn Bad as
// without writers, and the writes are then refused at once.
TEST_F(BusyLineTest, DeviceFallingSilentUnderWritesTurnsBad)
{
    StartWith(0);
    std::vector<std::unique_ptr<Writer>> writers;
    StartWriters(writers, 2, "TCP1.PLC.Fast.HR1", 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Slave.Process().Signal(SIGSTOP);
    EXPECT_TRUE(WaitUntil([&] { return !ReadGoodNumber(Client, Node("TCP1.PLC.Fast.IR1")).has_value(); },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(WaitUntil([&] { return writers[0]->SawCommunicationError(); },
                          std::chrono::seconds(20)));
    for (auto& writer : writers)
        writer->Stop();
    EXPECT_LT(SlowestWrite(writers), kHoldBoundMs);
    EXPECT_LT(Reader.SlowestMs(), kHoldBoundMs);
}

// One Write request naming three tags of a device that has just fallen
// silent waits for the line once, not once per tag.
TEST_F(BusyLineTest, OneRequestForSeveralTagsOfASilentDeviceWaitsOnce)
{
    StartWith(0);
    Slave.Process().Signal(SIGSTOP);
    const char* names[] = {"TCP1.PLC.Fast.HR1", "TCP1.PLC.Fast.HR2", "TCP1.PLC.Fast.C1"};
    UA_UInt16 word = 11;
    UA_UInt32 wide = 13;
    UA_Boolean on = true;
    UA_WriteValue values[3];
    for (size_t i = 0; i < 3; ++i) {
        UA_WriteValue_init(&values[i]);
        values[i].nodeId = Node(names[i]);
        values[i].attributeId = UA_ATTRIBUTEID_VALUE;
        values[i].value.hasValue = true;
    }
    UA_Variant_setScalar(&values[0].value.value, &word, &UA_TYPES[UA_TYPES_UINT16]);
    UA_Variant_setScalar(&values[1].value.value, &wide, &UA_TYPES[UA_TYPES_UINT32]);
    UA_Variant_setScalar(&values[2].value.value, &on, &UA_TYPES[UA_TYPES_BOOLEAN]);
    UA_WriteRequest request;
    UA_WriteRequest_init(&request);
    request.nodesToWrite = values;
    request.nodesToWriteSize = 3;
    const auto start = Clock::now();
    UA_WriteResponse response = UA_Client_Service_write(Client, request);
    const long took = MillisecondsSince(start);
    EXPECT_EQ(response.responseHeader.serviceResult, UA_STATUSCODE_GOOD);
    ASSERT_EQ(response.resultsSize, 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(response.results[i], UA_STATUSCODE_BADTIMEOUT) << names[i] << ": "
                                                                  << UA_StatusCode_name(response.results[i]);
    UA_WriteResponse_clear(&response);
    EXPECT_LT(took, kHoldBoundMs);
    EXPECT_LT(Reader.SlowestMs(), kHoldBoundMs);
}

// A stop signal in the middle of a burst of writes to a silent device ends
// the server at once, with the writes' waits cut short.
TEST_F(BusyLineTest, StopSignalDuringABurstOfWritesEndsTheServerAtOnce)
{
    StartWith(0);
    Slave.Process().Signal(SIGSTOP);
    std::vector<std::unique_ptr<Writer>> writers;
    StartWriters(writers, 10, "TCP1.PLC.Fast.HR1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Server.Process().Signal(SIGTERM);
    const auto start = Clock::now();
    const auto status = Server.Process().WaitExit(60000);
    EXPECT_LT(MillisecondsSince(start), kExitBoundMs);
    EXPECT_EQ(status, std::optional<int>(0)) << Server.Output();
}

// An edit of a channel whose write still awaits the device's answer, after
// the writer was told BadTimeout, is refused at once: it waits no 0.8 s for
// the answer, names the write, and leaves the tree as it was.
TEST_F(BusyLineTest, EditWhileAWriteAwaitsItsAnswerIsRefusedInTime)
{
    StartWith(1500);
    UA_Client* writer = NewPatientClient();
    ASSERT_TRUE(ConnectLoopbackClient(writer, Server.Port(), std::chrono::seconds(20)));
    const UA_StatusCode written = WriteNumber(writer, Node("TCP1.PLC.Fast.HR1"), 42, &UA_TYPES[UA_TYPES_UINT16]);
    const auto start = Clock::now();
    const std::string answer =
        CallFolderMethod(Client, Ns, "editNode", "TCP1.PLC.Fast.HR1;4;HR1x;3;1;2;1;1;1;0;0;0;0;0;0;0");
    const long took = MillisecondsSince(start);
    UA_Client_disconnect(writer);
    UA_Client_delete(writer);
    EXPECT_EQ(written, UA_STATUSCODE_BADTIMEOUT) << UA_StatusCode_name(written);
    EXPECT_EQ(answer, "Failed");
    EXPECT_LT(took, 600) << "the loop's budget is spent: the edit waits its least";
    EXPECT_TRUE(WaitUntil([&] {
        return Server.Log().find("a write to a device of the channel awaits its answer") != std::string::npos;
    }));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Server.Log().find("Device TCP1.PLC: write of TCP1.PLC.Fast.HR1 ended after its client was "
                                     "answered: Good") != std::string::npos;
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(WaitUntilGood("TCP1.PLC.Fast.HR1")) << "the tag is kept";
    UA_ReadResponse renamed = ReadValue(Client, Node("TCP1.PLC.Fast.HR1x"));
    ASSERT_EQ(renamed.resultsSize, 1u);
    EXPECT_EQ(renamed.results[0].status, UA_STATUSCODE_BADNODEIDUNKNOWN);
    UA_ReadResponse_clear(&renamed);
}
