/*
 * Checks DataType, which converts between Modbus register bytes and UA variants. The tests cover
 * the register count and UA type of each value type, and four byte orders for 16-, 32- and 64-bit
 * values in both directions. They also cover byte and bit types that work through a two-byte
 * memory cell, refusals of bad types, null pointers and mismatched variants, the bit helpers, and
 * per-type limits. Variant owns each UA_Variant, so every test frees it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datatype.h"
#include "support/bytes.h"
#include "support/log_capture.h"

namespace {

// Owns a variant for the length of a test.
struct Variant
{
    // Starts empty, so the clear in the destructor and in Set is valid on a fresh variant.
    Variant() { UA_Variant_init(&v); }
    ~Variant() { UA_Variant_clear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    // Set is static and void because gtest's ASSERT macros return from the enclosing function and
    // compile only in a void one. It clears first, so a second Set does not leak the old copy.
    template <typename T>
    static void Set(Variant& var, T value, int typeIndex)
    {
        UA_Variant_clear(&var.v);
        ASSERT_EQ(UA_Variant_setScalarCopy(&var.v, &value, &UA_TYPES[typeIndex]), UA_STATUSCODE_GOOD);
    }

    template <typename T>
    T As(int typeIndex) const
    {
        EXPECT_TRUE(UA_Variant_hasScalarType(&v, &UA_TYPES[typeIndex]));
        T value{};
        // A wrong type fails the EXPECT above and yields a zero T, so memcpy never reads another
        // type's storage.
        if (UA_Variant_hasScalarType(&v, &UA_TYPES[typeIndex]))
            std::memcpy(&value, v.data, sizeof(T));
        return value;
    }

    UA_Variant v;
};

} // namespace

TEST(DataType, RegisterCountsAndTypes)
{
    struct Row
    {
        int valType;
        int regs;
        int uaType;
    };
    // Each row gives a value type, its register count and its UA type. Types 25 and -1 lie outside
    // the table and give 0 registers with Float as the fallback type, while 23 and 24 are Boolean
    // in one register.
    const Row rows[] = {{0, 2, UA_TYPES_FLOAT},   {1, 4, UA_TYPES_DOUBLE},  {2, 1, UA_TYPES_UINT16},
                        {3, 2, UA_TYPES_UINT32},  {4, 1, UA_TYPES_INT16},   {5, 2, UA_TYPES_INT32},
                        {6, 1, UA_TYPES_BYTE},    {7, 1, UA_TYPES_BYTE},    {8, 1, UA_TYPES_BOOLEAN},
                        {23, 1, UA_TYPES_BOOLEAN}, {24, 1, UA_TYPES_BOOLEAN}, {25, 0, UA_TYPES_FLOAT},
                        {-1, 0, UA_TYPES_FLOAT}};
    for (const Row& row : rows) {
        const auto valType = static_cast<en_ModbusValType>(row.valType);
        EXPECT_EQ(DataType::GetRegsCount(valType), row.regs) << row.valType;
        EXPECT_EQ(DataType::GetVT(valType), &UA_TYPES[row.uaType]) << row.valType;
        // Holding and input registers follow the value type. Coils and discrete inputs are always
        // Boolean, whatever the value type.
        EXPECT_EQ(DataType::GetValueVT(MB_HOLDING_REGISTER, valType), &UA_TYPES[row.uaType]) << row.valType;
        EXPECT_EQ(DataType::GetValueVT(MB_INPUT_REGISTER, row.valType), &UA_TYPES[row.uaType]) << row.valType;
        EXPECT_EQ(DataType::GetValueVT(MB_COIL, valType), &UA_TYPES[UA_TYPES_BOOLEAN]) << row.valType;
        EXPECT_EQ(DataType::GetValueVT(MB_DISCRETE_INPUT, row.valType), &UA_TYPES[UA_TYPES_BOOLEAN]);
    }
    // The unsigned char overload agrees: 255 is unknown and gives 0, and 1 gives the 4 registers
    // of a double.
    EXPECT_EQ(DataType::GetRegsCount(static_cast<unsigned char>(255)), 0);
    EXPECT_EQ(DataType::GetRegsCount(static_cast<unsigned char>(1)), 4);
}

TEST(DataType, FloatInEveryByteOrder)
{
    // 10.0f is 0x41200000. Order 0 stores it little-endian and order 3 big-endian. Order 1 is
    // big-endian with the bytes of each 16-bit word swapped, and order 2 is big-endian with the
    // two words swapped.
    const Bytes frames[] = {{0x00, 0x00, 0x20, 0x41}, {0x20, 0x41, 0x00, 0x00}, {0x00, 0x00, 0x41, 0x20},
                            {0x41, 0x20, 0x00, 0x00}};
    for (int order = 0; order < 4; ++order) {
        Variant out;
        ASSERT_TRUE(DataType::GetConvData(frames[order].data(), MB_FLOAT32, order, &out.v, nullptr));
        EXPECT_EQ(out.As<UA_Float>(UA_TYPES_FLOAT), 10.0f) << order;

        uint8_t written[4] = {};
        // Writing the decoded value back has to give the same frame, so each order is tested in
        // both directions.
        ASSERT_TRUE(DataType::SetConvData(written, MB_FLOAT32, order, out.v, nullptr));
        EXPECT_EQ(Bytes(written, written + 4), frames[order]) << order;
    }
}

// One bit pattern per width through every byte order, both directions.
TEST(DataType, WideValuesInEveryByteOrder)
{
    struct Row
    {
        uint8_t valType;
        int order;
        Bytes frame;
    };
    // Values: 0x1122334455667788 (double bits), 0x11223344 (UInt32 / Int32).
    const Row rows[] = {
        {MB_FLOAT64, 0, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {MB_FLOAT64, 1, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77}},
        {MB_FLOAT64, 2, {0x77, 0x88, 0x55, 0x66, 0x33, 0x44, 0x11, 0x22}},
        {MB_FLOAT64, 3, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {MB_UINT32, 0, {0x44, 0x33, 0x22, 0x11}},
        {MB_UINT32, 1, {0x22, 0x11, 0x44, 0x33}},
        {MB_UINT32, 2, {0x33, 0x44, 0x11, 0x22}},
        {MB_UINT32, 3, {0x11, 0x22, 0x33, 0x44}},
        {MB_INT32, 3, {0x11, 0x22, 0x33, 0x44}},
    };
    // The same pattern holds for 64 bits. Order 2 reverses the word order of 11 22 33 44 55 66 77
    // 88 into 77 88 55 66 33 44 11 22, and order 1 swaps the bytes within each word.
    for (const Row& row : rows) {
        Variant out;
        ASSERT_TRUE(DataType::GetConvData(row.frame.data(), row.valType, row.order, &out.v, nullptr));
        if (row.valType == MB_FLOAT64) {
            const UA_Double value = out.As<UA_Double>(UA_TYPES_DOUBLE);
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            EXPECT_EQ(bits, 0x1122334455667788ULL) << row.order;
        } else if (row.valType == MB_UINT32) {
            EXPECT_EQ(out.As<UA_UInt32>(UA_TYPES_UINT32), 0x11223344u) << row.order;
        } else {
            EXPECT_EQ(out.As<UA_Int32>(UA_TYPES_INT32), 0x11223344) << row.order;
        }
        // written is sized from the frame: 8 bytes for a double, 4 for the 32-bit types.
        Bytes written(row.frame.size());
        ASSERT_TRUE(DataType::SetConvData(written.data(), row.valType, row.order, out.v, nullptr));
        EXPECT_EQ(written, row.frame) << int(row.valType) << " order " << row.order;
    }
}

TEST(DataType, SixteenBitValuesAndSigns)
{
    const uint8_t frame[] = {0x12, 0x34};
    Variant out;
    // Order 1 reads big-endian, giving 0x1234; order 0 reads little-endian, giving 0x3412.
    ASSERT_TRUE(DataType::GetConvData(frame, MB_UINT16, 1, &out.v, nullptr));
    EXPECT_EQ(out.As<UA_UInt16>(UA_TYPES_UINT16), 0x1234);
    ASSERT_TRUE(DataType::GetConvData(frame, MB_UINT16, 0, &out.v, nullptr));
    EXPECT_EQ(out.As<UA_UInt16>(UA_TYPES_UINT16), 0x3412);
    // Order 2 still succeeds for a 16-bit value but yields 0. Writing with it is refused further
    // down, and the bytes are left untouched.
    ASSERT_TRUE(DataType::GetConvData(frame, MB_UINT16, 2, &out.v, nullptr));
    EXPECT_EQ(out.As<UA_UInt16>(UA_TYPES_UINT16), 0);

    const uint8_t negative[] = {0xFF, 0xFE};
    ASSERT_TRUE(DataType::GetConvData(negative, MB_INT16, 1, &out.v, nullptr));
    // FF FE is 0xFFFE, which is -2 in two's complement, so the sign is kept rather than the value
    // being read as 65534.
    EXPECT_EQ(out.As<UA_Int16>(UA_TYPES_INT16), -2);
    const uint8_t negative32[] = {0xFF, 0xFF, 0xFF, 0xFE};
    ASSERT_TRUE(DataType::GetConvData(negative32, MB_INT32, 3, &out.v, nullptr));
    EXPECT_EQ(out.As<UA_Int32>(UA_TYPES_INT32), -2);

    Variant value;
    Variant::Set<UA_Int16>(value, -2, UA_TYPES_INT16);
    uint8_t written[2] = {};
    // Order 0 writes -2 low byte first, as FE FF.
    ASSERT_TRUE(DataType::SetConvData(written, MB_INT16, 0, value.v, nullptr));
    EXPECT_EQ(Bytes(written, written + 2), (Bytes{0xFE, 0xFF}));
    uint8_t untouched[2] = {0xAA, 0xBB};
    EXPECT_FALSE(DataType::SetConvData(untouched, MB_INT16, 2, value.v, nullptr));
    EXPECT_EQ(Bytes(untouched, untouched + 2), (Bytes{0xAA, 0xBB}));
}

TEST(DataType, BytesAndBitsFillTheMemoryCell)
{
    struct Row
    {
        uint8_t valType;
        int expected; // Byte value, or Boolean as 0/1
    };
    // With order 3 the frame reads as 0x8001: low byte 0x01, high byte 0x80. The bit rows match
    // types 8 to 23 picking bit (type - 8) of that word, so 8 (bit 0) and 23 (bit 15) are set,
    // while 9, 15 and 16 are clear.
    const Row rows[] = {{MB_LOW_BYTE, 1}, {MB_HIGH_BYTE, 128}, {8, 1}, {9, 0}, {15, 0}, {16, 0}, {23, 1}};
    const uint8_t frame[] = {0x80, 0x01};
    for (const Row& row : rows) {
        uint8_t cell[2] = {};
        Variant out;
        ASSERT_TRUE(DataType::GetConvData(frame, row.valType, 3, &out.v, cell)) << int(row.valType);
        if (row.valType <= MB_HIGH_BYTE)
            EXPECT_EQ(out.As<UA_Byte>(UA_TYPES_BYTE), row.expected) << int(row.valType);
        else
            EXPECT_EQ(out.As<UA_Boolean>(UA_TYPES_BOOLEAN), row.expected != 0) << int(row.valType);
        // Each read copies the two frame bytes into the cell unchanged.
        EXPECT_EQ(cell[0], 0x80);
        EXPECT_EQ(cell[1], 0x01);
    }
    Variant out;
    EXPECT_TRUE(DataType::GetConvData(frame, 8, 0, &out.v, nullptr)); // no cell is fine when reading
}

TEST(DataType, ByteAndBitWritesSendTheCell)
{
    const uint8_t cell[2] = {0x81, 0x42};
    Variant anything;
    Variant::Set<UA_Boolean>(anything, true, UA_TYPES_BOOLEAN);
    uint8_t written[2] = {};
    // A bit or byte write sends the cell's current bytes as they stand; the variant's true changes
    // nothing in the result here.
    EXPECT_TRUE(DataType::SetConvData(written, 16, 0, anything.v, cell));
    EXPECT_EQ(Bytes(written, written + 2), (Bytes{0x81, 0x42}));
    // Without a cell, or without a target, the write is refused.
    EXPECT_FALSE(DataType::SetConvData(written, MB_LOW_BYTE, 0, anything.v, nullptr));
    EXPECT_FALSE(DataType::SetConvData(nullptr, MB_LOW_BYTE, 0, anything.v, cell));
}

TEST(DataType, InvalidTypesAndValuesAreRefused)
{
    LogCapture log;
    const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Variant out;
    // Type 25 is outside the table, so the output stays empty and a debug line is logged.
    EXPECT_FALSE(DataType::GetConvData(frame, 25, 0, &out.v, nullptr));
    EXPECT_TRUE(UA_Variant_isEmpty(&out.v));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, "GetConvData: Invalid Type Param."));
    // GetConvData refuses MB_BOOL as a value to read, and it refuses a null frame too.
    EXPECT_FALSE(DataType::GetConvData(frame, MB_BOOL, 0, &out.v, nullptr));
    EXPECT_FALSE(DataType::GetConvData(nullptr, MB_UINT16, 0, &out.v, nullptr));

    Variant value;
    Variant::Set<UA_Float>(value, 1.0f, UA_TYPES_FLOAT);
    uint8_t written[8] = {};
    EXPECT_FALSE(DataType::SetConvData(written, 25, 0, value.v, nullptr));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "ERROR: Invalid Type Param.\n"));

    // A value of another type is never read as the register's type (a Byte
    // read as a Double would read past its storage).
    Variant byte;
    Variant::Set<UA_Byte>(byte, 7, UA_TYPES_BYTE);
    EXPECT_FALSE(DataType::SetConvData(written, MB_FLOAT64, 0, byte.v, nullptr));
    Variant empty;
    // An empty variant has no type, so it is refused as well. After all these refusals, written is
    // still all zeros.
    EXPECT_FALSE(DataType::SetConvData(written, MB_FLOAT32, 0, empty.v, nullptr));
    EXPECT_EQ(Bytes(written, written + 8), Bytes(8, 0));
}

TEST(DataType, BitHelpers)
{
    const uint8_t bits[] = {0x01, 0x80, 0x0F};
    // Bit n is bit n % 8 of byte n / 8, counted from the least significant bit. Bit 15 is 0x80 in
    // byte 1, bit 19 is bit 3 of 0x0F in byte 2, and bit 20 is bit 4 of that byte, which is clear.
    EXPECT_TRUE(DataType::GetBufferBit(bits, 0));
    EXPECT_FALSE(DataType::GetBufferBit(bits, 1));
    EXPECT_TRUE(DataType::GetBufferBit(bits, 15));
    EXPECT_TRUE(DataType::GetBufferBit(bits, 19));
    EXPECT_FALSE(DataType::GetBufferBit(bits, 20));

    uint8_t byte = 0x00;
    // SetBit sets or clears one bit of one byte and reports success. Setting bits 7 and 0 and then
    // clearing 7 leaves 0x01, and a null byte pointer fails.
    EXPECT_TRUE(DataType::SetBit(&byte, 7, true));
    EXPECT_TRUE(DataType::SetBit(&byte, 0, true));
    EXPECT_TRUE(DataType::SetBit(&byte, 7, false));
    EXPECT_EQ(byte, 0x01);
    EXPECT_FALSE(DataType::SetBit(nullptr, 0, true));
}

TEST(DataType, TypeLimits)
{
    struct Row
    {
        int type;
        int64_t min, max;
    };
    // The Float and Double limits are ±1e7 and ±1e9, not the types' full ranges. String and Int64
    // get 0 for both limits.
    const Row rows[] = {{UA_TYPES_SBYTE, -128, 127},
                        {UA_TYPES_BYTE, 0, 255},
                        {UA_TYPES_INT16, -32768, 32767},
                        {UA_TYPES_UINT16, 0, 65535},
                        {UA_TYPES_INT32, -2147483648LL, 2147483647LL},
                        {UA_TYPES_UINT32, 0, 4294967295LL},
                        {UA_TYPES_FLOAT, -10000000, 10000000},
                        {UA_TYPES_DOUBLE, -1000000000, 1000000000},
                        {UA_TYPES_BOOLEAN, 0, 1},
                        {UA_TYPES_STRING, 0, 0},
                        {UA_TYPES_INT64, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(DataType::GetTypeMin(&UA_TYPES[row.type]), row.min) << row.type;
        EXPECT_EQ(DataType::GetTypeMax(&UA_TYPES[row.type]), row.max) << row.type;
    }
    // A null type gives 0.
    EXPECT_EQ(DataType::GetTypeMax(nullptr), 0);
}
