/*
 * Holds a Modbus tag's settings and the text interface through which a person edits them.
 * CDATagInfo copies settings between tags, builds its transform and emulation objects from their
 * type fields, detects duplicates and steps to the next address of a series while keeping the tag
 * inside the 16-bit address space. CDATagData validates and sets each field from table or range
 * text on the tag it points to; some setters also repair dependent fields, so a value type must be
 * set before the byte order checked against it. GetStrProps shows the settings, with "-" for those
 * that do not apply.
 */
#include "datagdata.h"

#include <algorithm>
#include <functional>

#include "settingtext.h"

// Index 0 is the single write and 1 the group write, as bWriteGroup false and true select in
// GetStrProps.
const WTextTable CDATagData::m_wsz_bWriteGroup = {L"Одиночная", L"Групповая"};

CDATagInfo::CDATagInfo(CDATagInfo const* source)
{
    m_ItemType = ITEM_TAG;
    ApplyName(source ? source->GetName() : "Tag_0");
    // The qualified call runs this class's own copy; without a source, a default emulation object
    // is built for EmulType.
    if (source)
        CDATagInfo::AssignSettings(*source);
    else
        Emul = New_Emul(EmulType, nullptr);
}

bool CDATagInfo::AssignSettings(CItem const& source)
{
    auto const* tag = dynamic_cast<CDATagInfo const*>(&source);
    if (!tag)
        return false;
    // New objects first: the source may be this tag.
    std::unique_ptr<CTransformationInfo> transform = New_Transform(tag->TransformType, tag->Transform.get());
    std::unique_ptr<CEmulation> emul = New_Emul(tag->EmulType, tag->Emul.get());
    // The name is not copied; only the addressing, access, format, transform and emulation
    // settings are.
    RegType = tag->RegType;
    Addr = tag->Addr;
    RegsInSegment = tag->RegsInSegment;
    SegmentPos = tag->SegmentPos;
    bRead = tag->bRead;
    bWrite = tag->bWrite;
    bWriteGroup = tag->bWriteGroup;
    ValType = tag->ValType;
    ByteOrder = tag->ByteOrder;
    TransformType = tag->TransformType;
    Transform = std::move(transform);
    EmulType = tag->EmulType;
    Emul = std::move(emul);
    return true;
}

std::unique_ptr<CTransformationInfo> CDATagInfo::New_Transform(en_TransformType kind, CSerializeData const* source)
{
    switch (kind) {
    case TRANSFORM_LINE_SCALE: return std::make_unique<CTransform_LineScaleData>(source);
    case TRANSFORM_FACTOR: return std::make_unique<CTransform_FactorData>(source);
    // Other kinds have no transform object; New_Emul below does the same for emulation.
    default: return nullptr;
    }
}

std::unique_ptr<CEmulation> CDATagInfo::New_Emul(en_EmulType kind, CSerializeData const* source)
{
    switch (kind) {
    case EMUL_CONST: return std::make_unique<CEmulData_Const>(source);
    case EMUL_RANDOM: return std::make_unique<CEmulData_Random>(source);
    case EMUL_SIN: return std::make_unique<CEmulData_Sin>(source);
    default: return nullptr;
    }
}

bool CDATagInfo::IsDublicate(CItem const* other) const
{
    auto const* tag = dynamic_cast<CDATagInfo const*>(other);
    // Access flags, byte order, transform and emulation do not count: two tags reading the same
    // registers the same way are duplicates.
    return tag && tag->GetType() == GetType() && tag->RegType == RegType && tag->Addr == Addr &&
           tag->ValType == ValType && tag->RegsInSegment == RegsInSegment && tag->SegmentPos == SegmentPos;
}

std::size_t CDATagInfo::DuplicateHash() const
{
    auto const field = [](auto value, int shift) { return static_cast<std::uint64_t>(value) << shift; };
    // Packs the fields IsDublicate compares, so duplicate tags always hash alike; a value wider
    // than its slot overlaps the next one, which can make unequal tags hash alike but never equal
    // tags hash apart.
    std::uint64_t const packed =
        field(RegType, 56) | field(ValType, 48) | field(Addr, 32) | field(RegsInSegment, 16) | SegmentPos;
    return std::hash<std::uint64_t>{}(packed);
}

int CDATagInfo::GetRegsCount(en_ModbusValType valType)
{
    switch (valType) {
    case MB_FLOAT32:
    case MB_UINT32:
    case MB_INT32:
        return 2;
    case MB_FLOAT64:
        return 4;
    default:
        // Any other value from 0 through MB_BOOL takes one register; values outside that range
        // take none.
        return valType >= 0 && valType <= MB_BOOL ? 1 : 0;
    }
}

namespace {

// Address `step` further on; address 0 is not valid, so a wrap onto it gives 1.
std::uint16_t NextAddress(std::uint16_t addr, int step)
{
    // Wraps in 16 bits: 65535 plus 1 gives 1, and 65534 plus 4 gives 2.
    auto next = static_cast<std::uint16_t>(addr + step);
    return next == 0 ? 1 : next;
}

bool IsBitType(en_ModbusValType valType)
{
    return valType >= MB_BIT0 && valType <= MB_BIT15;
}

} // namespace

bool CDATagInfo::MakeNextSettings()
{
    // Bit tags walk bits 0 to 15 of one register before moving to the next address; discrete tags
    // step by one and register tags by their value's register count, so a MB_FLOAT32 tag at 10 is
    // followed at 12.
    if (IsBitType(ValType)) {
        if (ValType < MB_BIT15) {
            ValType = static_cast<en_ModbusValType>(ValType + 1);
        } else {
            ValType = MB_BIT0;
            Addr = NextAddress(Addr, 1);
        }
    } else if (ModbusTypes::IsDiscrete(RegType)) {
        Addr = NextAddress(Addr, 1);
    } else if (ModbusTypes::IsRegister(RegType)) {
        Addr = NextAddress(Addr, GetRegsCount(ValType));
    }
    // A tag that would reach past the last register starts the series again.
    if (!FitsAddressSpace())
        Addr = 1;
    return true;
}

void CDATagInfo::KeepByteOrderInList()
{
    // The byte order is an index into the current value type's list; an index the new list does
    // not reach falls back to 0.
    if (ByteOrder >= ByteOrderTable(ValType).size())
        ByteOrder = 0;
}

void CDATagInfo::ResetTransform()
{
    Transform = New_Transform(TransformType, nullptr);
    KeepTransformInValueType();
}

void CDATagInfo::KeepTransformInValueType()
{
    auto* scale = dynamic_cast<CTransform_LineScaleData*>(Transform.get());
    // Only a line-scale transform has a source range to fit; combinations without transformation
    // leave it as it is.
    if (scale && ModbusTypes::HasTransformation(RegType, ValType))
        scale->FitSourceRange(ModbusTypes::GetValueVT(RegType, ValType));
}

int CDATagInfo::SpannedRegisters(en_ModbusRegType regType, en_ModbusValType valType, int regsInSegment)
{
    // An explicit segment size wins; otherwise register types span their value's register count,
    // at least one, and discrete types span one.
    if (regsInSegment != 0)
        return regsInSegment;
    return ModbusTypes::IsRegister(regType) ? std::max(1, GetRegsCount(valType)) : 1;
}

namespace {

// Protocol addresses 0..65535; the configured address is one more.
constexpr int kLastConfiguredAddr = 65535;
// Configured addresses end one after the last protocol address 65535. MaxConfiguredAddr gives the
// highest start whose span still ends by then: span 4 gives 65533, covering 65533 to 65536, while
// spans 1 and 2 are capped at 65535. LongestSpanFrom is the inverse: from 65535 it gives 2.
constexpr int kAddressesAfterLast = 65536 + 1;

} // namespace

int CDATagInfo::MaxConfiguredAddr(int span)
{
    return std::min(kLastConfiguredAddr, kAddressesAfterLast - span);
}

int CDATagInfo::LongestSpanFrom(int configuredAddr)
{
    return kAddressesAfterLast - configuredAddr;
}

bool CDATagInfo::FitsAddressSpace() const
{
    // MakeNextSettings relies on this test to restart a series at address 1.
    return ConfiguredAddr() <= MaxConfiguredAddr(SpannedRegisters(RegType, ValType, RegsInSegment));
}

bool CDATagData::Validate_Name(std::wstring const& text)
{
    return Validate_NodeName(text);
}

bool CDATagData::Validate_Name(std::string const& text)
{
    return Validate_NodeName(text);
}

bool CDATagData::Validate_Name(char const* text)
{
    // A null pointer fails instead of being made into a string.
    return text && Validate_NodeName(std::string(text));
}

bool CDATagData::Set_Name(std::wstring const& text)
{
    return SetNodeName(m_pTag, text);
}

bool CDATagData::Set_Name(std::string const& text)
{
    return SetNodeName(m_pTag, text);
}

bool CDATagData::Set_Name(char const* text)
{
    return text && SetNodeName(m_pTag, std::string(text));
}

bool CDATagData::Validate_RegType(std::wstring const& text)
{
    return IsTableText(g_wszModbusRegType, text);
}

bool CDATagData::Set_RegType(std::wstring const& text)
{
    if (!SetFromTable(g_wszModbusRegType, text, m_pTag->RegType))
        return false;
    // A new register type can change the value range that a line-scale transform must fit.
    m_pTag->KeepTransformInValueType();
    return true;
}

bool CDATagData::Validate_Addr(std::wstring const& text)
{
    return RangeValidate::Validate_Range_t<int>(text, 1, kLastConfiguredAddr);
}

bool CDATagData::Set_Addr(std::wstring const& text)
{
    return SetInRange(text, 1, kLastConfiguredAddr, m_pTag->Addr);
}

namespace {

// Longest segment of a register type; false for an unknown type.
bool SegmentLimit(en_ModbusRegType regType, int& maximum)
{
    // Discrete types take up to 2000 per segment and register types 123; for any other type
    // neither Validate_RegsInSegment nor Set_RegsInSegment accepts any text.
    if (ModbusTypes::IsDiscrete(regType))
        maximum = 2000;
    else if (ModbusTypes::IsRegister(regType))
        maximum = 123;
    else
        return false;
    return true;
}

} // namespace

bool CDATagData::Validate_RegsInSegment(std::wstring const& text) const
{
    int maximum = 0;
    return SegmentLimit(m_pTag->RegType, maximum) && RangeValidate::Validate_Range_t<int>(text, 0, maximum);
}

bool CDATagData::Set_RegsInSegment(std::wstring const& text)
{
    int maximum = 0;
    return SegmentLimit(m_pTag->RegType, maximum) && SetInRange(text, 0, maximum, m_pTag->RegsInSegment);
}

bool CDATagData::Validate_SegmentPos(std::wstring const& text) const
{
    // The position is checked against the current segment size, so the size must be set first;
    // with size 0 only 0 is accepted.
    return RangeValidate::Validate_Range_t<int>(text, 0, m_pTag->RegsInSegment);
}

bool CDATagData::Set_SegmentPos(std::wstring const& text)
{
    return SetInRange(text, 0, m_pTag->RegsInSegment, m_pTag->SegmentPos);
}

bool CDATagData::Validate_bRead(std::wstring const& text)
{
    return IsTableText(g_wszYesNo, text);
}

bool CDATagData::Set_bRead(std::wstring const& text)
{
    return SetFromTable(g_wszYesNo, text, m_pTag->bRead);
}

bool CDATagData::Validate_bWrite(std::wstring const& text)
{
    return IsTableText(g_wszYesNo, text);
}

bool CDATagData::Set_bWrite(std::wstring const& text)
{
    return SetFromTable(g_wszYesNo, text, m_pTag->bWrite);
}

bool CDATagData::Validate_bWriteGroup(std::wstring const& text)
{
    return IsTableText(m_wsz_bWriteGroup, text);
}

bool CDATagData::Set_bWriteGroup(std::wstring const& text)
{
    return SetFromTable(m_wsz_bWriteGroup, text, m_pTag->bWriteGroup);
}

bool CDATagData::Validate_ValType(std::wstring const& text)
{
    return IsTableText(g_wszModbusValType, text);
}

bool CDATagData::Set_ValType(std::wstring const& text)
{
    if (!SetFromTable(g_wszModbusValType, text, m_pTag->ValType))
        return false;
    // A new value type can leave the byte order index past the new list and the transform range
    // wrong, so both are repaired here.
    m_pTag->KeepByteOrderInList();
    m_pTag->KeepTransformInValueType();
    return true;
}

bool CDATagData::Validate_ByteOrder(std::wstring const& text) const
{
    // The list depends on the current value type, so Set_ValType must come before this.
    return IsTableText(ByteOrderTable(m_pTag->ValType), text);
}

bool CDATagData::Set_ByteOrder(std::wstring const& text)
{
    return SetFromTable(ByteOrderTable(m_pTag->ValType), text, m_pTag->ByteOrder);
}

bool CDATagData::Validate_TransformType(std::wstring const& text)
{
    return IsTableText(g_wszTransformType, text);
}

bool CDATagData::Set_TransformType(std::wstring const& text)
{
    return SetFromTable(g_wszTransformType, text, m_pTag->TransformType);
}

bool CDATagData::Validate_EmulType(std::wstring const& text)
{
    return IsTableText(g_wszEmulType, text);
}

bool CDATagData::Set_EmulType(std::wstring const& text)
{
    return SetFromTable(g_wszEmulType, text, m_pTag->EmulType);
}

StrProps CDATagData::GetStrProps() const
{
    CDATagInfo const& tag = *m_pTag;
    std::string const none = "-";
    // Write settings show "-" for register types that cannot be written, and the write mode also
    // shows "-" when writing is off.
    bool writable = ModbusTypes::IsWritable(tag.RegType);
    return {
        {"Имя", tag.GetName()},
        {"Тип регистра", TableTextUTF8(g_wszModbusRegType, tag.RegType)},
        {"Адрес", std::to_string(tag.Addr)},
        {"Чтение", TableTextUTF8(g_wszYesNo, tag.bRead ? 1 : 0)},
        {"Запись", writable ? TableTextUTF8(g_wszYesNo, tag.bWrite ? 1 : 0) : none},
        {"Режим записи", writable && tag.bWrite ? TableTextUTF8(m_wsz_bWriteGroup, tag.bWriteGroup ? 1 : 0) : none},
        {"Тип значения",
         ModbusTypes::IsRegister(tag.RegType) ? TableTextUTF8(g_wszModbusValType, tag.ValType) : none},
        {"Порядок байт",
         ModbusTypes::HasByteOrder(tag.RegType, tag.ValType) ? TableTextUTF8(ByteOrderTable(tag.ValType), tag.ByteOrder)
                                                             : none},
        {"Размер сегмента", std::to_string(tag.RegsInSegment)},
        {"Смещение в сегменте", std::to_string(tag.SegmentPos)},
        {"Тип преобразования",
         ModbusTypes::HasTransformation(tag.RegType, tag.ValType) ? TableTextUTF8(g_wszTransformType, tag.TransformType)
                                                                  : none},
        {"Тип эмуляции", TableTextUTF8(g_wszEmulType, tag.EmulType)},
    };
}
