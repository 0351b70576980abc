#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Keeps a repeating failure from flooding the log. The first failure of a
// run is logged with all its lines; while the run lasts, the callers hold
// its failure lines back (CHeldFailureLines) and the failures are only
// counted, with at most one summary line per interval; the end of the run
// is logged once. Used by one thread at a time.
class CFailureLog
{
public:
    using Clock = std::chrono::steady_clock;

    // `failures` names what is counted, as in "12 failed attempts".
    explicit CFailureLog(const char* failures, Clock::duration interval = std::chrono::minutes(1))
        : m_Failures(failures), m_Interval(interval)
    {
    }

    // Whether a run is under way: its first failure is logged already.
    bool InRun() const { return m_Count > 0; }
    // One more failure of `subject`; logs the summary when one is due.
    void Failed(const std::string& subject);
    // Ends a run: logs the recovery with the number of failures.
    void Succeeded(const std::string& subject);

private:
    const char* m_Failures;
    Clock::duration m_Interval;
    uint64_t m_Count = 0;      // failures of the run
    uint64_t m_Unreported = 0; // since the last line
    Clock::time_point m_LastLine;
};
