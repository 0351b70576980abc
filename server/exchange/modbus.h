#pragma once

#include <cstdint>
#include <list>

#include "bytebuffer.h"

class CDATag;

// Modbus framing of a channel.
enum enTypeProtocol : uint32_t {
    ProtoRTU = 0,
    ProtoASCII = 1,
    ProtoTCP = 2,
};

// The request in the request buffer, as the answer is checked against it.
struct ModbusReqv
{
    uint8_t Fun = 0;        // function code; 0x80 after an exception answer
    uint16_t StartAddr = 0; // first register or bit
    uint16_t nRegs = 0;     // registers or bits
    uint16_t nBytes = 0;    // data bytes of a read answer / sent by a write
    uint16_t Value = 0;     // the two bytes of a single write, in frame order
};

// A device's Modbus protocol object. The base buffer is the request buffer:
// the frame body (slave address or unit identifier, function code, data).
// m_Packet borrows the frame: the caller's storage for Frame, the received
// bytes for UnFrame and ValidateResponse.
class CModbus : public CByteBuffer
{
public:
    static constexpr uint32_t RequestSize = 550;

    // Results of UnFrame / ValidateResponse (rs).
    enum : int32_t {
        rsValid = 0,
        rsIncomplete = 1, // more bytes may complete the answer
        rsMismatch = 2,   // identifier, address, function, or a write's echoed address or count differ
        rsChecksum = 3,   // CRC or LRC wrong
    };

    CModbus();

    void SetProtoType(enTypeProtocol proto) { m_Proto = proto; }

    // Writes the frame of the request buffer into m_Packet; false when the
    // frame does not fit m_Packet's storage or the protocol is unknown.
    bool Frame();
    // Puts the body of the frame in m_Packet into the request buffer.
    bool UnFrame();
    // Checks the body against the request sent and the frame's checksum.
    bool ValidateResponse();
    // Modbus TCP: drops the answers to other transactions than the last one
    // framed (answers that came after their request's time-out) from the
    // start of count received bytes and moves what follows to the front;
    // returns the count kept. `lateDue` carries the bytes of such an answer
    // that are still to come from one call to the next; it starts at 0 for
    // each request sent. Serial framings carry no transaction: all is kept.
    uint32_t DropLateAnswers(uint8_t* bytes, uint32_t count, uint32_t& lateDue) const;
    // Modbus TCP: whether the bytes DropLateAnswers kept start a late answer
    // whose header is cut before its length (so it cannot be dropped yet):
    // none of the awaited answer has come.
    bool StartsLateHeader(const uint8_t* bytes, uint32_t count) const;

    // CRC-16/MODBUS.
    static uint16_t CRC16(const uint8_t* data, uint16_t count);
    // LRC of the Modbus ASCII form over hexadecimal text (pairs of digits).
    static uint8_t LRC(const char* text, uint16_t length);
    static char HexToAscii(uint8_t nibble);
    static uint8_t AsciiToHex(char c);
    static bool Buffer_HexToAscii(const uint8_t* bytes, uint32_t count, char* text);
    static bool Buffer_AsciiToHex(const char* text, uint32_t count, uint8_t* bytes);

    // Frame length for a body of n bytes, and body length in a frame of m.
    uint32_t CalcPacketSize(uint32_t n) const;
    uint32_t CalcCommonSize(uint32_t m) const;

    // Two received bytes equal a big-endian 16-bit value.
    static bool CmpBufferValue(const uint8_t* p, uint16_t expected);

    // Requests for lists of tags and decoding of their answers
    // (modbus_request.cpp). A list holds tags of one register type; packing
    // removes the tags that do not fit, which go in a later request.
    using TagList = std::list<CDATag*>;
    // Limits: registers 1..125 (else 125), bits 1..2000 (else 2000), gap at most 123.
    bool Init(uint8_t maxRegs, uint16_t maxDiscrets, uint8_t maxFragmentation);
    static void Sort_Ascending_ByAddr(TagList& list);
    bool CreateRequest_Read(TagList& list);
    bool CreateRequest_Write(TagList& list);
    // A read of count registers or bits from start with a read function.
    bool CreateRequest_ReadRange(uint8_t function, uint16_t start, uint16_t count);
    // Decodes the validated answer into the tags and marks them done; false
    // when the answer does not match the request.
    bool AnaliseResponse(TagList& list);
    uint16_t CalcRegsCountRead(TagList& list);
    uint16_t CalcRegsCountWrite(TagList& list);
    uint8_t GetWriteFunction(TagList& list);
    static uint16_t GetStartAddrWrite(const TagList& list);

    CByteBuffer m_Packet;
    uint8_t m_Addr = 0;
    enTypeProtocol m_Proto = ProtoRTU;
    uint16_t m_TransactionId = 0;
    uint8_t m_MaxRegsInReqv = 125;
    uint16_t m_MaxDiscretsInReqv = 2000;
    uint8_t m_MaxFragmentation = 0;
    ModbusReqv m_Reqv;
    int32_t rs = rsValid;

private:
    bool Fail(int32_t result);
    bool CreateRequest(uint8_t function, uint16_t start, uint16_t count);
    bool CreateRequest_Write_one_DO(TagList& list);
    bool CreateRequest_Write_one_RO(TagList& list);
    bool CreateRequest_Write_DO(TagList& list);
    bool CreateRequest_Write_RO(TagList& list);
    bool ReadAnswerData(uint16_t expectedCount, const uint8_t*& data) const;
    bool AnaliseResponse_Read_Bits(TagList& list);
    bool AnaliseResponse_Read_Registers(TagList& list);
    bool AnaliseResponse_Write_one(TagList& list);
    bool AnaliseResponse_Write_multiple(TagList& list);
    bool ValidateBody();
    bool ValidateChecksum();
    // Size of the TCP frame at the start of the bytes when it answers another
    // transaction; 0 for an answer to this one or a header not complete yet.
    uint32_t LateFrameSize(const uint8_t* bytes, uint32_t count) const;

    uint8_t m_Request[RequestSize] = {};
};
