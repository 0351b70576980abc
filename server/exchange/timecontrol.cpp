/*
 * Measures milliseconds from a start tick on CLOCK_MONOTONIC. IsEvent holds once the interval has
 * passed or SetEvent was called, and Reset clears both.
 */
#include "timecontrol.h"

#include <time.h>

CTimeControl::CTimeControl(bool start, uint32_t interval)
{
    Init(start, interval);
}

void CTimeControl::Init(bool start, uint32_t interval)
{
    Interval = interval;
    if (start)
        Reset();
}

void CTimeControl::Reset()
{
    bEvent = false;
    StartTick = TickCount();
}

bool CTimeControl::IsEvent() const
{
    return Delta() >= Interval || bEvent;
}

uint32_t CTimeControl::Delta() const
{
    return Elapsed(StartTick, TickCount());
}

uint32_t CTimeControl::TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Truncation keeps the low 32 bits, which is all Elapsed needs. For example, start 0xFFFFFF00
    // and now 0x100 give 512.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t CTimeControl::Elapsed(uint32_t start, uint32_t now)
{
    // Unsigned 32-bit subtraction is exact across the wrap of the tick.
    return now - start;
}
