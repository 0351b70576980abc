/*
 * Captures log lines by installing its own Log callback as PlogLogger for its lifetime and
 * restoring the previous logger on destruction, so captures must end in the reverse order they
 * began. Log formats each message and appends it under the mutex that the Contains queries also
 * take.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

LogCapture::LogCapture() : Saved(PlogLogger)
{
    PlogLogger = UA_Logger{&LogCapture::Log, this, nullptr};
}

LogCapture::~LogCapture()
{
    PlogLogger = Saved;
}

bool LogCapture::Contains(UA_LogLevel level, const std::string& text) const
{
    std::lock_guard<std::mutex> guard(Mutex);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const Line& line) { return line.level == level && line.text == text; });
}

bool LogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(Mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
        // Unlike the other overload, this one matches a substring and skips levels below INFO.
        return line.level >= UA_LOGLEVEL_INFO && line.text.find(text) != std::string::npos;
    });
}

void LogCapture::Log(void* context, UA_LogLevel level, UA_LogCategory, const char* format, va_list args)
{
    // Longer messages are cut to 1023 characters by vsnprintf.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> guard(self->Mutex);
    self->lines.push_back({level, text});
}

size_t CountLines(const LogCapture& log, const std::string& text)
{
    return static_cast<size_t>(std::count_if(log.lines.begin(), log.lines.end(),
                                             [&](const LogCapture::Line& line) { return line.text == text; }));
}
