#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Keeps a repeating failure of one kind from flooding the log, whether the
// failures come one after another (an outage) or scattered among successes
// (a flaky line). The first failure of a run is logged with all its lines
// (the caller writes them, CFailureLines); while the run lasts, the
// failures are only counted, with at most one summary line per interval.
// A success after failures whose lines were logged logs the recovery with
// the failures of the streak, which no summary counts again. The run ends
// once a whole interval passed without failure. Used by one thread at a time.
class CFailureLog
{
public:
    using Clock = std::chrono::steady_clock;

    // `failures` names what is counted, as in "12 unanswered requests".
    explicit CFailureLog(const char* failures, Clock::duration interval = std::chrono::minutes(1))
        : m_Failures(failures), m_Interval(interval)
    {
    }

    // Whether a run is under way: its first failure is logged already.
    bool InRun() const { return m_InRun; }
    // One more failure of `subject`; logs the summary when one is due. True
    // when the failure opens a run: the caller writes its lines.
    bool Failed(const std::string& subject);
    // A success of `subject`; logs the recovery from failures that showed.
    void Succeeded(const std::string& subject);

private:
    void Summarise(const std::string& subject, Clock::time_point now);
    void ReportRecovery(const std::string& subject, Clock::time_point now);

    const char* m_Failures;
    Clock::duration m_Interval;
    bool m_InRun = false;
    uint64_t m_Streak = 0;       // failures since the last success
    bool m_StreakShown = false;  // a line of the streak was logged
    uint64_t m_Unreported = 0;   // failures since the last line
    Clock::time_point m_LastLine;
    Clock::time_point m_LastFailure;
};
