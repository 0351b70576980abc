#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "logger.h"

// Records the engine's log lines while it lives.
class LogCapture
{
public:
    struct Line
    {
        UA_LogLevel level;
        std::string text;
    };

    LogCapture() : m_saved(PlogLogger)
    {
        PlogLogger = UA_Logger{&LogCapture::Log, this, nullptr};
    }
    ~LogCapture() { PlogLogger = m_saved; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(UA_LogLevel level, const std::string& text) const
    {
        for (const Line& line : lines)
            if (line.level == level && line.text == text)
                return true;
        return false;
    }

    std::vector<Line> lines;

private:
    static void Log(void* context, UA_LogLevel level, UA_LogCategory, const char* msg, va_list args)
    {
        char text[512];
        std::vsnprintf(text, sizeof(text), msg, args);
        static_cast<LogCapture*>(context)->lines.push_back({level, text});
    }

    UA_Logger m_saved;
};
