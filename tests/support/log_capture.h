#pragma once

#include "logger.h"

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Records the engine's log lines while it lives. Lines may come from any
// thread; read `lines` directly only once the logging threads have stopped.
class LogCapture {
public:
    struct Line {
        UA_LogLevel level;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // True when a line at `level` reads exactly `text`.
    bool Contains(UA_LogLevel level, const std::string& text) const;
    // True when a line at INFO or above holds `text`.
    bool Contains(const std::string& text) const;

    std::vector<Line> lines;

private:
    static void Log(void* context, UA_LogLevel level, UA_LogCategory, const char* format, va_list args);

    UA_Logger Saved;
    mutable std::mutex Mutex;
};

// How many captured log lines equal text.
size_t CountLines(const LogCapture& log, const std::string& text);
