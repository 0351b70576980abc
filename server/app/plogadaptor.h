#pragma once

#include <open62541/plugin/log.h>
#include <plog/Severity.h>

#include <string>

// Names of the OPC UA library's log categories, indexed by category.
extern const char* const logCategoryNames[10];

// Log function of PlogLogger: turns one library log call into a record of
// the default plog logger ("[category] - message").
void UA_Log_PLogOut(void* context, UA_LogLevel level, UA_LogCategory category,
                    const char* msg, va_list args);

// Clear function of PlogLogger; the record holds no state.
void UA_Log_PlogClear(UA_Logger* logger);

// The console logger for the messages before the log exists: the format of
// the library's standard-output logger, with colours only on a terminal.
const UA_Logger* ConsoleLogger();

// Installs the adaptor into PlogLogger. Until the plog logger exists the
// records are dropped.
void InstallPlogAdaptor();

// Creates the default plog logger with a rolling file "OPCUAserver.log" in
// logDir (10 files of at most 10000000 bytes) and a colour console on
// standard output, both in plog's text format. Called once.
void SetupPlog(const std::string& logDir, plog::Severity maxSeverity);
