/*
 * Passes tag writes from OPC UA callbacks, which call Submit on their own threads, to a channel's
 * polling thread, which calls Serve or ServeUntil, BeginSending and, through them, Finish. One
 * mutex guards the job list, the running job, the open and stall flags and each job's State,
 * SentAt, Outcome, Withdrawn and CallerGone. A job goes from Queued to Taken in TakeNext, to Sent
 * in BeginSending and to Done in Finish, or from Queued straight to Done in Close. The waiting
 * caller's deadline follows that state, and after a vain wait GiveUp settles the job by its state.
 * m_Finished wakes callers; m_Queued wakes ServeUntil when a job arrives.
 */
#include "writequeue.h"

#include <algorithm>

#include <open62541/types.h>

#include "logger.h"
#include "loopwaits.h"

void CWriteQueue::Open(bool threadStarts)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bOpen = true;
    // A thread that starts anew clears the stall mark (true && !true is false); Open(false) on a
    // stalled queue keeps it set.
    m_bStalled = m_bStalled && !threadStarts;
}

void CWriteQueue::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bOpen = false;
    // Only jobs still in the list are answered here. Each waiting Submit, woken by notify_all,
    // sees Done and returns kNotWritten. The running job has already left the list, so Finish
    // settles it.
    for (const auto& job : m_Jobs) {
        job->State = CWriteJob::EState::Done;
        job->Outcome = kNotWritten;
    }
    m_Jobs.clear();
    m_Finished.notify_all();
}

uint32_t CWriteQueue::Submit(const std::shared_ptr<CWriteJob>& job, CLoopWaits& waits,
                             std::chrono::milliseconds sentWait)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_bOpen)
        return UA_STATUSCODE_BADCOMMUNICATIONERROR;
    // Sending and then waiting up to sentWait must both fit in the room. For example, room 500 ms
    // and sentWait 200 ms give sendBy = now + 300 ms; room 200 ms answers kNotWritten at once.
    const auto room = waits.Room();
    if (m_bStalled || room <= sentWait)
        return kNotWritten;
    const auto sendBy = Clock::now() + (room - sentWait);
    m_Jobs.push_back(job);
    m_Queued.notify_all();
    // until is evaluated again on each wait. Once BeginSending marks the job Sent, the deadline
    // moves from sendBy to SentAt + sentWait.
    const auto done = [&] { return job->State == CWriteJob::EState::Done; };
    const auto until = [&] { return job->State == CWriteJob::EState::Sent ? job->SentAt + sentWait : sendBy; };
    // The extra done() lets a job that is Done when the wait gives up still answer its own outcome
    // instead of being given up.
    if (waits.WaitUntil(lock, m_Finished, done, until) || done())
        return job->Outcome;
    // The mutex is still held here, so the stall mark and GiveUp's change of the job's state are
    // seen together by the thread.
    m_bStalled = true;
    return GiveUp(job);
}

uint32_t CWriteQueue::GiveUp(const std::shared_ptr<CWriteJob>& job)
{
    switch (job->State) {
    // A Queued job is still in m_Jobs, because only TakeNext and Close remove jobs and both change
    // the state, so erasing it means the thread never takes it.
    case CWriteJob::EState::Queued: m_Jobs.erase(std::find(m_Jobs.begin(), m_Jobs.end(), job)); return kNotWritten;
    // BeginSending reads this flag and refuses the send. Finish still marks the job Done later.
    case CWriteJob::EState::Taken: job->Withdrawn = true; return kNotWritten;
    // The job may already be on the wire, so the caller gets BadTimeout, and Finish logs the real
    // outcome when it arrives.
    case CWriteJob::EState::Sent: job->CallerGone = true; return UA_STATUSCODE_BADTIMEOUT;
    case CWriteJob::EState::Done: break;
    }
    return job->Outcome;
}

bool CWriteQueue::Pending()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_Jobs.empty();
}

bool CWriteQueue::Stalled()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bStalled;
}

void CWriteQueue::Serve()
{
    // The count is fixed under the lock before any job runs, which bounds this call. For example,
    // three jobs queued now and two more arriving meanwhile give at most three runs. Serving also
    // clears the stall mark.
    size_t left = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStalled = false;
        left = m_Jobs.size();
    }
    for (; left > 0; --left) {
        const std::shared_ptr<CWriteJob> job = TakeNext();
        // The list can empty early, because Close clears it and GiveUp erases given-up jobs; the
        // loop then ends.
        if (!job)
            return;
        // When Exchange throws, the caller is answered BadInternalError after the error is logged
        // under the job's Subject.
        uint32_t outcome = UA_STATUSCODE_BADINTERNALERROR;
        try {
            outcome = job->Exchange();
        } catch (const std::exception& e) {
            UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s: %s", job->Subject.c_str(), e.what());
        }
        Finish(*job, outcome);
    }
}

std::shared_ptr<CWriteJob> CWriteQueue::TakeNext()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Jobs.empty())
        return nullptr;
    // m_Running lets BeginSending find the job. Taken, set under the lock, makes a caller that
    // gives up withdraw the job instead of erasing it from the list.
    m_Running = m_Jobs.front();
    m_Jobs.pop_front();
    m_Running->State = CWriteJob::EState::Taken;
    return m_Running;
}

bool CWriteQueue::BeginSending()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With no job running there is nothing to withdraw, so the request may go out.
    if (!m_Running)
        return true;
    if (m_Running->Withdrawn)
        return false;
    // Only the first call per job stamps SentAt, so later requests of the same job keep the first
    // deadline. notify_all wakes the caller so that its until picks up SentAt + sentWait.
    if (m_Running->State == CWriteJob::EState::Taken) {
        m_Running->State = CWriteJob::EState::Sent;
        m_Running->SentAt = Clock::now();
        m_Finished.notify_all();
    }
    return true;
}

void CWriteQueue::Finish(CWriteJob& job, uint32_t outcome)
{
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        job.State = CWriteJob::EState::Done;
        job.Outcome = outcome;
        // CallerGone is read under the lock, but the warning is logged after the lock is released.
        late = job.CallerGone;
        m_Running.reset();
        // A finished job shows the thread is answering again, so callers are no longer turned away
        // at once.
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
            // The wait returns false only when until passes with the list still empty, which ends
            // the serving. Serve runs after the lock is released because it takes the mutex
            // itself.
            if (!m_Queued.wait_until(lock, until, [&] { return !m_Jobs.empty(); }))
                return;
        }
        Serve();
    }
}
