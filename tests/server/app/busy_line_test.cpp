// Several clients writing at once to a device that answers writes late or
// has fallen silent, while another client reads: the writes' waits do not
// add up, polling goes on between the writes, a stop or an edit is answered
// in time, and a write the device did is never answered as failed.
#include "server_fixture.h"
#include "steady_reader.h"
#include "write_load.h"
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

// The loop holds a request at most 0.8 s; the rest is room for a slow
// (sanitizer) build under load, where a call alone took 0.4 s. Waits that
// add up took 1.5 to 25 s.
constexpr long kHoldBoundMs = 1200;
// A value the device changes is published within a second.
constexpr long kPublishBoundMs = 1500;
constexpr long kExitBoundMs = 1500;
// HR1's register as the slave counts it.
constexpr int kHr1Register = 0;

// Reads (functions 1 to 4) in the slave's log.
size_t ReadsIn(const std::string& logPath)
{
    std::ifstream log(logPath);
    size_t reads = 0;
    for (std::string line; std::getline(log, line);)
        reads += line.rfind("R ", 0) == 0;
    return reads;
}

class BusyLineTest : public testing::Test {
protected:
    // The slave answers each write writeDelayMs, each read readDelayMs after
    // it came.
    void StartWith(int writeDelayMs, int readDelayMs = 0)
    {
        ASSERT_TRUE(Line.StartPatient(writeDelayMs, readDelayMs)) << Server.Output();
        ASSERT_TRUE(ConnectLoopbackClient(Client, Server.Port(), std::chrono::seconds(20))) << Server.Output();
        Ns = NamespaceIndex(Client, "ZeltModbusServerNS");
        ASSERT_NE(Ns, 0);
        ASSERT_TRUE(WaitUntilGood("TCP1.PLC.Fast.HR1"));
        ASSERT_TRUE(Reader.Start(Server.Port()));
        ASSERT_TRUE(Counter.Start(Server.Port()));
    }
    void TearDown() override
    {
        // A stopped slave could not end.
        Slave.Process().Signal(SIGCONT);
        UA_Client_disconnect(Client);
    }
    ~BusyLineTest() override { UA_Client_delete(Client); }

    std::string SlaveLog() const { return Line.SlaveLog(); }
    UA_NodeId Node(const char* name) const { return UA_NODEID_STRING(Ns, const_cast<char*>(name)); }
    bool WaitUntilGood(const char* name)
    {
        return WaitUntil([&] { return ReadGoodNumber(Client, Node(name)).has_value(); }, std::chrono::seconds(20));
    }
    // Writes of HR1 by `count` clients of their own, for `run`.
    void Load(WriteLoad& load, size_t count, int pauseMs, std::chrono::milliseconds run)
    {
        ASSERT_TRUE(load.Start(Server.Port(), Ns, "TCP1.PLC.Fast.HR1", count, pauseMs));
        std::this_thread::sleep_for(run);
        load.Stop();
        Reader.Stop();
        Counter.Stop();
    }
    WriteTally TallyOf(const WriteLoad& load)
    {
        // The last write's answer may still be on its way to the log.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return Tally(load.Records(), WrittenValues(SlaveLog(), kHr1Register));
    }

    PolledServer Line;
    RecordingSlave& Slave = Line.Slave;
    ServerRun& Server = Line.Server;
    UA_Client* Client = NewPatientClient();
    UA_UInt16 Ns = 0;
    // Another channel's tag, and a value the device changes on every poll.
    SteadyReader Reader{"Dead.D.G.W"};
    SteadyReader Counter{"TCP1.PLC.Fast.Count"};
};

} // namespace

// Each write is answered 0.7 s after it came, beyond the half second a
// writer waits: the writers are answered in time, the reader is never held
// long, and the device is polled between the writes.
TEST_F(BusyLineTest, ManyWritersOfALateDeviceHoldNoReaderAndStarveNoPoll)
{
    StartWith(700);
    WriteLoad load;
    ASSERT_TRUE(load.Start(Server.Port(), Ns, "TCP1.PLC.Fast.HR1", 6, 0));
    const size_t readsBefore = ReadsIn(SlaveLog());
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const size_t polls = ReadsIn(SlaveLog()) - readsBefore;
    load.Stop();
    EXPECT_LT(load.SlowestMs(), kHoldBoundMs);
    EXPECT_LT(Reader.SlowestMs(), kHoldBoundMs);
    EXPECT_GE(polls, 3u) << "the group is polled between the writes";
}

// Writers every 200 ms to a device that falls silent: its tags turn Bad as
// without writers, and the writes are then refused at once.
TEST_F(BusyLineTest, DeviceFallingSilentUnderWritesTurnsBad)
{
    StartWith(0);
    WriteLoad load;
    ASSERT_TRUE(load.Start(Server.Port(), Ns, "TCP1.PLC.Fast.HR1", 2, 200));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Slave.Process().Signal(SIGSTOP);
    EXPECT_TRUE(WaitUntil([&] { return !ReadGoodNumber(Client, Node("TCP1.PLC.Fast.IR1")).has_value(); },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(WaitUntil([&] { return load.Count(UA_STATUSCODE_BADCOMMUNICATIONERROR) > 0; },
                          std::chrono::seconds(20)));
    load.Stop();
    EXPECT_LT(load.SlowestMs(), kHoldBoundMs);
    EXPECT_LT(Reader.SlowestMs(), kHoldBoundMs);
}

// One Write request naming three tags of a device that has just fallen
// silent waits for the line once, not once per tag: the first write is
// withdrawn unsent or times out once sent, the others are declined unsent.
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
    EXPECT_TRUE(response.results[0] == kNotWritten || response.results[0] == UA_STATUSCODE_BADTIMEOUT)
        << UA_StatusCode_name(response.results[0]);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_EQ(response.results[i], kNotWritten) << names[i] << ": " << UA_StatusCode_name(response.results[i]);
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
    WriteLoad load;
    ASSERT_TRUE(load.Start(Server.Port(), Ns, "TCP1.PLC.Fast.HR1", 10, 0));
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
    EXPECT_LT(took, 600) << "the channel's write is overdue: the edit waits its least";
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

// What clients see of their writes at ordinary load and in overload: a
// write the device did is answered Good, other channels' readers are never
// held long, and the device's own changes keep being published.
TEST_F(BusyLineTest, WriterOnceASecondToADeviceAnsweringIn300Ms)
{
    StartWith(300);
    WriteLoad load;
    ASSERT_TRUE(load.Start(Server.Port(), Ns, "TCP1.PLC.Fast.HR1", 1, 700));
    EXPECT_TRUE(WaitUntil([&] { return load.Records().size() >= 10; }, std::chrono::seconds(30)));
    load.Stop();
    const WriteTally tally = TallyOf(load);
    EXPECT_EQ(tally.Good, tally.Writes);
    EXPECT_EQ(tally.DoneTwice, 0u);
    EXPECT_EQ(tally.GoodNotDone, 0u);
    EXPECT_LT(Reader.SlowestMs(), kHoldBoundMs);
}

struct LoadCase {
    const char* Name;
    int DeviceMs;
    size_t Writers;
    int PauseMs;
    // Share of the writes that must be Good, in per cent.
    double GoodShare;
    // Good writes a second at least.
    double GoodPerSecond;
};

class BusyLineLoadTest : public BusyLineTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(BusyLineLoadTest, WritesTheDeviceDidAreAnsweredGood)
{
    const LoadCase& c = GetParam();
    StartWith(c.DeviceMs, c.DeviceMs);
    constexpr auto kRun = std::chrono::seconds(4);
    WriteLoad load;
    Load(load, c.Writers, c.PauseMs, kRun);
    const WriteTally tally = TallyOf(load);
    ASSERT_GT(tally.Writes, 0u);
    EXPECT_EQ(tally.FailedButDone, 0u);
    EXPECT_EQ(tally.GoodNotDone, 0u);
    EXPECT_EQ(tally.DoneTwice, 0u);
    EXPECT_EQ(tally.OtherBad, 0u);
    EXPECT_GE(100.0 * double(tally.Good) / double(tally.Writes), c.GoodShare)
        << tally.Good << " of " << tally.Writes << ", " << tally.NotWritten << " declined, " << tally.TimedOut
        << " timed out";
    EXPECT_GE(double(tally.Good) / 4.0, c.GoodPerSecond);
    EXPECT_LT(Reader.SlowestMs(), kHoldBoundMs);
    EXPECT_LT(Counter.LongestUnchangedMs(), kPublishBoundMs);
}

INSTANTIATE_TEST_SUITE_P(
    BusyLineTest, BusyLineLoadTest,
    testing::Values(LoadCase{"TwoClientsEvery100Ms", 20, 2, 100, 100.0, 0.0},
                    LoadCase{"EightClientsEvery100MsOverload", 20, 8, 100, 0.0, 15.0},
                    LoadCase{"FourClientsBackToBackToAQuickDevice", 0, 4, 0, 99.0, 0.0}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.Name); });

// Four writes at once to a device that answers writes after 0.7 s: one goes
// out and times out, the other three are answered at once as not written
// and never reach the device.
TEST_F(BusyLineTest, WritesAtOnceToALateDeviceGoOutOnce)
{
    StartWith(700);
    std::vector<UA_Client*> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(NewPatientClient());
        ASSERT_TRUE(ConnectLoopbackClient(clients.back(), Server.Port(), std::chrono::seconds(20)));
    }
    std::vector<UA_StatusCode> statuses(clients.size());
    std::vector<long> took(clients.size());
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(100);
    for (size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] {
            std::this_thread::sleep_until(start);
            statuses[i] = WriteNumber(clients[i], Node("TCP1.PLC.Fast.HR1"), double(100 + i),
                                      &UA_TYPES[UA_TYPES_UINT16]);
            took[i] = MillisecondsSince(start);
        });
    for (auto& thread : threads)
        thread.join();
    for (UA_Client* client : clients) {
        UA_Client_disconnect(client);
        UA_Client_delete(client);
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), UA_STATUSCODE_BADTIMEOUT), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kNotWritten), 3);
    EXPECT_LT(*std::max_element(took.begin(), took.end()), kHoldBoundMs);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(WrittenValues(SlaveLog(), kHr1Register).size(), 1u);
}
