#pragma once

#include <cstddef>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// "0103ff" -> {0x01, 0x03, 0xff}; a trailing odd digit is ignored.
Bytes FromHex(const std::string& hex);
// The characters of text as bytes.
Bytes FromText(const std::string& text);
// Lower-case hex of count bytes.
std::string ToHex(const unsigned char* bytes, size_t count);
