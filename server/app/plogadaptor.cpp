/*
 * Routes the OPC UA library's log calls into plog. UA_Log_PLogOut maps each library level to a
 * plog severity and checks the installed plog logger before formatting anything. It then writes
 * one "[category] - message" record per call. InstallPlogAdaptor fills PlogLogger with these
 * functions, and SetupPlog later creates the plog logger that WritingLogger looks up, so records
 * logged before SetupPlog find no logger and are dropped. ConsoleLogger serves standard output on
 * its own, without plog.
 */
#include "plogadaptor.h"

#include "logger.h"

#include <open62541/plugin/log_stdout.h>
#include <open62541/types.h>
#include <plog/Appenders/ColorConsoleAppender.h>
#include <plog/Appenders/RollingFileAppender.h>
#include <plog/Formatters/TxtFormatter.h>
#include <plog/Init.h>
#include <plog/Log.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// CategoryName indexes this array with the numeric category, so entry i must name category i; any
// category past the last entry prints as "other".
const char* const logCategoryNames[10] = {
    "network", "channel", "session", "server", "client", "userland", "securitypolicy",
    "eventloop", "pubsub", "discovery"};

namespace {

// Prefix, message and terminating zero share this buffer, so a record holds at most 511
// characters; vsnprintf cuts a longer message instead of failing.
constexpr size_t kRecordBufferSize = 512;

// TRACE, and any level outside the five listed, has no plog severity: the result is false, and
// both UA_Log_PLogOut and PlogWrites drop such a record.
bool ToSeverity(UA_LogLevel level, plog::Severity& severity)
{
    switch (level) {
    case UA_LOGLEVEL_DEBUG: severity = plog::debug; return true;
    case UA_LOGLEVEL_INFO: severity = plog::info; return true;
    case UA_LOGLEVEL_WARNING: severity = plog::warning; return true;
    case UA_LOGLEVEL_ERROR: severity = plog::error; return true;
    case UA_LOGLEVEL_FATAL: severity = plog::fatal; return true;
    default: return false;
    }
}

const char* CategoryName(UA_LogCategory category)
{
    // Converting to an unsigned size turns a negative category into a huge index, which fails the
    // bound test and prints as "other" rather than reading outside the array.
    const auto index = static_cast<size_t>(category);
    return index < sizeof(logCategoryNames) / sizeof(logCategoryNames[0])
        ? logCategoryNames[index] : "other";
}

// The installed logger when it writes records of this severity.
plog::Logger<PLOG_DEFAULT_INSTANCE_ID>* WritingLogger(plog::Severity severity)
{
    auto* logger = plog::get();
    return logger != nullptr && logger->checkSeverity(severity) ? logger : nullptr;
}

// A record is one line: line ends closing a message would add empty lines.
void TrimLineEnds(char* text)
{
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        text[--length] = '\0';
}

// Tells, without formatting anything, whether UA_Log_PLogOut would write a record of this level;
// InstallPlogAdaptor publishes it as PlogLoggerWrites.
bool PlogWrites(UA_LogLevel level)
{
    plog::Severity severity;
    return ToSeverity(level, severity) && WritingLogger(severity) != nullptr;
}

const char* LevelName(UA_LogLevel level)
{
    switch (level) {
    case UA_LOGLEVEL_TRACE: return "trace";
    case UA_LOGLEVEL_DEBUG: return "debug";
    case UA_LOGLEVEL_INFO: return "info";
    case UA_LOGLEVEL_WARNING: return "warn";
    case UA_LOGLEVEL_ERROR: return "error";
    default: return "fatal";
    }
}

// The line of the library's standard-output logger without its colour escapes.
void PlainConsoleLog(void*, UA_LogLevel level, UA_LogCategory category, const char* msg,
                     va_list args)
{
    const UA_Int64 offset = UA_DateTime_localTimeUtcOffset();
    const UA_DateTimeStruct time = UA_DateTime_toStruct(UA_DateTime_now() + offset);
    // The offset is in DateTime ticks, so dividing by UA_DATETIME_SEC gives seconds and a further
    // division by 36 gives hours times 100; an offset of 10800 s prints as UTC+0300.
    std::printf("[%04u-%02u-%02u %02u:%02u:%02u.%03u (UTC%+05d)] %s/%s\t", time.year, time.month,
                time.day, time.hour, time.min, time.sec, time.milliSec,
                static_cast<int>(offset / UA_DATETIME_SEC / 36), LevelName(level),
                CategoryName(category));
    std::vprintf(msg, args);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

const UA_Logger* ConsoleLogger()
{
    static const UA_Logger plain = {PlainConsoleLog, nullptr, nullptr};
    // A terminal gets the library's coloured logger, while a pipe or file gets the plain copy,
    // whose context and clear are null.
    return isatty(STDOUT_FILENO) ? UA_Log_Stdout : &plain;
}

void UA_Log_PLogOut(void* context, UA_LogLevel level, UA_LogCategory category,
                    const char* msg, va_list args)
{
    // A context, as with the library's own loggers, carries a minimum level.
    if (context != nullptr && level < static_cast<UA_LogLevel>(reinterpret_cast<uintptr_t>(context)))
        return;
    plog::Severity severity;
    if (!ToSeverity(level, severity))
        return;
    // Tested before formatting: a dropped line costs no formatting.
    auto* logger = WritingLogger(severity);
    if (logger == nullptr)
        return;

    char buffer[kRecordBufferSize];
    const char* text = buffer;
    const int prefix = std::snprintf(buffer, sizeof(buffer), "[%s] - ", CategoryName(category));
    // A prefix that fills the buffer leaves no room for the message, so a fixed text at warning
    // severity is written instead.
    if (prefix < 0 || static_cast<size_t>(prefix) >= sizeof(buffer)) {
        text = "Log prefix too long";
        severity = plog::warning;
    } else if (std::vsnprintf(buffer + prefix, sizeof(buffer) - prefix, msg, args) < 0) {
        // Only a negative vsnprintf result counts as failure, since an overlong message has
        // already been cut to fit.
        text = "Log formatting failed";
        severity = plog::warning;
    } else {
        // Messages such as the session lines end in "\n"; trimming keeps each plog record on one
        // line. The fixed texts need no trimming.
        TrimLineEnds(buffer);
    }

    // Called by the library's C code: a record that cannot be written is lost.
    try {
        (*logger) += plog::Record(severity, "UA_Log_PLogOut", __LINE__, __FILE__, nullptr,
                                  PLOG_DEFAULT_INSTANCE_ID).ref() << text;
    } catch (...) {
    }
}

// Nothing to release, because the adaptor allocates nothing per logger.
void UA_Log_PlogClear(UA_Logger*) {}

void InstallPlogAdaptor()
{
    PlogLogger.log = UA_Log_PLogOut;
    // A null context turns off the minimum-level test in UA_Log_PLogOut, so only the plog severity
    // filters records.
    PlogLogger.context = nullptr;
    PlogLogger.clear = UA_Log_PlogClear;
    PlogLoggerWrites = PlogWrites;
}

void SetupPlog(const std::string& logDir, plog::Severity maxSeverity)
{
    // Static: the logger singleton keeps pointers to its appenders for the
    // whole process, including calls made after main returns.
    static plog::RollingFileAppender<plog::TxtFormatter> fileAppender(
        (logDir + "OPCUAserver.log").c_str(), 10000000, 10);
    static plog::ColorConsoleAppender<plog::TxtFormatter> consoleAppender;
    // Records that pass maxSeverity go to both the rolling file and the console.
    plog::init(maxSeverity, &fileAppender).addAppender(&consoleAppender);
}
