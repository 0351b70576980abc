/*
 * Checks the settings objects a tag holds for transforms and emulation: a multiplying factor, a
 * linear scale, a constant and a sine emulator. Each has Validate_ and Set_ methods that parse
 * text, check it against a range and store it. Each also has a constructor that copies from a
 * pointer to another object. The line-scale source limits and the constant's range depend on a
 * VARTYPE code, so the tests set that code before parsing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "serializedata.h"
#include "settings_test_util.h"

namespace {

TEST(Factor, Range)
{
    CTransform_FactorData factor;
    EXPECT_EQ(factor.Factor, 1.0f);
    // Zero and anything beyond ±100000 are refused, and "2,5" is accepted but read as 2, so 2 is
    // what remains after the cases.
    ExpectSetCases({{L"0", false}, {L"0.0", false}, {L"abc", false}, {L"100000.5", false}, {L"1e9", false},
                    {L"100000", true}, {L"-100000", true}, {L"2,5", true}},
                   [&](std::wstring const& t) { return factor.Set_Factor(t); }, factor.Factor);
    EXPECT_EQ(factor.Factor, 2.0f);
    CTransform_FactorData copy(&factor);
    EXPECT_EQ(copy.Factor, 2.0f);
}

TEST(LineScale, DefaultsAndCopy)
{
    CTransform_LineScaleData scale;
    EXPECT_EQ(scale.SrcMin, 0.0f);
    EXPECT_EQ(scale.SrcMax, 1000.0f);
    EXPECT_EQ(scale.DstMin, 0.0f);
    EXPECT_EQ(scale.DstMax, 1000.0f);
    EXPECT_EQ(scale.SrcType, VT_R4);

    scale.SrcType = VT_I2;
    scale.SrcMin = -5;
    scale.SrcMax = 5;
    scale.DstMin = 1;
    scale.DstMax = 2;
    // The copy takes all four limits but not SrcType, which stays at its VT_R4 default.
    CTransform_LineScaleData copy(&scale);
    EXPECT_EQ(copy.SrcMin, -5.0f);
    EXPECT_EQ(copy.SrcMax, 5.0f);
    EXPECT_EQ(copy.DstMin, 1.0f);
    EXPECT_EQ(copy.DstMax, 2.0f);
    EXPECT_EQ(copy.SrcType, VT_R4);
    // A source of another class gives the defaults.
    CTransform_FactorData factor;
    EXPECT_EQ(CTransform_LineScaleData(&factor).SrcMax, 1000.0f);
}

TEST(LineScale, SourceLimitsFollowSrcTypeAndStoreTheTestedValue)
{
    // Validate_SrcMin and Set_SrcMin must agree, and a refused text leaves SrcMin at its default
    // 0. The bounds follow SrcType: the 16-bit and 32-bit integer ranges, and ±1e7 for VT_R4.
    // VT_BOOL refuses "2" and VT_UINT refuses "1". A fraction such as 12.5 is accepted for an
    // integer type.
    struct {
        unsigned short vt;
        const wchar_t* text;
        bool ok;
        float stored;
    } const cases[] = {
        {VT_I2, L"-32768", true, -32768.0f}, {VT_I2, L"40000", false, 0.0f}, {VT_I2, L"1e9", false, 0.0f},
        {VT_I2, L"12.5", true, 12.5f},       {VT_UI4, L"4000000000", true, 4e9f}, {VT_BOOL, L"2", false, 0.0f},
        {VT_R4, L"-10000000", true, -1e7f},   {VT_R4, L"10000001", false, 0.0f}, {VT_UINT, L"1", false, 0.0f},
        // The top of a 32-bit range is stored as the float just above it,
        // which reads back alike; the next float beyond is refused.
        {VT_UI4, L"4294967295", true, 4294967296.0f}, {VT_UI4, L"4294967296", true, 4294967296.0f},
        {VT_UI4, L"4294967808", false, 0.0f},        {VT_I4, L"2147483647", true, 2147483648.0f},
        {VT_I4, L"2147483904", false, 0.0f},         {VT_I4, L"-2147483648", true, -2147483648.0f},
        {VT_I4, L"-2147483904", false, 0.0f},        {VT_UI4, L"1e40", false, 0.0f},
    };
    // Floats near 2^32 are 512 apart, so 4294967295 rounds to 4294967296 and the next float,
    // 4294967808, is refused; near 2^31 the step is 256, giving 2147483904.
    for (auto const& c : cases) {
        CTransform_LineScaleData scale;
        scale.SrcType = c.vt;
        EXPECT_EQ(scale.Validate_SrcMin(c.text), c.ok) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(scale.Set_SrcMin(c.text), c.ok) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(scale.SrcMin, c.stored) << testing::PrintToString(std::wstring(c.text));
    }
}

// Equal source limits have no map; equal published limits map every device
// value onto that one value.
TEST(LineScale, EqualSourceLimitsAreRefusedEqualPublishedLimitsAccepted)
{
    CTransform_LineScaleData scale;
    scale.SrcType = VT_UI2;
    // The order of a stored row: minimum first, then maximum.
    ASSERT_TRUE(scale.Set_SrcMin(L"100"));
    // Only equality of the source limits is refused, compared as numbers, so "100.0" fails too;
    // 50, below the minimum, is accepted.
    EXPECT_FALSE(scale.Validate_SrcMax(L"100"));
    EXPECT_FALSE(scale.Set_SrcMax(L"100.0"));
    EXPECT_EQ(scale.SrcMax, 1000.0f);
    EXPECT_TRUE(scale.Set_SrcMax(L"50"));

    // The published limits take any text: "anything" validates, "x" is stored as 0, and a maximum
    // equal to the minimum is kept.
    EXPECT_TRUE(scale.Validate_DstMin(L"anything"));
    EXPECT_TRUE(scale.Set_DstMin(L"-2.5e1"));
    EXPECT_EQ(scale.DstMin, -25.0f);
    EXPECT_TRUE(scale.Validate_DstMax(L"-25"));
    EXPECT_TRUE(scale.Set_DstMax(L"-25"));
    EXPECT_EQ(scale.DstMax, -25.0f);
    EXPECT_TRUE(scale.Set_DstMax(L"x"));
    EXPECT_EQ(scale.DstMax, 0.0f);
}

TEST(EmulConst, RangeByTypeCodeThenStoredAsDouble)
{
    // Const.vt picks the range before parsing: for example 0..65535 for VT_UI2 and 0..1 for
    // VT_BOOL, while the code 8 refuses "0". A refusal leaves both vt and the 77 planted in lVal
    // untouched.
    struct {
        unsigned short vt;
        const wchar_t* text;
        bool ok;
    } const cases[] = {
        {VT_UI2, L"65535", true}, {VT_UI2, L"65536", false}, {VT_UI2, L"-1", false}, {VT_BOOL, L"1", true},
        {VT_BOOL, L"2", false},   {8, L"0", false},          {VT_I2, L"1e9", false}, {VT_R4, L"-1e7", true},
        {VT_R8, L"1000000001", false}, {VT_UI4, L"4294967295", true},
    };
    for (auto const& c : cases) {
        CEmulData_Const constant;
        constant.Const.vt = c.vt;
        constant.Const.lVal = 77;
        EXPECT_EQ(constant.Set_Const(c.text), c.ok) << c.vt << " " << testing::PrintToString(std::wstring(c.text));
        if (!c.ok) {
            EXPECT_EQ(constant.Const.vt, c.vt);
            EXPECT_EQ(constant.Const.lVal, 77);
        }
    }

    // An accepted text is stored as a double with vt set to VT_R8, whatever the code was before,
    // so later checks use the VT_R8 range.
    CEmulData_Const constant;
    constant.Const.vt = VT_UI2;
    ASSERT_TRUE(constant.Set_Const(L"12.75"));
    EXPECT_EQ(constant.Const.vt, VT_R8);
    EXPECT_EQ(constant.Const.dblVal, 12.75);
    // Now the VT_R8 range applies.
    EXPECT_TRUE(constant.Validate_Const(L"-1"));
    EXPECT_TRUE(constant.Validate_Const(L"-1000000000"));
    EXPECT_FALSE(constant.Validate_Const(L"1000000001"));
}

TEST(EmulConst, CopyKeepsTypeCodeAndAllValueBytes)
{
    // The copy carries vt and all eight value bytes, not only the four that VT_I4 uses.
    CEmulData_Const source;
    source.Const.vt = VT_I4;
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(source.Const.bytes, bytes, 8);
    CEmulData_Const copy(&source);
    EXPECT_EQ(copy.Const.vt, VT_I4);
    EXPECT_EQ(std::memcmp(copy.Const.bytes, bytes, 8), 0);
}

TEST(EmulSin, Period)
{
    // The period runs from 1 to 60, the copy takes 60, the last accepted value, and Emulate
    // returns true even with a null first argument.
    CEmulData_Sin sine;
    EXPECT_EQ(sine.Period, 1u);
    ExpectSetCases({{L"0", false}, {L"61", false}, {L"1", true}, {L"60", true}},
                   [&](std::wstring const& t) { return sine.Set_Period(t); }, sine.Period);
    EXPECT_EQ(CEmulData_Sin(&sine).Period, 60u);
    tagVARIANT value;
    EXPECT_TRUE(sine.Emulate(nullptr, value));
}

} // namespace
