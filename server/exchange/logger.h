#pragma once

#include <open62541/plugin/log.h>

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

// While one lives and holds, the calling thread's failure lines
// (UA_LOG_FAILURE) are dropped: a failure whose run is logged already
// (see CFailureLog). Scopes nest.
class CHeldFailureLines
{
public:
    explicit CHeldFailureLines(bool hold);
    ~CHeldFailureLines();
    CHeldFailureLines(const CHeldFailureLines&) = delete;
    CHeldFailureLines& operator=(const CHeldFailureLines&) = delete;
    static bool Held();

private:
    bool m_Previous;
};

// An error line that reports a line or device failure; see CHeldFailureLines.
#define UA_LOG_FAILURE(...)                                                       \
    do {                                                                          \
        if (!CHeldFailureLines::Held())                                           \
            UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, __VA_ARGS__);      \
    } while (0)
