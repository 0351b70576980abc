#pragma once

#include <open62541/types.h>

#include <string>

// The String input of a method call ("" when there is none or it is no String).
std::string InputText(size_t inputSize, const UA_Variant* input);
bool HasText(size_t inputSize, const UA_Variant* input);
// Writes the String output of a method call; Good, or the copy's failure.
UA_StatusCode SetOutputText(size_t outputSize, UA_Variant* output, const char* text);
