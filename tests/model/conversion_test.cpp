/*
 * Table-driven tests of name incrementing, copy-name forming, wide-text to UTF-8 conversion,
 * numeric range validation, type limits by variant code, and the Modbus value-type mappings and
 * register counts. Number reading is checked under the classic rules and again under a
 * comma-decimal global locale. Together these show that the settings readers do not follow the
 * global locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "comma_locale.h"
#include "dataconversion.h"
#include "modbustypes.h"
#include "rangevalidate.h"

namespace {

struct IncrementCase {
    const char* name;
    const char* next;
};

// Concatenates count copies of text; a zero or negative count gives an empty string.
std::string Repeated(std::string const& text, int count)
{
    std::string result;
    while (count-- > 0)
        result += text;
    return result;
}

TEST(DataConversion, IncrementNameTable)
{
    // Trailing digits, with a minus after the underscore, are read as a number and rewritten as
    // that number plus one without leading zeros ("Tag_009" becomes "Tag_10"). A name with no
    // trailing digits gets "1" appended. Digits inside the name, as in "A1B", do not count. The
    // rows for 2147483647 and 4294967295 show the result wraps within a 32-bit signed range.
    const IncrementCase cases[] = {
        {"Tag_0", "Tag_1"},
        {"X", "X1"},
        {"Tag_09", "Tag_10"},
        {"Tag_009", "Tag_10"},
        {"123", "124"},
        {"", "1"},
        {"A1B", "A1B1"},
        {"Tag_-5", "Tag_-6"},
        {"_Copy1", "_Copy2"},
        {"Tag_2147483647", "Tag_-2147483648"},
        {"Tag_4294967295", "Tag_0"},
        {"T99999999999999999999999", "T0"}, // saturates at the largest 64-bit value
    };
    for (auto const& c : cases)
        EXPECT_EQ(DataConversion::IncrementName(c.name), c.next) << c.name;
}

TEST(DataConversion, IncrementNameKeepsWithinTheNameLength)
{
    std::string const cyrillic = "Я";
    struct LongCase {
        std::string name;
        std::string next;
    };
    // Names are capped at 64 characters, and the prefix loses whole characters from its end when
    // the number grows. For example, 60 A plus "9999" is 64 characters; "10000" needs one more, so
    // one A is dropped. 62 A plus "9" grows to exactly 64 and keeps every A.
    const LongCase cases[] = {
        {Repeated("A", 60) + "9999", Repeated("A", 59) + "10000"},
        {Repeated("X", 64), Repeated("X", 63) + "1"},
        {Repeated(cyrillic, 63) + "9", Repeated(cyrillic, 62) + "10"}, // cut between whole characters
        {Repeated("A", 62) + "9", Repeated("A", 62) + "10"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(DataConversion::IncrementName(c.name), c.next) << c.name;
}

TEST(DataConversion, CopyNameKeepsWithinTheNameLength)
{
    // "_Copy1" is six characters, so 64 X become 58 X plus the suffix, and 60 Cyrillic letters
    // become 58 letters plus the suffix.
    const struct {
        std::string name;
        std::string copy;
    } cases[] = {
        {"Boiler", "Boiler_Copy1"},
        {std::string(64, 'X'), std::string(58, 'X') + "_Copy1"},
        {Repeated("Я", 60), Repeated("Я", 58) + "_Copy1"}, // cut between whole characters
    };
    for (auto const& c : cases)
        EXPECT_EQ(DataConversion::CopyName(c.name), c.copy) << c.name;
}

TEST(DataConversion, WideTextToUtf8)
{
    // Empty input gives empty output and writes nothing to stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(DataConversion::wstringtoUTF8(L""), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(DataConversion::wstringtoUTF8(L"Группа"), "Группа");
    // Six Cyrillic letters at two bytes each give 12 bytes. Three code points above U+FFFF at four
    // bytes each also give 12. An embedded NUL ends the text, so "ab\0cd" gives "ab".
    EXPECT_EQ(DataConversion::wstringtoUTF8(L"Группа").size(), 12u);
    std::wstring astral(3, static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(DataConversion::wstringtoUTF8(astral).size(), 12u);
    EXPECT_EQ(DataConversion::wstringtoUTF8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(DataConversion, InvalidCodePointGivesEmptyTextAndOneErrorLine)
{
    // One out-of-range code point empties the whole result, not just its own part. Exactly one
    // line beginning with the message prefix reaches stderr.
    testing::internal::CaptureStderr();
    std::wstring text = L"ok";
    text += static_cast<wchar_t>(0x110000);
    EXPECT_EQ(DataConversion::wstringtoUTF8(text), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Unable to convert from UTF32: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(DataConversion, PartialUtf32UnitIsRefused)
{
    testing::internal::CaptureStderr();
    // The input is little-endian UTF-32 bytes. Five bytes leave one unit incomplete, so the whole
    // conversion is refused with an error message.
    EXPECT_EQ(DataConversion::UTF32LEtoUTF8({'A', 0, 0, 0, 'B'}), "");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

struct RangeCase {
    int min;
    int max;
    const wchar_t* text;
    bool ok;
};

TEST(RangeValidate, IntTable)
{
    // Only the leading number is read. Trailing text ("600x"), leading spaces and a plus sign are
    // accepted. Text without a number, empty or "-", reads as 0 and passes only where 0 is in
    // range. An overflowing 99999999999 saturates at the int maximum, which fails 0..24 but passes
    // 0..2147483647.
    const RangeCase cases[] = {
        {20, 60000, L"500", true},   {20, 60000, L"20", true},     {20, 60000, L"60000", true},
        {20, 60000, L"19", false},   {20, 60000, L"", false},      {20, 60000, L"abc", false},
        {20, 60000, L"600x", true},  {20, 60000, L"  42", true},   {0, 86400000, L"", true},
        {0, 86400000, L"abc", true}, {0, 86400000, L"-1", false},  {0, 86400000, L"86400001", false},
        {0, 24, L"99999999999", false}, {0, 2147483647, L"99999999999", true}, {-5, 5, L"-", true},
        {0, 10, L"+7", true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(RangeValidate::Validate_Range_t<int>(c.text, c.min, c.max), c.ok)
            << "'" << testing::PrintToString(std::wstring(c.text)) << "' in " << c.min << ".." << c.max;
}

TEST(RangeValidate, NumberReadingFollowsClassicStreamRules)
{
    // Reading stops at the first character that cannot continue the number. The comma ends "1,5"
    // at 1, and int reading stops at the "e" that double reading takes as an exponent. A negative
    // overflow saturates at the int minimum.
    EXPECT_EQ(RangeValidate::ReadNumber<double>(L"1,5"), 1.0);
    EXPECT_EQ(RangeValidate::ReadNumber<double>(L"1e3"), 1000.0);
    EXPECT_EQ(RangeValidate::ReadNumber<double>(L" -2.25kg"), -2.25);
    EXPECT_EQ(RangeValidate::ReadNumber<int>(L"1e3"), 1);
    EXPECT_EQ(RangeValidate::ReadNumber<int>(L"-99999999999"), -2147483647 - 1);
    EXPECT_EQ(RangeValidate::ReadNumber<long>(L"4294967295"), 4294967295L);
    // "1e3x" reads as 1000. It fails only because 1000 exceeds 999; the trailing x is allowed, as
    // with "600x".
    EXPECT_TRUE(RangeValidate::Validate_Range_t<double>(L"1e3", 999.0, 1000.0));
    EXPECT_FALSE(RangeValidate::Validate_Range_t<double>(L"1e3x", 0.0, 999.0));
}

TEST(RangeValidate, ReadingIgnoresACommaDecimalGlobalLocale)
{
    // The comma locale stays global until this object is destroyed at the end of the test.
    ScopedCommaLocale comma;
    // The locale is really in effect for default streams...
    double viaLocale = 0;
    std::wistringstream(L"1,5") >> viaLocale;
    EXPECT_EQ(viaLocale, 1.5);
    // ...and the settings still read the classic way.
    EXPECT_EQ(RangeValidate::ReadNumber<double>(L"1.5"), 1.5);
    EXPECT_EQ(RangeValidate::ReadNumber<double>(L"1,5"), 1.0);
    // Under classic reading the dot in "60.000" is a decimal point, so the int stops at 60 instead
    // of reading a grouped 60000.
    EXPECT_EQ(RangeValidate::ReadNumber<int>(L"60.000"), 60);
}

TEST(RangeValidate, TypeLimits)
{
    // Float types have the limits ±1e7 and ±1e9. VT_INT, VT_UINT and 8 give 0 for both minimum and
    // maximum.
    struct {
        unsigned short vt;
        long long min, max;
    } const cases[] = {
        {VT_I1, -128, 127}, {VT_I2, -32768, 32767}, {VT_I4, -2147483648LL, 2147483647},
        {VT_UI1, 0, 255},   {VT_UI2, 0, 65535},     {VT_UI4, 0, 4294967295LL},
        {VT_R4, -10000000, 10000000}, {VT_R8, -1000000000, 1000000000}, {VT_BOOL, 0, 1},
        {VT_INT, 0, 0}, {VT_UINT, 0, 0}, {8, 0, 0},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(RangeValidate::GetTypeMin(c.vt), c.min) << c.vt;
        EXPECT_EQ(RangeValidate::GetTypeMax(c.vt), c.max) << c.vt;
    }
}

TEST(ModbusTypes, TypeCodesAndRegisterCounts)
{
    // The register type decides first: a coil is VT_BOOL even with a float value type. The two
    // checks after it pin down results for codes outside the named value types.
    EXPECT_EQ(ModbusTypes::GetValueVT(MB_COIL, MB_FLOAT32), VT_BOOL);
    EXPECT_EQ(ModbusTypes::GetValueVT(MB_HOLDING_REGISTER, MB_INT16), VT_I2);
    EXPECT_EQ(ModbusTypes::GetValueVT(MB_INPUT_REGISTER, MB_HIGH_BYTE), VT_UI1);
    EXPECT_EQ(ModbusTypes::GetValueVT(MB_INPUT_REGISTER, static_cast<en_ModbusValType>(15)), VT_BOOL);
    EXPECT_EQ(ModbusTypes::GetVT(static_cast<en_ModbusValType>(30)), VT_R4);
    EXPECT_EQ(ModbusTypes::Modbus2VT.size(), 25u);

    // Counts are listed for value type codes 0 to 8; codes 6 to 8 and MB_BOOL have no registers.
    // The unsigned char overload with 1 gives 4, the same as value type 1.
    const int counts[] = {2, 4, 1, 2, 1, 2, 0, 0, 0};
    for (int type = 0; type < 9; ++type)
        EXPECT_EQ(ModbusTypes::GetRegsCount(static_cast<en_ModbusValType>(type)), counts[type]) << type;
    EXPECT_EQ(ModbusTypes::GetRegsCount(static_cast<en_ModbusValType>(MB_BOOL)), 0);
    EXPECT_EQ(ModbusTypes::GetRegsCount(static_cast<unsigned char>(1)), 4);
}

} // namespace
