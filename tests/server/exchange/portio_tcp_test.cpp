/*
 * Drives CPortIO_TCP against loopback peers that the test runs: a slave that answers Modbus
 * requests, a listener that never answers a connect, a slave that follows a scripted list of
 * actions, and the SlowReader below. The tests check that PortInit only prepares the port and that
 * the first Write makes the connection. A refused or unanswered connect fails that write, and the
 * next write tries again. The reads of one answer share a time-out counted from the request, and
 * Read with null arguments acts as a flush. A closed or reset peer leaves the port unconnected
 * until PortReInit and a new write.
 */
#include "portio_tcp.h"

#include "peers/peer_process.h"
#include "peers/stdin_freed.h"
#include "support/log_capture.h"
#include "support/port_calls.h"
#include "support/timing.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads until `count` bytes have arrived or a read fails.
Bytes ReadFrame(CPortIO& port, unsigned int count)
{
    // Each pass asks only for the bytes still missing, so an answer that arrives in several TCP
    // segments is put back together. After a failed or timed-out read the partial frame is
    // returned, and the caller's comparison shows what is missing.
    Bytes frame;
    while (frame.size() < count) {
        uint32_t rc = 1;
        const Bytes part = ReadOnce(port, count - static_cast<unsigned int>(frame.size()), &rc);
        if (rc != PORT_OK)
            break;
        frame.insert(frame.end(), part.begin(), part.end());
    }
    return frame;
}

// A port aimed at a loopback slave and prepared.
void Aim(CPortIO_TCP& port, uint16_t tcpPort, unsigned long answerTimeout = 2000)
{
    AimAtLoopback(port, tcpPort);
    // A fatal assertion here returns only from this helper, as gtest does in subroutines; the
    // caller goes on with a test that is already marked failed.
    ASSERT_TRUE(port.PortInit(answerTimeout));
}

const Bytes READ_HR_0_2 = FromHex("000100000006010300000002");
// The answer is compared whole, so its length of 13 bytes is what the tests pass to ReadFrame.
const Bytes ANSWER_HR_0_2 = FromHex("00010000000701030410001001");

TEST(PortTcpTest, NewPortIsPreparedWithoutTraffic)
{
    CPortIO_TCP port;
    // A fresh port has no address, TCP port 502 and a connect time-out of 5000, and none of these
    // opens a socket.
    EXPECT_EQ(port.PortKind, CPortIOInfo::PORT_TCP);
    EXPECT_EQ(port.IP, 0u);
    EXPECT_EQ(port.IP_Port, 502);
    EXPECT_EQ(port.TimeoutConnect, 5000u);
    EXPECT_FALSE(port.IsConnected());
    EXPECT_TRUE(port.PortIsOK());
    EXPECT_TRUE(port.PortInit(500));
    EXPECT_TRUE(port.bOpened);
    EXPECT_FALSE(port.IsConnected()) << "opening only prepares";

    unsigned int size = 7;
    unsigned char byte = 0;
    // Without a connection a read fails at once and sets size to 0, whatever size asked for.
    EXPECT_EQ(port.Read(&byte, &size), PORT_FAIL);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(port.Read(nullptr, nullptr), PORT_FAIL) << "a flush without a connection";

    port.PortDeInit();
    EXPECT_FALSE(port.bOpened);
}

TEST(PortTcpTest, CopiesAndDuplicates)
{
    CPortIO_TCP port;
    port.IP = 0x0A01A8C0; // 192.168.1.10
    port.IP_Port = 1502;
    port.TimeoutConnect = 700;
    // The copy takes the address, the TCP port and the connect time-out, but not the connection.
    CPortIO_TCP copy(&port);
    EXPECT_EQ(copy.IP, port.IP);
    EXPECT_EQ(copy.IP_Port, 1502);
    EXPECT_EQ(copy.TimeoutConnect, 700u);
    EXPECT_FALSE(copy.IsConnected());
    // IsDublicate compares the endpoint, so changing only IP_Port makes the copy distinct.
    EXPECT_TRUE(copy.IsDublicate(&port));
    copy.IP_Port = 502;
    EXPECT_FALSE(copy.IsDublicate(&port)) << "same address, other port";
    // TCP has no other settings to step through, so MakeNextSettings returns false and leaves
    // IP_Port as it was.
    EXPECT_FALSE(copy.MakeNextSettings());
    EXPECT_EQ(copy.IP_Port, 502);

    // A null source gives the same defaults as the default constructor.
    CPortIO_TCP fromNull(nullptr);
    EXPECT_EQ(fromNull.IP_Port, 502);
    EXPECT_EQ(fromNull.TimeoutConnect, 5000u);
}

TEST(PortTcpTest, FirstWriteConnectsAndTheSlaveAnswers)
{
    TcpModbusSlave slave;
    ASSERT_TRUE(slave.Start());
    LogCapture log;
    CPortIO_TCP port;
    Aim(port, slave.Port());

    // The connect happens inside this write, not in PortInit, so IsConnected turns true only now.
    ASSERT_EQ(WriteAll(port, READ_HR_0_2), PORT_OK);
    EXPECT_TRUE(port.IsConnected());
    EXPECT_EQ(ReadFrame(port, static_cast<unsigned int>(ANSWER_HR_0_2.size())), ANSWER_HR_0_2);

    // Log lines carry the calling thread's id as a prefix; the test thread makes the write, so its
    // own gettid() matches.
    const std::string tid = std::to_string(gettid());
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, tid + ": CChannel::CheckConnect() TRY Connect 127.0.0.1:" +
                                               std::to_string(slave.Port()) + "\n"));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, tid + ": Connect 1\n"));

    // The connection stays open between requests.
    const Bytes writeHr1 = FromHex("000200000006010600011234");
    ASSERT_EQ(WriteAll(port, writeHr1), PORT_OK);
    // The slave answers this write request with the same 12 bytes.
    EXPECT_EQ(ReadFrame(port, 12), writeHr1);
    ASSERT_EQ(WriteAll(port, FromHex("000300000006010300000002")), PORT_OK);
    // This answer differs from ANSWER_HR_0_2, so the slave kept the state of the earlier write on
    // the same connection.
    EXPECT_EQ(ReadFrame(port, 13), FromHex("00030000000701030410001234"));
    // Three requests and one connect: a second 'Connect 1' line would mean the socket was opened
    // again.
    EXPECT_EQ(CountLines(log, tid + ": Connect 1\n"), 1u);
    port.PortDeInit();
}

TEST(PortTcpTest, RefusedConnectionFailsTheWriteAndIsTriedAgain)
{
    LogCapture log;
    CPortIO_TCP port;
    // No one listens on FreeTcpPort's port, so the loopback connect is refused at once instead of
    // waiting.
    Aim(port, FreeTcpPort());
    const auto start = Clock::now();
    unsigned int sent = 99;
    EXPECT_EQ(WriteAll(port, READ_HR_0_2, &sent), PORT_FAIL);
    // A refusal ends the write well before the default connect time-out of 5000 ms.
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_FALSE(port.IsConnected());
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, std::to_string(gettid()) + ": Connect 0\n"));

    // The port keeps no record of the failure: the second write tries again, so two TRY Connect
    // lines are logged.
    EXPECT_EQ(WriteAll(port, READ_HR_0_2), PORT_FAIL);
    size_t tries = 0;
    for (const auto& line : log.lines)
        tries += line.text.find("TRY Connect") != std::string::npos;
    EXPECT_EQ(tries, 2u);
}

TEST(PortTcpTest, UnansweredConnectFailsAfterTheConnectTimeout)
{
    UnansweredListener listener;
    ASSERT_TRUE(listener.Start());
    CPortIO_TCP port;
    // Shortened so the test measures the connect time-out itself: the failing write must take
    // about 300 ms (10 ms slack) and stay under 3000.
    port.TimeoutConnect = 300;
    Aim(port, listener.Port());
    const auto start = Clock::now();
    EXPECT_EQ(WriteAll(port, READ_HR_0_2), PORT_FAIL);
    const long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(elapsed, 3000);
    EXPECT_FALSE(port.IsConnected()) << "no socket stays open";
}

class PortTcpFaultTest : public ::testing::Test {
protected:
    // Starts the scripted slave with its actions in order and aims the fixture's port at it.
    // TearDown deinitialises the port even when an assertion ended the test early.
    void Open(const std::vector<std::string>& actions, unsigned long answerTimeout = 2000)
    {
        ASSERT_TRUE(Slave.Start(actions));
        Aim(Port, Slave.Port(), answerTimeout);
    }
    void TearDown() override { Port.PortDeInit(); }

    TcpScriptedSlave Slave;
    CPortIO_TCP Port;
};

TEST_F(PortTcpFaultTest, AnswerInTwoSegmentsTakesTwoReads)
{
    // The answer goes out in two parts 150 ms apart, so each ReadOnce returns the part that has
    // arrived instead of waiting for a whole frame.
    Open({"split:0001000000070103,0410001001:150"});
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    EXPECT_EQ(Slave.NextRequest(), "000100000006010300000002");
    EXPECT_EQ(ReadOnce(Port, 64), FromHex("0001000000070103"));
    EXPECT_EQ(ReadOnce(Port, 64), FromHex("0410001001"));
}

// The answer time-out counts from the request: a read after part of the
// answer waits for what time is left, not for a time-out of its own.
TEST_F(PortTcpFaultTest, ReadsOfOneAnswerShareItsTimeOut)
{
    constexpr long kTimeoutMs = 600;
    // The parts come 400 ms apart: the first within the time-out, the rest
    // after it but within a fresh time-out from the first.
    Open({"split:,0001000000070103,0410001001:400"}, kTimeoutMs);
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    const auto sent = Clock::now();
    // Worked timing: the parts arrive about 400 and 800 ms after the request. The second read must
    // give up near 600 ms. A fresh 600 ms counted from the first part would last until about 1000
    // ms and would receive the second part.
    EXPECT_EQ(ReadOnce(Port, 64), FromHex("0001000000070103"));
    uint32_t rc = 0;
    EXPECT_TRUE(ReadOnce(Port, 64, &rc).empty());
    EXPECT_EQ(rc, PORT_E_TIMEOUT);
    const long waited = MillisecondsSince(sent);
    EXPECT_GE(waited, kTimeoutMs - 20);
    EXPECT_LT(waited, kTimeoutMs + 300);
    EXPECT_TRUE(Port.IsConnected());
}

TEST_F(PortTcpFaultTest, ReadOfNoBytesKeepsTheConnectionAndTheAnswer)
{
    Open({"reply:00010000000701030410001001"});
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    ASSERT_TRUE(Slave.NextRequest().has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the answer is waiting
    unsigned char byte = 0;
    unsigned int size = 0;
    // A zero size is not a flush: the read fails and reports 0, and both the connection and the
    // waiting answer stay intact.
    EXPECT_EQ(Port.Read(&byte, &size), PORT_FAIL) << "nothing requested";
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(Port.IsConnected());
    EXPECT_EQ(ReadFrame(Port, 13), ANSWER_HR_0_2);
}

TEST_F(PortTcpFaultTest, SilenceTimesOutAndKeepsTheConnection)
{
    Open({"silent"}, 200);
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    const auto start = Clock::now();
    uint32_t rc = 0;
    // The slave keeps the connection but never answers. A time-out is not a connection error, so
    // the socket stays open.
    EXPECT_TRUE(ReadOnce(Port, 64, &rc).empty());
    EXPECT_EQ(rc, PORT_E_TIMEOUT);
    EXPECT_GE(MillisecondsSince(start), 190);
    EXPECT_TRUE(Port.IsConnected());
}

TEST_F(PortTcpFaultTest, ClosedConnectionIsMadeAgainByTheNextWrite)
{
    LogCapture log;
    Open({"close", "reply:00010000000701030410001001"});
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    uint32_t rc = 0;
    // The slave closes after taking the request. The read then fails with PORT_FAIL instead of a
    // time-out and drops the connection.
    EXPECT_TRUE(ReadOnce(Port, 64, &rc).empty());
    EXPECT_EQ(rc, PORT_FAIL);
    EXPECT_FALSE(Port.IsConnected());

    // What the channel does for a port that is not connected.
    EXPECT_TRUE(Port.PortReInit());
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    EXPECT_EQ(ReadFrame(Port, 13), ANSWER_HR_0_2);
    EXPECT_EQ(CountLines(log, std::to_string(gettid()) + ": Connect 1\n"), 2u);
}

TEST_F(PortTcpFaultTest, ResetByThePeerNeverRaisesSigpipe)
{
    Open({"close"});
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    ASSERT_TRUE(Slave.NextRequest().has_value());
    // The slave has closed: the first send draws a reset, a later one fails
    // with EPIPE, which without MSG_NOSIGNAL would end this process.
    uint32_t rc = PORT_OK;
    // Each pass makes a whole new write; the first one that fails must report PORT_FAIL and drop
    // the connection.
    WaitUntil([&] { return (rc = WriteAll(Port, READ_HR_0_2)) != PORT_OK; }, std::chrono::seconds(1));
    EXPECT_EQ(rc, PORT_FAIL);
    EXPECT_FALSE(Port.IsConnected());
}

TEST_F(PortTcpFaultTest, FlushDrainsStaleBytesWithoutWaiting)
{
    const std::string stale(2 * 250, 'a'); // 250 bytes
    // The slave sends bytes that no read asked for and then stays silent to the next request, so
    // any byte read later can only be left over.
    Open({"reply:" + stale, "silent"}, 1000);
    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    ASSERT_TRUE(Slave.NextRequest().has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto flushed = Clock::now();
    // Null buffer and size ask for a flush, which must return OK after taking only what is already
    // queued, with no wait for the answer time-out.
    EXPECT_EQ(Port.Read(nullptr, nullptr), PORT_OK);
    const long flushMs = MillisecondsSince(flushed);
    EXPECT_TRUE(Port.IsConnected());

    ASSERT_EQ(WriteAll(Port, READ_HR_0_2), PORT_OK);
    uint32_t rc = 0;
    const auto waited = Clock::now();
    EXPECT_TRUE(ReadOnce(Port, 64, &rc).empty()) << "nothing of the stale answer is left";
    EXPECT_EQ(rc, PORT_E_TIMEOUT);
    // Measured against a read that waits for the answer time-out.
    EXPECT_LT(flushMs, MillisecondsSince(waited) / 2) << "the flush waited for an answer";
}

TEST(PortTcpTest, DescriptorZeroIsAConnection)
{
    TcpModbusSlave slave;
    ASSERT_TRUE(slave.Start());
    StdinFreed stdinFreed;
    CPortIO_TCP port;
    Aim(port, slave.Port());
    ASSERT_EQ(WriteAll(port, READ_HR_0_2), PORT_OK);
    // StdinFreed leaves descriptor 0 free, so the socket lands on it, and the port must still
    // treat 0 as a valid socket.
    ASSERT_EQ(port.Client.GetSocket(), 0);
    EXPECT_TRUE(port.IsConnected());
    EXPECT_EQ(ReadFrame(port, 13), ANSWER_HR_0_2);
    port.PortDeInit();
    EXPECT_FALSE(port.IsConnected());
    // fcntl fails on a closed descriptor, so this shows that PortDeInit closed socket 0 rather
    // than skipping it.
    EXPECT_EQ(fcntl(0, F_GETFD), -1) << "descriptor 0 was closed";
}

// An in-process loopback peer that starts reading late, so that the
// sender's buffers fill and send() goes out in parts.
class SlowReader {
public:
    bool Start()
    {
        Listener = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = LoopbackAddress(0);
        if (Listener < 0 || bind(Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(Listener, 1) != 0)
            return false;
        TcpPort = BoundPort(Listener);
        if (TcpPort == 0)
            return false;
        // Accepts one connection and waits 200 ms so the sender's buffers fill. It then reads to
        // the end of the stream and keeps a byte count and a byte sum for the test to compare.
        Reader = std::thread([this] {
            const int fd = accept(Listener, nullptr, nullptr);
            if (fd < 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            unsigned char chunk[65536];
            // The loop ends when recv returns 0, after the port closes the connection, or a
            // negative value on error.
            for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) {
                for (ssize_t i = 0; i < n; ++i)
                    Sum += chunk[i];
                Received += static_cast<size_t>(n);
            }
            close(fd);
        });
        return true;
    }
    ~SlowReader()
    {
        if (Reader.joinable())
            Reader.join();
        if (Listener >= 0)
            close(Listener);
    }
    uint16_t Port() const { return TcpPort; }
    void Join() { Reader.join(); }

    // Atomic because the reader thread adds to them; the test reads them only after Join.
    std::atomic<size_t> Received{0};
    std::atomic<uint64_t> Sum{0};

private:
    int Listener = -1;
    uint16_t TcpPort = 0;
    std::thread Reader;
};

TEST(PortTcpTest, ShortSendsAreContinuedUntilTheWholeFrameIsOut)
{
    SlowReader reader;
    ASSERT_TRUE(reader.Start());
    CPortIO_TCP port;
    Aim(port, reader.Port(), 5000);

    // 16 MiB of bytes i*7 truncated to 8 bits, large enough that send cannot take it all while the
    // reader sleeps. The count checks the length and the sum checks the content.
    Bytes frame(16 * 1024 * 1024);
    uint64_t sum = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<unsigned char>(i * 7);
        sum += frame[i];
    }
    unsigned int sent = 0;
    EXPECT_EQ(WriteAll(port, frame, &sent), PORT_OK);
    EXPECT_EQ(sent, frame.size());
    // Closing the port makes the reader's recv return 0, which lets Join finish.
    port.PortDeInit();
    reader.Join();
    EXPECT_EQ(reader.Received, frame.size());
    EXPECT_EQ(reader.Sum, sum);
}

} // namespace
