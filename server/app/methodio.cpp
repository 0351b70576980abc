/*
 * Reads the first method argument as a String and writes the first output as a copied String. A
 * missing or non-String input reads as empty, so HasText treats an empty String the same as none.
 */
#include "methodio.h"

std::string InputText(size_t inputSize, const UA_Variant* input)
{
    if (inputSize < 1 || !UA_Variant_hasScalarType(&input[0], &UA_TYPES[UA_TYPES_STRING]))
        return {};
    const auto* text = static_cast<const UA_String*>(input[0].data);
    return std::string(reinterpret_cast<const char*>(text->data), text->length);
}

bool HasText(size_t inputSize, const UA_Variant* input)
{
    return !InputText(inputSize, input).empty();
}

UA_StatusCode SetOutputText(size_t outputSize, UA_Variant* output, const char* text)
{
    if (outputSize < 1)
        return UA_STATUSCODE_BADARGUMENTSMISSING;
    UA_String value = UA_STRING(const_cast<char*>(text));
    return UA_Variant_setScalarCopy(&output[0], &value, &UA_TYPES[UA_TYPES_STRING]);
}
