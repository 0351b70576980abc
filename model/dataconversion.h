#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Text conversions of the model: wide text to UTF-8, and copy names.
class DataConversion
{
public:
    DataConversion() = delete;

    // Longest node name, in characters.
    static constexpr size_t kMaxNameLength = 64;

    // UTF-8 form of a wide string (one code point per character);
    // empty on a conversion error, reported on stderr.
    static std::string wstringtoUTF8(std::wstring const& text);
    // UTF-8 form of a UTF-32LE byte buffer; cut at the first NUL.
    static std::string UTF32LEtoUTF8(std::vector<unsigned char> const& buffer);
    // Next name of a series: trailing decimal number plus one
    // ("Tag_0" -> "Tag_1", "X" -> "X1"). The part before the number is
    // shortened so that the name keeps to kMaxNameLength characters.
    static std::string IncrementName(std::string name);
    // Name of a copy: the name, shortened where needed, with "_Copy1"
    // appended, so that it keeps to kMaxNameLength characters.
    static std::string CopyName(std::string name);
    // The double of a float setting's shortest decimal text (0.1f gives 0.1,
    // not 0.100000001490116): the number the person entered.
    static double WidenShortest(float value);
};
