#pragma once

#include <string>
#include <vector>

// Text conversions of the model: wide text to UTF-8, and copy names.
class DataConversion
{
public:
    DataConversion() = delete;

    // UTF-8 form of a wide string (one code point per character);
    // empty on a conversion error, reported on stderr.
    static std::string wstringtoUTF8(std::wstring const& text);
    // UTF-8 form of a UTF-32LE byte buffer; cut at the first NUL.
    static std::string UTF32LEtoUTF8(std::vector<unsigned char> const& buffer);
    // Next name of a series: trailing decimal number plus one
    // ("Tag_0" -> "Tag_1", "X" -> "X1").
    static std::string IncrementName(std::string name);
};
