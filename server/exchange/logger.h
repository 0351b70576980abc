#pragma once

#include <open62541/plugin/log.h>

#include <string>
#include <vector>

// The server's logger record. Every log line of the exchange engine is one
// UA_LOG_* call with this record (category UA_LOGCATEGORY_USERLAND unless
// stated otherwise). The server application installs its log function at
// start-up; until then the record has none and the calls write nothing.
extern UA_Logger PlogLogger;

// Whether the installed log function writes lines of this level, so that a
// caller can skip building a costly text (a frame dump) that would only be
// dropped. False without a log function; true when no level test is installed.
bool LogWrites(UA_LogLevel level);

// The level test installed together with the log function, or none.
extern bool (*PlogLoggerWrites)(UA_LogLevel level);

// While one lives, the calling thread's failure lines (UA_LOG_FAILURE) are
// collected instead of written: after an attempt the caller writes them,
// naming where they happened, when they open a run of failures, and drops
// them when the run is logged already (see CFailureLog). Scopes nest: the
// innermost collects.
class CFailureLines
{
public:
    CFailureLines();
    ~CFailureLines();
    CFailureLines(const CFailureLines&) = delete;
    CFailureLines& operator=(const CFailureLines&) = delete;

    // Writes the lines collected so far as errors, each as "<where>: <line>".
    void Write(const std::string& where);
    bool Empty() const { return m_Lines.empty(); }

    // Collects the line when the calling thread has a collector, else writes it.
    static void Add(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    std::vector<std::string> m_Lines;
    CFailureLines* m_Previous;
};

// An error line that reports a line or device failure; see CFailureLines.
#define UA_LOG_FAILURE(...) CFailureLines::Add(__VA_ARGS__)
