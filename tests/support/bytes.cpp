/*
 * Converts between byte vectors and hex or plain text strings for tests; hex is read two digits at
 * a time and written in lower case.
 */
#include "support/bytes.h"

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    // The test i + 1 < size stops before a lone last digit, so "abc" yields only 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

Bytes FromText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string ToHex(const unsigned char* bytes, size_t count)
{
    static const char HEX[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += HEX[bytes[i] >> 4];
        hex += HEX[bytes[i] & 0x0F];
    }
    return hex;
}
