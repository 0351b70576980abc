#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modbustypes.h"

class CDATagData;

// VARIANT record: type code and an 8-byte value read as the code says.
struct tagVARIANT {
    unsigned short vt = VT_R8;
    union {
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        std::int16_t boolVal;
        float fltVal;
        double dblVal = 0.0;
        std::uint8_t bytes[8];
    };
};

// VARIANT type codes of integer and of floating values.
extern const std::vector<unsigned short> IntTypes;
extern const std::vector<unsigned short> FltTypes;

// Base of a tag's transformation and emulation settings.
class CSerializeData
{
public:
    virtual ~CSerializeData() = default;

protected:
    CSerializeData() = default;
};

class CTransformationInfo : public CSerializeData
{
protected:
    CTransformationInfo() = default;
};

class CTransform_FactorData : public CTransformationInfo
{
public:
    // Defaults, or the settings of a source of the same class.
    explicit CTransform_FactorData(CSerializeData const* source = nullptr);

    // -100000 to 100000, not 0.
    bool Validate_Factor(std::wstring const& text) const;
    bool Set_Factor(std::wstring const& text);

    float Factor = 1.0f;
};

// Linear map of the device range SrcMin..SrcMax onto DstMin..DstMax.
class CTransform_LineScaleData : public CTransformationInfo
{
public:
    // Defaults, or the four limits of a source (SrcType stays VT_R4).
    explicit CTransform_LineScaleData(CSerializeData const* source = nullptr);

    // Source limits, as the floats stored, lie in the range of SrcType. A
    // maximum equal to its minimum is refused (set the minimum first).
    bool Validate_SrcMin(std::wstring const& text) const;
    bool Set_SrcMin(std::wstring const& text);
    bool Validate_SrcMax(std::wstring const& text) const;
    bool Set_SrcMax(std::wstring const& text);
    // Published limits take any number; equal limits publish that one value.
    bool Validate_DstMin(std::wstring const& text) const;
    bool Set_DstMin(std::wstring const& text);
    bool Validate_DstMax(std::wstring const& text) const;
    bool Set_DstMax(std::wstring const& text);
    // Takes a type code; a source range not within its range becomes the
    // type's whole range, as stored floats.
    void FitSourceRange(unsigned short srcType);

    float SrcMin = 0.0f;
    float SrcMax = 1000.0f;
    float DstMin = 0.0f;
    float DstMax = 1000.0f;
    unsigned short SrcType = VT_R4; // VARIANT type code whose range limits SrcMin, SrcMax
};

class CEmulation : public CSerializeData
{
public:
    // The configuration model never emulates: returns true, changes nothing.
    virtual bool Emulate(CDATagData const* tag, tagVARIANT const& value);

protected:
    CEmulation() = default;
};

class CEmulData_Const : public CEmulation
{
public:
    explicit CEmulData_Const(CSerializeData const* source = nullptr);

    // Range of the current type code of Const (set it to the tag's code first).
    bool Validate_Const(std::wstring const& text) const;
    // Stores the number as VT_R8.
    bool Set_Const(std::wstring const& text);

    tagVARIANT Const;
};

class CEmulData_Random : public CEmulation
{
public:
    explicit CEmulData_Random(CSerializeData const* source = nullptr);
};

class CEmulData_Sin : public CEmulation
{
public:
    explicit CEmulData_Sin(CSerializeData const* source = nullptr);

    // 1 to 60 seconds.
    bool Validate_Period(std::wstring const& text) const;
    bool Set_Period(std::wstring const& text);

    std::uint32_t Period = 1;
};
