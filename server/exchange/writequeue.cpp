#include "writequeue.h"

#include <algorithm>

#include <open62541/types.h>

#include "logger.h"
#include "loopwaits.h"

void CWriteQueue::Open()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bOpen = true;
    m_bStalled = false;
}

void CWriteQueue::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bOpen = false;
    for (const auto& job : m_Jobs) {
        job->State = CWriteJob::EState::Done;
        job->Outcome = UA_STATUSCODE_BADCOMMUNICATIONERROR;
    }
    m_Jobs.clear();
    m_Finished.notify_all();
}

uint32_t CWriteQueue::Submit(const std::shared_ptr<CWriteJob>& job, CLoopWaits& waits, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return UA_STATUSCODE_BADCOMMUNICATIONERROR;
    if (m_bStalled || waits.Grant(limit) <= std::chrono::milliseconds::zero())
        return UA_STATUSCODE_BADTIMEOUT;
    m_Jobs.push_back(job);
    m_Queued.notify_all();
    if (waits.WaitFor(lock, m_Finished, limit, [&] { return job->State == CWriteJob::EState::Done; }))
        return job->Outcome;
    if (job->State == CWriteJob::EState::Queued)
        m_Jobs.erase(std::find(m_Jobs.begin(), m_Jobs.end(), job));
    else
        job->CallerGone = true;
    m_bStalled = true;
    return UA_STATUSCODE_BADTIMEOUT;
}

bool CWriteQueue::Pending()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_Jobs.empty();
}

void CWriteQueue::Serve()
{
    size_t left = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStalled = false;
        left = m_Jobs.size();
    }
    for (; left > 0; --left) {
        std::shared_ptr<CWriteJob> job;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Jobs.empty())
                return;
            job = m_Jobs.front();
            m_Jobs.pop_front();
            job->State = CWriteJob::EState::Running;
        }
        uint32_t outcome = UA_STATUSCODE_BADINTERNALERROR;
        try {
            outcome = job->Exchange();
        } catch (const std::exception& e) {
            UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s: %s", job->Subject.c_str(), e.what());
        }
        Finish(*job, outcome);
    }
}

void CWriteQueue::Finish(CWriteJob& job, uint32_t outcome)
{
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        job.State = CWriteJob::EState::Done;
        job.Outcome = outcome;
        late = job.CallerGone;
        m_bStalled = false;
        m_Finished.notify_all();
    }
    if (late)
        UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s ended after its client was answered: %s",
                       job.Subject.c_str(), UA_StatusCode_name(outcome));
}

void CWriteQueue::ServeUntil(Clock::time_point until, const std::function<bool()>& running)
{
    // Jobs that keep coming end the pause on time all the same.
    while (running() && Clock::now() < until) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_Queued.wait_until(lock, until, [&] { return !m_Jobs.empty(); }))
                return;
        }
        Serve();
    }
}
