#pragma once

#include "logger.h"

#include <exception>

// Runs the body of a callback that the OPC UA library (C code) calls: no
// exception may cross the library's frames, so one becomes `failure` and an
// error line naming `where`.
template <class Result, class Body>
Result GuardCallback(const char* where, Result failure, Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s: %s", where, e.what());
    } catch (...) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s: unknown failure", where);
    }
    return failure;
}

// The same for callbacks without a result.
template <class Body>
void GuardCallback(const char* where, Body body) noexcept
{
    GuardCallback(where, 0, [&] {
        body();
        return 0;
    });
}
