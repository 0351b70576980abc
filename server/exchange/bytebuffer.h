#pragma once

#include <cstdint>

#include <open62541/types.h>

#include "modbustypes.h"

// A byte area with a used size. It owns its storage unless it borrows an
// outside one (a caller's array or a received packet). Every write is bounds
// checked; a write that does not fit returns 0 and changes nothing.
class CByteBuffer
{
public:
    // Owned storage of the given size (none for 0).
    explicit CByteBuffer(uint32_t size = 0);
    // Borrowed storage.
    CByteBuffer(uint8_t* outside, uint32_t size);
    virtual ~CByteBuffer();

    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    // Releases owned storage; no storage afterwards.
    void Reset();
    // Zeroes the whole storage; used size 0.
    void Clear();
    // Owned storage of a new size.
    void New(uint32_t size);
    // Borrows outside storage with used size 0.
    void SetOutsideBuffer(uint8_t* outside, uint32_t size);
    // Borrows a received packet: used size = size.
    void SetOutsidePacket(uint8_t* packet, uint32_t size);
    bool SetUsedBufferSize(uint32_t used);
    void UpdateUsedBufferSize(uint32_t used);

    // Little-endian stores; each returns the offset after the value, or 0
    // when there is no storage or the value does not fit.
    uint32_t SetAt(uint32_t offset, uint8_t value);
    uint32_t SetAt(uint32_t offset, uint16_t value);
    uint32_t SetAt(uint32_t offset, const uint8_t* bytes, uint32_t count);

    // Register bytes at offset converted to a value (DataType::GetConvData);
    // returns the end offset, or 0 when the registers lie outside the storage.
    uint32_t GetAt(uint32_t offset, UA_Variant* out, en_ModbusValType valType, int byteOrder,
                   uint8_t* cell) const;
    // A value converted into register bytes at offset (DataType::SetConvData);
    // returns the end offset, or 0 when the registers lie outside the storage.
    uint32_t SetAt(uint32_t offset, const UA_Variant& value, en_ModbusValType valType, int byteOrder,
                   const uint8_t* cell);
    uint32_t SetAt(uint32_t offset, const UA_Variant* value, en_ModbusValType valType, int byteOrder,
                   const uint8_t* cell);

    uint8_t* GetBuffer() { return m_pData; }
    const uint8_t* GetBuffer() const { return m_pData; }
    uint32_t GetBufferSize() const { return m_nSize; }
    uint32_t GetUsedBufferSize() const { return m_nUsed; }
    bool IsBorrowed() const { return m_bBorrowed; }

private:
    // End offset of width bytes at offset, or 0 when they do not fit.
    uint32_t EndOffset(uint32_t offset, uint32_t width) const;

    bool m_bBorrowed = false;
    uint8_t* m_pData = nullptr;
    uint32_t m_nSize = 0;
    uint32_t m_nUsed = 0;
};
