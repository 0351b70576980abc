/*
 * Manages the byte buffer's storage and its bounds-checked stores and register conversions. Every
 * storage change calls Reset first, so owned memory is released before new or borrowed memory
 * replaces it. The borrowed flag decides whether Reset frees anything. Each store computes its end
 * with EndOffset, copies the bytes, then raises the used size to at least that end. Register-typed
 * reads and writes take two bytes per register and hand the conversion to DataType.
 */
#include "bytebuffer.h"

#include <algorithm>
#include <cstring>

#include "datatype.h"

CByteBuffer::CByteBuffer(uint32_t size)
{
    New(size);
}

CByteBuffer::CByteBuffer(uint8_t* outside, uint32_t size)
{
    SetOutsideBuffer(outside, size);
}

CByteBuffer::~CByteBuffer()
{
    Reset();
}

void CByteBuffer::Reset()
{
    // Borrowed storage belongs to the caller, so only owned storage is freed; delete[] of null
    // does nothing.
    if (!m_bBorrowed)
        delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    m_nUsed = 0;
    // Clearing the flag here lets New own what it allocates next.
    m_bBorrowed = false;
}

void CByteBuffer::Clear()
{
    // Borrowed storage is zeroed too, across its whole size.
    if (m_pData)
        std::memset(m_pData, 0, m_nSize);
    m_nUsed = 0;
}

void CByteBuffer::New(uint32_t size)
{
    // Size 0 leaves the buffer with no storage, so every later store returns 0.
    Reset();
    if (size == 0)
        return;
    m_pData = new uint8_t[size];
    m_nSize = size;
}

void CByteBuffer::SetOutsideBuffer(uint8_t* outside, uint32_t size)
{
    Reset();
    m_pData = outside;
    // A null outside pointer gives size 0, so every later store fails in EndOffset.
    m_nSize = outside ? size : 0;
    m_bBorrowed = true;
}

void CByteBuffer::SetOutsidePacket(uint8_t* packet, uint32_t size)
{
    SetOutsideBuffer(packet, size);
    // The whole packet counts as used; that is 0 for a null packet.
    m_nUsed = m_nSize;
}

bool CByteBuffer::SetUsedBufferSize(uint32_t used)
{
    // The used size is left unchanged on failure.
    if (!m_pData || used > m_nSize)
        return false;
    m_nUsed = used;
    return true;
}

void CByteBuffer::UpdateUsedBufferSize(uint32_t used)
{
    // Only ever raises the used size: storing 2 bytes at offset 0 when 10 bytes are already used
    // leaves it at 10.
    m_nUsed = std::max(m_nUsed, used);
}

uint32_t CByteBuffer::EndOffset(uint32_t offset, uint32_t width) const
{
    // The sum is taken in 64 bits so it cannot wrap. With size 8, offset 6 and width 2 give end 8;
    // offset 7 gives 9, which is over 8, so 0.
    if (!m_pData || uint64_t(offset) + width > m_nSize)
        return 0;
    return offset + width;
}

uint32_t CByteBuffer::SetAt(uint32_t offset, uint8_t value)
{
    return SetAt(offset, &value, 1);
}

uint32_t CByteBuffer::SetAt(uint32_t offset, uint16_t value)
{
    // Low byte first: 0x1234 is stored as 0x34 then 0x12.
    const uint8_t bytes[2] = {uint8_t(value & 0xFF), uint8_t(value >> 8)};
    return SetAt(offset, bytes, 2);
}

uint32_t CByteBuffer::SetAt(uint32_t offset, const uint8_t* bytes, uint32_t count)
{
    const uint32_t end = EndOffset(offset, count);
    // A count of 0 with null bytes passes and only updates the used size.
    if (end == 0 || (count != 0 && !bytes))
        return 0;
    // memmove allows the source to overlap this buffer's own storage.
    if (count != 0)
        std::memmove(m_pData + offset, bytes, count);
    UpdateUsedBufferSize(end);
    return end;
}

uint32_t CByteBuffer::GetAt(uint32_t offset, UA_Variant* out, en_ModbusValType valType, int byteOrder,
                            uint8_t* cell) const
{
    // Each register takes two bytes, so a type of two registers needs four bytes from offset.
    const uint32_t end = EndOffset(offset, 2 * DataType::GetRegsCount(valType));
    if (end == 0)
        return 0;
    // The conversion goes into a scratch value so out is replaced only when it succeeds. On
    // failure out keeps its old value, but the end offset is still returned.
    UA_Variant scratch;
    UA_Variant_init(&scratch);
    if (out && DataType::GetConvData(m_pData + offset, valType, byteOrder, &scratch, cell)) {
        // Out's previous contents are released before it takes over scratch's contents; scratch is
        // not cleared because its contents now belong to out.
        UA_Variant_clear(out);
        *out = scratch; // ownership moves to out
    }
    return end;
}

uint32_t CByteBuffer::SetAt(uint32_t offset, const UA_Variant& value, en_ModbusValType valType, int byteOrder,
                            const uint8_t* cell)
{
    const uint32_t end = EndOffset(offset, 2 * DataType::GetRegsCount(valType));
    if (end == 0)
        return 0;
    // The bytes are converted in place, and the used size then grows to cover the register span.
    DataType::SetConvData(m_pData + offset, valType, byteOrder, value, cell);
    UpdateUsedBufferSize(end);
    return end;
}

uint32_t CByteBuffer::SetAt(uint32_t offset, const UA_Variant* value, en_ModbusValType valType, int byteOrder,
                            const uint8_t* cell)
{
    // A null value stores nothing and returns 0, the same as a value that does not fit.
    if (!value)
        return 0;
    return SetAt(offset, *value, valType, byteOrder, cell);
}
