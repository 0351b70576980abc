/*
 * Measures elapsed steady-clock time, and polls a condition until it holds or a deadline passes.
 */
#include "support/timing.h"

#include <thread>

long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The deadline is checked after the condition, so a condition that holds at the deadline
        // still counts; between checks the thread sleeps 5 ms.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
