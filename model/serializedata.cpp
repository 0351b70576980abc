/*
 * Holds the settings of tag value transformations and emulations. Each object takes its values
 * from a source of the same class when it is constructed, then edits them through Validate_ and
 * Set_ calls on text. Texts are read through RangeValidate against the settings ranges of VARIANT
 * type codes, and the source limits of a line scale are kept and compared as floats.
 */
#include "serializedata.h"

#include <algorithm>

#include "rangevalidate.h"
#include "settingtext.h"

// Type codes whose constants ReadConst accepts, together with FltTypes; every other code refuses
// any constant.
const std::vector<unsigned short> IntTypes = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_BOOL, VT_INT, VT_UINT};
const std::vector<unsigned short> FltTypes = {VT_R4, VT_R8};

namespace {

bool Contains(std::vector<unsigned short> const& codes, unsigned short vt)
{
    return std::find(codes.begin(), codes.end(), vt) != codes.end();
}

// Reads the text as a number and tests it against the settings range of a type code.
bool ReadInTypeRange(std::wstring const& text, unsigned short vt, double& value)
{
    return RangeValidate::Read_Range_t<double>(text, static_cast<double>(RangeValidate::GetTypeMin(vt)),
                                               static_cast<double>(RangeValidate::GetTypeMax(vt)), value);
}

// The settings limits rounded to float, e.g. VT_UI4's 4294967295 becomes 4294967296.0f.
float StoredTypeMin(unsigned short vt)
{
    return static_cast<float>(RangeValidate::GetTypeMin(vt));
}

float StoredTypeMax(unsigned short vt)
{
    return static_cast<float>(RangeValidate::GetTypeMax(vt));
}

// A source limit is stored as a float: it lies in the range when it lies
// between the floats of the type's least and greatest values, so that a
// number typed at the top of a 32-bit range and the float written for it
// read alike.
bool IsInTypeRange(float limit, unsigned short vt)
{
    return StoredTypeMin(vt) <= limit && limit <= StoredTypeMax(vt);
}

// The text is read as the float it is stored as, so that the shortest text
// written for a limit reads back to the same float.
bool ReadSourceLimit(std::wstring const& text, unsigned short vt, float& limit)
{
    float value = 0.0f;
    // Reading as float lets "4294967295" for VT_UI4 round to 4294967296.0f and pass, since it
    // equals the stored maximum. The limit is written only on success.
    if (!RangeValidate::Read_Range_t<float>(text, StoredTypeMin(vt), StoredTypeMax(vt), value))
        return false;
    limit = value;
    return true;
}

float ReadFloat(std::wstring const& text)
{
    return RangeValidate::ReadNumber<float>(text);
}

bool ReadConst(std::wstring const& text, unsigned short vt, double& value)
{
    if (!Contains(IntTypes, vt) && !Contains(FltTypes, vt))
        return false;
    return ReadInTypeRange(text, vt, value);
}

} // namespace

CTransform_FactorData::CTransform_FactorData(CSerializeData const* source)
{
    if (auto const* factor = dynamic_cast<CTransform_FactorData const*>(source))
        Factor = factor->Factor;
}

bool CTransform_FactorData::Validate_Factor(std::wstring const& text) const
{
    float value = 0.0f;
    // Zero is refused, and so is any text without a number, because it reads as 0.
    return RangeValidate::Read_Range_t<float>(text, -100000.0f, 100000.0f, value) && value != 0.0f;
}

bool CTransform_FactorData::Set_Factor(std::wstring const& text)
{
    float value = 0.0f;
    if (!RangeValidate::Read_Range_t<float>(text, -100000.0f, 100000.0f, value) || value == 0.0f)
        return false;
    Factor = value;
    return true;
}

CTransform_LineScaleData::CTransform_LineScaleData(CSerializeData const* source)
{
    // Copies the four limits only; SrcType is not taken from the source.
    if (auto const* scale = dynamic_cast<CTransform_LineScaleData const*>(source)) {
        SrcMin = scale->SrcMin;
        SrcMax = scale->SrcMax;
        DstMin = scale->DstMin;
        DstMax = scale->DstMax;
    }
}

bool CTransform_LineScaleData::Validate_SrcMin(std::wstring const& text) const
{
    float limit = 0.0f;
    return ReadSourceLimit(text, SrcType, limit);
}

bool CTransform_LineScaleData::Set_SrcMin(std::wstring const& text)
{
    return ReadSourceLimit(text, SrcType, SrcMin);
}

bool CTransform_LineScaleData::Validate_SrcMax(std::wstring const& text) const
{
    float limit = 0.0f;
    // The check uses the SrcMin stored now, so the order of Set_SrcMin and Set_SrcMax decides
    // which pairs pass.
    return ReadSourceLimit(text, SrcType, limit) && limit != SrcMin;
}

bool CTransform_LineScaleData::Set_SrcMax(std::wstring const& text)
{
    float limit = 0.0f;
    if (!ReadSourceLimit(text, SrcType, limit) || limit == SrcMin)
        return false;
    SrcMax = limit;
    return true;
}

void CTransform_LineScaleData::FitSourceRange(unsigned short srcType)
{
    SrcType = srcType;
    // Limits already inside the new type's range stay. Otherwise both reset to the full range,
    // e.g. 0..1000 moved to VT_UI1 becomes 0..255.
    if (IsInTypeRange(SrcMin, SrcType) && IsInTypeRange(SrcMax, SrcType))
        return;
    SrcMin = StoredTypeMin(SrcType);
    SrcMax = StoredTypeMax(SrcType);
}

bool CTransform_LineScaleData::Validate_DstMin(std::wstring const&) const
{
    return true;
}

bool CTransform_LineScaleData::Set_DstMin(std::wstring const& text)
{
    // Any text is accepted; one without a number stores 0.
    DstMin = ReadFloat(text);
    return true;
}

bool CTransform_LineScaleData::Validate_DstMax(std::wstring const&) const
{
    return true;
}

bool CTransform_LineScaleData::Set_DstMax(std::wstring const& text)
{
    DstMax = ReadFloat(text);
    return true;
}

// Base emulation does nothing and reports success.
bool CEmulation::Emulate(CDATagData const*, tagVARIANT const&)
{
    return true;
}

CEmulData_Const::CEmulData_Const(CSerializeData const* source)
{
    if (auto const* constant = dynamic_cast<CEmulData_Const const*>(source))
        Const = constant->Const;
}

bool CEmulData_Const::Validate_Const(std::wstring const& text) const
{
    double value = 0.0;
    // Checked against the range of the constant's current type code, not a fixed one.
    return ReadConst(text, Const.vt, value);
}

bool CEmulData_Const::Set_Const(std::wstring const& text)
{
    double value = 0.0;
    if (!ReadConst(text, Const.vt, value))
        return false;
    // On success the constant is stored as a VT_R8 double, so later checks use the VT_R8 range of
    // ±10^9.
    Const.vt = VT_R8;
    Const.dblVal = value;
    return true;
}

// Random emulation takes nothing from the source.
CEmulData_Random::CEmulData_Random(CSerializeData const*) {}

CEmulData_Sin::CEmulData_Sin(CSerializeData const* source)
{
    if (auto const* sine = dynamic_cast<CEmulData_Sin const*>(source))
        Period = sine->Period;
}

bool CEmulData_Sin::Validate_Period(std::wstring const& text) const
{
    // Period from 1 to 60; text outside that range or without a number is refused.
    return RangeValidate::Validate_Range_t<int>(text, 1, 60);
}

bool CEmulData_Sin::Set_Period(std::wstring const& text)
{
    return SetInRange(text, 1, 60, Period);
}
