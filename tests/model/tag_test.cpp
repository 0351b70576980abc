/*
 * Checks the tag model CDATagInfo and the text-editing wrapper CDATagData. It covers the defaults,
 * the Set_ methods that parse display strings into fields, and how register type and value type
 * decide which other settings apply. A CDATagData is built over a CDATagInfo pointer, and its
 * setters change that tag's fields, so each test reads the results back from the tag.
 * ExpectSetCases checks that a refused text leaves the field as it was, and RowValue finds a
 * display row by its label. Later tests cover duplicate detection, stepping to the next settings
 * with MakeNextSettings, and the dash shown for rows that do not apply.
 */
#include <gtest/gtest.h>

#include "datagdata.h"
#include "groupdata.h"
#include "settings_test_util.h"

namespace {

TEST(Tag, Defaults)
{
    CDATagInfo tag;
    EXPECT_EQ(tag.GetName(), "Tag_0");
    EXPECT_EQ(tag.GetType(), ITEM_TAG);
    EXPECT_EQ(tag.RegType, MB_INPUT_REGISTER);
    EXPECT_EQ(tag.Addr, 0);
    EXPECT_EQ(tag.ValType, MB_FLOAT32);
    // Byte order is kept as an index into a list that depends on the value type; for Float32,
    // index 2 shows as "BA DC", as the row check below confirms.
    EXPECT_EQ(tag.ByteOrder, 2);
    EXPECT_TRUE(tag.bRead && tag.bWrite && tag.bWriteGroup);
    EXPECT_EQ(tag.TransformType, TRANSFORM_NONE);
    EXPECT_EQ(tag.Transform, nullptr);
    // dynamic_cast returns null unless the default emulator is the constant kind, and ASSERT_NE
    // stops the test before that pointer is dereferenced.
    auto* constant = dynamic_cast<CEmulData_Const*>(tag.Emul.get());
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->Const.vt, VT_R8);
    EXPECT_EQ(constant->Const.dblVal, 0.0);
    EXPECT_EQ(RowValue(CDATagData(&tag).GetStrProps(), "Порядок байт"), "BA DC");
    // Validate_Addr is static and judges text apart from the stored default; it refuses "0", and
    // the lowest address Set_Addr accepts is 1.
    EXPECT_FALSE(CDATagData::Validate_Addr(L"0"));
}

TEST(Tag, NameRules)
{
    CDATagInfo tag;
    CDATagData data(&tag);
    // The name limit counts characters rather than bytes: 64 Cyrillic letters pass and 65 do not.
    EXPECT_TRUE(data.Set_Name(std::wstring(64, L'Я')));
    EXPECT_FALSE(data.Set_Name(std::wstring(65, L'Я')));
    EXPECT_FALSE(data.Set_Name(L""));
    EXPECT_FALSE(data.Set_Name(L"T.1"));
    // The refused names left the 64-letter name in place; each 'Я' is two bytes in UTF-8, so 64
    // letters give 128 bytes.
    EXPECT_EQ(tag.GetName().size(), 128u);
    // The char overload also stops at 64 characters, and it refuses a null pointer and a name
    // containing ';'.
    EXPECT_FALSE(data.Set_Name(std::string(65, 'x')));
    EXPECT_FALSE(data.Set_Name(static_cast<char const*>(nullptr)));
    EXPECT_FALSE(data.Set_Name("a;b"));
    EXPECT_TRUE(data.Set_Name("Tag_7"));
    EXPECT_EQ(tag.GetName(), "Tag_7");
}

TEST(Tag, SimpleSetters)
{
    CDATagInfo tag;
    CDATagData data(&tag);
    // The setters match text exactly against fixed tables, so case and a trailing space both
    // count: the lowercase and padded variants are refused and the field is left as it was.
    ExpectSetCases({{L"Выходное состояние", true}, {L"выходное состояние", false}},
                   [&](std::wstring const& t) { return data.Set_RegType(t); }, tag.RegType);
    EXPECT_EQ(tag.RegType, MB_COIL);
    // Addresses 1 to 65535 are accepted, and 0, 65536 and non-numbers are refused, so 65535, the
    // last accepted value, remains afterwards.
    ExpectSetCases({{L"1", true}, {L"65535", true}, {L"65536", false}, {L"0", false}, {L"abc", false}},
                   [&](std::wstring const& t) { return data.Set_Addr(t); }, tag.Addr);
    EXPECT_EQ(tag.Addr, 65535);
    ExpectSetCases({{L"Нет", true}, {L"Да ", false}}, [&](std::wstring const& t) { return data.Set_bRead(t); },
                   tag.bRead);
    EXPECT_FALSE(tag.bRead);
    ExpectSetCases({{L"Нет", true}}, [&](std::wstring const& t) { return data.Set_bWrite(t); }, tag.bWrite);
    // Write mode has its own words: "Одиночная" clears bWriteGroup, and the Boolean "Нет" is
    // refused here.
    ExpectSetCases({{L"Одиночная", true}, {L"Нет", false}},
                   [&](std::wstring const& t) { return data.Set_bWriteGroup(t); }, tag.bWriteGroup);
    EXPECT_FALSE(tag.bWriteGroup);
    // "Бит15" is the highest bit name the value-type table knows; "Бит16" has no entry.
    ExpectSetCases({{L"Бит15", true}, {L"Бит16", false}},
                   [&](std::wstring const& t) { return data.Set_ValType(t); }, tag.ValType);
    EXPECT_EQ(tag.ValType, MB_BIT15);
    // "Нет" is both a transformation type and a Boolean; each table stands alone.
    tag.TransformType = TRANSFORM_FACTOR;
    // TransformType starts at TRANSFORM_FACTOR so that the accepted "Нет" can be seen to reset it
    // to TRANSFORM_NONE.
    ExpectSetCases({{L"Нет", true}, {L"Да", false}},
                   [&](std::wstring const& t) { return data.Set_TransformType(t); }, tag.TransformType);
    EXPECT_EQ(tag.TransformType, TRANSFORM_NONE);
    ExpectSetCases({{L"Синусоида", true}, {L"Sine", false}},
                   [&](std::wstring const& t) { return data.Set_EmulType(t); }, tag.EmulType);
    EXPECT_EQ(tag.EmulType, EMUL_SIN);
}

TEST(Tag, SegmentChecksDependOnRegisterTypeAndSize)
{
    // The cases put the segment size limit at 2000 for coils and discrete inputs and at 123 for
    // holding and input registers; an unknown register type refuses even "0".
    struct {
        en_ModbusRegType regType;
        const wchar_t* text;
        bool ok;
    } const cases[] = {
        {MB_COIL, L"2000", true},           {MB_DISCRETE_INPUT, L"2001", false},
        {MB_HOLDING_REGISTER, L"2000", false}, {MB_INPUT_REGISTER, L"123", true},
        {MB_HOLDING_REGISTER, L"124", false},  {static_cast<en_ModbusRegType>(4), L"0", false},
    };
    for (auto const& c : cases) {
        // Each case gets a fresh tag, so a change made by one case cannot leak into the next.
        CDATagInfo tag;
        tag.RegType = c.regType;
        EXPECT_EQ(CDATagData(&tag).Set_RegsInSegment(c.text), c.ok) << c.regType;
    }

    CDATagInfo tag;
    CDATagData data(&tag);
    // The position may not exceed the segment size: with size 0 only position 0 passes, and with
    // size 10, position 10 passes and 11 does not.
    EXPECT_TRUE(data.Set_SegmentPos(L"0"));
    EXPECT_FALSE(data.Set_SegmentPos(L"1"));
    ASSERT_TRUE(data.Set_RegsInSegment(L"10"));
    EXPECT_TRUE(data.Set_SegmentPos(L"10"));
    EXPECT_FALSE(data.Set_SegmentPos(L"11"));
    EXPECT_EQ(tag.SegmentPos, 10);
}

TEST(Tag, ByteOrderFollowsTheValueTypeList)
{
    // Each case starts at ByteOrder 9, a value no accepted case stores, so a refusal shows as 9
    // left in place.
    struct {
        en_ModbusValType valType;
        const wchar_t* text;
        bool ok;
        int stored;
    } const cases[] = {
        {MB_UINT16, L"AB CD", false, 9}, {MB_UINT16, L"BA", true, 1},     {MB_FLOAT32, L"AB CD", true, 0},
        {MB_INT32, L"CD AB", true, 1},   {MB_FLOAT64, L"HG FE DC BA", true, 3}, {MB_LOW_BYTE, L"", true, 0},
        {MB_BIT0, L"AB", false, 9},      {MB_FLOAT32, L"ab cd", false, 9},
    };
    // The accepted texts follow the value type: one group for UInt16, two for the 32-bit types,
    // four for Float64, and only "" for a single byte. Bit types and lowercase text are refused.
    // The stored value is the text's position in that type's list, e.g. "CD AB" is 1 for Int32.
    for (auto const& c : cases) {
        CDATagInfo tag;
        tag.ValType = c.valType;
        tag.ByteOrder = 9;
        EXPECT_EQ(CDATagData(&tag).Set_ByteOrder(c.text), c.ok) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(tag.ByteOrder, c.stored) << testing::PrintToString(std::wstring(c.text));
    }
}

// The table reader refuses source limits outside the value's type: a scale
// that would not fit takes the type's whole range, one that fits stays.
TEST(Tag, LinearScaleKeepsItsSourceRangeInTheValueType)
{
    // ResetTransform builds a scale with 0..1000 on both sides; the one-byte types cannot hold
    // 1000, so their source becomes 0..255, and the coil case keeps the defaults.
    struct {
        en_ModbusRegType regType;
        en_ModbusValType valType;
        float srcMin, srcMax;
    } const cases[] = {
        {MB_HOLDING_REGISTER, MB_HIGH_BYTE, 0, 255},      {MB_INPUT_REGISTER, MB_LOW_BYTE, 0, 255},
        {MB_INPUT_REGISTER, MB_UINT16, 0, 1000},          {MB_INPUT_REGISTER, MB_FLOAT32, 0, 1000},
        {MB_COIL, MB_HIGH_BYTE, 0, 1000}, // no transformation to fit
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.regType << " " << c.valType);
        CDATagInfo tag;
        tag.RegType = c.regType;
        tag.ValType = c.valType;
        tag.TransformType = TRANSFORM_LINE_SCALE;
        tag.ResetTransform();
        // A reference dynamic_cast throws std::bad_cast if ResetTransform built another class,
        // which fails the test instead of crashing it.
        auto const& scale = dynamic_cast<CTransform_LineScaleData const&>(*tag.Transform);
        EXPECT_EQ(scale.SrcMin, c.srcMin);
        EXPECT_EQ(scale.SrcMax, c.srcMax);
        EXPECT_EQ(scale.DstMax, 1000.0f);
    }

    CDATagInfo tag;
    // Set_ValType also updates the scale: SrcType follows the new value type, and the source
    // limits stay only while both fit its range.
    CDATagData data(&tag);
    tag.TransformType = TRANSFORM_LINE_SCALE;
    tag.ResetTransform();
    auto& scale = dynamic_cast<CTransform_LineScaleData&>(*tag.Transform);
    ASSERT_TRUE(scale.Set_SrcMin(L"-5") && scale.Set_SrcMax(L"500"));
    ASSERT_TRUE(data.Set_ValType(L"Цел16(знак)"));
    EXPECT_EQ(scale.SrcType, VT_I2);
    EXPECT_EQ(scale.SrcMin, -5.0f); // fits, so it stays
    EXPECT_EQ(scale.SrcMax, 500.0f);
    // -5 is below the minimum of "Цел32", which is 0 here, so both limits are replaced by that
    // type's whole range, even the 500 that fitted.
    ASSERT_TRUE(data.Set_ValType(L"Цел32"));
    EXPECT_EQ(scale.SrcMin, 0.0f);
    EXPECT_EQ(scale.SrcMax, 4294967296.0f); // 2^32 - 1 as a float
    // 0..4294967296 exceeds the Float32 source range of ±1e7, so that range replaces it.
    ASSERT_TRUE(data.Set_ValType(L"Вещ32"));
    EXPECT_EQ(scale.SrcMin, -1e7f);
    EXPECT_EQ(scale.SrcMax, 1e7f);
}

TEST(Tag, Duplicates)
{
    // The name, byte order and write flag all differ, yet IsDublicate still reports a duplicate,
    // so none of these three is compared.
    CDATagInfo a, b;
    b.Rename("Other");
    b.ByteOrder = 0;
    b.bWrite = false;
    EXPECT_TRUE(a.IsDublicate(&b));
    // For bit value types, the bit number takes part: Bit0 and Bit1 at one address are different
    // tags.
    a.ValType = b.ValType = MB_BIT0;
    b.ValType = static_cast<en_ModbusValType>(MB_BIT0 + 1);
    EXPECT_FALSE(a.IsDublicate(&b));
    b.ValType = MB_BIT0;
    // The position in a segment also takes part.
    b.SegmentPos = 1;
    EXPECT_FALSE(a.IsDublicate(&b));
    // A tag compared with a group gives false, and so does a null pointer, without a crash.
    CGroupInfo group;
    EXPECT_FALSE(a.IsDublicate(&group));
    EXPECT_FALSE(a.IsDublicate(nullptr));
}

TEST(Tag, MakeNextSettings)
{
    // Bit value types move to the next bit, with Bit15 rolling over to Bit0 at the next address.
    // Word registers move the address by the value's register count: 4 for Float64, 2 for 32-bit
    // types and 1 for 16-bit and byte types. Coils and discrete inputs step by one whatever the
    // value type, and an address past the top wraps to the low values listed.
    struct {
        en_ModbusRegType regType;
        en_ModbusValType valType;
        std::uint16_t addr;
        en_ModbusValType nextType;
        std::uint16_t nextAddr;
    } const cases[] = {
        {MB_HOLDING_REGISTER, MB_BIT15, 10, MB_BIT0, 11},
        {MB_HOLDING_REGISTER, MB_BIT0, 10, static_cast<en_ModbusValType>(MB_BIT0 + 1), 10},
        {MB_HOLDING_REGISTER, MB_BIT15, 65535, MB_BIT0, 1},
        {MB_INPUT_REGISTER, MB_FLOAT64, 100, MB_FLOAT64, 104},
        {MB_INPUT_REGISTER, MB_FLOAT32, 100, MB_FLOAT32, 102},
        {MB_HOLDING_REGISTER, MB_UINT16, 65535, MB_UINT16, 1},
        {MB_HOLDING_REGISTER, MB_INT32, 65534, MB_INT32, 1},
        {MB_HOLDING_REGISTER, MB_FLOAT64, 65534, MB_FLOAT64, 2},
        {MB_INPUT_REGISTER, MB_FLOAT64, 65531, MB_FLOAT64, 1}, // 65535 would reach past the last register
        {MB_INPUT_REGISTER, MB_INT32, 65533, MB_INT32, 65535},
        {MB_HOLDING_REGISTER, MB_LOW_BYTE, 7, MB_LOW_BYTE, 8},
        {MB_COIL, MB_BOOL, 5, MB_BOOL, 6},
        {MB_COIL, MB_BOOL, 65535, MB_BOOL, 1},
        {MB_DISCRETE_INPUT, MB_FLOAT32, 65535, MB_FLOAT32, 1},
        {static_cast<en_ModbusRegType>(7), MB_FLOAT32, 5, MB_FLOAT32, 5},
    };
    for (auto const& c : cases) {
        CDATagInfo tag;
        tag.RegType = c.regType;
        tag.ValType = c.valType;
        tag.Addr = c.addr;
        // True is expected even for the unknown register type 7, which leaves the settings
        // unchanged, and no case renames the tag.
        EXPECT_TRUE(tag.MakeNextSettings());
        EXPECT_EQ(tag.ValType, c.nextType) << c.regType << "/" << c.valType << "@" << c.addr;
        EXPECT_EQ(tag.Addr, c.nextAddr) << c.regType << "/" << c.valType << "@" << c.addr;
        EXPECT_EQ(tag.GetName(), "Tag_0");
    }
    // GetRegsCount is static: a one-byte type still takes a whole register, and a value outside
    // the enumeration counts 0.
    EXPECT_EQ(CDATagInfo::GetRegsCount(MB_HIGH_BYTE), 1);
    EXPECT_EQ(CDATagInfo::GetRegsCount(static_cast<en_ModbusValType>(25)), 0);
}

TEST(Tag, DisplayRowsShowDashWhereARowDoesNotApply)
{
    // The display always has 12 rows, and "-" marks a row that does not apply. Coils and discrete
    // inputs have no value type, byte order or transform; input registers and disabled writes have
    // no write mode; single bytes have no byte order; and bits have neither byte order nor
    // transform.
    struct {
        en_ModbusRegType regType;
        en_ModbusValType valType;
        bool bWrite;
        std::vector<std::string> dashed;
    } const cases[] = {
        {MB_COIL, MB_FLOAT32, true, {"Тип значения", "Порядок байт", "Тип преобразования"}},
        {MB_HOLDING_REGISTER, MB_FLOAT32, false, {"Режим записи"}},
        {MB_INPUT_REGISTER, MB_FLOAT32, true, {"Запись", "Режим записи"}},
        {MB_HOLDING_REGISTER, MB_LOW_BYTE, true, {"Порядок байт"}},
        {MB_HOLDING_REGISTER, MB_BIT0, true, {"Порядок байт", "Тип преобразования"}},
        {MB_DISCRETE_INPUT, MB_BOOL, true,
         {"Запись", "Режим записи", "Тип значения", "Порядок байт", "Тип преобразования"}},
    };
    for (auto const& c : cases) {
        CDATagInfo tag;
        tag.RegType = c.regType;
        tag.ValType = c.valType;
        tag.bWrite = c.bWrite;
        StrProps rows = CDATagData(&tag).GetStrProps();
        ASSERT_EQ(rows.size(), 12u);
        std::vector<std::string> dashed;
        for (auto const& row : rows)
            if (row.second == "-")
                dashed.push_back(row.first);
        EXPECT_EQ(dashed, c.dashed) << c.regType << "/" << c.valType;
    }

    // In the full display, ByteOrder 1 reads "CD AB" in the Float32 list, and the transform and
    // emulation rows show their table names although ResetTransform was never called.
    CDATagInfo tag;
    tag.RegType = MB_HOLDING_REGISTER;
    tag.Addr = 40;
    tag.ByteOrder = 1;
    tag.TransformType = TRANSFORM_LINE_SCALE;
    tag.EmulType = EMUL_RANDOM;
    EXPECT_EQ(CDATagData(&tag).GetStrProps(), (StrProps{
                                                  {"Имя", "Tag_0"},
                                                  {"Тип регистра", "Выходной регистр"},
                                                  {"Адрес", "40"},
                                                  {"Чтение", "Да"},
                                                  {"Запись", "Да"},
                                                  {"Режим записи", "Групповая"},
                                                  {"Тип значения", "Вещ32"},
                                                  {"Порядок байт", "CD AB"},
                                                  {"Размер сегмента", "0"},
                                                  {"Смещение в сегменте", "0"},
                                                  {"Тип преобразования", "Линейная шкала"},
                                                  {"Тип эмуляции", "Случайное число"},
                                              }));
}

} // namespace
