// Answer unframing and validation for the RTU, ASCII and TCP framings with
// arbitrary received bytes against an arbitrary request.
//
// Input: [0] protocol (mod 3), [1] slave address, [2] function code,
// [3-4] start, [5-6] quantity, [7] expected byte count, [8-9] transaction
// identifier, then the received bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modbus.h"

namespace {

constexpr size_t kHeader = 10;

uint16_t BigEndian(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// UnFrame and ValidateResponse as the device runs them; checks the results.
bool Check(CModbus& modbus, std::vector<uint8_t>& received)
{
    modbus.m_Packet.SetOutsidePacket(received.data(), uint32_t(received.size()));
    const ModbusReqv sent = modbus.m_Reqv;
    const bool valid = modbus.UnFrame() && modbus.ValidateResponse();
    Require(valid == (modbus.rs == CModbus::rsValid));
    Require(modbus.rs >= CModbus::rsValid && modbus.rs <= CModbus::rsChecksum);
    Require(modbus.GetUsedBufferSize() <= CModbus::RequestSize);
    if (valid && sent.Fun >= 1 && sent.Fun <= 4 && modbus.m_Reqv.Fun == sent.Fun)
        Require(modbus.GetUsedBufferSize() >= 3u + modbus.m_Reqv.nBytes); // decoding stays inside the answer
    return valid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    CModbus modbus;
    modbus.SetProtoType(static_cast<enTypeProtocol>(data[0] % 3));
    modbus.m_Addr = data[1];
    modbus.m_Reqv.Fun = data[2];
    modbus.m_Reqv.StartAddr = BigEndian(data + 3);
    modbus.m_Reqv.nRegs = BigEndian(data + 5);
    modbus.m_Reqv.nBytes = data[7];
    modbus.m_TransactionId = BigEndian(data + 8);
    const ModbusReqv request = modbus.m_Reqv;

    // The whole answer, then the same bytes as arriving in two pieces.
    std::vector<uint8_t> received(data + kHeader, data + size);
    const bool wholeValid = Check(modbus, received);
    const size_t split = received.empty() ? 0 : data[0] % received.size();
    std::vector<uint8_t> first(received.begin(), received.begin() + split);
    modbus.m_Reqv = request;
    Check(modbus, first);
    modbus.m_Reqv = request;
    Require(Check(modbus, received) == wholeValid);

    // A body framed by this object unframes to itself with a good checksum.
    const size_t bodyLength = received.size() < 253 ? received.size() : 253;
    if (bodyLength > 2) {
        modbus.Clear();
        modbus.SetAt(0, received.data(), uint32_t(bodyLength));
        std::vector<uint8_t> frame(modbus.CalcPacketSize(uint32_t(bodyLength)));
        modbus.m_Packet.SetOutsideBuffer(frame.data(), uint32_t(frame.size()));
        Require(modbus.Frame());
        modbus.m_Reqv = request;
        Check(modbus, frame);
        Require(modbus.rs != CModbus::rsChecksum);
        modbus.m_Packet.SetOutsidePacket(frame.data(), uint32_t(frame.size()));
        Require(modbus.UnFrame());
        Require(modbus.GetUsedBufferSize() == bodyLength);
        Require(std::memcmp(modbus.GetBuffer(), received.data(), bodyLength) == 0);
    }
    return 0;
}
