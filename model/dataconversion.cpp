/*
 * Converts wide text to UTF-8 through iconv and builds node names that keep to kMaxNameLength
 * characters. wstringtoUTF8 lays each character out as four little-endian bytes and hands them to
 * UTF32LEtoUTF8, which holds its iconv descriptor through IconvHandle for one call. IncrementName
 * and CopyName shorten the name with KeepCharacters, which counts UTF-8 characters rather than
 * bytes, before adding their suffix.
 */
#include "dataconversion.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <iostream>
#include <limits>

namespace {

// Closes the descriptor once, on destruction, and copying is deleted so that no two objects close
// the same one; iconv_open fails with (iconv_t)-1, which IsOpen tests.
class IconvHandle
{
public:
    IconvHandle(char const* to, char const* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (IsOpen())
            iconv_close(m_cd);
    }
    IconvHandle(IconvHandle const&) = delete;
    IconvHandle& operator=(IconvHandle const&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

std::string DataConversion::wstringtoUTF8(std::wstring const& text)
{
    std::vector<unsigned char> buffer;
    buffer.reserve(text.size() * 4);
    for (wchar_t ch : text) {
        auto code = static_cast<std::uint32_t>(ch);
        // Low byte first whatever the host's byte order, as the UTF-32LE source encoding requires.
        for (int shift = 0; shift < 32; shift += 8)
            buffer.push_back(static_cast<unsigned char>(code >> shift));
    }
    return UTF32LEtoUTF8(buffer);
}

std::string DataConversion::UTF32LEtoUTF8(std::vector<unsigned char> const& buffer)
{
    IconvHandle converter("UTF-8", "UTF-32LE");
    if (!converter.IsOpen()) {
        std::cerr << "Unable to create ICONV engine: " << std::strerror(errno) << std::endl;
        return {};
    }
    if (buffer.empty())
        return {};

    // iconv takes a non-const input pointer, so it works on a copy. Each code point is 4 input
    // bytes and at most 4 UTF-8 bytes, so an output as large as the input cannot run out: "A" is 4
    // bytes in and 1 out.
    std::vector<unsigned char> input(buffer);
    std::string output(buffer.size(), '\0');
    char* in = reinterpret_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    if (iconv(converter.Get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
        std::cerr << "Unable to convert from UTF32: " << std::strerror(errno) << std::endl;
        return {};
    }
    output.resize(output.size() - outLeft);
    auto nul = output.find('\0');
    if (nul != std::string::npos)
        output.resize(nul);
    return output;
}

namespace {

// Cuts UTF-8 text after its first `count` characters.
void KeepCharacters(std::string& text, size_t count)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and any other byte starts one, so
        // cutting at the (count+1)-th start keeps whole characters: "Привет" with count 2 is cut
        // at byte 4. Text of count characters or fewer is left as it is.
        bool const startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && characters++ == count) {
            text.resize(i);
            return;
        }
    }
}

} // namespace

std::string DataConversion::IncrementName(std::string name)
{
    size_t digitsBegin = name.size();
    while (digitsBegin > 0 && name[digitsBegin - 1] >= '0' && name[digitsBegin - 1] <= '9')
        --digitsBegin;

    std::int64_t number = 0;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    for (size_t i = digitsBegin; i < name.size(); ++i) {
        int digit = name[i] - '0';
        // Stops before number*10+digit could pass the int64 maximum and keeps the maximum instead.
        if (number > (max - digit) / 10) {
            number = max;
            break;
        }
        number = number * 10 + digit;
    }
    // "Tag_09": the digits start at index 4, number is 9 and next is 10, giving "Tag_10"; leading
    // zeros are not kept.
    auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(number) + 1));
    std::string const digits = std::to_string(next);
    name.resize(digitsBegin);
    KeepCharacters(name, kMaxNameLength - digits.size());
    return name + digits;
}

std::string DataConversion::CopyName(std::string name)
{
    std::string const suffix = "_Copy1";
    // The six-character suffix leaves room for 58 characters of the name.
    KeepCharacters(name, kMaxNameLength - suffix.size());
    return name + suffix;
}

double DataConversion::WidenShortest(float value)
{
    char text[32];
    auto const written = std::to_chars(text, text + sizeof text, value);
    double wide = value;
    // to_chars on a float writes the shortest text that reads back as the same float; parsing that
    // text as a double gives its decimal value, and wide keeps the plain widening if parsing
    // fails.
    std::from_chars(text, written.ptr, wide);
    return wide;
}
