#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <string>

// Text that takes exactly `bytes` bytes (2 or more) both in the stored form
// (scrambled, then UTF-8) and as plain UTF-8: characters of four, three and
// two bytes, each of which the scramble keeps at its size. Any field of a
// configuration file that takes free text (a password, a path) pads the file
// to a chosen size with it, so that the size limit is reached without a
// table of a quarter of a million tags.
std::wstring FillerText(std::size_t bytes);
std::string FillerUtf8(std::size_t bytes);

// Lowers this process's file-size limit (RLIMIT_FSIZE) to `bytes` while it
// lives, with a write past it failing as it does in the programs
// (FailWritesPastFileSizeLimit): cut short part-way, then EFBIG, as on a full
// disk. The limit and SIGXFSZ's handling are restored on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the limit could not be lowered.
    bool Lowered() const { return IsLowered; }

private:
    rlimit Saved{};
    struct sigaction SavedAction {};
    bool IsLowered = false;
};
