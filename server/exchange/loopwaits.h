#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// The waits of the OPC UA loop's thread for the channels' threads: a write's
// outcome, an edit's pause. The library runs every callback on that one
// thread, so each such wait holds every request the loop has not taken up
// yet. A request that comes while the loop works through one round is taken
// up in the next: it waits for what is left of the waits of that round and
// for the waits of the next before it. The waits since the start of the
// previous round are therefore what a request waits at most; a wait is let
// begin only where it keeps them within kHoldBound. A stop that is asked for
// ends the waits at once.
class CLoopWaits
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHoldBound{800};

    // Called by the loop each time it gets round to its other work.
    void MarkRound();

    // How long a wait may take from now on without holding a request beyond
    // kHoldBound; zero when a stop is asked for.
    std::chrono::milliseconds Room();

    // Waits on `changed` until `done` holds, until the time `until()` gives
    // (asked anew on each wake-up) or until a stop is asked for; whether
    // `done` held. `lock` holds the mutex of `changed`.
    template <typename Done, typename Until>
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done done, Until until);

    // Asked on the loop's thread while it waits, so that a stop signal ends
    // the waits before the loop takes it up.
    void SetStopRequested(std::function<bool()> requested);

private:
    // How often a wait looks for a stop that was asked for.
    static constexpr std::chrono::milliseconds kStopCheck{10};

    bool StopRequested();
    void Begin(Clock::time_point start);
    void End(Clock::time_point start, Clock::time_point end);
    // The time waited since the start of the previous round, waits under way
    // included; drops the waits that ended before it.
    Clock::duration Held(Clock::time_point now);

    std::mutex m_Mutex;
    // Start of the previous and of the current round.
    Clock::time_point m_PreviousRound{};
    Clock::time_point m_CurrentRound{};
    // Start and end of the waits that ended since the previous round began.
    std::deque<std::pair<Clock::time_point, Clock::time_point>> m_Waits;
    // Starts of the waits under way.
    std::vector<Clock::time_point> m_Ongoing;
    std::function<bool()> m_StopRequested;
};

template <typename Done, typename Until>
bool CLoopWaits::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done done,
                           Until until)
{
    if (done())
        return true;
    const auto start = Clock::now();
    Begin(start);
    bool held = false;
    for (;;) {
        const auto now = Clock::now();
        const auto end = until();
        if (now >= end || StopRequested())
            break;
        if (changed.wait_until(lock, std::min(end, now + kStopCheck), done)) {
            held = true;
            break;
        }
    }
    End(start, Clock::now());
    return held;
}
