#pragma once

#include <open62541/types.h>

// Conversions between numeric OPC UA scalars and 64-bit floats, shared by the
// value transformations, the emulations and the write path.
namespace ValueConvert {

// The scalar numeric or Boolean value of a variant as a double; false for an
// empty variant, an array or a non-numeric type.
bool ToDouble(const UA_Variant& value, double& out);

// ToDouble for a device value about to be transformed: a Float is taken at
// its shortest decimal text (19.4f as 19.4, not 19.399999618530273), as the
// decimal a device's 32-bit float stands for; other types as ToDouble.
bool ToDecimalDouble(const UA_Variant& value, double& out);

// Replaces `out` by a scalar of `type` holding x. Integers are rounded to the
// nearest value; Boolean is true for any non-zero x. False, with `out`
// unchanged, when x is NaN or infinite, lies outside the type's range, or the
// type is not numeric.
bool FromDouble(double x, const UA_DataType* type, UA_Variant& out);

// Converts a numeric variant in place into `type` (see FromDouble).
bool ToType(UA_Variant& value, const UA_DataType* type);

} // namespace ValueConvert
