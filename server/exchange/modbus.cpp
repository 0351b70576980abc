/*
 * Frames and unframes Modbus RTU, ASCII and TCP messages and checks an answer against its request.
 * The inherited buffer holds the body (address or unit identifier, function code, data), and
 * m_Packet holds the bytes on the wire. Frame turns the body into a packet and UnFrame turns a
 * received packet back into a body. ValidateResponse then compares the body with m_Reqv and m_Addr
 * and checks the checksum, reporting through rs. For TCP, Frame advances m_TransactionId, and the
 * checks compare against the last framed request.
 */
#include "modbus.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "logger.h"

namespace {

// Number printed by the echo comparison messages.
constexpr unsigned kEchoMessageCode = 90;
constexpr uint8_t kExceptionFlag = 0x80;

constexpr uint32_t kRtuOverhead = 2;   // CRC
constexpr uint32_t kAsciiOverhead = 5; // ':', LRC (2), CR, LF
constexpr uint32_t kTcpHeader = 6;     // MBAP header before the unit identifier

} // namespace

CModbus::CModbus()
{
    SetOutsideBuffer(m_Request, RequestSize);
}

// Stores the result in rs and returns false, so a check can end with return Fail(...).
bool CModbus::Fail(int32_t result)
{
    rs = result;
    return false;
}

// With n = 6: RTU gives 8, ASCII 17 (two characters per byte plus colon, LRC, CR, LF), TCP 12. An
// empty body or an unknown protocol gives 0.
uint32_t CModbus::CalcPacketSize(uint32_t n) const
{
    if (n == 0)
        return 0;
    switch (m_Proto) {
    case ProtoRTU: return n + kRtuOverhead;
    case ProtoASCII: return 2 * n + kAsciiOverhead;
    case ProtoTCP: return n + kTcpHeader;
    default: return 0;
    }
}

// This is the inverse of CalcPacketSize. An ASCII frame of 17 bytes gives (17 - 5) / 2 = 6; a
// frame too short for its framing gives 0.
uint32_t CModbus::CalcCommonSize(uint32_t m) const
{
    if (m == 0)
        return 0;
    switch (m_Proto) {
    case ProtoRTU: return m > kRtuOverhead ? m - kRtuOverhead : 0;
    case ProtoASCII: return m > 4 ? (m - kAsciiOverhead) / 2 : 0;
    case ProtoTCP: return m > kTcpHeader ? m - kTcpHeader : 0;
    default: return 0;
    }
}

bool CModbus::Frame()
{
    const uint32_t n = GetUsedBufferSize();
    const uint8_t* body = GetBuffer();
    const uint32_t length = CalcPacketSize(n);
    m_Packet.SetUsedBufferSize(0);
    if (length == 0 || length > m_Packet.GetBufferSize()) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                     "CModbus::Frame cannot frame %u body bytes (protocol %u) into %u bytes", n,
                     unsigned(m_Proto), m_Packet.GetBufferSize());
        return false;
    }
    switch (m_Proto) {
    case ProtoRTU:
        m_Packet.SetAt(0, body, n);
        m_Packet.SetAt(n, CRC16(body, uint16_t(n))); // low byte first
        break;
    case ProtoASCII: {
        char* text = reinterpret_cast<char*>(m_Packet.GetBuffer());
        text[0] = ':';
        Buffer_HexToAscii(body, n, text + 1);
        const uint8_t lrc = LRC(text + 1, uint16_t(2 * n));
        text[2 * n + 1] = HexToAscii(lrc >> 4);
        text[2 * n + 2] = HexToAscii(lrc & 0x0F);
        text[2 * n + 3] = '\r';
        text[2 * n + 4] = '\n';
        m_Packet.SetUsedBufferSize(length);
        break;
    }
    case ProtoTCP: {
        ++m_TransactionId;
        // MBAP header: the transaction identifier, high byte first, then protocol 0, then the
        // length n of the body that follows from the unit identifier on.
        const uint8_t header[kTcpHeader] = {uint8_t(m_TransactionId >> 8), uint8_t(m_TransactionId & 0xFF), 0, 0,
                                            uint8_t(n >> 8), uint8_t(n & 0xFF)};
        m_Packet.SetAt(0, header, kTcpHeader);
        m_Packet.SetAt(kTcpHeader, body, n);
        break;
    }
    }
    return true;
}

bool CModbus::UnFrame()
{
    rs = rsValid;
    const uint32_t m = m_Packet.GetUsedBufferSize();
    const uint8_t* frame = m_Packet.GetBuffer();
    if (!frame)
        return Fail(rsIncomplete);
    // 0 for a frame too short for its framing (or an unknown one).
    const uint32_t bodyLength = CalcCommonSize(m);
    // An answer needs more than address and function code; two bytes or fewer still count as
    // incomplete.
    if (bodyLength <= 2)
        return Fail(rsIncomplete);
    if (bodyLength > GetBufferSize())
        return Fail(rsMismatch); // longer than any Modbus answer

    Clear();
    switch (m_Proto) {
    case ProtoRTU: std::memcpy(GetBuffer(), frame, bodyLength); break;
    // The colon is skipped and two characters are read per body byte; the LRC characters are left
    // for ValidateChecksum.
    case ProtoASCII: Buffer_AsciiToHex(reinterpret_cast<const char*>(frame) + 1, bodyLength, GetBuffer()); break;
    case ProtoTCP: std::memcpy(GetBuffer(), frame + kTcpHeader, bodyLength); break;
    }
    SetUsedBufferSize(bodyLength);
    return true;
}

bool CModbus::ValidateResponse()
{
    rs = rsValid;
    if (GetUsedBufferSize() <= 2)
        return Fail(rsIncomplete);
    if (m_Proto == ProtoTCP) {
        // The transaction identifier is read from the packet, because UnFrame stripped the header
        // from the body.
        if (m_Packet.GetUsedBufferSize() < 2)
            return Fail(rsIncomplete);
        if (!CmpBufferValue(m_Packet.GetBuffer(), m_TransactionId)) {
            UA_LOG_FAILURE("CModbus::ValidateResponse CmpBufferValue failed = %u", kEchoMessageCode);
            return Fail(rsMismatch);
        }
    }
    // An exception answer is checked by its checksum alone. The function code
    // is marked only once the answer holds, so that a corrupted one leaves
    // the request as the retry's answer is checked against it.
    const bool exception = GetBuffer()[1] & kExceptionFlag;
    if (!exception && !ValidateBody())
        return false;
    if (!ValidateChecksum())
        return false;
    if (exception)
        m_Reqv.Fun = kExceptionFlag;
    return true;
}

// For TCP, drops whole answers to earlier transactions from the front of bytes, moves the rest to
// the front and returns its length. lateDue carries the bytes of a late frame still to drop over
// to the next call. Example: while awaiting transaction 5, an answer to transaction 4 with length
// field 5 loses all 11 of its bytes.
uint32_t CModbus::DropLateAnswers(uint8_t* bytes, uint32_t count, uint32_t& lateDue) const
{
    if (m_Proto != ProtoTCP)
        return count;
    uint32_t dropped = 0;
    while (dropped < count) {
        if (lateDue == 0) {
            lateDue = LateFrameSize(bytes + dropped, count - dropped);
            if (lateDue == 0)
                break;
            UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                         "CModbus: late answer to transaction %u (%u bytes) dropped, transaction %u awaited",
                         unsigned(bytes[dropped]) << 8 | bytes[dropped + 1], lateDue, unsigned(m_TransactionId));
        }
        const uint32_t part = std::min(lateDue, count - dropped);
        dropped += part;
        lateDue -= part;
    }
    std::memmove(bytes, bytes + dropped, count - dropped);
    return count - dropped;
}

// True when fewer than six bytes have arrived but their transaction bytes already differ from the
// awaited one. Always false outside TCP.
bool CModbus::StartsLateHeader(const uint8_t* bytes, uint32_t count) const
{
    // A single byte names only the high byte of its transaction.
    const uint8_t awaited[] = {uint8_t(m_TransactionId >> 8), uint8_t(m_TransactionId)};
    return m_Proto == ProtoTCP && count > 0 && count < kTcpHeader &&
           std::memcmp(bytes, awaited, std::min<uint32_t>(count, sizeof awaited)) != 0;
}

// Returns 0 when the header is incomplete or carries the awaited transaction; otherwise the length
// field plus the six header bytes, so length bytes 00 05 give 11.
uint32_t CModbus::LateFrameSize(const uint8_t* bytes, uint32_t count) const
{
    // MBAP header: transaction identifier, protocol identifier, length of
    // what follows it.
    if (count < kTcpHeader || CmpBufferValue(bytes, m_TransactionId))
        return 0;
    return kTcpHeader + (uint32_t(bytes[4]) << 8 | bytes[5]);
}

bool CModbus::ValidateBody()
{
    const uint8_t* body = GetBuffer();
    const uint32_t u = GetUsedBufferSize();
    if (body[0] != m_Addr || body[1] != m_Reqv.Fun) {
        UA_LOG_FAILURE("CModbus::ValidateResponse Addr or function failed =  %u != %u  %u != %u", body[0], m_Addr,
                       body[1], m_Reqv.Fun);
        return Fail(rsMismatch);
    }
    switch (m_Reqv.Fun) {
    case 1:
    case 2:
    case 3:
    case 4:
        // A differing byte count is logged as a failure, but the answer's own count is adopted, so
        // completeness is measured by what the device says it sent.
        if (body[2] != m_Reqv.nBytes) {
            UA_LOG_FAILURE("CModbus::ValidateResponse bytes m_Addr = %u function = %u (%u != %u)", m_Addr,
                           m_Reqv.Fun, body[2], m_Reqv.nBytes);
            m_Reqv.nBytes = body[2];
        }
        // For example, a read of 4 bytes needs 3 + 4 = 7 body bytes.
        if (u < 3u + m_Reqv.nBytes) {
            // An answer arriving in pieces: no failure.
            UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                         "CModbus::ValidateResponse bytes 2 m_Addr = %u function = %u (size_used %u < 3 + bytes %u)",
                         m_Addr, m_Reqv.Fun, u, m_Reqv.nBytes);
            return Fail(rsIncomplete);
        }
        break;
    // The echo of a single write is six bytes: address, function, output address and value.
    case 5:
    case 6:
        // Completeness first: a partly received echo is not a mismatch.
        if (u <= 5)
            return Fail(rsIncomplete);
        // The echo of another address answers another request. The echoed
        // value is the analysis's to compare: a device that sets another
        // value (one it clamped) answered this request.
        if (!CmpBufferValue(body + 2, m_Reqv.StartAddr)) {
            UA_LOG_FAILURE("CModbus::ValidateResponse CmpBufferValue DO RO = %u", kEchoMessageCode);
            return Fail(rsMismatch);
        }
        break;
    case 15:
    case 16:
        if (u <= 5)
            return Fail(rsIncomplete);
        if (!CmpBufferValue(body + 2, m_Reqv.StartAddr)) {
            UA_LOG_FAILURE("CModbus::ValidateResponse CmpBufferValue m_Reqv.StartAddr = %u", kEchoMessageCode);
            return Fail(rsMismatch);
        }
        if (!CmpBufferValue(body + 4, m_Reqv.nRegs)) {
            UA_LOG_FAILURE("CModbus::ValidateResponse CmpBufferValuem_Reqv.nRegs = %u", kEchoMessageCode);
            return Fail(rsMismatch);
        }
        break;
    default:
        break;
    }
    return true;
}

// RTU covers every byte before the two CRC bytes; ASCII covers the characters between the colon
// and the LRC.
bool CModbus::ValidateChecksum()
{
    const uint8_t* frame = m_Packet.GetBuffer();
    const uint32_t m = m_Packet.GetUsedBufferSize();
    switch (m_Proto) {
    case ProtoRTU: {
        if (!frame || m < kRtuOverhead)
            return Fail(rsIncomplete);
        const uint16_t crc = CRC16(frame, uint16_t(m - kRtuOverhead));
        if (frame[m - 2] != (crc & 0xFF) || frame[m - 1] != (crc >> 8))
            return Fail(rsChecksum);
        return true;
    }
    case ProtoASCII: {
        if (!frame || m < kAsciiOverhead)
            return Fail(rsIncomplete);
        const char* text = reinterpret_cast<const char*>(frame);
        const uint8_t lrc = LRC(text + 1, uint16_t(m - kAsciiOverhead));
        if (text[m - 4] != HexToAscii(lrc >> 4) || text[m - 3] != HexToAscii(lrc & 0x0F))
            return Fail(rsChecksum);
        return true;
    }
    default:
        return true; // TCP: the transport checks the bytes
    }
}

// Modbus order: the high byte comes first.
bool CModbus::CmpBufferValue(const uint8_t* p, uint16_t expected)
{
    return p[0] == (expected >> 8) && p[1] == (expected & 0xFF);
}

// The table-driven Modbus CRC-16 uses the reflected polynomial 0xA001 and starts at 0xFFFF; the
// table is built on the first call.
uint16_t CModbus::CRC16(const uint8_t* data, uint16_t count)
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < t.size(); ++i) {
            uint16_t crc = uint16_t(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
            t[i] = crc;
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < count; ++i)
        crc = uint16_t((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

// The LRC is the two's complement of the byte sum modulo 256; bytes 01 03 give 0xFC. An odd
// trailing character is ignored.
uint8_t CModbus::LRC(const char* text, uint16_t length)
{
    uint8_t sum = 0;
    for (uint16_t i = 0; i + 1 < length; i += 2)
        sum = uint8_t(sum + ((AsciiToHex(text[i]) << 4) | AsciiToHex(text[i + 1])));
    return uint8_t(-sum);
}

char CModbus::HexToAscii(uint8_t nibble)
{
    if (nibble < 10)
        return char('0' + nibble);
    if (nibble < 16)
        return char('A' + nibble - 10);
    return 0;
}

// Either letter case is accepted; any other character reads as 0.
uint8_t CModbus::AsciiToHex(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return 0;
}

// Writes two characters per byte, high nibble first, with no terminator.
bool CModbus::Buffer_HexToAscii(const uint8_t* bytes, uint32_t count, char* text)
{
    for (uint32_t i = 0; i < count; ++i) {
        text[2 * i] = HexToAscii(bytes[i] >> 4);
        text[2 * i + 1] = HexToAscii(bytes[i] & 0x0F);
    }
    return true;
}

bool CModbus::Buffer_AsciiToHex(const char* text, uint32_t count, uint8_t* bytes)
{
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((AsciiToHex(text[2 * i]) << 4) | AsciiToHex(text[2 * i + 1]));
    return true;
}
