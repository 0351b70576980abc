/*
 * Measures how long the loop thread has waited since the previous round began. MarkRound shifts
 * that window. WaitUntil records each wait through Begin and End, and Room turns the total into
 * what is left of kHoldBound. All of this state is guarded by m_Mutex.
 */
#include "loopwaits.h"

#include <algorithm>

void CLoopWaits::MarkRound()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PreviousRound = m_CurrentRound;
    m_CurrentRound = Clock::now();
}

std::chrono::milliseconds CLoopWaits::Room()
{
    if (StopRequested())
        return std::chrono::milliseconds::zero();
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With 650 ms held, the room is 150 ms; with 900 ms held, the negative rest is clamped to 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kHoldBound - Held(Clock::now()));
    return std::max(left, std::chrono::milliseconds::zero());
}

void CLoopWaits::SetStopRequested(std::function<bool()> requested)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_StopRequested = std::move(requested);
}

bool CLoopWaits::StopRequested()
{
    std::function<bool()> requested;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The function is copied under the lock and called outside it, so it never runs with
        // m_Mutex held.
        requested = m_StopRequested;
    }
    return requested && requested();
}

void CLoopWaits::Begin(Clock::time_point start)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Ongoing.push_back(start);
}

void CLoopWaits::End(Clock::time_point start, Clock::time_point end)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Ongoing.erase(std::find(m_Ongoing.begin(), m_Ongoing.end(), start));
    m_Waits.emplace_back(start, end);
}

CLoopWaits::Clock::duration CLoopWaits::Held(Clock::time_point now)
{
    const auto since = m_PreviousRound;
    while (!m_Waits.empty() && m_Waits.front().second <= since)
        m_Waits.pop_front();
    Clock::duration held{0};
    for (const auto& [start, end] : m_Waits)
        held += end - std::max(start, since);
    for (const auto start : m_Ongoing)
        held += now - std::max(start, since);
    return held;
}
