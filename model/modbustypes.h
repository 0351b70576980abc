#pragma once

#include <map>

// Modbus register type of a tag.
enum en_ModbusRegType : int {
    MB_DISCRETE_INPUT = 0,
    MB_COIL = 1,
    MB_INPUT_REGISTER = 2,
    MB_HOLDING_REGISTER = 3,
};

// How a tag's value lies in the registers.
enum en_ModbusValType : int {
    MB_FLOAT32 = 0,
    MB_FLOAT64 = 1,
    MB_UINT16 = 2,
    MB_UINT32 = 3,
    MB_INT16 = 4,
    MB_INT32 = 5,
    MB_LOW_BYTE = 6,
    MB_HIGH_BYTE = 7,
    MB_BIT0 = 8,
    MB_BIT15 = 23,
    MB_BOOL = 24,
};

enum en_TransformType : int {
    TRANSFORM_NONE = 0,
    TRANSFORM_LINE_SCALE = 1,
    TRANSFORM_FACTOR = 2,
};

enum en_EmulType : int {
    EMUL_CONST = 0,
    EMUL_RANDOM = 1,
    EMUL_SIN = 2,
};

// OLE Automation VARTYPE codes used by the model.
enum : unsigned short {
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
};

class ModbusTypes
{
public:
    ModbusTypes() = delete;

    static const std::map<en_ModbusValType, unsigned short> Modbus2VT;

    // Register kinds: 16-bit registers, one-bit inputs and coils, and those a master writes.
    static constexpr bool IsRegister(en_ModbusRegType regType)
    {
        return regType == MB_INPUT_REGISTER || regType == MB_HOLDING_REGISTER;
    }
    static constexpr bool IsDiscrete(en_ModbusRegType regType)
    {
        return regType == MB_DISCRETE_INPUT || regType == MB_COIL;
    }
    static constexpr bool IsWritable(en_ModbusRegType regType)
    {
        return regType == MB_COIL || regType == MB_HOLDING_REGISTER;
    }

    // The settings a tag's register kind and value type allow, one rule for
    // the table, the payloads and the displays: a byte order for register
    // values of several bytes, a transformation for register numbers and bytes.
    static constexpr bool HasByteOrder(en_ModbusRegType regType, int valType)
    {
        return IsRegister(regType) && valType >= MB_FLOAT32 && valType <= MB_INT32;
    }
    static constexpr bool HasTransformation(en_ModbusRegType regType, int valType)
    {
        return IsRegister(regType) && valType >= MB_FLOAT32 && valType <= MB_HIGH_BYTE;
    }

    // VARIANT type code carrying a value type; VT_R4 for unknown types.
    static unsigned short GetVT(en_ModbusValType valType);
    // VARIANT type code of a tag's value: registers by value type, else VT_BOOL.
    static unsigned short GetValueVT(en_ModbusRegType regType, en_ModbusValType valType);
    // Register count that selects a tag's byte-order list (0 for bytes, bits, Boolean).
    static int GetRegsCount(en_ModbusValType valType);
    static int GetRegsCount(unsigned char valType);
};
