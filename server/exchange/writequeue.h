#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <open62541/statuscodes.h>

class CLoopWaits;

// A tag write handed from an OPC UA callback to its channel's polling thread.
struct CWriteJob
{
    CWriteJob(std::function<uint32_t()> exchange, std::string subject)
        : Exchange(std::move(exchange)), Subject(std::move(subject))
    {
    }

    // Runs on the channel's thread; answers the OPC UA status of the outcome.
    std::function<uint32_t()> Exchange;
    // "Device <full name>: write of <tag>", for the line of a late outcome.
    std::string Subject;

    // Guarded by the queue's mutex.
    enum class EState { Queued, Taken, Sent, Done } State = EState::Queued;
    std::chrono::steady_clock::time_point SentAt;
    uint32_t Outcome = 0;
    // Its caller was answered before it was sent: it must never be.
    bool Withdrawn = false;
    // Its caller was answered after it was sent: its outcome is logged.
    bool CallerGone = false;
};

// The writes waiting for a channel's line. The polling thread runs them
// between its requests; a caller waits a bounded time for the outcome, so
// that a device that keeps the line busy holds no OPC UA client for long.
// Once a caller has waited in vain, the next ones are answered at once until
// the thread serves the queue again: a stalled channel holds the loop once.
class CWriteQueue
{
public:
    using Clock = std::chrono::steady_clock;
    // The answer to a write that was never sent: the device did not do it.
    static constexpr uint32_t kNotWritten = UA_STATUSCODE_BADRESOURCEUNAVAILABLE;

    // Takes jobs from now on. For a thread that starts anew nobody has
    // waited in vain yet; one still running keeps its stall mark.
    void Open(bool threadStarts);
    // Takes no more jobs; the queued ones are answered kNotWritten.
    void Close();

    // Queues the job and waits for its outcome. A job is queued only where
    // the loop's waits leave room for it to go out and be waited for up to
    // `sentWait`; one not sent while that room lasts is withdrawn. Both
    // answer kNotWritten, as does a stalled queue, at once. A job sent and
    // not answered within `sentWait` answers BadTimeout (its outcome is
    // logged when it comes). A closed queue answers BadCommunicationError.
    uint32_t Submit(const std::shared_ptr<CWriteJob>& job, CLoopWaits& waits, std::chrono::milliseconds sentWait);

    bool Pending();
    // A caller waited in vain and the thread has not served since.
    bool Stalled();
    // Runs the jobs queued when it is called, oldest first: jobs queued
    // meanwhile wait for the next call, so that writers cannot hold polling.
    void Serve();
    // Serves jobs as they come until `until` or until `running` turns false.
    void ServeUntil(Clock::time_point until, const std::function<bool()>& running);
    // On the thread, just before the running job's request goes out: false
    // when its caller withdrew it.
    bool BeginSending();

private:
    std::shared_ptr<CWriteJob> TakeNext();
    void Finish(CWriteJob& job, uint32_t outcome);
    // After a vain wait: the job is never sent, or its late outcome logged.
    uint32_t GiveUp(const std::shared_ptr<CWriteJob>& job);

    std::mutex m_Mutex;
    std::condition_variable m_Queued;
    std::condition_variable m_Finished;
    std::deque<std::shared_ptr<CWriteJob>> m_Jobs;
    std::shared_ptr<CWriteJob> m_Running;
    bool m_bOpen = false;
    bool m_bStalled = false;
};
