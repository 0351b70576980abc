// Requests for lists of tags and the decoding of their answers.
#include <algorithm>

#include "datag.h"
#include "datatype.h"
#include "logger.h"
#include "modbus.h"
#include "valueconvert.h"

namespace {

// After an exception answer m_Reqv.Fun holds this value, and AnaliseResponse then hands the list
// to SettleUncertain without reading any data.
constexpr uint8_t kExceptionFun = 0x80;
// Ceilings that Init clamps to: 125 registers and 2000 bits per request, and at most 123 unread
// registers between two tags read together.
constexpr uint8_t kMaxRegsLimit = 125;
constexpr uint16_t kMaxDiscretsLimit = 2000;
constexpr uint8_t kMaxFragmentationLimit = 123;

// Maps a register type to its read function code: coils 1, discrete inputs 2, holding registers 3,
// input registers 4. Any other type gives 0, and CreateRequest_Read refuses it.
uint8_t ReadFunction(en_ModbusRegType regType)
{
    switch (regType) {
    case MB_DISCRETE_INPUT: return 2;
    case MB_COIL: return 1;
    case MB_INPUT_REGISTER: return 4;
    case MB_HOLDING_REGISTER: return 3;
    default: return 0;
    }
}

// Read answers for these functions pack eight bits per byte, so 10 coils answer in 2 data bytes,
// while 10 registers answer in 20.
bool IsBitFunction(uint8_t fun)
{
    return fun == 1 || fun == 2;
}

// The written value as a switch: any non-zero number is on.
bool PendingIsOn(const CDATag* tag)
{
    double x = 0;
    // A missing value, or one that does not convert to a number, is written as off.
    return tag->PendingValue != nullptr && ValueConvert::ToDouble(*tag->PendingValue, x) && x != 0.0;
}

// The tag's pending value converted to what the device stores. False (tag
// marked Bad) when it cannot be represented.
bool DeviceValue(CDATag* tag, UA_Variant& out)
{
    // out is initialised before anything can fail, so a caller may clear it even after a false
    // return, as CreateRequest_Write_RO does for every slot.
    UA_Variant_init(&out);
    if (tag->PendingValue == nullptr || UA_Variant_copy(tag->PendingValue, &out) != UA_STATUSCODE_GOOD)
        return false;
    // Transformate_ToDev converts the copy in place. On failure the copy is freed here, so the
    // caller holds nothing.
    if (tag->Transformate_ToDev(out))
        return true;
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CModbus: value for register %u cannot be written",
                 unsigned(tag->GetAddrReg()));
    tag->SetQuality(QUALITY_BAD);
    UA_Variant_clear(&out);
    return false;
}

// Puts a byte or bit value into the tag's memory cell.
void PutIntoCell(const CDATag* tag, const UA_Variant& value)
{
    // The cell holds the register in frame order: cell[0] is the high byte and cell[1] the low
    // byte. Bits 0 to 7 go into cell[1] and bits 8 to 15 into cell[0], so MB_BIT0+10 sets bit 2 of
    // cell[0]. Other parts of the register are left as they are.
    uint8_t* cell = tag->MemoryCell;
    double x = 0;
    // A tag without a cell, or a value that is not numeric, changes nothing. Whole-register value
    // types match none of the branches below.
    if (cell == nullptr || !ValueConvert::ToDouble(value, x))
        return;
    const int vt = tag->ValType;
    if (vt == MB_LOW_BYTE)
        cell[1] = static_cast<uint8_t>(x);
    else if (vt == MB_HIGH_BYTE)
        cell[0] = static_cast<uint8_t>(x);
    else if (vt >= MB_BIT0 && vt < MB_BIT0 + 8)
        DataType::SetBit(cell + 1, static_cast<uint8_t>(vt - MB_BIT0), x != 0.0);
    else if (vt >= MB_BIT0 + 8 && vt <= MB_BIT15)
        DataType::SetBit(cell, static_cast<uint8_t>(vt - MB_BIT0 - 8), x != 0.0);
}

} // namespace

bool CModbus::Init(uint8_t maxRegs, uint16_t maxDiscrets, uint8_t maxFragmentation)
{
    // Out-of-range input, including 0, becomes the ceiling, so Init(0, 5000, 200) gives 125, 2000
    // and 123. A fragmentation of 0 stays 0, which allows only adjacent tags.
    m_MaxRegsInReqv = (maxRegs >= 1 && maxRegs <= kMaxRegsLimit) ? maxRegs : kMaxRegsLimit;
    m_MaxDiscretsInReqv = (maxDiscrets >= 1 && maxDiscrets <= kMaxDiscretsLimit) ? maxDiscrets : kMaxDiscretsLimit;
    m_MaxFragmentation = std::min(maxFragmentation, kMaxFragmentationLimit);
    return true;
}

void CModbus::Sort_Ascending_ByAddr(TagList& list)
{
    // std::list::sort is stable, so tags at the same address keep their order, and the write path
    // relies on the front tag.
    list.sort([](const CDATag* a, const CDATag* b) { return a->Addr < b->Addr; }); // stable
}

bool CModbus::CreateRequest(uint8_t function, uint16_t start, uint16_t count)
{
    // Six bytes: slave address, then function, then start and count, both big-endian. For function
    // 5 and function 6 the count field carries the written value instead.
    Clear();
    const uint8_t header[6] = {m_Addr, function, uint8_t(start >> 8), uint8_t(start & 0xFF), uint8_t(count >> 8),
                               uint8_t(count & 0xFF)};
    // False when SetAt could not store all six bytes.
    return SetAt(0, header, sizeof header) == sizeof header;
}

bool CModbus::CreateRequest_ReadRange(uint8_t function, uint16_t start, uint16_t count)
{
    m_Reqv = ModbusReqv{};
    m_Reqv.Fun = function;
    m_Reqv.StartAddr = start;
    m_Reqv.nRegs = count;
    // nBytes is the data byte count a read answer must carry, and ReadAnswerData checks it against
    // the count byte of the answer.
    m_Reqv.nBytes = IsBitFunction(function) ? uint16_t((count + 7) / 8) : uint16_t(2 * count);
    const bool ok = CreateRequest(function, start, count);
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Request_Read Fun<%d> StartReg<%d> nRegs<%d> nBytes<%d>\n",
                 m_Reqv.Fun, m_Reqv.StartAddr, m_Reqv.nRegs, m_Reqv.nBytes);
    return ok;
}

uint16_t CModbus::CalcRegsCountRead(TagList& list)
{
    if (list.empty())
        return 0;
    // The front tag has the lowest address after sorting. It fixes the type limit and the start,
    // and it is never erased. Each later tag is either kept, which extends end, or erased so it
    // can go into a later request.
    const CDATag* first = list.front();
    const uint32_t limit = first->IsRegister() ? m_MaxRegsInReqv
                           : (first->RegType == MB_COIL || first->RegType == MB_DISCRETE_INPUT) ? m_MaxDiscretsInReqv
                                                                                                : 0;
    const uint16_t segment = first->RegsInSegment;
    const uint32_t start = first->Addr;
    // One past the last register (or bit) read so far.
    uint32_t end = start + (segment != 0 ? segment : first->GetRegsCount());

    for (auto it = std::next(list.begin()); it != list.end();) {
        const CDATag* tag = *it;
        const char* reason = nullptr;
        if (segment != 0 || tag->RegsInSegment != 0) {
            // A segment is read alone, with the tags of the same segment.
            if (tag->Addr != first->Addr || tag->RegsInSegment != segment) {
                UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                             tag->Addr == first->Addr ? "erase (RegsInSegment2(%d!=%d)) %d\n"
                                                      : "erase (RegsInSegment(%d!=%d)) %d\n",
                             tag->RegsInSegment, segment, tag->Addr);
                reason = "segment";
            }
        } else {
            // gap is negative for overlapping tags, and end only grows. Example: the first tag is
            // at 10 with 2 registers, so end is 12. A tag at 20 with 1 register has a gap of 8.
            // With fragmentation 8 it is kept, end becomes 21 and the count is 11; with
            // fragmentation 5 it is erased.
            const int64_t gap = int64_t(tag->Addr) - int64_t(end);
            const uint32_t tagEnd = std::max<uint32_t>(end, tag->Addr + uint32_t(tag->GetRegsCount()));
            if (gap > m_MaxFragmentation) {
                UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "erase (dFragment(%d)) %d\n", int(gap), tag->Addr);
                reason = "gap";
            } else if (tagEnd - start > limit) {
                UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "erase (MaxRegsInReqv(%d>%d)) %d\n",
                             int(tagEnd - start), int(limit), tag->Addr);
                reason = "limit";
            } else {
                end = tagEnd;
            }
        }
        it = reason ? list.erase(it) : std::next(it);
    }
    // The count spans every kept tag, including the unread gaps between them.
    return uint16_t(end - start);
}

bool CModbus::CreateRequest_Read(TagList& list)
{
    Clear();
    Sort_Ascending_ByAddr(list);
    if (list.empty())
        return false;
    // The function comes from the front tag; the list is expected to hold a single register type.
    const uint8_t function = ReadFunction(list.front()->RegType);
    if (function == 0)
        return false;
    const uint16_t start = list.front()->Addr;
    return CreateRequest_ReadRange(function, start, CalcRegsCountRead(list));
}

uint8_t CModbus::GetWriteFunction(TagList& list)
{
    if (list.empty())
        return 0;
    const CDATag* first = list.front();
    // A front tag that is not writable yields 0, and CreateRequest_Write then returns false.
    if (!first->bWrite)
        return 0;
    uint8_t function = 0;
    if (first->RegType == MB_COIL)
        function = first->bWriteGroup ? 15 : 5;
    else if (first->RegType == MB_HOLDING_REGISTER)
        function = (first->bWriteGroup || first->GetRegsCount() != 1) ? 16 : 6;
    // A write that is not a group keeps only the tags on the front tag's register, so the byte and
    // bit tags of that register travel together.
    if (function != 0 && !first->bWriteGroup) {
        const uint16_t reg = first->GetAddrReg();
        list.remove_if([reg](const CDATag* tag) { return tag->GetAddrReg() != reg; });
    }
    return function;
}

uint16_t CModbus::GetStartAddrWrite(const TagList& list)
{
    // An empty list gives 0xFFFF; otherwise the result is the lowest register address.
    uint16_t start = 0xFFFF;
    for (const CDATag* tag : list)
        start = std::min(start, tag->GetAddrReg());
    return start;
}

uint16_t CModbus::CalcRegsCountWrite(TagList& list)
{
    // Coil writes are limited by the bit ceiling, every other type by the register ceiling.
    const uint32_t limit = (!list.empty() && list.front()->RegType == MB_COIL) ? m_MaxDiscretsInReqv : m_MaxRegsInReqv;
    uint32_t count = 0;
    const CDATag* previous = nullptr;
    for (auto it = list.begin(); it != list.end();) {
        const CDATag* tag = *it;
        const uint32_t reg = tag->GetAddrReg();
        const uint32_t size = uint32_t(tag->GetRegsCount());
        bool keep = false;
        // A byte or bit tag on the register just counted adds nothing to the count. previous stays
        // the tag that counted the register.
        if (previous != nullptr && reg == previous->GetAddrReg() && tag->IsByteOrBit() && previous->IsByteOrBit()) {
            keep = true; // shares the previous tag's register
        } else if (previous != nullptr && reg != previous->GetAddrReg() + uint32_t(previous->GetRegsCount())) {
            // Writes are contiguous and never overlap.
            UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "erase (dFragment(%d)) %d\n",
                         int(reg) - int(previous->GetAddrReg() + previous->GetRegsCount()), int(reg));
        } else if (count + size > limit) {
            // The log message differs by bWriteGroup, but the tag is erased in either case.
            if (tag->bWriteGroup)
                UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "erase (MaxRegsInReqv(%d>%d)) %d\n",
                             int(count + size), int(limit), int(reg));
            else
                UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "erase (bWriteGroup(%d)) %d\n",
                             int(tag->bWriteGroup), int(reg));
        } else if (count != 0 && !tag->bWriteGroup) {
            // Only the first tag may be outside a group. Any later tag outside one is erased.
            UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "erase (bWriteGroup(%d)) %d\n", int(tag->bWriteGroup),
                         int(reg));
        } else {
            keep = true;
            count += size;
            previous = tag;
        }
        it = keep ? std::next(it) : list.erase(it);
    }
    // The count fits in 16 bits because the limit is at most 2000.
    return uint16_t(count);
}

bool CModbus::CreateRequest_Write(TagList& list)
{
    Clear();
    // A tag without a value to write is done with.
    list.remove_if([](CDATag* tag) {
        if (tag->PendingValue != nullptr)
            return false;
        tag->SetDone();
        return true;
    });
    Sort_Ascending_ByAddr(list);
    switch (GetWriteFunction(list)) {
    case 5: return CreateRequest_Write_one_DO(list);
    case 6: return CreateRequest_Write_one_RO(list);
    case 15: return CreateRequest_Write_DO(list);
    case 16: return CreateRequest_Write_RO(list);
    default: return false;
    }
}

bool CModbus::CreateRequest_Write_one_DO(TagList& list)
{
    const CDATag* tag = list.front();
    // The value field of a single coil write is 0xFF00 for on and 0x0000 for off. m_Reqv.Value
    // keeps it so the echoed value can be checked.
    const uint16_t value = PendingIsOn(tag) ? 0xFF00 : 0x0000;
    m_Reqv = ModbusReqv{5, tag->GetAddrReg(), 1, 2, value};
    return CreateRequest(5, tag->GetAddrReg(), value);
}

bool CModbus::CreateRequest_Write_one_RO(TagList& list)
{
    CDATag* tag = list.front();
    UA_Variant value;
    if (!DeviceValue(tag, value))
        return false;
    // Every tag of the register puts its bits into the shared cell first.
    for (CDATag* other : list) {
        if (other == tag) {
            PutIntoCell(other, value);
        } else if (other->IsByteOrBit()) {
            UA_Variant otherValue;
            if (DeviceValue(other, otherValue)) {
                PutIntoCell(other, otherValue);
                UA_Variant_clear(&otherValue);
            }
        }
    }
    uint8_t bytes[2] = {0, 0};
    const bool converted = DataType::SetConvData(bytes, uint8_t(tag->ValType), tag->ByteOrder, value, tag->MemoryCell);
    UA_Variant_clear(&value);
    if (!converted)
        return false;
    // The word is rebuilt big-endian from the two bytes, so CreateRequest puts them back in the
    // same order, matching the frame-order rule of ModbusReqv.Value.
    const uint16_t word = uint16_t(bytes[0] << 8 | bytes[1]);
    m_Reqv = ModbusReqv{6, tag->GetAddrReg(), 1, 2, word};
    return CreateRequest(6, tag->GetAddrReg(), word);
}

bool CModbus::CreateRequest_Write_DO(TagList& list)
{
    const uint16_t quantity = CalcRegsCountWrite(list);
    const uint16_t start = GetStartAddrWrite(list);
    // 10 coils need 2 data bytes.
    const uint8_t byteCount = uint8_t((quantity + 7) / 8);
    // SetAt returns the end of what it stored. A result of 7 confirms the byte count sits right
    // after the six-byte header.
    if (quantity == 0 || !CreateRequest(15, start, quantity) || SetAt(6, byteCount) != 7)
        return false;
    uint8_t* data = GetBuffer() + 7;
    // Storing the last data byte extends the used size to the full 7 + byteCount.
    if (SetAt(7 + uint32_t(byteCount) - 1, uint8_t(0)) != 7u + byteCount)
        return false;
    for (const CDATag* tag : list) {
        // Bits are packed least significant first: with start 10, a tag at 21 gives k = 11, which
        // is bit 3 of data[1].
        const uint16_t k = uint16_t(tag->GetAddrReg() - start);
        if (PendingIsOn(tag))
            data[k / 8] |= uint8_t(1u << (k % 8));
    }
    m_Reqv = ModbusReqv{15, start, quantity, byteCount, 0};
    return true;
}

bool CModbus::CreateRequest_Write_RO(TagList& list)
{
    const uint16_t quantity = CalcRegsCountWrite(list);
    const uint16_t start = GetStartAddrWrite(list);
    const uint32_t byteCount = 2u * quantity;
    if (quantity == 0 || !CreateRequest(16, start, quantity) || SetAt(6, uint8_t(byteCount)) != 7)
        return false;

    // Converted values first: the byte and bit tags of a register fill its cell.
    std::vector<UA_Variant> values(list.size());
    bool ok = true;
    size_t i = 0;
    for (CDATag* tag : list) {
        if (!DeviceValue(tag, values[i]))
            ok = false;
        else
            PutIntoCell(tag, values[i]);
        ++i;
    }
    uint32_t written = 0; // data bytes written so far
    i = 0;
    int previousReg = -1;
    for (CDATag* tag : list) {
        const UA_Variant& value = values[i++];
        // After any failure nothing more is written. Tags on an already written register are
        // skipped because they share its cell; sorting keeps such tags adjacent.
        if (!ok || int(tag->GetAddrReg()) == previousReg)
            continue;
        previousReg = tag->GetAddrReg();
        // With start 10, register 12 lands at data offset 4, which is buffer byte 11.
        const uint32_t offset = 2u * uint32_t(tag->GetAddrReg() - start);
        const uint32_t end = SetAt(7 + offset, value, tag->ValType, tag->ByteOrder, tag->MemoryCell);
        if (end != 7 + offset + 2u * uint32_t(tag->GetRegsCount()))
            ok = false;
        else
            written = std::max(written, end - 7);
    }
    for (UA_Variant& value : values)
        UA_Variant_clear(&value);
    m_Reqv = ModbusReqv{16, start, quantity, uint16_t(byteCount), 0};
    // The data must end at 2 × quantity, meaning the highest register was written.
    return ok && written == byteCount;
}

bool CModbus::AnaliseResponse(TagList& list)
{
    switch (m_Reqv.Fun) {
    case kExceptionFun:
        SettleUncertain(list);
        return true;
    case 1:
    case 2: return AnaliseResponse_Read_Bits(list);
    case 3:
    case 4: return AnaliseResponse_Read_Registers(list);
    case 5:
    case 6: return AnaliseResponse_Write_one(list);
    case 15:
    case 16: return AnaliseResponse_Write_multiple(list);
    default: return false;
    }
}

bool CModbus::ReadAnswerData(uint16_t expectedCount, const uint8_t*& data) const
{
    const uint8_t* body = GetBuffer();
    const uint32_t used = GetUsedBufferSize();
    // The answer body is address, function and byte count at [2], with the data from [3]. It is
    // refused when the count differs from the expected one or the body is shorter.
    if (body == nullptr || used < 3 || body[2] != expectedCount || used < 3u + expectedCount) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                     "CModbus: answer of function %u carries %u data bytes of %u expected", unsigned(m_Reqv.Fun),
                     used >= 3 ? unsigned(body[2]) : 0u, unsigned(expectedCount));
        return false;
    }
    data = body + 3;
    return true;
}

bool CModbus::AnaliseResponse_Read_Bits(TagList& list)
{
    const uint8_t* data = nullptr;
    if (!ReadAnswerData(uint16_t((m_Reqv.nRegs + 7) / 8), data))
        return false;
    for (CDATag* tag : list) {
        // Tags outside the range read are skipped and stay not done.
        const int k = int(tag->GetAddrReg()) - int(m_Reqv.StartAddr);
        if (k < 0 || k >= m_Reqv.nRegs)
            continue;
        UA_Boolean bit = DataType::GetBufferBit(data, uint16_t(k));
        UA_Variant value;
        UA_Variant_setScalar(&value, &bit, &UA_TYPES[UA_TYPES_BOOLEAN]);
        tag->SetValueNative(value, QUALITY_GOOD);
        tag->SetDone();
    }
    return true;
}

bool CModbus::AnaliseResponse_Read_Registers(TagList& list)
{
    const uint8_t* data = nullptr;
    const uint16_t count = uint16_t(2 * m_Reqv.nRegs);
    if (!ReadAnswerData(count, data))
        return false;
    for (CDATag* tag : list) {
        const int offset = 2 * (int(tag->GetAddrReg()) - int(m_Reqv.StartAddr));
        // A tag must lie wholly within the data. With StartAddr 10 and 4 registers (8 bytes), a
        // 2-register tag at 12 fits exactly, while a 3-register tag there is skipped.
        if (offset < 0 || offset + 2 * tag->GetRegsCount() > count)
            continue;
        UA_Variant value;
        UA_Variant_init(&value);
        if (!DataType::GetConvData(data + offset, uint8_t(tag->ValType), tag->ByteOrder, &value, tag->MemoryCell))
            continue;
        uint32_t quality = QUALITY_GOOD;
        // A transformation may lower the GOOD quality it is given.
        if (tag->HasTransformation())
            tag->Transformate_FromDev(value, quality);
        tag->SetValueNative(value, quality);
        UA_Variant_clear(&value);
        tag->SetDone();
    }
    return true;
}

bool CModbus::AnaliseResponse_Write_one(TagList& list)
{
    if (GetUsedBufferSize() < 6)
        return false;
    // The echo of a single write has the address at [2..3] and the value at [4..5]; only the value
    // is compared here.
    const uint8_t* echo = GetBuffer() + 4;
    const bool echoed = CmpBufferValue(echo, m_Reqv.Value);
    if (!echoed)
        UA_LOG_FAILURE("write of function %u to protocol address %u echoed value 0x%02X%02X, 0x%04X sent",
                       unsigned(m_Reqv.Fun), unsigned(m_Reqv.StartAddr), echo[0], echo[1], unsigned(m_Reqv.Value));
    // Tags of the written register are marked done even on a wrong echo, but their value is
    // published only when the echo matches.
    for (CDATag* tag : list) {
        if (tag->GetAddrReg() != m_Reqv.StartAddr)
            continue;
        if (echoed)
            tag->PublishWritten(QUALITY_GOOD);
        tag->SetDone();
    }
    return echoed;
}

bool CModbus::AnaliseResponse_Write_multiple(TagList& list)
{
    const uint8_t* body = GetBuffer();
    // The echoed start address and quantity must equal those sent, or no tag is touched.
    if (GetUsedBufferSize() < 6 || !CmpBufferValue(body + 2, m_Reqv.StartAddr) ||
        !CmpBufferValue(body + 4, m_Reqv.nRegs))
        return false;
    for (CDATag* tag : list) {
        // Tags at or beyond start + quantity were not in this write and stay not done.
        if (uint32_t(tag->GetAddrReg()) >= uint32_t(m_Reqv.StartAddr) + m_Reqv.nRegs)
            continue;
        tag->PublishWritten(QUALITY_GOOD);
        tag->SetDone();
    }
    return true;
}
