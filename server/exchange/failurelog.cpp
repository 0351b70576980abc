#include "failurelog.h"

#include "logger.h"

void CFailureLog::Failed(const std::string& subject)
{
    const auto now = Clock::now();
    if (m_Count++ == 0) {
        m_LastLine = now;
        m_Unreported = 0;
        return;
    }
    ++m_Unreported;
    if (now - m_LastLine < m_Interval)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_LastLine).count();
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s: %llu more %s in the last %lld s", subject.c_str(),
                 static_cast<unsigned long long>(m_Unreported), m_Failures, static_cast<long long>(seconds));
    m_Unreported = 0;
    m_LastLine = now;
}

void CFailureLog::Succeeded(const std::string& subject)
{
    if (m_Count == 0)
        return;
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s: recovered after %llu %s", subject.c_str(),
                static_cast<unsigned long long>(m_Count), m_Failures);
    m_Count = 0;
    m_Unreported = 0;
}
