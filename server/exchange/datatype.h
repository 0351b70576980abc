#pragma once

#include <cstdint>

#include <open62541/types.h>

#include "modbustypes.h"

// Conversion rules between Modbus register bytes (in frame order) and
// OPC UA values.
//
// Byte orders name the frame bytes A, B, C, ... from the least significant
// byte of the value upwards: for one register 0 "AB", 1 "BA"; for two
// 0 "AB CD", 1 "CD AB", 2 "BA DC", 3 "DC BA"; for four 0 "AB CD EF GH",
// 1 "GH EF CD AB", 2 "BA DC FE HG", 3 "HG FE DC BA".
//
// Byte and bit value types (6 to 23) share a memory cell per register:
// cell[0] the register's high (first) byte, cell[1] its low (second) byte.
class DataType
{
public:
    DataType() = delete;

    static constexpr int ValTypeCount = 25;
    // OPC UA type of each value type.
    static const UA_DataType* const Modbus2UA[ValTypeCount];

    // Registers a value type occupies; 0 above 24.
    static int GetRegsCount(en_ModbusValType valType);
    static int GetRegsCount(unsigned char valType);
    // OPC UA type of a value type; Float for an unknown one.
    static const UA_DataType* GetVT(en_ModbusValType valType);
    // OPC UA type of a tag: by value type for registers, Boolean for bits.
    static const UA_DataType* GetValueVT(en_ModbusRegType regType, en_ModbusValType valType);
    static const UA_DataType* GetValueVT(int regType, int valType);

    // Bit n of a bit array packed least significant bit first.
    static bool GetBufferBit(const uint8_t* buffer, uint16_t n);
    // Sets or clears bit n (0-7) of *p; false for a null pointer.
    static bool SetBit(uint8_t* p, uint8_t n, bool value);

    // Copy 2, 4 or 8 bytes through a byte-order permutation (its own
    // inverse); false, destination unchanged, for an unknown order.
    static bool SetBuffer2(const uint8_t* src, uint8_t* dst, int byteOrder);
    static bool SetBuffer4(const uint8_t* src, uint8_t* dst, int byteOrder);
    static bool SetBuffer8(const uint8_t* src, uint8_t* dst, int byteOrder);

    // Register bytes to a new scalar in out (its old content is released).
    static bool GetConvData(const uint8_t* src, uint8_t valType, int byteOrder, UA_Variant* out, uint8_t* cell);
    // A scalar of the value type's OPC UA type to register bytes.
    static bool SetConvData(uint8_t* dst, uint8_t valType, int byteOrder, const UA_Variant& value,
                            const uint8_t* cell);

    // Value range of an OPC UA type used by settings checks; 0 for others.
    static int64_t GetTypeMin(const UA_DataType* type);
    static int64_t GetTypeMax(const UA_DataType* type);
};
