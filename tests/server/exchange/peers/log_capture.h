/*
 * Points PlogLogger at a capturing callback for as long as a LogCapture lives, formats each
 * message into a line kept with its level, and answers queries about the captured lines. The
 * constructor saves the previous logger and the destructor restores it, so captures must end in
 * the reverse order they began. Log appends under Mutex. Every query copies the lines under that
 * lock and then searches the copy.
 */
#pragma once

#include "logger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Installs a log function in PlogLogger for the lifetime of the object and
// keeps every line with its level.
class LogCapture {
public:
    struct Line {
        UA_LogLevel Level;
        std::string Text;
    };

    LogCapture()
    {
        Saved = PlogLogger;
        // The object itself is the context handed to Log. With copying deleted it cannot be copied
        // or moved, so that pointer stays valid.
        PlogLogger = UA_Logger{&LogCapture::Log, this, nullptr};
    }
    ~LogCapture() { PlogLogger = Saved; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a snapshot taken under the lock, so a caller can search it while Log keeps
    // appending.
    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Captured;
    }
    // Whether a line of that level equals text.
    bool Has(UA_LogLevel level, const std::string& text) const
    {
        const auto lines = Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Line& l) { return l.Level == level && l.Text == text; });
    }
    // Whether a line of that level starts with prefix.
    bool HasPrefix(UA_LogLevel level, const std::string& prefix) const
    {
        const auto lines = Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Line& l) { return l.Level == level && l.Text.rfind(prefix, 0) == 0; });
    }
    // Unlike Has, this ignores the level and counts exact matches across all levels.
    size_t Count(const std::string& text) const
    {
        const auto lines = Lines();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.Text == text; }));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Captured.clear();
    }

private:
    static void Log(void* context, UA_LogLevel level, UA_LogCategory, const char* msg, va_list args)
    {
        char text[4096];
        // vsnprintf always terminates the buffer, so a message longer than 4095 characters is cut
        // off rather than overflowing.
        vsnprintf(text, sizeof text, msg, args);
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->Mutex);
        self->Captured.push_back({level, text});
    }

    UA_Logger Saved{};
    mutable std::mutex Mutex;
    std::vector<Line> Captured;
};
