#include "loopwaits.h"

#include <algorithm>

std::chrono::milliseconds CLoopWaits::Grant(std::chrono::milliseconds limit)
{
    if (StopRequested())
        return std::chrono::milliseconds::zero();
    const auto spent = SpentSince(Clock::now() - kWindow);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kBudget - spent);
    return std::clamp(left, std::chrono::milliseconds::zero(), limit);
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
        requested = m_StopRequested;
    }
    return requested && requested();
}

void CLoopWaits::Record(Clock::time_point start, Clock::time_point end)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Waits.emplace_back(start, end);
    m_Spent += end - start;
}

CLoopWaits::Clock::duration CLoopWaits::SpentSince(Clock::time_point since)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    while (!m_Waits.empty() && m_Waits.front().second <= since) {
        m_Spent -= m_Waits.front().second - m_Waits.front().first;
        m_Waits.pop_front();
    }
    // The waits follow one another: only the oldest can begin before `since`.
    if (!m_Waits.empty() && m_Waits.front().first < since)
        return m_Spent - (since - m_Waits.front().first);
    return m_Spent;
}
