/*
 * Implements CFailureLog's bookkeeping. Failed either opens a run or counts into it. Succeeded
 * logs the recovery of a shown streak and closes the run after a quiet interval. Both log through
 * two helpers, each of which clears the unreported count and restarts the line timer.
 */
#include "failurelog.h"

#include "logger.h"

bool CFailureLog::Failed(const std::string& subject)
{
    const auto now = Clock::now();
    ++m_Streak;
    m_LastFailure = now;
    if (!m_InRun) {
        m_InRun = true;
        m_StreakShown = true;
        m_Unreported = 0;
        m_LastLine = now;
        return true;
    }
    ++m_Unreported;
    // Example with a 1-minute interval: failures at 0 s (opens the run), 20 s and 70 s. The one at
    // 70 s logs "2 more … in the last 70 s".
    if (now - m_LastLine >= m_Interval) {
        Summarise(subject, now);
        m_StreakShown = true;
    }
    return false;
}

void CFailureLog::Succeeded(const std::string& subject)
{
    if (!m_InRun)
        return;
    const auto now = Clock::now();
    if (m_Streak > 0 && m_StreakShown)
        ReportRecovery(subject, now);
    m_Streak = 0;
    m_StreakShown = false;
    if (m_Unreported > 0 && now - m_LastLine >= m_Interval)
        Summarise(subject, now);
    // The run ends only with nothing left unreported and a whole interval since the last failure.
    // Until then, failures keep counting into it.
    if (m_Unreported == 0 && now - m_LastFailure >= m_Interval)
        m_InRun = false;
}

void CFailureLog::Summarise(const std::string& subject, Clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_LastLine).count();
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s: %llu more %s in the last %lld s", subject.c_str(),
                 static_cast<unsigned long long>(m_Unreported), m_Failures, static_cast<long long>(seconds));
    m_Unreported = 0;
    m_LastLine = now;
}

// A shown streak began with the run or with a summary, so every failure not
// yet reported belongs to it: the recovery line reports them all.
void CFailureLog::ReportRecovery(const std::string& subject, Clock::time_point now)
{
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s: recovered after %llu %s", subject.c_str(),
                static_cast<unsigned long long>(m_Streak), m_Failures);
    m_Unreported = 0;
    m_LastLine = now;
}
