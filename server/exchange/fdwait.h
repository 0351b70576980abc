#pragma once

#include <cstdint>

enum class EFdWait { Ready, TimedOut, Failed };

// Waits until fd is readable (or writable), at most ms milliseconds. Uses
// poll, so any descriptor value is accepted. Failed leaves errno set.
EFdWait WaitReadable(int fd, uint64_t ms);
EFdWait WaitWritable(int fd, uint64_t ms);
