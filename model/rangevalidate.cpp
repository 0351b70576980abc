/*
 * Gives the value range each VARIANT type code may take in settings, used to range-check setting
 * texts.
 */
#include "rangevalidate.h"

#include "modbustypes.h"

namespace {

struct TypeRange {
    std::int64_t min;
    std::int64_t max;
};

TypeRange RangeOf(unsigned short vt)
{
    switch (vt) {
    case VT_I1: return {-128, 127};
    case VT_I2: return {-32768, 32767};
    case VT_I4: return {-2147483648LL, 2147483647LL};
    case VT_UI1: return {0, 255};
    case VT_UI2: return {0, 65535};
    case VT_UI4: return {0, 4294967295LL};
    // Float codes get fixed bounds of ±10^7 and ±10^9, and any code not listed, such as VT_INT,
    // gets 0 to 0.
    case VT_R4: return {-10000000, 10000000};
    case VT_R8: return {-1000000000, 1000000000};
    case VT_BOOL: return {0, 1};
    default: return {0, 0};
    }
}

} // namespace

std::int64_t RangeValidate::GetTypeMin(unsigned short vt)
{
    return RangeOf(vt).min;
}

std::int64_t RangeValidate::GetTypeMax(unsigned short vt)
{
    return RangeOf(vt).max;
}
