/*
 * Tests how CModbus turns read and write answers into tag values, how transforms convert values in
 * both directions, how emulation fills tags, how a tag starts out after Init, and how a group
 * shares memory cells. Most decoding tests go through Decode, which builds a read request for a
 * tag list, places a fake answer with PutAnswer and runs AnaliseResponse on the same list; each
 * tag is then checked through a Published snapshot of its value and quality. The tag builders set
 * every field before calling Init, so Init sees the final register, value type, transform and
 * emulation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "emulation.h"
#include "engine_fixtures.h"
#include "group.h"
#include "serializedata.h"
#include "support/timing.h"
#include "valueconvert.h"

namespace {

// Reads the tags with one request and decodes the given answer data.
bool Decode(CModbus& modbus, CModbus::TagList list, const std::vector<uint8_t>& data, int announced = -1)
{
    // The answer built below starts with address 1, so the request must be addressed to 1 as well.
    modbus.m_Addr = 1;
    if (!modbus.CreateRequest_Read(list))
        return false;
    // The answer is address, the request's function code and the byte count, then the data;
    // announced replaces the byte count, so Decode(m, l, {0, 1, 0, 2}, 6) sends {1, fun, 6, 0, 1,
    // 0, 2}.
    std::vector<uint8_t> body = {1, modbus.m_Reqv.Fun, uint8_t(announced >= 0 ? announced : int(data.size()))};
    body.insert(body.end(), data.begin(), data.end());
    PutAnswer(modbus, body);
    return modbus.AnaliseResponse(list);
}

// One register read: the tag's value type and byte order, the register bytes as the answer carries
// them, and the value expected after decoding, compared exactly.
struct DecodeCase
{
    en_ModbusValType ValType;
    uint8_t ByteOrder;
    std::vector<uint8_t> Data;
    double Expected;
};

class RegisterDecoding : public ::testing::TestWithParam<DecodeCase>
{
};

// "Float32_order3", "Bit15_order0": the case's name in test listings.
std::string DecodeCaseName(const ::testing::TestParamInfo<DecodeCase>& info)
{
    // Indexed by the enum value, so the order must follow the enum's first eight types.
    static const char* const kTypeNames[] = {"Float32", "Float64", "UInt16", "UInt32", "Int16", "Int32",
                                             "LowByte", "HighByte"};
    const int valType = info.param.ValType;
    // Types at or above MB_BIT0 are named by their offset from it.
    const std::string type = valType < MB_BIT0 ? kTypeNames[valType] : "Bit" + std::to_string(valType - MB_BIT0);
    return type + "_order" + std::to_string(info.param.ByteOrder);
}

TEST_P(RegisterDecoding, ValueTypeAndByteOrder)
{
    const DecodeCase& c = GetParam();
    auto tag = MakeTag({MB_HOLDING_REGISTER, 40, c.ValType, 0, 0, true, c.ByteOrder});
    CModbus modbus;
    ASSERT_TRUE(Decode(modbus, {tag.get()}, c.Data));
    EXPECT_TRUE(tag->IsDone());
    Published published(*tag);
    EXPECT_EQ(published.Quality, QUALITY_GOOD);
    EXPECT_TRUE(published.Is(tag->UAType));
    // Exact comparison holds because every expected value is exactly representable as a double.
    EXPECT_EQ(AsDouble(published), c.Expected);
}

// Each group permutes one big-endian image: for Float32, 0x41200000 is 10.0; order 2 swaps the two
// registers, order 1 swaps the bytes within each register, and order 0 does both. UInt32 {0, 1, 0,
// 2} is 0x00010002 = 65538. The byte and bit cases all read register 0x8001: its low byte is 1,
// its high byte 128, and its only set bits are 0 and 15.
INSTANTIATE_TEST_SUITE_P(
    Engine, RegisterDecoding,
    ::testing::Values(DecodeCase{MB_FLOAT32, 3, {0x41, 0x20, 0, 0}, 10.0},
                      DecodeCase{MB_FLOAT32, 2, {0, 0, 0x41, 0x20}, 10.0},
                      DecodeCase{MB_FLOAT32, 1, {0x20, 0x41, 0, 0}, 10.0},
                      DecodeCase{MB_FLOAT32, 0, {0, 0, 0x20, 0x41}, 10.0},
                      DecodeCase{MB_FLOAT64, 3, {0x40, 0x24, 0, 0, 0, 0, 0, 0}, 10.0},
                      DecodeCase{MB_FLOAT64, 0, {0, 0, 0, 0, 0, 0, 0x24, 0x40}, 10.0},
                      DecodeCase{MB_FLOAT64, 1, {0x24, 0x40, 0, 0, 0, 0, 0, 0}, 10.0},
                      DecodeCase{MB_FLOAT64, 2, {0, 0, 0, 0, 0, 0, 0x40, 0x24}, 10.0},
                      DecodeCase{MB_UINT16, 1, {0x12, 0x34}, 0x1234},
                      DecodeCase{MB_UINT16, 0, {0x12, 0x34}, 0x3412},
                      DecodeCase{MB_INT16, 1, {0xFF, 0xFE}, -2},
                      DecodeCase{MB_INT16, 0, {0xFE, 0xFF}, -2},
                      DecodeCase{MB_UINT32, 3, {0, 1, 0, 2}, 65538},
                      DecodeCase{MB_UINT32, 1, {1, 0, 2, 0}, 65538},
                      DecodeCase{MB_UINT32, 0, {2, 0, 1, 0}, 65538},
                      DecodeCase{MB_UINT32, 2, {0, 2, 0, 1}, 65538},
                      DecodeCase{MB_INT32, 2, {0xFF, 0xFE, 0xFF, 0xFF}, -2},
                      DecodeCase{MB_INT32, 0, {0xFE, 0xFF, 0xFF, 0xFF}, -2},
                      DecodeCase{MB_INT32, 1, {0xFF, 0xFF, 0xFE, 0xFF}, -2},
                      DecodeCase{MB_INT32, 3, {0xFF, 0xFF, 0xFF, 0xFE}, -2},
                      DecodeCase{MB_LOW_BYTE, 0, {0x80, 0x01}, 1},
                      DecodeCase{MB_HIGH_BYTE, 0, {0x80, 0x01}, 128},
                      DecodeCase{en_ModbusValType(8), 0, {0x80, 0x01}, 1},
                      DecodeCase{en_ModbusValType(9), 0, {0x80, 0x01}, 0},
                      DecodeCase{en_ModbusValType(23), 0, {0x80, 0x01}, 1}),
    DecodeCaseName);

// Coils come packed from the lowest bit of each byte: coil 0 is bit 0 of 0x01 (set), coil 1 is bit
// 1 of 0x01 (clear), coil 9 is bit 1 of the second byte 0x02 (set).
TEST(Decoding, BitTablesAndSegments)
{
    TagSet tags;
    CDATag* coil0 = tags.Add({MB_COIL, 0});
    CDATag* coil1 = tags.Add({MB_COIL, 1});
    CDATag* coil9 = tags.Add({MB_COIL, 9});
    CModbus modbus;
    modbus.Init(125, 2000, 10);
    ASSERT_TRUE(Decode(modbus, tags.List(), {0x01, 0x02}));
    EXPECT_TRUE(Published(*coil0).As<UA_Boolean>());
    EXPECT_FALSE(Published(*coil1).As<UA_Boolean>());
    EXPECT_TRUE(Published(*coil9).As<UA_Boolean>());

    // A segment tag sits at SegmentPos; a tag without segment ignores SegmentPos.
    TagSet segment;
    // Address 100, four registers in the segment, position 2: the request covers registers 100 to
    // 103.
    CDATag* inSegment = segment.Add({MB_INPUT_REGISTER, 100, MB_UINT16, 4, 2});
    // Positions count from 0, so position 2 is the third register, which holds 3.
    ASSERT_TRUE(Decode(modbus, segment.List(), {0, 1, 0, 2, 0, 3, 0, 4}));
    EXPECT_EQ(AsDouble(Published(*inSegment)), 3);

    TagSet plain;
    // With no segment length the position 3 is ignored: only register 100 is read and its 9 is
    // published.
    CDATag* noSegment = plain.Add({MB_INPUT_REGISTER, 100, MB_UINT16, 0, 3});
    ASSERT_TRUE(Decode(modbus, plain.List(), {0, 9}));
    EXPECT_EQ(AsDouble(Published(*noSegment)), 9);
    EXPECT_TRUE(noSegment->IsDone());
}

// Two adjacent registers make one request for four bytes.
TEST(Decoding, AnswersThatDoNotMatchAreRefused)
{
    CModbus modbus;
    TagSet tags;
    CDATag* tag = tags.Add({MB_HOLDING_REGISTER, 0, MB_UINT16});
    tags.Add({MB_HOLDING_REGISTER, 1, MB_UINT16});
    // Fewer bytes announced than requested.
    EXPECT_FALSE(Decode(modbus, tags.List(), {0, 1}));
    EXPECT_FALSE(tag->IsDone());
    // More bytes announced than received: nothing read beyond the answer.
    EXPECT_FALSE(Decode(modbus, tags.List(), {0, 1, 0, 2}, 6));
    EXPECT_FALSE(tag->IsDone());
    // A polled tag starts Waiting, and neither refused answer changed it.
    EXPECT_EQ(Published(*tag).Quality, QUALITY_WAITING);
}

TEST(Decoding, SegmentPositionOutsideItsSegmentIsNotDecoded)
{
    CModbus modbus;
    TagSet tags;
    // A segment of two registers has positions 0 and 1; position 2 lies past it, so the answer is
    // accepted but the tag stays unsettled.
    CDATag* tag = tags.Add({MB_HOLDING_REGISTER, 10, MB_UINT16, 2, 2});
    ASSERT_TRUE(Decode(modbus, tags.List(), {0, 1, 0, 2}));
    EXPECT_FALSE(tag->IsDone());
}

TEST(Decoding, ExceptionAnswerMakesTagsUncertain)
{
    CModbus modbus;
    TagSet tags;
    CDATag* tag = tags.Add({MB_HOLDING_REGISTER, 0, MB_UINT16});
    auto list = tags.List();
    ASSERT_TRUE(modbus.CreateRequest_Read(list));
    modbus.m_Reqv.Fun = 0x80;
    // 0x83 is read function 3 with the Modbus exception bit 0x80 set, and 2 is the exception code.
    PutAnswer(modbus, {1, 0x83, 2});
    // An exception answer is a valid answer: the call succeeds and the tags are settled as
    // Uncertain rather than left waiting.
    ASSERT_TRUE(modbus.AnaliseResponse(list));
    EXPECT_TRUE(tag->IsDone());
    EXPECT_EQ(tag->GetQuality(), QUALITY_UNCERTAIN);
}

TEST(Decoding, WriteEchoes)
{
    CModbus modbus;
    modbus.m_Addr = 1;
    // The false leaves the tag unpolled; it is only written.
    auto tag = MakeTag({MB_HOLDING_REGISTER, 7, MB_UINT16, 0, 0, false});
    UA_Variant value;
    UA_UInt16 x = 5;
    UA_Variant_setScalar(&value, &x, &UA_TYPES[UA_TYPES_UINT16]);
    tag->PendingValue = &value;
    CModbus::TagList list{tag.get()};
    ASSERT_TRUE(modbus.CreateRequest_Write(list));
    // Function 6 echoes the register address and value; an echo of 6 for the written 5 is refused.
    PutAnswer(modbus, {1, 6, 0, 7, 0, 6});
    EXPECT_FALSE(modbus.AnaliseResponse(list));
    // The request is built again before each answer, so the second answer meets a fresh request.
    ASSERT_TRUE(modbus.CreateRequest_Write(list));
    PutAnswer(modbus, {1, 6, 0, 7, 0, 5});
    EXPECT_TRUE(modbus.AnaliseResponse(list));
    EXPECT_TRUE(tag->IsDone());
}

// --- transformations -------------------------------------------------------

// The byte order that holds a value most significant byte first.
constexpr uint8_t kBigEndian = 3;

// Builds a holding register tag with a linear scale from the source range to the destination
// range; Init runs last so it sees the transform.
std::unique_ptr<CDATag> ScaledTag(double srcMin, double srcMax, double dstMin, double dstMax,
                                  en_ModbusValType valType = MB_UINT16, uint8_t byteOrder = 1)
{
    auto tag = std::make_unique<CDATag>();
    tag->RegType = MB_HOLDING_REGISTER;
    tag->ValType = valType;
    tag->ByteOrder = byteOrder;
    tag->TransformType = TRANSFORM_LINE_SCALE;
    auto scale = std::make_unique<CTransform_LineScaleData>();
    // The scale's limits are stored as float, so the double arguments are narrowed here.
    scale->SrcMin = float(srcMin);
    scale->SrcMax = float(srcMax);
    scale->DstMin = float(dstMin);
    scale->DstMax = float(dstMax);
    tag->Transform = std::move(scale);
    tag->Init();
    return tag;
}

std::unique_ptr<CDATag> FactorTag(float factor, en_ModbusValType valType = MB_UINT16, uint8_t byteOrder = 1)
{
    auto tag = std::make_unique<CDATag>();
    tag->RegType = MB_HOLDING_REGISTER;
    tag->ValType = valType;
    tag->ByteOrder = byteOrder;
    tag->TransformType = TRANSFORM_FACTOR;
    auto transform = std::make_unique<CTransform_FactorData>();
    transform->Factor = factor;
    tag->Transform = std::move(transform);
    tag->Init();
    return tag;
}

// Returns the value a write of the given double would send to the device, or NaN when
// Transformate_ToDev refuses it, which the range tests detect with isnan.
double ToDevice(CDATag& tag, double written)
{
    UA_Variant value;
    UA_Variant_init(&value);
    UA_Double x = written;
    // The copy is owned by the variant and freed by UA_Variant_clear below, whatever the transform
    // left in it.
    UA_Variant_setScalarCopy(&value, &x, &UA_TYPES[UA_TYPES_DOUBLE]);
    double y = std::nan("");
    if (tag.Transformate_ToDev(value))
        ValueConvert::ToDouble(value, y);
    UA_Variant_clear(&value);
    return y;
}

// The register bytes of a float or double in kBigEndian order.
template <typename T>
std::vector<uint8_t> BigEndianBytes(T value)
{
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    static_assert(sizeof(T) == sizeof(Bits));
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::vector<uint8_t> bytes(sizeof bits);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(bits >> (8 * (bytes.size() - 1 - i)));
    return bytes;
}

TEST(Transformation, PublishesDoubleBothWays)
{
    CModbus modbus;
    auto factor = FactorTag(0.5f);
    EXPECT_EQ(factor->UAType, &UA_TYPES[UA_TYPES_DOUBLE]);
    ASSERT_TRUE(Decode(modbus, {factor.get()}, {0, 100}));
    Published halved(*factor);
    EXPECT_TRUE(halved.Is(&UA_TYPES[UA_TYPES_DOUBLE]));
    EXPECT_EQ(halved.As<UA_Double>(), 50.0);
    EXPECT_EQ(ToDevice(*factor, 100), 200);

    auto scale = ScaledTag(0, 4000, 0, 100);
    ASSERT_TRUE(Decode(modbus, {scale.get()}, {0x07, 0xD0})); // 2000
    EXPECT_EQ(Published(*scale).As<UA_Double>(), 50.0);
    EXPECT_EQ(Published(*scale).Quality, QUALITY_GOOD);
    ASSERT_TRUE(Decode(modbus, {scale.get()}, {0x13, 0x88})); // 5000: outside the source range
    EXPECT_EQ(Published(*scale).As<UA_Double>(), 125.0);
    EXPECT_EQ(Published(*scale).Quality, QUALITY_BAD);
    EXPECT_EQ(ToDevice(*scale, 150), 4000); // limited to the published range
}

// Non-zero minimums on both sides: 1000..5000 on the device is -50..150.
TEST(Transformation, LinearScaleKeepsBothOffsets)
{
    // Published = -50 + (device - 1000) * 200 / 4000: 3000 gives 50, and 500 gives -75, which is
    // Bad because it lies below the source range.
    auto scale = ScaledTag(1000, 5000, -50, 150);
    struct Read {
        uint16_t Device;
        double Published;
        uint32_t Quality;
    } const reads[] = {
        {1000, -50, QUALITY_GOOD}, {3000, 50, QUALITY_GOOD}, {5000, 150, QUALITY_GOOD}, {500, -75, QUALITY_BAD},
    };
    for (const Read& r : reads) {
        CModbus modbus;
        ASSERT_TRUE(Decode(modbus, {scale.get()}, {uint8_t(r.Device >> 8), uint8_t(r.Device)}));
        EXPECT_EQ(Published(*scale).As<UA_Double>(), r.Published) << r.Device;
        EXPECT_EQ(Published(*scale).Quality, r.Quality) << r.Device;
    }
    struct Write {
        double Written, Device;
    } const writes[] = {{50, 3000}, {-50, 1000}, {150, 5000}, {-100, 1000}, {200, 5000}};
    for (const Write& w : writes)
        EXPECT_EQ(ToDevice(*scale, w.Written), w.Device) << w.Written; // limited to the published range
}

// Settings kept as floats act as the decimals entered (0.1f as 0.1): the
// published value is the double nearest the decimal result, and writing that
// value gives the device value back exactly.
TEST(Transformation, DecimalSettingsActAsEntered)
{
    struct Case {
        float Factor;
        uint16_t Device;
        double Published;
    } const cases[] = {{0.1f, 194, 19.4}, {0.01f, 1234, 12.34}, {0.3f, 3, 0.9}, {2.5f, 3, 7.5}, {-0.7f, 10, -7.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Factor);
        CModbus modbus;
        auto reading = FactorTag(c.Factor);
        ASSERT_TRUE(Decode(modbus, {reading.get()}, {uint8_t(c.Device >> 8), uint8_t(c.Device)}));
        EXPECT_EQ(Published(*reading).As<UA_Double>(), c.Published);
        // A Float64 register keeps the quotient unrounded, so an exact match shows the division
        // itself gives back the device value.
        auto writing = FactorTag(c.Factor, MB_FLOAT64); // no rounding to an integer register
        EXPECT_EQ(ToDevice(*writing, c.Published), c.Device);
    }

    CModbus modbus;
    // The float limit 19.4f must also act as the decimal 19.4.
    auto scale = ScaledTag(0, 1, 0, 19.4);
    ASSERT_TRUE(Decode(modbus, {scale.get()}, {0, 1}));
    EXPECT_EQ(Published(*scale).As<UA_Double>(), 19.4);
}

// A 32-bit float register stands for the decimal its shortest text shows,
// as an integer register stands for itself: 19.4f times 0.1 publishes 1.94,
// and writing 1.94 puts 19.4f on the device.
TEST(Transformation, FloatRegisterActsAsItsDecimal)
{
    struct Case {
        float Device;
        double Published;
    } const cases[] = {{19.4f, 1.94}, {0.3f, 0.03}, {12.34f, 1.234}, {-7.7f, -0.77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Device);
        CModbus modbus;
        // Register bytes are built big-endian by BigEndianBytes, matching kBigEndian.
        auto factor = FactorTag(0.1f, MB_FLOAT32, kBigEndian);
        ASSERT_TRUE(Decode(modbus, {factor.get()}, BigEndianBytes(c.Device)));
        EXPECT_EQ(Published(*factor).As<UA_Double>(), c.Published);
        EXPECT_EQ(ToDevice(*factor, c.Published), c.Device);
        // 0..100 to 0..10 is the same tenfold reduction as the factor above and must publish the
        // same decimal.
        auto scale = ScaledTag(0, 100, 0, 10, MB_FLOAT32, kBigEndian);
        ASSERT_TRUE(Decode(modbus, {scale.get()}, BigEndianBytes(c.Device)));
        EXPECT_EQ(Published(*scale).As<UA_Double>(), c.Published);
    }
}

// Where the decimal form of a factor (digits over a power of ten) would
// overflow, the plain product is taken: a value near the Float64 maximum
// stays finite and Good.
TEST(Transformation, DecimalFactorNearTheFloat64MaximumTakesThePlainProduct)
{
    const double huge = std::numeric_limits<double>::max() / 2;
    CModbus modbus;
    auto half = FactorTag(0.5f, MB_FLOAT64, kBigEndian); // 5 / 10: 5 * huge overflows
    ASSERT_TRUE(Decode(modbus, {half.get()}, BigEndianBytes(huge)));
    EXPECT_EQ(Published(*half).As<UA_Double>(), 0.5 * huge);
    EXPECT_EQ(Published(*half).Quality, QUALITY_GOOD);
    auto factor = FactorTag(2.5f, MB_FLOAT64, kBigEndian); // 25 / 10: huge * 10 overflows
    EXPECT_EQ(ToDevice(*factor, huge), huge / 2.5);
}

TEST(Transformation, ValuesOutsideTheTypeAreRefused)
{
    CModbus modbus;
    auto empty = ScaledTag(0, 0, 0, 100); // no source range: division by zero
    ASSERT_TRUE(Decode(modbus, {empty.get()}, {0, 5}));
    EXPECT_EQ(Published(*empty).Quality, QUALITY_BAD);

    // 1000 / 0.001 = 1e6, far above the Int16 maximum of 32767.
    auto factor = FactorTag(0.001f, MB_INT16);
    EXPECT_TRUE(std::isnan(ToDevice(*factor, 1000))); // 1e6 does not fit Int16
    auto big = FactorTag(1.0f, MB_UINT16);
    // 65535.4 rounds to 65535, the UInt16 maximum, and is kept; -1 lies below the type and is
    // refused.
    EXPECT_EQ(ToDevice(*big, 65535.4), 65535);
    EXPECT_TRUE(std::isnan(ToDevice(*big, -1)));
}

// --- emulation ---------------------------------------------------------------

std::unique_ptr<CDATag> EmulatedTag(en_ModbusRegType regType, en_ModbusValType valType,
                                    std::unique_ptr<CEmulation> emulation, en_EmulType kind)
{
    auto tag = std::make_unique<CDATag>();
    tag->RegType = regType;
    tag->ValType = valType;
    tag->EmulType = kind;
    tag->Emul = std::move(emulation);
    tag->Init();
    return tag;
}

// An emulation that always yields x, stored as a VT_R8 double.
std::unique_ptr<CEmulation> Constant(double x)
{
    auto constant = std::make_unique<CEmulData_Const>();
    constant->Const.vt = VT_R8;
    constant->Const.dblVal = x;
    return constant;
}

TEST(Emulation, ValuesInTheTagsOwnType)
{
    auto coil = EmulatedTag(MB_COIL, MB_BOOL, Constant(1), EMUL_CONST);
    // The quality is set to Waiting first, so the Good checked below can only come from Emulate.
    coil->SetQuality(QUALITY_WAITING);
    EXPECT_EQ(coil->Emulate(), 1);
    Published on(*coil);
    ASSERT_TRUE(on.Is(&UA_TYPES[UA_TYPES_BOOLEAN]));
    EXPECT_TRUE(on.As<UA_Boolean>());
    EXPECT_EQ(on.Quality, QUALITY_GOOD); // whatever the tag held before

    auto real = EmulatedTag(MB_HOLDING_REGISTER, MB_FLOAT32, Constant(12.5), EMUL_CONST);
    real->Emulate();
    Published constant(*real);
    ASSERT_TRUE(constant.Is(&UA_TYPES[UA_TYPES_FLOAT]));
    EXPECT_EQ(constant.As<UA_Float>(), 12.5f);

    // 70000 does not fit UInt16, so the emulated value is published Bad.
    auto small = EmulatedTag(MB_HOLDING_REGISTER, MB_UINT16, Constant(70000), EMUL_CONST);
    small->Emulate();
    EXPECT_EQ(Published(*small).Quality, QUALITY_BAD);

    // A sine on an unsigned tag: Bad while it is below the type, Good again
    // once it fits (within a period of one second).
    auto sineOnUnsigned = EmulatedTag(MB_HOLDING_REGISTER, MB_UINT16, std::make_unique<CEmulData_Sin>(), EMUL_SIN);
    bool sawBad = false;
    // Polls for up to ten seconds until a Bad sample has been followed by a Good one.
    EXPECT_TRUE(WaitUntil(
        [&] {
            sineOnUnsigned->Emulate();
            const uint32_t quality = Published(*sineOnUnsigned).Quality;
            sawBad = sawBad || quality == QUALITY_BAD;
            return sawBad && quality == QUALITY_GOOD;
        },
        std::chrono::seconds(10)));

    auto random = EmulatedTag(MB_INPUT_REGISTER, MB_FLOAT64, std::make_unique<CEmulData_Random>(), EMUL_RANDOM);
    for (int i = 0; i < 50; ++i) {
        random->Emulate();
        const double x = AsDouble(Published(*random));
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
    auto sine = EmulatedTag(MB_INPUT_REGISTER, MB_FLOAT64, std::make_unique<CEmulData_Sin>(), EMUL_SIN);
    sine->Emulate();
    const double s = AsDouble(Published(*sine));
    EXPECT_GE(s, -1.0);
    EXPECT_LE(s, 1.0);

    auto none = EmulatedTag(MB_INPUT_REGISTER, MB_FLOAT64, nullptr, EMUL_CONST);
    // With no emulation object, Emulate returns 0.
    EXPECT_EQ(none->Emulate(), 0);
}

// An idle process still sees a whole wave per period of real time.
TEST(Emulation, SineFollowsRealTime)
{
    // Period of one second; 1100 ms of samples every 10 ms must reach within 0.05 of both
    // extremes.
    const CEmulatorSin sine(1);
    double lowest = 1, highest = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
    while (std::chrono::steady_clock::now() < end) {
        lowest = std::min(lowest, sine.Emulate());
        highest = std::max(highest, sine.Emulate());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(lowest, -0.95);
    EXPECT_GT(highest, 0.95);
}

// Access works as a bit set here: 1 when read, 2 when written. The two read-only tables get 1 even
// with bWrite set, and a holding register that is not polled gets 2. Register tables without a
// value type publish Float.
TEST(TagRecord, InitialStateAndAccess)
{
    struct Case
    {
        en_ModbusRegType RegType;
        bool Read, Write;
        uint16_t Access;
        const UA_DataType* Type;
    } cases[] = {
        {MB_COIL, true, true, 3, &UA_TYPES[UA_TYPES_BOOLEAN]},
        {MB_DISCRETE_INPUT, true, true, 1, &UA_TYPES[UA_TYPES_BOOLEAN]},
        {MB_INPUT_REGISTER, true, true, 1, &UA_TYPES[UA_TYPES_FLOAT]},
        {MB_HOLDING_REGISTER, false, true, 2, &UA_TYPES[UA_TYPES_FLOAT]},
    };
    for (const Case& c : cases) {
        CDATag tag;
        tag.RegType = c.RegType;
        tag.bRead = c.Read;
        tag.bWrite = c.Write;
        tag.Init();
        EXPECT_EQ(tag.Access, c.Access);
        EXPECT_EQ(tag.UAType, c.Type);
        Published published(tag);
        EXPECT_TRUE(published.Is(c.Type));
        // Polled tags wait for their first answer.
        EXPECT_EQ(published.Quality, c.Read ? QUALITY_WAITING : QUALITY_GOOD);
    }
    CDATag segment;
    segment.Addr = 100;
    segment.RegsInSegment = 4;
    segment.SegmentPos = 2;
    // Addr plus SegmentPos while a segment length is set, plain Addr once it is 0.
    EXPECT_EQ(segment.GetAddrReg(), 102);
    segment.RegsInSegment = 0;
    EXPECT_EQ(segment.GetAddrReg(), 100);
}

} // namespace

namespace {

// Tags that read part of a register share one memory cell per table and register: bits of holding
// register 5 share one; the low byte of register 6 and the input register bit get others; the
// segment tag at 100 position 2 resolves to register 102 and shares the plain bit's cell there; a
// whole-word tag gets no cell.
TEST(GroupCells, ByteAndBitTagsOfARegisterShareOneCell)
{
    CGroup group;
    auto add = [&group](const char* name, const TagSpec& spec) {
        // Released because the group is given the tag; the test keeps only raw pointers into it.
        CDATag* tag = MakeTag(spec).release();
        tag->Rename(name);
        EXPECT_TRUE(group.AppendChild(tag));
        return tag;
    };
    CDATag* bit1 = add("a", {MB_HOLDING_REGISTER, 5, en_ModbusValType(8)});
    CDATag* bit2 = add("b", {MB_HOLDING_REGISTER, 5, en_ModbusValType(20)});
    CDATag* low = add("c", {MB_HOLDING_REGISTER, 6, MB_LOW_BYTE});
    CDATag* inputBit = add("d", {MB_INPUT_REGISTER, 5, en_ModbusValType(8)});
    CDATag* segmented = add("e", {MB_HOLDING_REGISTER, 100, en_ModbusValType(9), 4, 2});
    CDATag* plain = add("f", {MB_HOLDING_REGISTER, 102, en_ModbusValType(10)});
    CDATag* word = add("g", {MB_HOLDING_REGISTER, 5, MB_UINT16});
    group.InitTags();
    ASSERT_NE(bit1->MemoryCell, nullptr);
    EXPECT_EQ(bit1->MemoryCell, bit2->MemoryCell);
    EXPECT_NE(low->MemoryCell, bit1->MemoryCell);
    EXPECT_NE(inputBit->MemoryCell, bit1->MemoryCell);
    EXPECT_EQ(segmented->MemoryCell, plain->MemoryCell);
    EXPECT_EQ(word->MemoryCell, nullptr);
    // DeInitTags clears the cells that InitTags set.
    group.DeInitTags();
    EXPECT_EQ(bit1->MemoryCell, nullptr);
    EXPECT_EQ(segmented->MemoryCell, nullptr);
}

TEST(GroupCells, UpdatePeriodByUnit)
{
    struct Case
    {
        uint64_t Rate;
        uint32_t Unit;
        uint32_t Milliseconds;
    } cases[] = {{250, 0, 250}, {3, 1, 3000}, {2, 2, 120000}, {24, 3, 86400000}, {2, 7, 0}};
    for (const Case& c : cases) {
        CGroup group;
        group.UpdateRate = c.Rate;
        group.MU_UpdateRate = c.Unit;
        EXPECT_EQ(group.GetUpdateRate(), c.Milliseconds);
        // For every case, including 0, the group is due right after SetUpdateRate.
        group.SetUpdateRate();
        EXPECT_TRUE(group.IsDue());
    }
}

} // namespace
