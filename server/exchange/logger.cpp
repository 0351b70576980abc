/*
 * Defines the global logger record, which stays empty until a log function is installed. It also
 * keeps a per-thread stack of CFailureLines collectors, linked through m_Previous, where Add sends
 * its formatted lines.
 */
#include "logger.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

UA_Logger PlogLogger = {nullptr, nullptr, nullptr};

bool (*PlogLoggerWrites)(UA_LogLevel level) = nullptr;

namespace {

thread_local CFailureLines* t_FailureLines = nullptr;

} // namespace

CFailureLines::CFailureLines() : m_Previous(t_FailureLines)
{
    t_FailureLines = this;
}

CFailureLines::~CFailureLines()
{
    // Restoring the previous collector needs destruction in reverse order of construction, which
    // scoped objects give.
    t_FailureLines = m_Previous;
}

void CFailureLines::Write(const std::string& where)
{
    for (const std::string& line : m_Lines)
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s: %s", where.c_str(), line.c_str());
    m_Lines.clear();
}

void CFailureLines::Add(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // A va_list cannot be used twice, so the length is measured with a copy before formatting with
    // the original.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length, which is a formatting error, leaves the line empty.
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    if (t_FailureLines != nullptr)
        t_FailureLines->m_Lines.push_back(std::move(line));
    else
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s", line.c_str());
}

bool LogWrites(UA_LogLevel level)
{
    return PlogLogger.log != nullptr && (PlogLoggerWrites == nullptr || PlogLoggerWrites(level));
}
