#include "valueconvert.h"

#include "dataconversion.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ValueConvert {
namespace {

template <typename T>
bool Store(T v, const UA_DataType* type, UA_Variant& out)
{
    // Copying into a temporary means out is cleared and replaced only after the copy succeeds; a
    // failure leaves it unchanged.
    UA_Variant tmp;
    UA_Variant_init(&tmp);
    if (UA_Variant_setScalarCopy(&tmp, &v, type) != UA_STATUSCODE_GOOD)
        return false;
    UA_Variant_clear(&out);
    out = tmp;
    return true;
}

template <typename T>
bool StoreIntegerChecked(double x, const UA_DataType* type, UA_Variant& out)
{
    // Rounds to nearest before the range check, so 255.4 fits a Byte as 255, while 255.6 rounds to
    // 256 and is refused.
    const double r = std::nearbyint(x);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        return false;
    return Store(static_cast<T>(r), type, out);
}

} // namespace

bool ToDouble(const UA_Variant& value, double& out)
{
    if (!UA_Variant_isScalar(&value) || value.data == nullptr)
        return false;
    const void* d = value.data;
    switch (value.type->typeKind) {
    case UA_DATATYPEKIND_BOOLEAN: out = *static_cast<const UA_Boolean*>(d) ? 1.0 : 0.0; return true;
    case UA_DATATYPEKIND_SBYTE: out = *static_cast<const UA_SByte*>(d); return true;
    case UA_DATATYPEKIND_BYTE: out = *static_cast<const UA_Byte*>(d); return true;
    case UA_DATATYPEKIND_INT16: out = *static_cast<const UA_Int16*>(d); return true;
    case UA_DATATYPEKIND_UINT16: out = *static_cast<const UA_UInt16*>(d); return true;
    case UA_DATATYPEKIND_INT32: out = *static_cast<const UA_Int32*>(d); return true;
    case UA_DATATYPEKIND_UINT32: out = *static_cast<const UA_UInt32*>(d); return true;
    // 64-bit integers above 2^53 lose their lowest bits in the double.
    case UA_DATATYPEKIND_INT64: out = static_cast<double>(*static_cast<const UA_Int64*>(d)); return true;
    case UA_DATATYPEKIND_UINT64: out = static_cast<double>(*static_cast<const UA_UInt64*>(d)); return true;
    case UA_DATATYPEKIND_FLOAT: out = *static_cast<const UA_Float*>(d); return true;
    case UA_DATATYPEKIND_DOUBLE: out = *static_cast<const UA_Double*>(d); return true;
    default: return false;
    }
}

bool ToDecimalDouble(const UA_Variant& value, double& out)
{
    if (!UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_FLOAT]))
        return ToDouble(value, out);
    out = DataConversion::WidenShortest(*static_cast<const UA_Float*>(value.data));
    return true;
}

bool FromDouble(double x, const UA_DataType* type, UA_Variant& out)
{
    // NaN and infinity fit no target type, so they are refused before the switch.
    if (type == nullptr || !std::isfinite(x))
        return false;
    switch (type->typeKind) {
    case UA_DATATYPEKIND_BOOLEAN: return Store<UA_Boolean>(x != 0.0, type, out);
    case UA_DATATYPEKIND_SBYTE: return StoreIntegerChecked<UA_SByte>(x, type, out);
    case UA_DATATYPEKIND_BYTE: return StoreIntegerChecked<UA_Byte>(x, type, out);
    case UA_DATATYPEKIND_INT16: return StoreIntegerChecked<UA_Int16>(x, type, out);
    case UA_DATATYPEKIND_UINT16: return StoreIntegerChecked<UA_UInt16>(x, type, out);
    case UA_DATATYPEKIND_INT32: return StoreIntegerChecked<UA_Int32>(x, type, out);
    case UA_DATATYPEKIND_UINT32: return StoreIntegerChecked<UA_UInt32>(x, type, out);
    case UA_DATATYPEKIND_FLOAT:
        // A double beyond the float range would become infinity, so it is refused.
        if (std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
            return false;
        return Store(static_cast<UA_Float>(x), type, out);
    case UA_DATATYPEKIND_DOUBLE: return Store<UA_Double>(x, type, out);
    // Int64, UInt64 and all other types are not produced, and the call returns false for them.
    default: return false;
    }
}

bool ToType(UA_Variant& value, const UA_DataType* type)
{
    double x = 0;
    // If either step fails, value keeps its original contents, because every failure path returns
    // before Store clears it.
    return ToDouble(value, x) && FromDouble(x, type, value);
}

} // namespace ValueConvert
