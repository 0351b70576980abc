#pragma once

#include <string>

// A temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Empty when the folder could not be made.
    const std::string& Path() const { return Dir; }

private:
    std::string Dir;
};

// Reads a whole file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
