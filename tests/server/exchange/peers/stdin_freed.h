#pragma once

#include <fcntl.h>
#include <unistd.h>

// Frees descriptor 0 for the lifetime of the object, so that the next
// descriptor opened is 0; restores stdin afterwards.
class StdinFreed {
public:
    StdinFreed() : Saved(fcntl(0, F_DUPFD_CLOEXEC, 3)) { close(0); }
    ~StdinFreed()
    {
        if (Saved >= 0) {
            dup2(Saved, 0);
            close(Saved);
        }
    }
    StdinFreed(const StdinFreed&) = delete;
    StdinFreed& operator=(const StdinFreed&) = delete;

private:
    int Saved;
};
