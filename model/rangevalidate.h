#pragma once

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

// Reading of numeric setting texts and their range checks.
//
// A text is read the way a classic-locale wide string stream reads the number
// type: leading blanks skipped, the leading number taken, the rest ignored; a
// text without a number reads as 0, a number beyond the type as its limit.
class RangeValidate
{
public:
    RangeValidate() = delete;

    template <class T>
    static T ReadNumber(std::wstring const& text)
    {
        std::wistringstream stream(text);
        stream.imbue(std::locale::classic());
        T value{};
        stream >> value;
        return value;
    }

    // Reads the text once; true when minimum <= value <= maximum. The value
    // read is returned in `value` either way.
    template <class T>
    static bool Read_Range_t(std::wstring const& text, T minimum, T maximum, T& value)
    {
        value = ReadNumber<T>(text);
        return minimum <= value && value <= maximum;
    }

    template <class T>
    static bool Validate_Range_t(std::wstring const& text, T minimum, T maximum)
    {
        T value{};
        return Read_Range_t(text, minimum, maximum, value);
    }

    // Range a value of the given VARIANT type code may take in the settings.
    static std::int64_t GetTypeMin(unsigned short vt);
    static std::int64_t GetTypeMax(unsigned short vt);
};
