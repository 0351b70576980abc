#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "enumtables.h"
#include "item.h"
#include "modbustypes.h"
#include "serializedata.h"

// Tag node: one value of a Modbus device.
class CDATagInfo : public CItem
{
public:
    static constexpr std::uint8_t kNoByteOrder = 0xFF;

    // Defaults without a source; with a source its name, settings and own
    // copies of its transformation and emulation settings.
    explicit CDATagInfo(CDATagInfo const* source = nullptr);

    // New settings object of a kind (null for none/unknown), copied from a
    // source of the same kind when given.
    static std::unique_ptr<CTransformationInfo> New_Transform(en_TransformType kind, CSerializeData const* source);
    static std::unique_ptr<CEmulation> New_Emul(en_EmulType kind, CSerializeData const* source);

    bool AssignSettings(CItem const& source) override;
    // Same register type, address, value type and segment.
    bool IsDublicate(CItem const* other) const override;
    std::size_t DuplicateHash() const override;
    // Registers a value type occupies in a row of tags (1 for bytes and bits).
    static int GetRegsCount(en_ModbusValType valType);
    // Moves the tag to the position that follows it.
    bool MakeNextSettings() override;
    // An order outside the byte-order list of the value type becomes the
    // list's first entry, so that the tag's table row reads back.
    void KeepByteOrderInList();
    // Transform becomes a new settings object of TransformType with its
    // defaults, fitted to the tag's value type (KeepTransformInValueType).
    void ResetTransform();
    // A linear scale of a tag that can have one takes the value's type code,
    // and a source range outside that type's range becomes the whole range
    // (a byte's default 0..1000 becomes 0..255), so that the row reads back.
    void KeepTransformInValueType();

    // Address as configured: the first coil, input or register is 1.
    virtual std::uint16_t ConfiguredAddr() const { return Addr; }
    // Coils, inputs or registers one request for the tag covers: its
    // segment, or else its value's registers.
    static int SpannedRegisters(en_ModbusRegType regType, en_ModbusValType valType, int regsInSegment);
    // Highest configured address from which a span of registers still ends
    // within the 65536 addresses of the protocol, and the longest span that
    // does so from a configured address.
    static int MaxConfiguredAddr(int span);
    static int LongestSpanFrom(int configuredAddr);
    // The tag's span ends within the protocol's address space.
    bool FitsAddressSpace() const;
    virtual void Init() {}
    virtual void DeInit() {}

    en_ModbusRegType RegType = MB_INPUT_REGISTER;
    std::uint16_t Addr = 0;
    std::uint16_t RegsInSegment = 0;
    std::uint16_t SegmentPos = 0;
    bool bRead = true;
    bool bWrite = true;
    bool bWriteGroup = true;           // false: single write, true: group write
    en_ModbusValType ValType = MB_FLOAT32;
    std::uint8_t ByteOrder = 2;        // index into ByteOrderTable(ValType)
    en_TransformType TransformType = TRANSFORM_NONE;
    std::unique_ptr<CTransformationInfo> Transform;
    en_EmulType EmulType = EMUL_CONST;
    std::unique_ptr<CEmulation> Emul;
};

// Settings adapter of a tag.
class CDATagData : public CItemData
{
public:
    static const WTextTable m_wsz_bWriteGroup;

    explicit CDATagData(CDATagInfo* tag) : m_pTag(tag) {}

    static bool Validate_Name(std::wstring const& text);
    static bool Validate_Name(std::string const& text);
    static bool Validate_Name(char const* text);
    bool Set_Name(std::wstring const& text);
    bool Set_Name(std::string const& text);
    bool Set_Name(char const* text);
    static bool Validate_RegType(std::wstring const& text);
    bool Set_RegType(std::wstring const& text);
    static bool Validate_Addr(std::wstring const& text);
    bool Set_Addr(std::wstring const& text);
    // By register type: 0..2000 for coils and inputs, 0..123 for registers.
    bool Validate_RegsInSegment(std::wstring const& text) const;
    bool Set_RegsInSegment(std::wstring const& text);
    // 0..RegsInSegment.
    bool Validate_SegmentPos(std::wstring const& text) const;
    bool Set_SegmentPos(std::wstring const& text);
    static bool Validate_bRead(std::wstring const& text);
    bool Set_bRead(std::wstring const& text);
    static bool Validate_bWrite(std::wstring const& text);
    bool Set_bWrite(std::wstring const& text);
    static bool Validate_bWriteGroup(std::wstring const& text);
    bool Set_bWriteGroup(std::wstring const& text);
    static bool Validate_ValType(std::wstring const& text);
    bool Set_ValType(std::wstring const& text);
    // A text of the byte-order list of the tag's value type.
    bool Validate_ByteOrder(std::wstring const& text) const;
    bool Set_ByteOrder(std::wstring const& text);
    // Kind numbers only: callers replace the settings objects.
    static bool Validate_TransformType(std::wstring const& text);
    bool Set_TransformType(std::wstring const& text);
    static bool Validate_EmulType(std::wstring const& text);
    bool Set_EmulType(std::wstring const& text);

    StrProps GetStrProps() const override;

private:
    CDATagInfo* m_pTag;
};
