#include "logger.h"

UA_Logger PlogLogger = {nullptr, nullptr, nullptr};

bool (*PlogLoggerWrites)(UA_LogLevel level) = nullptr;

namespace {

thread_local bool t_FailureLinesHeld = false;

} // namespace

CHeldFailureLines::CHeldFailureLines(bool hold) : m_Previous(t_FailureLinesHeld)
{
    t_FailureLinesHeld = m_Previous || hold;
}

CHeldFailureLines::~CHeldFailureLines()
{
    t_FailureLinesHeld = m_Previous;
}

bool CHeldFailureLines::Held()
{
    return t_FailureLinesHeld;
}

bool LogWrites(UA_LogLevel level)
{
    return PlogLogger.log != nullptr && (PlogLoggerWrites == nullptr || PlogLoggerWrites(level));
}
