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
