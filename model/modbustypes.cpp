/*
 * Maps Modbus value types to VARIANT type codes through one table built during static
 * initialization, and gives the register count per value type.
 */
#include "modbustypes.h"

namespace {

std::map<en_ModbusValType, unsigned short> MakeModbus2VT()
{
    std::map<en_ModbusValType, unsigned short> table = {
        {MB_FLOAT32, VT_R4}, {MB_FLOAT64, VT_R8}, {MB_UINT16, VT_UI2}, {MB_UINT32, VT_UI4},
        {MB_INT16, VT_I2},   {MB_INT32, VT_I4},   {MB_LOW_BYTE, VT_UI1}, {MB_HIGH_BYTE, VT_UI1},
    };
    // Values 8 through 24 all map to VT_BOOL: MB_BIT0 to MB_BIT15, the unnamed bit numbers between
    // them, and MB_BOOL.
    for (int type = MB_BIT0; type <= MB_BOOL; ++type)
        table[static_cast<en_ModbusValType>(type)] = VT_BOOL;
    return table;
}

} // namespace

const std::map<en_ModbusValType, unsigned short> ModbusTypes::Modbus2VT = MakeModbus2VT();

unsigned short ModbusTypes::GetVT(en_ModbusValType valType)
{
    auto it = Modbus2VT.find(valType);
    return it == Modbus2VT.end() ? static_cast<unsigned short>(VT_R4) : it->second;
}

// Discrete kinds yield VT_BOOL whatever the value type, e.g. a coil with MB_FLOAT64 gives VT_BOOL,
// not VT_R8.
unsigned short ModbusTypes::GetValueVT(en_ModbusRegType regType, en_ModbusValType valType)
{
    if (IsRegister(regType))
        return GetVT(valType);
    return VT_BOOL;
}

int ModbusTypes::GetRegsCount(en_ModbusValType valType)
{
    switch (valType) {
    case MB_FLOAT32:
    case MB_UINT32:
    case MB_INT32:
        return 2;
    case MB_UINT16:
    case MB_INT16:
        return 1;
    case MB_FLOAT64:
        return 4;
    default:
        return 0;
    }
}

int ModbusTypes::GetRegsCount(unsigned char valType)
{
    return GetRegsCount(static_cast<en_ModbusValType>(valType));
}
