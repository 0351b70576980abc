#include "logger.h"

UA_Logger PlogLogger = {nullptr, nullptr, nullptr};

bool (*PlogLoggerWrites)(UA_LogLevel level) = nullptr;

bool LogWrites(UA_LogLevel level)
{
    return PlogLogger.log != nullptr && (PlogLoggerWrites == nullptr || PlogLoggerWrites(level));
}
