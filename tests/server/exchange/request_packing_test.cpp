/*
 * Checks how CModbus packs tags into one read or write request. CreateRequest_Read and
 * CreateRequest_Write take a tag list, build a request held in the object and cut the list down to
 * the tags that request covers. Table-driven cases give the expected request body and the tags
 * left in the list. The body starts with m_Addr and a Modbus function code, followed by the start
 * address and count or by the written data. Init sets the per-request register and discrete limits
 * and the widest gap that may be read over, and it clamps values outside their range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_fixtures.h"

namespace {

// Holds the tags in the order they are added, the Init limits, the first request body and the
// addresses of the tags that request covers, in the order the list holds them after packing.
struct ReadCase
{
    const char* Name;
    std::vector<TagSpec> Tags;
    uint8_t MaxRegs;
    uint8_t MaxFragmentation;
    std::vector<uint8_t> Request;       // first request body
    std::vector<uint16_t> RequestAddrs; // Addr of the tags in that request
};

class ReadPacking : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadPacking, FirstRequest)
{
    const ReadCase& c = GetParam();
    TagSet tags;
    for (const TagSpec& spec : c.Tags)
        tags.Add(spec);
    CModbus modbus;
    modbus.m_Addr = 1;
    // The middle argument is the discrete limit, here kept at its maximum of 2000.
    modbus.Init(c.MaxRegs, 2000, c.MaxFragmentation);
    auto list = tags.List();
    ASSERT_TRUE(modbus.CreateRequest_Read(list));
    EXPECT_EQ(RequestBytes(modbus), c.Request);
    std::vector<uint16_t> addrs;
    for (const CDATag* tag : list)
        addrs.push_back(tag->Addr);
    EXPECT_EQ(addrs, c.RequestAddrs);
}

std::vector<TagSpec> HoldingRun(uint16_t first, uint16_t count)
{
    std::vector<TagSpec> specs;
    for (uint16_t i = 0; i < count; ++i)
        specs.push_back({MB_HOLDING_REGISTER, uint16_t(first + i), MB_UINT16});
    return specs;
}

// In gap_over_fragmentation the float at 10 takes registers 10 and 11 and the UInt16 at 12 follows
// directly, so the read covers 3 registers from 10. Register 20 is 7 past the end, and with a
// fragmentation of 0 it waits for a later request. gap_bridged allows 7, so 10 to 20 go in one
// read of 11 registers. coils_bits bridges the 18 coils between 0 and 19. In discrete_gap inputs 0
// and 5 are 4 apart, more than 3, so only input 0 is read.
const ReadCase kReadCases[] = {
    {"gap_over_fragmentation",
     {{MB_HOLDING_REGISTER, 20, MB_UINT16}, {MB_HOLDING_REGISTER, 10, MB_FLOAT32}, {MB_HOLDING_REGISTER, 12, MB_UINT16}},
     125, 0, {1, 3, 0, 10, 0, 3}, {10, 12}},
    {"gap_bridged",
     {{MB_HOLDING_REGISTER, 10, MB_FLOAT32}, {MB_HOLDING_REGISTER, 12, MB_UINT16}, {MB_HOLDING_REGISTER, 20, MB_UINT16}},
     125, 7, {1, 3, 0, 10, 0, 11}, {10, 12, 20}},
    {"segment_read_alone",
     {{MB_HOLDING_REGISTER, 10, MB_UINT16}, {MB_HOLDING_REGISTER, 11, MB_UINT16, 4, 2}},
     125, 10, {1, 3, 0, 10, 0, 1}, {10}},
    {"segment_first",
     {{MB_HOLDING_REGISTER, 11, MB_UINT16, 4, 2}, {MB_HOLDING_REGISTER, 11, MB_UINT16, 4, 3},
      {MB_HOLDING_REGISTER, 15, MB_UINT16}},
     125, 10, {1, 3, 0, 11, 0, 4}, {11, 11}},
    {"device_limit", HoldingRun(0, 10), 4, 0, {1, 3, 0, 0, 0, 4}, {0, 1, 2, 3}},
    {"overlap_reads_whole_tags",
     {{MB_INPUT_REGISTER, 10, MB_UINT16}, {MB_INPUT_REGISTER, 10, MB_FLOAT64}},
     125, 0, {1, 4, 0, 10, 0, 4}, {10, 10}},
    {"coils_bits", {{MB_COIL, 0}, {MB_COIL, 19}}, 125, 18, {1, 1, 0, 0, 0, 20}, {0, 19}},
    {"discrete_gap", {{MB_DISCRETE_INPUT, 0}, {MB_DISCRETE_INPUT, 5}}, 125, 3, {1, 2, 0, 0, 0, 1}, {0}},
};

INSTANTIATE_TEST_SUITE_P(Engine, ReadPacking, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.Name; });

TEST(ReadPacking, TwoHundredRegistersGoIn125And75)
{
    TagSet tags;
    for (const TagSpec& spec : HoldingRun(0, 200))
        tags.Add(spec);
    CModbus modbus;
    modbus.Init(125, 2000, 0);
    auto first = tags.List();
    ASSERT_TRUE(modbus.CreateRequest_Read(first));
    // The first request stops at the 125-register limit, and the list keeps only those 125 tags.
    EXPECT_EQ(modbus.m_Reqv.nRegs, 125);
    EXPECT_EQ(first.size(), 125u);
    CModbus::TagList rest;
    for (const auto& tag : tags.Tags)
        if (tag->Addr >= 125)
            rest.push_back(tag.get());
    // The remaining tags start at 125; 75 registers give a byte count of 150, two per register.
    ASSERT_TRUE(modbus.CreateRequest_Read(rest));
    EXPECT_EQ(modbus.m_Reqv.StartAddr, 125);
    EXPECT_EQ(modbus.m_Reqv.nRegs, 75);
    EXPECT_EQ(modbus.m_Reqv.nBytes, 150);
}

TEST(ReadPacking, LimitsAreClamped)
{
    CModbus modbus;
    // Zero register and discrete limits fall back to the maximums 125 and 2000, and a
    // fragmentation of 200 is clamped to 123. In-range values such as 5 are kept.
    modbus.Init(0, 0, 200);
    EXPECT_EQ(modbus.m_MaxRegsInReqv, 125);
    EXPECT_EQ(modbus.m_MaxDiscretsInReqv, 2000);
    EXPECT_EQ(modbus.m_MaxFragmentation, 123);
    modbus.Init(126, 2001, 5);
    EXPECT_EQ(modbus.m_MaxRegsInReqv, 125);
    EXPECT_EQ(modbus.m_MaxDiscretsInReqv, 2000);
    EXPECT_EQ(modbus.m_MaxFragmentation, 5);
}

// Write requests: tags with their written values.
struct WriteCase
{
    const char* Name;
    std::vector<TagSpec> Tags;
    std::vector<double> Values;
    std::vector<uint8_t> Cell; // register image read before a bit or byte write
    std::vector<uint8_t> Request;
    // Gives how many tags stay in the list after packing; the tags that did not fit wait for a
    // later request.
    size_t TagsInRequest;
};

class WritePacking : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(WritePacking, Request)
{
    const WriteCase& c = GetParam();
    TagSet tags;
    std::vector<UA_Variant> values(c.Tags.size());
    uint8_t cell[2] = {0, 0};
    if (c.Cell.size() == 2) {
        cell[0] = c.Cell[0];
        cell[1] = c.Cell[1];
    }
    for (size_t i = 0; i < c.Tags.size(); ++i) {
        CDATag* tag = tags.Add(c.Tags[i]);
        UA_Double x = c.Values[i];
        UA_Variant_setScalarCopy(&values[i], &x, &UA_TYPES[UA_TYPES_DOUBLE]);
        // The tag points into values, which must outlive CreateRequest_Write; the copies are freed
        // after the checks.
        tag->PendingValue = &values[i];
        if (tag->IsByteOrBit())
            tag->MemoryCell = cell;
    }
    CModbus modbus;
    modbus.m_Addr = 1;
    modbus.Init(125, 2000, 0);
    auto list = tags.List();
    ASSERT_TRUE(modbus.CreateRequest_Write(list));
    EXPECT_EQ(RequestBytes(modbus), c.Request);
    EXPECT_EQ(list.size(), c.TagsInRequest);
    for (UA_Variant& value : values)
        UA_Variant_clear(&value);
}

std::vector<TagSpec> CoilRun(uint16_t count)
{
    std::vector<TagSpec> specs;
    for (uint16_t i = 0; i < count; ++i)
        specs.push_back({MB_COIL, i});
    return specs;
}

// 10.0 as an IEEE float is 0x41200000, sent with function 16 across two registers. A lone UInt16
// uses function 6, and a lone coil uses function 5 with 0xFF00 for on. Twenty coils fill 3 bytes,
// the last holding 4 bits. Registers 1 and 2 go out but 4 leaves a gap, so 2 tags are sent. The
// bit case turns the image 0x80,0x01 into 0x80,0x03, and high_byte replaces 0x12 with 0xAB and
// keeps 0x34. The segment tag at 100 is written at 102.
const WriteCase kWriteCases[] = {
    {"float_single_uses_16", {{MB_HOLDING_REGISTER, 7, MB_FLOAT32, 0, 0, false, 3}}, {10.0}, {},
     {1, 16, 0, 7, 0, 2, 4, 0x41, 0x20, 0, 0}, 1},
    {"uint16_single_uses_6", {{MB_HOLDING_REGISTER, 7, MB_UINT16, 0, 0, false, 1}}, {0x1234}, {},
     {1, 6, 0, 7, 0x12, 0x34}, 1},
    {"coil_single_uses_5", {{MB_COIL, 3, MB_BOOL, 0, 0, false}}, {1}, {}, {1, 5, 0, 3, 0xFF, 0}, 1},
    {"coil_group_uses_15", {{MB_COIL, 3}}, {1}, {}, {1, 15, 0, 3, 0, 1, 1, 1}, 1},
    {"twenty_coils", CoilRun(20), std::vector<double>(20, 1.0), {}, {1, 15, 0, 0, 0, 20, 3, 0xFF, 0xFF, 0x0F}, 20},
    {"writes_are_contiguous",
     {{MB_HOLDING_REGISTER, 1, MB_UINT16}, {MB_HOLDING_REGISTER, 2, MB_UINT16}, {MB_HOLDING_REGISTER, 4, MB_UINT16}},
     {1, 2, 4}, {}, {1, 16, 0, 1, 0, 2, 4, 0, 1, 0, 2}, 2},
    {"single_then_group",
     {{MB_HOLDING_REGISTER, 1, MB_UINT16, 0, 0, false}, {MB_HOLDING_REGISTER, 2, MB_UINT16}},
     {1, 2}, {}, {1, 6, 0, 1, 0, 1}, 1},
    {"bit_single_keeps_register", {{MB_HOLDING_REGISTER, 5, en_ModbusValType(9), 0, 0, false}}, {1}, {0x80, 0x01},
     {1, 6, 0, 5, 0x80, 0x03}, 1},
    {"bits_share_register",
     {{MB_HOLDING_REGISTER, 5, en_ModbusValType(8)}, {MB_HOLDING_REGISTER, 5, en_ModbusValType(23)}},
     {0, 1}, {0x00, 0x01}, {1, 16, 0, 5, 0, 1, 2, 0x80, 0x00}, 2},
    {"high_byte", {{MB_HOLDING_REGISTER, 5, MB_HIGH_BYTE, 0, 0, false}}, {0xAB}, {0x12, 0x34},
     {1, 6, 0, 5, 0xAB, 0x34}, 1},
    {"segment_tag_writes_its_register", {{MB_HOLDING_REGISTER, 100, MB_UINT16, 4, 2, false}}, {7}, {},
     {1, 6, 0, 102, 0, 7}, 1},
};

INSTANTIATE_TEST_SUITE_P(Engine, WritePacking, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.Name; });

TEST(WritePacking, RefusedValuesSendNothing)
{
    struct Case
    {
        TagSpec Spec;
        double Value;
        bool Write;
    } cases[] = {
        {{MB_HOLDING_REGISTER, 1, MB_UINT16, 0, 0, false}, 70000, true},     // outside UInt16
        {{MB_HOLDING_REGISTER, 1, MB_INT16, 0, 0, false}, std::nan(""), true}, // NaN
        {{MB_HOLDING_REGISTER, 1, MB_FLOAT64, 0, 0, true}, 1.0, false},       // not writable
        {{MB_INPUT_REGISTER, 1, MB_UINT16, 0, 0, true}, 1.0, true},           // input registers
    };
    // Each tag is refused before any request is built: a value outside UInt16, a NaN, a tag not
    // marked for writing, and an input register, which Modbus cannot write.
    for (const Case& c : cases) {
        auto tag = MakeTag(c.Spec);
        tag->bWrite = c.Write;
        UA_Variant value;
        UA_Double x = c.Value;
        // setScalar does not copy, so the variant only borrows x, which lives until this pass
        // ends, and it needs no UA_Variant_clear.
        UA_Variant_setScalar(&value, &x, &UA_TYPES[UA_TYPES_DOUBLE]);
        tag->PendingValue = &value;
        CModbus modbus;
        CModbus::TagList list{tag.get()};
        EXPECT_FALSE(modbus.CreateRequest_Write(list)) << c.Value;
    }
}

TEST(WritePacking, TooLargeForDeviceLimitSendsNothing)
{
    auto tag = MakeTag({MB_HOLDING_REGISTER, 1, MB_FLOAT32, 0, 0, false});
    UA_Variant value;
    UA_Float x = 1;
    UA_Variant_setScalar(&value, &x, &UA_TYPES[UA_TYPES_FLOAT]);
    tag->PendingValue = &value;
    CModbus modbus;
    // A float needs two registers but the limit is 1, so CreateRequest_Write returns false.
    modbus.Init(1, 2000, 0);
    CModbus::TagList list{tag.get()};
    EXPECT_FALSE(modbus.CreateRequest_Write(list));
}

} // namespace
