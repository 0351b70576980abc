#pragma once

#include "modbustypes.h"

// The ends of a linear scale's source range for every register value type
// that has one: its least and greatest values, and the next float beyond
// each (a source limit is stored as a float).
struct SourceLimitEnds {
    en_ModbusValType valType;
    const char* least;
    const char* greatest;
    const char* belowLeast;
    const char* aboveGreatest;
};

inline constexpr SourceLimitEnds kSourceLimitEnds[] = {
    {MB_FLOAT32, "-10000000", "10000000", "-10000001", "10000001"},
    {MB_FLOAT64, "-1000000000", "1000000000", "-1000000064", "1000000064"},
    {MB_UINT16, "0", "65535", "-1", "65536"},
    {MB_UINT32, "0", "4294967295", "-1", "4294967808"},
    {MB_INT16, "-32768", "32767", "-32769", "32768"},
    {MB_INT32, "-2147483648", "2147483647", "-2147483904", "2147483904"},
    {MB_LOW_BYTE, "0", "255", "-1", "256"},
    {MB_HIGH_BYTE, "0", "255", "-1", "256"},
};
