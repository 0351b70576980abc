#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The waits of the OPC UA loop's thread for the channels' threads: a write's
// outcome, an edit's pause. The library runs every callback on that one
// thread, so each such wait holds every other client's request too. All of
// them together take at most kBudget of any kWindow, whatever the number of
// writers and channels; a stop that is asked for ends them at once.
class CLoopWaits
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kBudget{600};
    static constexpr std::chrono::milliseconds kWindow{1000};

    // How long a wait that wants `limit` may take now: zero when the budget
    // is spent or a stop is asked for.
    std::chrono::milliseconds Grant(std::chrono::milliseconds limit);

    // Waits on `changed` until `done` holds, at most `limit` and within the
    // budget, though `least` whatever the budget; whether `done` held. `lock`
    // holds the mutex of `changed`.
    template <typename Done>
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 std::chrono::milliseconds limit, Done done,
                 std::chrono::milliseconds least = std::chrono::milliseconds::zero());

    // Asked on the loop's thread while it waits, so that a stop signal ends
    // the waits before the loop takes it up.
    void SetStopRequested(std::function<bool()> requested);

private:
    // How often a wait looks for a stop that was asked for.
    static constexpr std::chrono::milliseconds kStopCheck{10};

    bool StopRequested();
    void Record(Clock::time_point start, Clock::time_point end);
    // The time spent waiting since `since`; drops the waits before it.
    Clock::duration SpentSince(Clock::time_point since);

    std::mutex m_Mutex;
    // Start and end of the waits of the last window.
    std::deque<std::pair<Clock::time_point, Clock::time_point>> m_Waits;
    // Their total.
    Clock::duration m_Spent{0};
    std::function<bool()> m_StopRequested;
};

template <typename Done>
bool CLoopWaits::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                         std::chrono::milliseconds limit, Done done, std::chrono::milliseconds least)
{
    const auto granted = StopRequested() ? std::chrono::milliseconds::zero() : std::max(Grant(limit), least);
    if (done() || granted <= std::chrono::milliseconds::zero())
        return done();
    const auto start = Clock::now();
    const auto end = start + granted;
    bool held = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= end || StopRequested())
            break;
        if (changed.wait_until(lock, std::min(end, now + kStopCheck), done)) {
            held = true;
            break;
        }
    }
    Record(start, Clock::now());
    return held;
}
