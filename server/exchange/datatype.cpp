/*
 * Converts between Modbus register bytes in frame order and open62541 scalar variants. Numeric
 * types are permuted into little-endian order by the byte-order tables, assembled into an integer
 * and reinterpreted as the target type; writing runs the same steps backwards. Byte and bit types
 * read one byte of their register and refresh the caller's shared two-byte cell; writing them
 * sends that cell unchanged. The file also holds the register counts, the value-type to OPC UA
 * type table and the ranges used by settings checks.
 */
#include "datatype.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "logger.h"

namespace {

// perm[order][i]: the frame byte that is the value's i-th least significant byte.
constexpr uint8_t kOrder2[2][2] = {{0, 1}, {1, 0}};
constexpr uint8_t kOrder4[4][4] = {{0, 1, 2, 3}, {2, 3, 0, 1}, {1, 0, 3, 2}, {3, 2, 1, 0}};
constexpr uint8_t kOrder8[4][8] = {{0, 1, 2, 3, 4, 5, 6, 7},
                                   {6, 7, 4, 5, 2, 3, 0, 1},
                                   {1, 0, 3, 2, 5, 4, 7, 6},
                                   {7, 6, 5, 4, 3, 2, 1, 0}};

// Gathers into tmp before copying, so src and dst may be the same buffer. For two bytes in order
// 1, tmp[0] = src[1] and tmp[1] = src[0]. A null pointer or an order outside the table returns
// false with dst untouched. Because each permutation is its own inverse, reading and writing use
// the same call.
template <size_t Orders, size_t N>
bool Permute(const uint8_t (&perm)[Orders][N], const uint8_t* src, uint8_t* dst, int byteOrder)
{
    if (!src || !dst || byteOrder < 0 || size_t(byteOrder) >= Orders)
        return false;
    uint8_t tmp[N];
    for (size_t i = 0; i < N; ++i)
        tmp[i] = src[perm[byteOrder][i]];
    std::memcpy(dst, tmp, N);
    return true;
}

// Picks the permutation by byte width; any width other than 2, 4 or 8 returns false and writes
// nothing.
bool PermuteWidth(int width, const uint8_t* src, uint8_t* dst, int byteOrder)
{
    switch (width) {
    case 2: return DataType::SetBuffer2(src, dst, byteOrder);
    case 4: return DataType::SetBuffer4(src, dst, byteOrder);
    case 8: return DataType::SetBuffer8(src, dst, byteOrder);
    default: return false;
    }
}

// Width in bytes of the numeric value types 0 to 5.
int NumericWidth(uint8_t valType)
{
    // Two bytes per register, so FLOAT64 with 4 registers gives 8 and INT16 gives 2. Only the
    // numeric path calls it.
    return 2 * DataType::GetRegsCount(valType);
}

// Rebuilds the integer from the most significant byte down; le = {0x34, 0x12} with width 2 gives
// 0x1234.
uint64_t FromLittleEndian(const uint8_t* le, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | le[i];
    return value;
}

// Stores the low width bytes of value, least significant first; any higher bytes are dropped.
void ToLittleEndian(uint64_t value, uint8_t* le, int width)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        le[i] = uint8_t(value & 0xFF);
}

// Releases what out held before making a deep copy of value. Returns false when the copy does not
// succeed, for example when allocation fails.
template <typename T>
bool SetScalar(UA_Variant* out, T value, const UA_DataType* type)
{
    UA_Variant_clear(out);
    return UA_Variant_setScalarCopy(out, &value, type) == UA_STATUSCODE_GOOD;
}

// Unsigned integer of the same width as T.
template <typename T>
using UIntOf = std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;

// Truncates to the width of T, then copies the bit pattern into T. For Int16, bits 0xFFFE give -2;
// for Float the same four bytes are read as an IEEE single.
template <typename T>
T FromBits(uint64_t bits)
{
    const UIntOf<T> raw = UIntOf<T>(bits);
    T value;
    std::memcpy(&value, &raw, sizeof(T));
    return value;
}

// The value's bit pattern; data points at a T.
template <typename T>
uint64_t ToBits(const void* data)
{
    // Reads the bit pattern as the unsigned type of the same width, so signed and floating values
    // keep their bytes exactly.
    UIntOf<T> raw;
    std::memcpy(&raw, data, sizeof(T));
    return raw;
}

bool IsByteOrBit(uint8_t valType)
{
    return valType >= MB_LOW_BYTE && valType <= MB_BIT15;
}

// Bounds for one OPC UA type, matched by pointer identity with the UA_TYPES entry.
struct TypeRange
{
    const UA_DataType* type;
    int64_t min;
    int64_t max;
};

// The Float and Double bounds are the settings-check limits of plus or minus 10^7 and 10^9, not
// the limits of the types themselves.
const TypeRange kTypeRanges[] = {
    {&UA_TYPES[UA_TYPES_SBYTE], -128, 127},
    {&UA_TYPES[UA_TYPES_BYTE], 0, 255},
    {&UA_TYPES[UA_TYPES_INT16], -32768, 32767},
    {&UA_TYPES[UA_TYPES_UINT16], 0, 65535},
    {&UA_TYPES[UA_TYPES_INT32], -2147483648LL, 2147483647LL},
    {&UA_TYPES[UA_TYPES_UINT32], 0, 4294967295LL},
    {&UA_TYPES[UA_TYPES_FLOAT], -10000000, 10000000},
    {&UA_TYPES[UA_TYPES_DOUBLE], -1000000000, 1000000000},
    {&UA_TYPES[UA_TYPES_BOOLEAN], 0, 1},
};

// Linear search; returns null for any type that is not in the table.
const TypeRange* FindRange(const UA_DataType* type)
{
    for (const TypeRange& range : kTypeRanges)
        if (range.type == type)
            return &range;
    return nullptr;
}

} // namespace

// Indexed by value type. Low and high byte both map to Byte, and all sixteen bit types plus the
// coil or discrete Boolean map to Boolean.
const UA_DataType* const DataType::Modbus2UA[DataType::ValTypeCount] = {
    &UA_TYPES[UA_TYPES_FLOAT],  &UA_TYPES[UA_TYPES_DOUBLE], &UA_TYPES[UA_TYPES_UINT16],
    &UA_TYPES[UA_TYPES_UINT32], &UA_TYPES[UA_TYPES_INT16],  &UA_TYPES[UA_TYPES_INT32],
    &UA_TYPES[UA_TYPES_BYTE],   &UA_TYPES[UA_TYPES_BYTE],
    // bits 0 to 15, then the Boolean of coils and discrete inputs
    &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN],
    &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN],
    &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN],
    &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN],
    &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN],
    &UA_TYPES[UA_TYPES_BOOLEAN], &UA_TYPES[UA_TYPES_BOOLEAN],
};

// The 32-bit types take 2 registers and FLOAT64 takes 4. Every other type from 0 to MB_BOOL takes
// 1, and anything outside that range gives 0.
int DataType::GetRegsCount(en_ModbusValType valType)
{
    switch (valType) {
    case MB_FLOAT32:
    case MB_UINT32:
    case MB_INT32: return 2;
    case MB_FLOAT64: return 4;
    default: return (valType >= 0 && valType <= MB_BOOL) ? 1 : 0;
    }
}

int DataType::GetRegsCount(unsigned char valType)
{
    return GetRegsCount(static_cast<en_ModbusValType>(valType));
}

// Range-checks before indexing Modbus2UA and returns Float for any out-of-range value.
const UA_DataType* DataType::GetVT(en_ModbusValType valType)
{
    if (valType < 0 || valType >= ValTypeCount)
        return &UA_TYPES[UA_TYPES_FLOAT];
    return Modbus2UA[valType];
}

// Coils and discrete inputs are Boolean whatever their value type says.
const UA_DataType* DataType::GetValueVT(en_ModbusRegType regType, en_ModbusValType valType)
{
    if (regType == MB_INPUT_REGISTER || regType == MB_HOLDING_REGISTER)
        return GetVT(valType);
    return &UA_TYPES[UA_TYPES_BOOLEAN];
}

const UA_DataType* DataType::GetValueVT(int regType, int valType)
{
    return GetValueVT(static_cast<en_ModbusRegType>(regType), static_cast<en_ModbusValType>(valType));
}

// Bit n sits in byte n/8 at position n%8; n = 11 reads bit 3 of buffer[1]. There is no bound
// check, so the buffer must hold at least n/8 + 1 bytes.
bool DataType::GetBufferBit(const uint8_t* buffer, uint16_t n)
{
    return (buffer[n / 8] >> (n % 8)) & 1;
}

bool DataType::SetBit(uint8_t* p, uint8_t n, bool value)
{
    if (!p || n > 7)
        return false;
    if (value)
        *p = uint8_t(*p | (1u << n));
    else
        *p = uint8_t(*p & ~(1u << n));
    return true;
}

bool DataType::SetBuffer2(const uint8_t* src, uint8_t* dst, int byteOrder)
{
    return Permute(kOrder2, src, dst, byteOrder);
}

bool DataType::SetBuffer4(const uint8_t* src, uint8_t* dst, int byteOrder)
{
    return Permute(kOrder4, src, dst, byteOrder);
}

bool DataType::SetBuffer8(const uint8_t* src, uint8_t* dst, int byteOrder)
{
    return Permute(kOrder8, src, dst, byteOrder);
}

// Byte and bit types take one byte of src; numeric types go through the byte order and a
// bit-pattern reinterpretation. A value type above MB_BIT15 returns false.
bool DataType::GetConvData(const uint8_t* src, uint8_t valType, int byteOrder, UA_Variant* out, uint8_t* cell)
{
    if (!src || !out)
        return false;
    // The shared cell is refreshed before the type check, so the group's register image follows
    // every answer for a byte or bit tag.
    if (IsByteOrBit(valType) && cell) {
        cell[0] = src[0];
        cell[1] = src[1];
    }
    if (valType > MB_BIT15) {
        UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "GetConvData: Invalid Type Param.");
        return false;
    }
    const UA_DataType* type = Modbus2UA[valType];
    // Bits 0 to 7 read the second, low frame byte and bits 8 to 15 read the first. For MB_BIT0 +
    // 10, highByte is true and bit 2 of src[0] is taken.
    if (valType >= MB_BIT0) {
        const bool highByte = valType >= MB_BIT0 + 8;
        const int bit = (valType - MB_BIT0) % 8;
        const UA_Boolean value = (src[highByte ? 0 : 1] >> bit) & 1;
        return SetScalar(out, value, type);
    }
    if (valType == MB_LOW_BYTE)
        return SetScalar(out, UA_Byte(src[1]), type);
    if (valType == MB_HIGH_BYTE)
        return SetScalar(out, UA_Byte(src[0]), type);

    // Only types 0 to 5 reach this point. An unknown byte order leaves le at zero, so the decoded
    // value is 0 and no error is reported.
    const int width = NumericWidth(valType);
    uint8_t le[8] = {};
    PermuteWidth(width, src, le, byteOrder); // an unknown order leaves the value 0
    const uint64_t bits = FromLittleEndian(le, width);
    // Every remaining type after the listed cases is MB_INT32.
    switch (valType) {
    case MB_FLOAT32: return SetScalar(out, FromBits<UA_Float>(bits), type);
    case MB_FLOAT64: return SetScalar(out, FromBits<UA_Double>(bits), type);
    case MB_UINT16: return SetScalar(out, FromBits<UA_UInt16>(bits), type);
    case MB_INT16: return SetScalar(out, FromBits<UA_Int16>(bits), type);
    case MB_UINT32: return SetScalar(out, FromBits<UA_UInt32>(bits), type);
    default: return SetScalar(out, FromBits<UA_Int32>(bits), type);
    }
}

// The inverse of GetConvData. For numeric types the variant must already hold exactly the value
// type's OPC UA type.
bool DataType::SetConvData(uint8_t* dst, uint8_t valType, int byteOrder, const UA_Variant& value,
                           const uint8_t* cell)
{
    if (!dst)
        return false;
    // A byte or bit type sends its whole register as the cell holds it. The caller must already
    // have changed the byte or bit inside the cell; without a cell the call fails.
    if (IsByteOrBit(valType)) {
        if (!cell)
            return false;
        dst[0] = cell[0];
        dst[1] = cell[1];
        return true;
    }
    if (valType > MB_BIT15) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "ERROR: Invalid Type Param.\n");
        return false;
    }
    // The value's data is read as the value type's own type, so nothing else
    // may be read through it.
    if (!UA_Variant_hasScalarType(&value, Modbus2UA[valType]))
        return false;
    // Signed types are read through the unsigned type of the same width, so -1 as Int16 becomes
    // 0xFFFF.
    uint64_t bits = 0;
    switch (valType) {
    case MB_FLOAT32: bits = ToBits<UA_Float>(value.data); break;
    case MB_FLOAT64: bits = ToBits<UA_Double>(value.data); break;
    case MB_UINT16:
    case MB_INT16: bits = ToBits<UA_UInt16>(value.data); break;
    default: bits = ToBits<UA_UInt32>(value.data); break;
    }
    // Lays the value out least significant byte first, then permutes it into frame order. An
    // unknown byte order returns false and leaves dst unchanged.
    const int width = NumericWidth(valType);
    uint8_t le[8];
    ToLittleEndian(bits, le, width);
    return PermuteWidth(width, le, dst, byteOrder);
}

// Gives 0 for a type that is not in kTypeRanges.
int64_t DataType::GetTypeMin(const UA_DataType* type)
{
    const TypeRange* range = FindRange(type);
    return range ? range->min : 0;
}

int64_t DataType::GetTypeMax(const UA_DataType* type)
{
    const TypeRange* range = FindRange(type);
    return range ? range->max : 0;
}
