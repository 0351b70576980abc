/*
 * Replaces the global PlogLogger for the capture's lifetime with one that formats each message
 * into a Line under a mutex, and restores the saved logger on destruction. Contains looks for an
 * entry whose level and text both match exactly.
 */
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "logger.h"

// Records the engine's log lines while it lives. Lines may come from any
// thread; read `lines` directly only once the logging threads have stopped.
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
    // Each capture restores the logger it found, so captures must end in the reverse order of
    // their creation.
    ~LogCapture() { PlogLogger = m_saved; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(UA_LogLevel level, const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const Line& line : lines)
            if (line.level == level && line.text == text)
                return true;
        return false;
    }

    std::vector<Line> lines;

private:
    static void Log(void* context, UA_LogLevel level, UA_LogCategory, const char* msg, va_list args)
    {
        // vsnprintf truncates messages longer than 511 characters, so Contains must match the
        // truncated text.
        char text[512];
        std::vsnprintf(text, sizeof(text), msg, args);
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> guard(self->m_mutex);
        self->lines.push_back({level, text});
    }

    UA_Logger m_saved;
    mutable std::mutex m_mutex;
};
