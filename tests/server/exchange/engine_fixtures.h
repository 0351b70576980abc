#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <open62541/types.h>

#include "datag.h"
#include "modbus.h"
#include "valueconvert.h"

// Settings of one test tag.
struct TagSpec
{
    en_ModbusRegType RegType = MB_HOLDING_REGISTER;
    uint16_t Addr = 0;
    en_ModbusValType ValType = MB_UINT16;
    uint16_t RegsInSegment = 0;
    uint16_t SegmentPos = 0;
    bool bWriteGroup = true;
    uint8_t ByteOrder = 1;
};

inline std::unique_ptr<CDATag> MakeTag(const TagSpec& spec)
{
    auto tag = std::make_unique<CDATag>();
    tag->RegType = spec.RegType;
    tag->Addr = spec.Addr;
    tag->ValType = spec.ValType;
    tag->RegsInSegment = spec.RegsInSegment;
    tag->SegmentPos = spec.SegmentPos;
    tag->bWriteGroup = spec.bWriteGroup;
    tag->ByteOrder = spec.ByteOrder;
    tag->Init();
    return tag;
}

// Owns a set of tags and hands out the list of their pointers.
struct TagSet
{
    std::vector<std::unique_ptr<CDATag>> Tags;

    CDATag* Add(const TagSpec& spec)
    {
        Tags.push_back(MakeTag(spec));
        return Tags.back().get();
    }
    CModbus::TagList List() const
    {
        CModbus::TagList list;
        for (const auto& tag : Tags)
            list.push_back(tag.get());
        return list;
    }
};

// The request body in the protocol object's request buffer.
inline std::vector<uint8_t> RequestBytes(const CModbus& modbus)
{
    const uint8_t* body = modbus.GetBuffer();
    return std::vector<uint8_t>(body, body + modbus.GetUsedBufferSize());
}

// Puts an answer body into the request buffer, as UnFrame leaves it.
inline void PutAnswer(CModbus& modbus, const std::vector<uint8_t>& body)
{
    modbus.Clear();
    modbus.SetAt(0, body.data(), uint32_t(body.size()));
}

// A value and its quality as a test sees them.
struct Published
{
    UA_Variant Value;
    uint32_t Quality = 0;

    explicit Published(COPCTag& tag)
    {
        UA_Variant_init(&Value);
        tag.GetValue(Value, Quality);
    }
    ~Published() { UA_Variant_clear(&Value); }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    bool Is(const UA_DataType* type) const { return UA_Variant_hasScalarType(&Value, type); }
    template <typename T>
    T As() const
    {
        return *static_cast<const T*>(Value.data);
    }
};

// The published value as a double (NaN when it is not numeric).
inline double AsDouble(const Published& published)
{
    double x = std::nan("");
    ValueConvert::ToDouble(published.Value, x);
    return x;
}
