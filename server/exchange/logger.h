#pragma once

#include <open62541/plugin/log.h>

// The server's logger record. Every log line of the exchange engine is one
// UA_LOG_* call with this record (category UA_LOGCATEGORY_USERLAND unless
// stated otherwise). The server application installs its log function at
// start-up; until then the record has none and the calls write nothing.
extern UA_Logger PlogLogger;
