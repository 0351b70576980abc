#pragma once

#include <QElapsedTimer>
#include <QString>

#include <open62541/plugin/log.h>

// The OPC UA client library's lines in the configurator's log instead of on
// the console: warnings through logWarning, errors and fatal lines through
// logCritical, as plain text; lower levels are dropped. A line equal to the
// one just written is dropped too: the library repeats a warning once per
// pending request when a connection ends. One adaptor serves one client and
// is entered only on that client's thread.
class UaLogAdaptor {
public:
    UaLogAdaptor();
    UaLogAdaptor(const UaLogAdaptor&) = delete;
    UaLogAdaptor& operator=(const UaLogAdaptor&) = delete;

    // For the client configuration; it stays owned by the adaptor.
    UA_Logger* logger() { return &m_Logger; }

private:
    static void log(void* context, UA_LogLevel level, UA_LogCategory category, const char* message,
                    va_list arguments);
    bool repeats(const QString& line);

    UA_Logger m_Logger;
    QString m_LastLine;
    QElapsedTimer m_SinceLastLine;
};
