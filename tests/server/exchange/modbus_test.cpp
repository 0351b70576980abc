/*
 * Tests CModbus framing, checking and answer analysis for the RTU, ASCII and TCP protocols.
 * FrameOf builds a frame around a body with the same framer the device uses. Master plays the side
 * that sent a request: it runs UnFrame and then ValidateResponse on an answer, and the verdict is
 * left in rs. Receiver appends reads one after another and lets DropLateAnswers remove TCP answers
 * that belong to other transactions. The tests cover exact frame bytes, size arithmetic,
 * checksums, incomplete, mismatched and corrupt answers, the log lines of failures, and the
 * confirmation of a single write against the value sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "support/bytes.h"
#include "support/log_capture.h"
#include "modbus.h"

namespace {

// Frame of a body as the given protocol writes it.
Bytes FrameOf(enTypeProtocol proto, const Bytes& body, uint16_t transactionId = 1)
{
    // Frame increments the transaction id before writing it, so setting it one below makes the
    // frame carry transactionId. TcpTransactionIdsIncrementAndWrap shows that a fresh framer
    // writes 1.
    CModbus framer;
    framer.SetProtoType(proto);
    framer.m_TransactionId = uint16_t(transactionId - 1);
    framer.SetAt(0, body.data(), uint32_t(body.size()));
    uint8_t packet[CModbus::RequestSize] = {};
    // Frame writes into the outside buffer, whose used size then is the frame's length.
    framer.m_Packet.SetOutsideBuffer(packet, sizeof(packet));
    EXPECT_TRUE(framer.Frame());
    return Bytes(packet, packet + framer.m_Packet.GetUsedBufferSize());
}

// A master that has sent a request and checks answers against it.
class Master
{
public:
    Master(enTypeProtocol proto, uint8_t addr, ModbusReqv reqv)
    {
        modbus.SetProtoType(proto);
        modbus.m_Addr = addr;
        modbus.m_Reqv = reqv;
        // This matches FrameOf's default id of 1, so TCP answers framed without an explicit id
        // belong to this request.
        modbus.m_TransactionId = 1; // the identifier FrameOf uses by default
    }

    // UnFrame and ValidateResponse, as the device runs them.
    bool Check(Bytes answer)
    {
        received = std::move(answer);
        // The answer is passed in as the received packet. UnFrame strips the framing into the
        // request buffer, and ValidateResponse checks the body against m_Addr and m_Reqv.
        modbus.m_Packet.SetOutsidePacket(received.data(), uint32_t(received.size()));
        return modbus.UnFrame() && modbus.ValidateResponse();
    }

    CModbus modbus;
    Bytes received;
};

const ModbusReqv kReadHolding{3, 0, 2, 4, 0};       // 2 registers from 0
// The test log line below shows that kWriteSingleAnswer echoes this request's address 0x0102
// (protocol address 258) and value 0x0304.
const ModbusReqv kWriteSingle{6, 0x0102, 1, 2, 0x0304};
const ModbusReqv kWriteMultiple{16, 0x0010, 2, 4, 0};

// Answers from slave 0x11. The read answer has byte count 4 followed by registers 1 and 2. The
// exception answer carries function 0x83 (function 3 with its high bit set) and exception code 2.
const Bytes kReadAnswer{0x11, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02};
const Bytes kWriteSingleAnswer{0x11, 0x06, 0x01, 0x02, 0x03, 0x04};
const Bytes kWriteMultipleAnswer{0x11, 0x10, 0x00, 0x10, 0x00, 0x02};
const Bytes kExceptionAnswer{0x11, 0x83, 0x02};

// Valid protocols only; elsewhere the cast value 3 stands for a protocol that is none of these.
const enTypeProtocol kProtocols[] = {ProtoRTU, ProtoASCII, ProtoTCP};

} // namespace

// RTU appends the CRC low byte first, so 0xCDC5 becomes C5 CD. ASCII writes a colon, the body as
// hex digits, the LRC and CR LF. TCP prefixes the transaction id, a zero protocol id and the
// length 6 of the body.
TEST(ModbusFrame, RequestFramesAreByteExact)
{
    const Bytes body{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(FrameOf(ProtoRTU, body), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    EXPECT_EQ(FrameOf(ProtoASCII, body), FromText(":01030000000AF2\r\n"));
    EXPECT_EQ(FrameOf(ProtoTCP, body, 0x1234),
              (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}));
}

// The id wraps from 0xFFFF to 0; the next frame after 0xFFFE therefore carries 0xFFFF, then 0.
TEST(ModbusFrame, TcpTransactionIdsIncrementAndWrap)
{
    CModbus modbus;
    modbus.SetProtoType(ProtoTCP);
    const uint8_t body[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    modbus.SetAt(0, body, sizeof(body));
    uint8_t packet[16];
    auto frameId = [&] {
        modbus.m_Packet.SetOutsideBuffer(packet, sizeof(packet));
        EXPECT_TRUE(modbus.Frame());
        EXPECT_EQ(modbus.m_Packet.GetUsedBufferSize(), 12u);
        // The transaction id is the frame's first two bytes, high byte first.
        return (packet[0] << 8) | packet[1];
    };
    EXPECT_EQ(frameId(), 1);
    EXPECT_EQ(frameId(), 2);
    modbus.m_TransactionId = 0xFFFE;
    EXPECT_EQ(frameId(), 0xFFFF);
    EXPECT_EQ(frameId(), 0);
    EXPECT_EQ(modbus.m_TransactionId, 0);
}

// When the buffer is one byte short, Frame must fail without touching the byte past the buffer and
// without using up a transaction id.
TEST(ModbusFrame, RefusesFrameThatDoesNotFitThePacket)
{
    for (enTypeProtocol proto : kProtocols) {
        CModbus modbus;
        modbus.SetProtoType(proto);
        const uint8_t body[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
        modbus.SetAt(0, body, sizeof(body));
        // CalcPacketSize gives the exact frame length, so one byte less cannot hold the frame.
        std::vector<uint8_t> packet(modbus.CalcPacketSize(sizeof(body)), 0xEE); // one byte short
        modbus.m_Packet.SetOutsideBuffer(packet.data(), uint32_t(packet.size() - 1));
        EXPECT_FALSE(modbus.Frame()) << proto;
        EXPECT_EQ(packet.back(), 0xEE) << proto;
        EXPECT_EQ(modbus.m_TransactionId, 0) << proto;
    }
    CModbus unknown;
    unknown.SetProtoType(static_cast<enTypeProtocol>(3));
    unknown.SetAt(0, uint8_t(1));
    uint8_t packet[32];
    unknown.m_Packet.SetOutsideBuffer(packet, sizeof(packet));
    EXPECT_FALSE(unknown.Frame());
}

// Worked sizes for a 6-byte body: RTU adds 2 CRC bytes to make 8. ASCII makes 1 + 12 + 2 + 2 = 17
// from the colon, two digits per byte, the LRC and CR LF. TCP adds 6 to make 12. An empty body or
// an unknown protocol gives 0.
TEST(ModbusFrame, PacketAndBodySizes)
{
    struct Row
    {
        uint32_t proto, body, packet;
    };
    const Row rows[] = {{ProtoRTU, 6, 8}, {ProtoASCII, 6, 17}, {ProtoTCP, 6, 12}, {3, 6, 0},
                        {ProtoRTU, 0, 0}, {ProtoASCII, 0, 0},  {ProtoTCP, 0, 0}};
    for (const Row& row : rows) {
        CModbus modbus;
        modbus.SetProtoType(static_cast<enTypeProtocol>(row.proto));
        EXPECT_EQ(modbus.CalcPacketSize(row.body), row.packet) << row.proto;
        // CalcCommonSize is the inverse; it is checked only where a packet size exists.
        if (row.packet) {
            EXPECT_EQ(modbus.CalcCommonSize(row.packet), row.body) << row.proto;
        }
    }
    CModbus modbus;
    modbus.SetProtoType(ProtoRTU);
    // Packets too short for their framing give 0. ASCII 18 gives (18 - 5) / 2 = 6, rounded down.
    EXPECT_EQ(modbus.CalcCommonSize(1), 0u);
    modbus.SetProtoType(ProtoASCII);
    EXPECT_EQ(modbus.CalcCommonSize(4), 0u);
    EXPECT_EQ(modbus.CalcCommonSize(18), 6u);
    modbus.SetProtoType(ProtoTCP);
    EXPECT_EQ(modbus.CalcCommonSize(5), 0u);
}

TEST(ModbusChecksum, CrcLrcAndHexHelpers)
{
    const uint8_t body[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(CModbus::CRC16(body, sizeof(body)), 0xCDC5);
    // With no bytes the CRC stays at its starting value 0xFFFF.
    EXPECT_EQ(CModbus::CRC16(body, 0), 0xFFFF);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CModbus::CRC16(check, sizeof(check)), 0x4B37); // CRC-16/MODBUS check value

    // Worked LRC: 0x01 + 0x03 + 0x0A = 0x0E, and its negation in a byte is 0xF2. Hex digits are
    // read in either case. "FF01" sums to 0x100, whose low byte is 0, so the LRC is 0.
    EXPECT_EQ(CModbus::LRC("01030000000A", 12), 0xF2);
    EXPECT_EQ(CModbus::LRC("01030000000a", 12), 0xF2);
    EXPECT_EQ(CModbus::LRC("", 0), 0);
    EXPECT_EQ(CModbus::LRC("FF01", 4), 0x00);

    EXPECT_EQ(CModbus::HexToAscii(0), '0');
    EXPECT_EQ(CModbus::HexToAscii(9), '9');
    EXPECT_EQ(CModbus::HexToAscii(10), 'A');
    EXPECT_EQ(CModbus::HexToAscii(15), 'F');
    // Out-of-range input gives '\0' one way and 0 the other, never an error.
    EXPECT_EQ(CModbus::HexToAscii(16), '\0');
    EXPECT_EQ(CModbus::AsciiToHex('7'), 7);
    EXPECT_EQ(CModbus::AsciiToHex('B'), 11);
    EXPECT_EQ(CModbus::AsciiToHex('b'), 11);
    EXPECT_EQ(CModbus::AsciiToHex('G'), 0);
    EXPECT_EQ(CModbus::AsciiToHex(':'), 0);

    const uint8_t bytes[] = {0x00, 0x9F, 0xA5};
    char text[6];
    // Three bytes become six upper-case characters with no terminator, so text is exactly 6 long.
    // Reading back accepts lower case.
    EXPECT_TRUE(CModbus::Buffer_HexToAscii(bytes, 3, text));
    EXPECT_EQ(std::string(text, 6), "009FA5");
    uint8_t back[3];
    EXPECT_TRUE(CModbus::Buffer_AsciiToHex("009fa5", 3, back));
    EXPECT_EQ(0, std::memcmp(back, bytes, 3));
}

// Every answer kind through every framing: the whole frame validates, every
// shorter prefix of it is incomplete (the device keeps reading).
TEST(ModbusValidate, WholeAnswersValidAndEveryPrefixIncomplete)
{
    // funAfter is the function code m_Reqv holds after a valid answer. An exception answer sets it
    // to 0x80, not to the 0x83 it carries.
    struct Row
    {
        const char* name;
        ModbusReqv reqv;
        Bytes body;
        uint8_t funAfter;
    };
    const Row rows[] = {{"read", kReadHolding, kReadAnswer, 3},
                        {"write single", kWriteSingle, kWriteSingleAnswer, 6},
                        {"write multiple", kWriteMultiple, kWriteMultipleAnswer, 16},
                        {"exception", kReadHolding, kExceptionAnswer, 0x80}};
    for (enTypeProtocol proto : kProtocols) {
        for (const Row& row : rows) {
            const Bytes frame = FrameOf(proto, row.body);
            // Every strict prefix, from one byte up, must be judged incomplete, so the device
            // keeps reading instead of failing.
            for (size_t length = 1; length < frame.size(); ++length) {
                Master master(proto, 0x11, row.reqv);
                EXPECT_FALSE(master.Check(Bytes(frame.begin(), frame.begin() + length)))
                    << row.name << " proto " << proto << " length " << length;
                EXPECT_EQ(master.modbus.rs, CModbus::rsIncomplete)
                    << row.name << " proto " << proto << " length " << length;
            }
            Master master(proto, 0x11, row.reqv);
            EXPECT_TRUE(master.Check(frame)) << row.name << " proto " << proto;
            EXPECT_EQ(master.modbus.rs, CModbus::rsValid);
            EXPECT_EQ(master.modbus.m_Reqv.Fun, row.funAfter);
            // After UnFrame the buffer holds exactly the body, with all framing removed.
            EXPECT_EQ(master.modbus.GetUsedBufferSize(), row.body.size());
            EXPECT_EQ(0, std::memcmp(master.modbus.GetBuffer(), row.body.data(), row.body.size()));
        }
    }
}

TEST(ModbusValidate, ShortFramesAreIncomplete)
{
    struct Row
    {
        enTypeProtocol proto;
        size_t longestIncomplete;
    };
    // The longest byte counts that must still be incomplete whatever they contain: 4 for RTU, 8
    // for TCP and 10 for ASCII.
    for (const Row& row : {Row{ProtoRTU, 4}, Row{ProtoTCP, 8}, Row{ProtoASCII, 10}}) {
        Master master(row.proto, 0x11, kReadHolding);
        EXPECT_FALSE(master.Check(Bytes(row.longestIncomplete, '1')));
        EXPECT_EQ(master.modbus.rs, CModbus::rsIncomplete) << row.proto;
    }
    Master master(ProtoRTU, 0x11, kReadHolding);
    // An empty read is incomplete too.
    EXPECT_FALSE(master.Check({}));
    EXPECT_EQ(master.modbus.rs, CModbus::rsIncomplete);
}

// Faults a broken slave or a late answer produce; the comparisons are exact
// ("one less" is an answer to a different request). A single write's echoed
// value is the analysis's to compare: the answer is valid.
TEST(ModbusValidate, MismatchesAndChecksumErrors)
{
    struct Row
    {
        const char* name;
        enTypeProtocol proto;
        ModbusReqv reqv;
        Bytes frame;
        int32_t rs;
    };
    auto rtu = [](Bytes body) { return FrameOf(ProtoRTU, body); };
    auto tcp = [](Bytes body, uint16_t id) { return FrameOf(ProtoTCP, body, id); };
    auto withLastByte = [](Bytes frame, int delta) {
        frame.back() = uint8_t(frame.back() + delta);
        return frame;
    };
    auto withByte = [](Bytes frame, size_t at, int delta) {
        frame[at] = uint8_t(frame[at] + delta);
        return frame;
    };
    // The valid RTU read answer that the corrupted rows below start from.
    const Bytes read = rtu(kReadAnswer);
    // CRC or LRC damage gives rsChecksum, and any other slave, function, transaction id,
    // single-write address, multiple-write start or count gives rsMismatch. TCP ids 0 and 0x0101
    // both differ from the awaited 1. The LRC digits must be upper case, unlike the data digits in
    // AsciiLowerCaseDataDigitsAreDecoded.
    const Row rows[] = {
        {"crc high byte one less", ProtoRTU, kReadHolding, withLastByte(read, -1), CModbus::rsChecksum},
        {"crc low byte differs", ProtoRTU, kReadHolding, withByte(read, read.size() - 2, 1), CModbus::rsChecksum},
        {"data byte corrupted", ProtoRTU, kReadHolding, withByte(read, 4, 0x40), CModbus::rsChecksum},
        {"other slave", ProtoRTU, kReadHolding, rtu({0x12, 0x03, 0x04, 0, 1, 0, 2}), CModbus::rsMismatch},
        {"other function", ProtoRTU, kReadHolding, rtu({0x11, 0x04, 0x04, 0, 1, 0, 2}), CModbus::rsMismatch},
        {"exception bad crc", ProtoRTU, kReadHolding, withLastByte(rtu(kExceptionAnswer), 1), CModbus::rsChecksum},
        {"stale transaction id", ProtoTCP, kReadHolding, tcp(kReadAnswer, 0), CModbus::rsMismatch},
        {"future transaction id", ProtoTCP, kReadHolding, tcp(kReadAnswer, 0x0101), CModbus::rsMismatch},
        {"stale id of an exception", ProtoTCP, kReadHolding, tcp(kExceptionAnswer, 0), CModbus::rsMismatch},
        {"single write address one less", ProtoRTU, kWriteSingle, rtu({0x11, 0x06, 0x01, 0x01, 0x03, 0x04}),
         CModbus::rsMismatch},
        {"single write other address", ProtoTCP, kWriteSingle, tcp({0x11, 0x06, 0x02, 0x02, 0x03, 0x04}, 1),
         CModbus::rsMismatch},
        {"single write other value", ProtoRTU, kWriteSingle, rtu({0x11, 0x06, 0x01, 0x02, 0x03, 0x05}),
         CModbus::rsValid},
        {"multiple write start differs", ProtoRTU, kWriteMultiple, rtu({0x11, 0x10, 0x00, 0x0F, 0x00, 0x02}),
         CModbus::rsMismatch},
        {"multiple write count one less", ProtoRTU, kWriteMultiple, rtu({0x11, 0x10, 0x00, 0x10, 0x00, 0x01}),
         CModbus::rsMismatch},
        {"ascii wrong lrc", ProtoASCII, kReadHolding, FromText(":1103040001000200\r\n"), CModbus::rsChecksum},
        {"ascii lower-case lrc", ProtoASCII, kReadHolding, FromText(":11030400010002e5\r\n"), CModbus::rsChecksum},
    };
    for (const Row& row : rows) {
        Master master(row.proto, 0x11, row.reqv);
        // Check returns true exactly when the expected verdict is rsValid.
        EXPECT_EQ(master.Check(row.frame), row.rs == CModbus::rsValid) << row.name;
        EXPECT_EQ(master.modbus.rs, row.rs) << row.name;
    }
}

// A valid single write answer confirms the write only when it echoes the
// value sent: another value fails the analysis with one line naming both and
// publishes nothing.
TEST(ModbusValidate, SingleWriteEchoOfAnotherValueFailsTheAnalysis)
{
    // A coil write carries 0xFF00 to switch the coil on; the tag sees it as the value 1.
    const ModbusReqv writeCoil{5, 0x0102, 1, 2, 0xFF00};
    struct Row
    {
        const char* name;
        ModbusReqv reqv;
        en_ModbusRegType regType;
        double sent; // the value the request carries
        Bytes answer;
        const char* failure; // the line logged, none when the echo confirms
    } const rows[] = {
        {"register, value sent", kWriteSingle, MB_HOLDING_REGISTER, 0x0304, kWriteSingleAnswer, nullptr},
        {"register, another value", kWriteSingle, MB_HOLDING_REGISTER, 0x0304, {0x11, 0x06, 0x01, 0x02, 0x03, 0x05},
         "write of function 6 to protocol address 258 echoed value 0x0305, 0x0304 sent"},
        {"coil, value sent", writeCoil, MB_COIL, 1, {0x11, 0x05, 0x01, 0x02, 0xFF, 0x00}, nullptr},
        {"coil, another value", writeCoil, MB_COIL, 1, {0x11, 0x05, 0x01, 0x02, 0x00, 0x00},
         "write of function 5 to protocol address 258 echoed value 0x0000, 0xFF00 sent"},
    };
    for (const Row& row : rows) {
        LogCapture log;
        TagSet tags;
        // The tag sits at the request's start address, so the analysis finds it as the tag this
        // write was for.
        CDATag* tag = tags.Add({row.regType, row.reqv.StartAddr});
        auto list = tags.List();
        UA_Variant sent;
        UA_Variant_init(&sent);
        // The sent value, converted to the tag's type, becomes the tag's pending value, which the
        // analysis compares with the echoed one.
        ValueConvert::FromDouble(row.sent, tag->UAType, sent);
        tag->PendingValue = &sent;
        Master master(ProtoRTU, 0x11, row.reqv);
        ASSERT_TRUE(master.Check(FrameOf(ProtoRTU, row.answer))) << row.name;
        const bool confirmed = row.failure == nullptr;
        // AnaliseResponse returns whether the echo matched the sent value. The tag is done either
        // way, but it publishes the value with good quality only when the echo matched; otherwise
        // it stays waiting.
        EXPECT_EQ(master.modbus.AnaliseResponse(list), confirmed) << row.name;
        EXPECT_TRUE(tag->IsDone()) << row.name;
        const Published published(*tag);
        EXPECT_EQ(published.Quality, confirmed ? QUALITY_GOOD : QUALITY_WAITING) << row.name;
        if (confirmed) {
            EXPECT_EQ(AsDouble(published), row.sent) << row.name;
        }
        // PendingValue points at the local variant, so it is cleared before that variant is freed.
        tag->PendingValue = nullptr;
        UA_Variant_clear(&sent);
        size_t errors = 0;
        for (const auto& line : log.lines)
            errors += line.level == UA_LOGLEVEL_ERROR;
        // A differing echo logs exactly one error line, and a confirming echo logs none.
        EXPECT_EQ(errors, confirmed ? 0u : 1u) << row.name;
        if (!confirmed) {
            EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, row.failure)) << row.name;
        }
    }
}

TEST(ModbusValidate, ExceptionAnswers)
{
    // TCP: valid whatever the unit identifier.
    Master tcp(ProtoTCP, 0x11, kReadHolding);
    // The unit id 0x22 differs from the request's 0x11, yet the exception is accepted.
    EXPECT_TRUE(tcp.Check(FrameOf(ProtoTCP, {0x22, 0x83, 0x02})));
    EXPECT_EQ(tcp.modbus.m_Reqv.Fun, 0x80);
    // RTU: only the checksum is checked.
    Master rtu(ProtoRTU, 0x11, kReadHolding);
    EXPECT_TRUE(rtu.Check(FrameOf(ProtoRTU, {0x11, 0x83, 0x04})));
    EXPECT_EQ(rtu.modbus.m_Reqv.Fun, 0x80);
}

// A corrupted answer must not change what the retry's answer is checked
// against: an exception with a bad checksum leaves the function code alone.
TEST(ModbusValidate, CorruptedExceptionLeavesTheRequestForTheRetry)
{
    for (enTypeProtocol proto : {ProtoRTU, ProtoASCII}) {
        Master master(proto, 0x11, kReadHolding);
        Bytes corrupted = FrameOf(proto, kExceptionAnswer);
        // Flips a bit in the RTU CRC's last byte, or in the ASCII LRC's last digit just before CR
        // LF.
        corrupted[corrupted.size() - (proto == ProtoRTU ? 1 : 3)] ^= 0x01;
        EXPECT_FALSE(master.Check(corrupted)) << proto;
        EXPECT_EQ(master.modbus.rs, CModbus::rsChecksum) << proto;
        // Fun stays 3 rather than 0x80, so the valid read answer sent on the retry still matches.
        EXPECT_EQ(master.modbus.m_Reqv.Fun, kReadHolding.Fun) << proto;
        EXPECT_TRUE(master.Check(FrameOf(proto, kReadAnswer))) << proto;
    }
}

TEST(ModbusValidate, ReadAnswerByteCountTakenFromAnswer)
{
    LogCapture log;
    ModbusReqv reqv = kReadHolding;
    // The request expects 2 bytes while the answer declares 4.
    reqv.nBytes = 2;
    const Bytes body{0x11, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02};
    Master whole(ProtoRTU, 0x11, reqv);
    EXPECT_TRUE(whole.Check(FrameOf(ProtoRTU, body)));
    // The answer's byte count wins and is stored, and the difference is logged as an error.
    EXPECT_EQ(whole.modbus.m_Reqv.nBytes, 4);
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CModbus::ValidateResponse bytes m_Addr = 17 function = 3 (4 != 2)"));

    Master part(ProtoRTU, 0x11, reqv);
    // Five body bytes fall short of the 3 header bytes plus 4 data bytes, so the answer is
    // incomplete and logs nothing.
    EXPECT_FALSE(part.Check(FrameOf(ProtoRTU, Bytes(body.begin(), body.begin() + 5))));
    EXPECT_EQ(part.modbus.rs, CModbus::rsIncomplete);
    EXPECT_FALSE(log.Contains(UA_LOGLEVEL_ERROR,
                              "CModbus::ValidateResponse bytes 2 m_Addr = 17 function = 3 (size_used 5 < 3 + bytes 4)"))
        << "an answer still arriving is no failure";
}

TEST(ModbusValidate, MismatchMessages)
{
    LogCapture log;
    Master addr(ProtoRTU, 0x11, kReadHolding);
    addr.Check(FrameOf(ProtoRTU, {0x12, 0x03, 0x04, 0, 1, 0, 2}));
    // Each mismatch kind must log its line with exactly this text.
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CModbus::ValidateResponse Addr or function failed =  18 != 17  3 != 3"));
    Master id(ProtoTCP, 0x11, kReadHolding);
    id.Check(FrameOf(ProtoTCP, kReadAnswer, 7));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CModbus::ValidateResponse CmpBufferValue failed = 90"));
    Master single(ProtoRTU, 0x11, kWriteSingle);
    single.Check(FrameOf(ProtoRTU, {0x11, 0x06, 0x01, 0x03, 0x03, 0x04}));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CModbus::ValidateResponse CmpBufferValue DO RO = 90"));
    Master count(ProtoRTU, 0x11, kWriteMultiple);
    count.Check(FrameOf(ProtoRTU, {0x11, 0x10, 0x00, 0x10, 0x00, 0x03}));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CModbus::ValidateResponse CmpBufferValuem_Reqv.nRegs = 90"));
}

TEST(ModbusValidate, AsciiLowerCaseDataDigitsAreDecoded)
{
    Master master(ProtoASCII, 0x11, kReadHolding);
    ASSERT_TRUE(master.Check(FromText(":1103040A0B0C0DBA\r\n")));
    Master lower(ProtoASCII, 0x11, kReadHolding);
    // Lower-case data digits decode to the same bytes as upper-case ones, while the LRC digits BA
    // stay upper case.
    ASSERT_TRUE(lower.Check(FromText(":1103040a0b0c0dBA\r\n")));
    const uint8_t expected[] = {0x11, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(0, std::memcmp(lower.modbus.GetBuffer(), expected, sizeof(expected)));
}

TEST(ModbusValidate, OverlongFrameIsRefusedWithoutOverflow)
{
    for (enTypeProtocol proto : kProtocols) {
        Master master(proto, 0x11, kReadHolding);
        // 2000 bytes are longer than any frame; the input must be refused as a mismatch rather
        // than waited on as incomplete.
        EXPECT_FALSE(master.Check(Bytes(2000, 0x31)));
        EXPECT_EQ(master.modbus.rs, CModbus::rsMismatch) << proto;
    }
}

namespace {

// The received bytes as the device keeps them: each read appended to what
// was kept, late answers dropped.
struct Receiver
{
    explicit Receiver(enTypeProtocol proto, uint16_t awaited)
    {
        modbus.SetProtoType(proto);
        // The awaited transaction id is set directly, since Receiver never frames anything.
        modbus.m_TransactionId = awaited;
    }
    void Read(const Bytes& part)
    {
        kept.insert(kept.end(), part.begin(), part.end());
        // DropLateAnswers returns the length of what remains. lateDue is passed in on every read,
        // so a drop that began in one read continues into the next.
        kept.resize(modbus.DropLateAnswers(kept.data(), uint32_t(kept.size()), lateDue));
    }

    CModbus modbus;
    Bytes kept;
    uint32_t lateDue = 0;
};

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to)
{
    // The end is clamped to the size, so a slice may reach past the end of the bytes.
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(std::min(to, bytes.size())));
}

} // namespace

// Modbus TCP answers name their transaction: one to an earlier request (or
// any other) is dropped to its last byte, whatever the reads cut, and what
// follows it is kept.
TEST(ModbusLateAnswers, DroppedByTransactionWhereverTheReadsCut)
{
    // The answer with id 5 is awaited. Ids 4 and 3 are late, and 3 carries 20 extra bytes to be
    // longer than one read. Id 6 belongs to another transaction.
    const Bytes answer = FrameOf(ProtoTCP, kReadAnswer, 5);
    const Bytes late = FrameOf(ProtoTCP, kReadAnswer, 4);           // valid but for its identifier
    const Bytes longLate = FrameOf(ProtoTCP, Joined({kReadAnswer, Bytes(20, 0xAA)}), 3);
    const Bytes later = FrameOf(ProtoTCP, kWriteSingleAnswer, 6);
    const Bytes stream = Joined({longLate, late, answer});
    struct Row
    {
        const char* name;
        std::vector<Bytes> reads;
        Bytes kept;
    };
    const Row rows[] = {
        {"the answer alone", {answer}, answer},
        {"late answer and the answer in one read", {Joined({late, answer})}, answer},
        {"another transaction's answer", {Joined({later, answer})}, answer},
        {"two late answers, one longer than a read", {stream}, answer},
        {"late header cut before its length", {Slice(late, 0, 5), Slice(Joined({late, answer}), 5, 99)}, answer},
        {"late answer cut in its body",
         {Slice(stream, 0, 9), Slice(stream, 9, 40), Slice(stream, 40, 99)},
         answer},
        {"the answer cut after a late one", {Joined({late, Slice(answer, 0, 3)})}, Slice(answer, 0, 3)},
        {"only a late answer", {late}, {}},
        {"only the start of a late answer", {Slice(longLate, 0, 8)}, {}},
    };
    for (const Row& row : rows) {
        Receiver receiver(ProtoTCP, 5);
        for (const Bytes& read : row.reads)
            receiver.Read(read);
        EXPECT_EQ(receiver.kept, row.kept) << row.name;
    }
}

// A header cut before its length is kept; its identifier, as far as it
// came, tells a late answer from the start of the awaited one.
TEST(ModbusLateAnswers, CutHeaderStartsALateAnswerByItsTransaction)
{
    const struct
    {
        const char* name;
        Bytes read;
        bool late;
    } rows[] = {
        {"late answer's header", Slice(FrameOf(ProtoTCP, kReadAnswer, 4), 0, 4), true},
        {"late answer's first byte", Slice(FrameOf(ProtoTCP, kReadAnswer, 0x0105), 0, 1), true},
        {"the answer's header", Slice(FrameOf(ProtoTCP, kReadAnswer, 5), 0, 5), false},
        {"a first byte the answer shares", Slice(FrameOf(ProtoTCP, kReadAnswer, 4), 0, 1), false},
    };
    for (const auto& row : rows) {
        Receiver receiver(ProtoTCP, 5);
        receiver.Read(row.read);
        ASSERT_EQ(receiver.kept, row.read) << row.name;
        // An identifier that came whole and differs marks a late answer. The id 0x0105's first
        // byte 0x01 already differs from the awaited id's first byte 0x00. The first byte 0x00 of
        // id 4 matches the awaited one, so it cannot yet tell and counts as not late.
        EXPECT_EQ(receiver.modbus.StartsLateHeader(receiver.kept.data(), uint32_t(receiver.kept.size())), row.late)
            << row.name;
    }
}

TEST(ModbusLateAnswers, SerialFramesAreKeptWhole)
{
    // RTU and ASCII frames carry no transaction id, so nothing in them is dropped.
    for (const enTypeProtocol proto : {ProtoRTU, ProtoASCII}) {
        const Bytes frames = Joined({FrameOf(proto, kReadAnswer), FrameOf(proto, kWriteSingleAnswer)});
        Receiver receiver(proto, 5);
        receiver.Read(frames);
        EXPECT_EQ(receiver.kept, frames) << proto;
    }
}
