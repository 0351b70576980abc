#pragma once

#include <cstdint>

// Millisecond interval timer on the 32-bit monotonic tick (wraps about every
// 49.7 days; the elapsed time is computed across the wrap).
class CTimeControl {
public:
    CTimeControl() = default;
    CTimeControl(bool start, uint32_t interval);

    void Init(bool start, uint32_t interval);
    void Reset();
    void SetEvent() { bEvent = true; }
    bool IsEvent() const;

    // Milliseconds since the start tick.
    uint32_t Delta() const;

    // The monotonic clock's seconds * 1000 + nanoseconds / 1000000, truncated
    // to 32 bits.
    static uint32_t TickCount();
    // Elapsed time from start to now on the wrapping tick.
    static uint32_t Elapsed(uint32_t start, uint32_t now);

private:
    bool bEvent = false;
    uint32_t Interval = 0;
    uint32_t StartTick = 0;
};
