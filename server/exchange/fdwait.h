#pragma once

#include <cstdint>
#include <functional>

enum class EFdWait { Ready, TimedOut, Failed, Abandoned };

// Ends waits on a device early. Whoever changes what `abandoned` reads calls
// Wake(); a wait then asks `abandoned` whether to give up or go on.
class CWaitAbort {
public:
    explicit CWaitAbort(std::function<bool()> abandoned);
    ~CWaitAbort();
    CWaitAbort(const CWaitAbort&) = delete;
    CWaitAbort& operator=(const CWaitAbort&) = delete;

    void Wake() const;
    bool Abandoned() const { return m_Abandoned(); }
    // The descriptor a wait polls beside the device's; readable after Wake().
    int Fd() const { return m_Fd; }
    // Takes back the wake-ups delivered so far.
    void Consume() const;

private:
    std::function<bool()> m_Abandoned;
    int m_Fd = -1;
};

// Waits until fd is readable (or writable), at most ms milliseconds, or
// until abort, when given, abandons the wait. Uses poll, so any descriptor
// value is accepted. Failed leaves errno set.
EFdWait WaitReadable(int fd, uint64_t ms, const CWaitAbort* abort = nullptr);
EFdWait WaitWritable(int fd, uint64_t ms, const CWaitAbort* abort = nullptr);
