#include "support/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// Makes a unique folder under the system temp directory, removes it recursively on destruction,
// and reads whole files in binary mode.
TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "srvtest.XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the buffer itself; on failure Dir stays empty.
    if (mkdtemp(pattern.data()) != nullptr)
        Dir = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!Dir.empty())
        std::filesystem::remove_all(Dir, ignored);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
