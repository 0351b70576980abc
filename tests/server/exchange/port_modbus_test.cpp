// Modbus frames end to end: framing, port and a real slave (pymodbus) or
// the scripted fault slave, through RTU and ASCII over a pseudo-terminal
// pair and TCP over loopback.
#include "modbus.h"
#include "portio_tcp.h"

#include "peers/peer_process.h"
#include "peers/test_com_port.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Address put in every request and expected back in every answer; the fault scripts answer for
// this address too.
constexpr uint8_t SLAVE = 1;

// Verdict of one Transact call. Rs starts as incomplete, so a frame that fails to build or send,
// or an answer that never arrives, reports incomplete.
struct Outcome {
    bool Sent = false;
    bool Valid = false;
    int32_t Rs = CModbus::rsIncomplete;
    uint32_t LastRead = PORT_OK; // result of the last port read
};

// One request as the device exchange sends it: discard what is pending,
// send the frame, then read until the answer validates, the line falls
// silent or the answer room is full.
Outcome Transact(CPortIO& port, CModbus& modbus, uint32_t answerBody)
{
    Outcome outcome;
    uint8_t frame[600];
    // The frame is built into this local array and detached again below, so the protocol object
    // holds no pointer to it once Transact returns.
    modbus.m_Packet.SetOutsideBuffer(frame, sizeof frame);
    const bool framed = modbus.Frame();
    unsigned int length = modbus.m_Packet.GetUsedBufferSize();
    modbus.m_Packet.SetOutsideBuffer(nullptr, 0);
    if (!framed)
        return outcome;

    // A null buffer and size make the read a flush: bytes left from an earlier exchange are
    // dropped before the new request goes out.
    port.Read(nullptr, nullptr);
    const unsigned int sendLength = length;
    // Write sets length to the count it wrote, so Sent also requires that the whole frame left.
    outcome.Sent = port.Write(frame, &length) == PORT_OK && length == sendLength;
    if (!outcome.Sent)
        return outcome;

    uint8_t answer[600];
    // Room for the framed answer, as CalcPacketSize reckons it from the answer body's size.
    const uint32_t room = modbus.CalcPacketSize(answerBody);
    uint32_t received = 0;
    while (received < room) {
        // Each read asks only for what is still missing, so the bytes received never pass room.
        unsigned int count = room - received;
        outcome.LastRead = port.Read(answer + received, &count);
        // A read that brings nothing ends the exchange with the verdict of the last read that did
        // bring data, or incomplete if none did.
        if (count == 0)
            break;
        received += count;
        // Every byte received so far is judged again from the start, so an answer that arrives in
        // pieces validates once its last piece is in.
        modbus.m_Packet.SetOutsidePacket(answer, received);
        outcome.Valid = modbus.UnFrame() && modbus.ValidateResponse();
        modbus.m_Packet.SetOutsideBuffer(nullptr, 0);
        outcome.Rs = modbus.rs;
        // Any verdict other than incomplete ends the loop: valid, checksum or mismatch.
        if (outcome.Rs != CModbus::rsIncomplete)
            break;
    }
    return outcome;
}

// Builds an unframed request body in the protocol object. Without data it is a read of count
// items; with data it is a single write (functions 5 and 6) or a multiple write (15 and 16).
void Request(CModbus& modbus, uint8_t function, uint16_t start, uint16_t count, const Bytes& data = {})
{
    modbus.m_Addr = SLAVE;
    if (data.empty()) {
        ASSERT_TRUE(modbus.CreateRequest_ReadRange(function, start, count));
        return;
    }
    // The request record is filled by hand for writes, because ValidateResponse appears to check
    // the answer against m_Reqv.
    modbus.m_Reqv = ModbusReqv{};
    modbus.m_Reqv.Fun = function;
    modbus.m_Reqv.StartAddr = start;
    modbus.m_Reqv.nRegs = count;
    modbus.m_Reqv.nBytes = static_cast<uint16_t>(data.size());
    // Address and function, then the start address high byte first: start 30 gives 0x00, 0x1E.
    Bytes body = {SLAVE, function, uint8_t(start >> 8), uint8_t(start)};
    if (function == 15 || function == 16) {
        // Multiple writes add the quantity and the data byte count: three registers with six bytes
        // add 00 03 06.
        body.insert(body.end(), {uint8_t(count >> 8), uint8_t(count), uint8_t(data.size())});
    } else {
        // Single writes need at least two data bytes: {0xBE, 0xEF} gives the value 0xBEEF.
        modbus.m_Reqv.Value = static_cast<uint16_t>(data[0] << 8 | data[1]);
    }
    body.insert(body.end(), data.begin(), data.end());
    modbus.Clear();
    // SetAt must accept the whole body, or the request would go out cut short.
    ASSERT_EQ(modbus.SetAt(0, body.data(), static_cast<uint32_t>(body.size())), body.size());
}

// Data of a validated read answer.
Bytes AnswerData(const CModbus& modbus)
{
    const uint8_t* body = modbus.GetBuffer();
    // Byte 2 of a read answer is its data byte count; ten registers give 20, so bytes 3 to 22 are
    // returned.
    return Bytes(body + 3, body + 3 + body[2]);
}

// Expected register data, high byte first: Registers(f, 5, 10) gives 20 bytes for registers 5 to
// 14.
Bytes Registers(uint16_t (*value)(unsigned), unsigned start, unsigned count)
{
    Bytes bytes;
    for (unsigned i = start; i < start + count; ++i)
        bytes.insert(bytes.end(), {uint8_t(value(i) >> 8), uint8_t(value(i))});
    return bytes;
}

Bytes Bits(bool (*value)(unsigned), unsigned start, unsigned count)
{
    // Bits are packed eight to a byte, lowest first: 19 coils take 3 bytes, and the bit of coil
    // start + 10 is bit 2 of byte 1. Unused high bits of the last byte stay zero.
    Bytes bytes((count + 7) / 8, 0);
    for (unsigned i = 0; i < count; ++i)
        if (value(start + i))
            bytes[i / 8] |= uint8_t(1u << (i % 8));
    return bytes;
}

// One framing to run the slave tests over; Name becomes the test name's suffix.
struct Line {
    const char* Name;
    enTypeProtocol Proto;
};

class PortModbusSlaveTest : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override
    {
        // The framing is set before any request is built, since it decides how Frame and UnFrame
        // shape the bytes.
        Modbus.SetProtoType(GetParam().Proto);
        if (GetParam().Proto == ProtoTCP) {
            ASSERT_TRUE(TcpSlave.Start());
            auto port = std::make_unique<CPortIO_TCP>();
            AimAtLoopback(*port, TcpSlave.Port());
            Port = std::move(port);
        } else {
            ASSERT_TRUE(SerialSlave.Start(GetParam().Proto == ProtoRTU ? "rtu" : "ascii"));
            Port = std::make_unique<TestComPort>(SerialSlave.PortEnd());
        }
        // Each read waits up to this answer time-out for the real slave.
        ASSERT_TRUE(Port->PortInit(2000));
    }
    void TearDown() override
    {
        // Port is null when SetUp stopped on a failed assertion before creating it.
        if (Port)
            Port->PortDeInit();
    }

    // Reads and checks the answer's data.
    void ExpectRead(uint8_t function, uint16_t start, uint16_t count, const Bytes& expected)
    {
        Request(Modbus, function, start, count);
        // A read answer body is address, function and byte count, then the data bytes.
        const Outcome outcome = Transact(*Port, Modbus, 3u + Modbus.m_Reqv.nBytes);
        ASSERT_TRUE(outcome.Valid) << "function " << int(function) << " rs " << outcome.Rs;
        EXPECT_EQ(AnswerData(Modbus), expected) << "function " << int(function);
    }
    void ExpectWrite(uint8_t function, uint16_t start, uint16_t count, const Bytes& data)
    {
        Request(Modbus, function, start, count, data);
        // A write answer body is six bytes: address, function, and the four bytes it echoes back.
        const Outcome outcome = Transact(*Port, Modbus, 6);
        ASSERT_TRUE(outcome.Valid) << "function " << int(function) << " rs " << outcome.Rs;
        const uint8_t* body = Modbus.GetBuffer();
        // Exception answers also validate, as the fault cases show, so only this function check
        // tells an echo from an exception.
        EXPECT_EQ(body[1], function);
    }

    CModbus Modbus;
    std::unique_ptr<CPortIO> Port;
    TcpModbusSlave TcpSlave;
    SerialModbusSlave SerialSlave;
};

TEST_P(PortModbusSlaveTest, ReadsWhatTheSlaveHolds)
{
    ExpectRead(3, 5, 10, Registers(&SlaveHoldingRegister, 5, 10));
    ExpectRead(4, 7, 10, Registers(&SlaveInputRegister, 7, 10));
    ExpectRead(1, 2, 19, Bits(&SlaveCoil, 2, 19));
    ExpectRead(2, 3, 19, Bits(&SlaveDiscreteInput, 3, 19));
    // 125 registers, 250 data bytes, the most one read request may ask for.
    ExpectRead(3, 0, 125, Registers(&SlaveHoldingRegister, 0, 125));
}

TEST_P(PortModbusSlaveTest, WritesReachTheSlave)
{
    // The writes come first because the reads below check the values they left in the slave.
    ExpectWrite(6, 20, 1, {0xBE, 0xEF});
    ExpectWrite(16, 30, 3, {0x00, 0x01, 0x00, 0x02, 0xFF, 0xFE});
    ExpectWrite(5, 4, 1, {0xFF, 0x00});   // coil 4 on (was off)
    ExpectWrite(5, 6, 1, {0x00, 0x00});   // coil 6 off (was on)
    ExpectWrite(15, 40, 10, {0xA5, 0x02}); // coils 40..49

    ExpectRead(3, 20, 1, {0xBE, 0xEF});
    // The first and last of these five registers come from the slave's own table; the three
    // between are those written above.
    ExpectRead(3, 29, 5, {0x10, 0x1D, 0x00, 0x01, 0x00, 0x02, 0xFF, 0xFE, 0x10, 0x21});
    ExpectRead(1, 3, 4, {0x03}); // coils 3..6: on, on, off, off
    ExpectRead(1, 40, 10, {0xA5, 0x02});
}

INSTANTIATE_TEST_SUITE_P(Framings, PortModbusSlaveTest,
                         ::testing::Values(Line{"RTU", ProtoRTU}, Line{"ASCII", ProtoASCII}, Line{"TCP", ProtoTCP}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Answers of the scripted slave to "read holding registers 0..1 of slave 1".
struct Fault {
    // Actions is the script the scripted slave plays for the one request; Valid and Rs are the
    // expected verdict.
    const char* Name;
    enTypeProtocol Proto;
    std::vector<std::string> Actions;
    bool Valid;
    int32_t Rs;
};

std::string AsciiHex(const std::string& text)
{
    // The scripted slave's reply action takes hex, so an ASCII frame is passed as the hex of its
    // characters.
    return ToHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The request's transaction identifier in the TCP fault cases.
constexpr uint16_t TID = 0x1234;

class PortModbusFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(PortModbusFaultTest, AnswerIsJudgedExactly)
{
    const Fault& fault = GetParam();
    CModbus modbus;
    modbus.SetProtoType(fault.Proto);
    modbus.m_TransactionId = TID - 1; // Frame counts up
    std::unique_ptr<CPortIO> port;
    TcpScriptedSlave tcpSlave;
    SerialScriptedSlave serialSlave;
    if (fault.Proto == ProtoTCP) {
        ASSERT_TRUE(tcpSlave.Start(fault.Actions));
        auto tcp = std::make_unique<CPortIO_TCP>();
        AimAtLoopback(*tcp, tcpSlave.Port());
        port = std::move(tcp);
    } else {
        ASSERT_TRUE(serialSlave.Start(fault.Actions));
        port = std::make_unique<TestComPort>(serialSlave.PortEnd());
    }
    // A short answer time-out keeps the silent and short-answer cases quick, since each waits it
    // out.
    ASSERT_TRUE(port->PortInit(300));

    Request(modbus, 3, 0, 2);
    // Seven bytes of body: address, function and byte count, then two registers of two bytes each.
    const Outcome outcome = Transact(*port, modbus, 7);
    EXPECT_TRUE(outcome.Sent);
    EXPECT_EQ(outcome.Valid, fault.Valid);
    EXPECT_EQ(outcome.Rs, fault.Rs);
    port->PortDeInit();
}

// RTU answers (CRC low byte first).
const std::string RTU_OK = "01030410001001" "32f3";
const std::string ASCII_OK = ":01030410001001D7\r\n";

// Checksum faults give rsChecksum; another slave, function or transaction identifier gives
// rsMismatch. Short, cut, silent and closed answers stay incomplete, because Transact stops at the
// first read that brings nothing. Exception answers and answers split into two pieces validate.
INSTANTIATE_TEST_SUITE_P(
    Answers, PortModbusFaultTest,
    ::testing::Values(
        Fault{"RtuValid", ProtoRTU, {"reply:" + RTU_OK}, true, CModbus::rsValid},
        Fault{"RtuWrongCrc", ProtoRTU, {"reply:0103041000100132f4"}, false, CModbus::rsChecksum},
        Fault{"RtuOtherSlave", ProtoRTU, {"reply:0203041000100101f3"}, false, CModbus::rsMismatch},
        Fault{"RtuOtherFunction", ProtoRTU, {"reply:010404100010013344"}, false, CModbus::rsMismatch},
        // Byte count 4, two data bytes: waits for the rest, which never comes.
        Fault{"RtuShortData", ProtoRTU, {"reply:01030410005585"}, false, CModbus::rsIncomplete},
        Fault{"RtuCutShort", ProtoRTU, {"reply:0103041000"}, false, CModbus::rsIncomplete},
        Fault{"RtuException", ProtoRTU, {"reply:018302c0f1"}, true, CModbus::rsValid},
        Fault{"RtuSilence", ProtoRTU, {"silent"}, false, CModbus::rsIncomplete},
        Fault{"RtuSplitAnswer", ProtoRTU, {"split:010304,1000100132f3:100"}, true, CModbus::rsValid},
        Fault{"AsciiValid", ProtoASCII, {"reply:" + AsciiHex(ASCII_OK)}, true, CModbus::rsValid},
        Fault{"AsciiWrongLrc", ProtoASCII, {"reply:" + AsciiHex(":01030410001001D8\r\n")}, false, CModbus::rsChecksum},
        Fault{"AsciiException", ProtoASCII, {"reply:" + AsciiHex(":0183027A\r\n")}, true, CModbus::rsValid},
        Fault{"TcpValid", ProtoTCP, {"reply:" + Mbap(TID, "01030410001001")}, true, CModbus::rsValid},
        Fault{"TcpStaleTransaction", ProtoTCP, {"reply:" + Mbap(TID - 1, "01030410001001")}, false, CModbus::rsMismatch},
        Fault{"TcpLaterTransaction", ProtoTCP, {"reply:" + Mbap(TID + 1, "01030410001001")}, false, CModbus::rsMismatch},
        Fault{"TcpException", ProtoTCP, {"reply:" + Mbap(TID, "018302")}, true, CModbus::rsValid},
        Fault{"TcpSplitAnswer", ProtoTCP, {"split:" + Mbap(TID, "0103") + ",0410001001:100"}, true, CModbus::rsValid},
        Fault{"TcpShortData", ProtoTCP, {"reply:" + Mbap(TID, "0103041000")}, false, CModbus::rsIncomplete},
        Fault{"TcpSilence", ProtoTCP, {"silent"}, false, CModbus::rsIncomplete},
        Fault{"TcpClosed", ProtoTCP, {"close"}, false, CModbus::rsIncomplete}),
    [](const auto& info) { return std::string(info.param.Name); });

// A TCP port to the scripted slave and a protocol object framing for TCP.
class PortModbusTcpTest : public ::testing::Test {
protected:
    // Uses fatal assertions, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test when
    // it fails.
    void Open(const std::vector<std::string>& actions)
    {
        ASSERT_TRUE(Slave.Start(actions));
        AimAtLoopback(Port, Slave.Port());
        ASSERT_TRUE(Port.PortInit(1000));
        Modbus.SetProtoType(ProtoTCP);
    }
    // Runs even when Open failed part way, on a port that may never have connected.
    void TearDown() override { Port.PortDeInit(); }

    TcpScriptedSlave Slave;
    CPortIO_TCP Port;
    CModbus Modbus;
};

TEST_F(PortModbusTcpTest, TransactionIdentifiersCountUpAndWrap)
{
    ASSERT_NO_FATAL_FAILURE(Open({"reply:" + Mbap(0xFFFF, "01030410001001"), "reply:" + Mbap(0, "01030410001001"),
                                  "reply:" + Mbap(1, "01030410001001")}));
    // Frame counts up before use, so the three requests carry 0xFFFF, then 0, then 1.
    Modbus.m_TransactionId = 0xFFFE;
    for (const char* request : {"ffff00000006010300000002", "000000000006010300000002", "000100000006010300000002"}) {
        Request(Modbus, 3, 0, 2);
        EXPECT_TRUE(Transact(Port, Modbus, 7).Valid);
        // Each expected request starts with its identifier, which shows the wrap from ffff to
        // 0000.
        EXPECT_EQ(Slave.NextRequest(), request);
    }
}

TEST_F(PortModbusTcpTest, ClosedConnectionFailsTheReadAndTheNextRequestReconnects)
{
    ASSERT_NO_FATAL_FAILURE(Open({"close", "reply:" + Mbap(2, "01030410001001")}));

    Request(Modbus, 3, 0, 2);
    const Outcome closed = Transact(Port, Modbus, 7);
    // The scripted slave closes instead of answering, so the read fails outright instead of timing
    // out.
    EXPECT_EQ(closed.LastRead, PORT_FAIL);
    EXPECT_FALSE(Port.IsConnected());

    ASSERT_TRUE(Port.PortReInit()); // as the channel does for a port not connected
    Request(Modbus, 3, 0, 2);
    EXPECT_TRUE(Transact(Port, Modbus, 7).Valid);
}

} // namespace
