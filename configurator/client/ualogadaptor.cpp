/*
 * Routes open62541 log calls to Qt logging categories, dropping low levels and recent duplicates.
 */
#include "ualogadaptor.h"

#include "logging.h"

#include <cstdio>

namespace {

// Long enough for every line of one burst, short enough that a warning of
// a later event is written again.
constexpr qint64 kRepeatWindowMs = 1000;
constexpr size_t kLineBufferSize = 1024;

} // namespace

// The library calls log with this adaptor as its context; the null clear callback leaves nothing
// for the library to free.
UaLogAdaptor::UaLogAdaptor() : m_Logger{&UaLogAdaptor::log, this, nullptr} {}

bool UaLogAdaptor::repeats(const QString& line)
{
    // The timer restarts on every line, dropped or not, so the same line at 0, 400 and 1300 ms is
    // written only once.
    const bool repeated = line == m_LastLine && m_SinceLastLine.isValid() &&
        m_SinceLastLine.elapsed() < kRepeatWindowMs;
    m_LastLine = line;
    m_SinceLastLine.start();
    return repeated;
}

void UaLogAdaptor::log(void* context, UA_LogLevel level, UA_LogCategory, const char* message, va_list arguments)
{
    if (level < UA_LOGLEVEL_WARNING)
        return;
    char buffer[kLineBufferSize];
    // Longer lines are cut to 1023 bytes; a formatting error drops the line.
    if (std::vsnprintf(buffer, sizeof buffer, message, arguments) < 0)
        return;
    const QString line = QString::fromUtf8(buffer).trimmed();
    if (static_cast<UaLogAdaptor*>(context)->repeats(line))
        return;
    if (level == UA_LOGLEVEL_WARNING)
        qCWarning(logWarning()).noquote() << "OPC UA:" << line;
    else
        qCCritical(logCritical()).noquote() << "OPC UA:" << line;
}
