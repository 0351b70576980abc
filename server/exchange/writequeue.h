#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
    enum class EState { Queued, Running, Done } State = EState::Queued;
    uint32_t Outcome = 0;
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

    // Takes jobs from now on, with nobody waited in vain yet.
    void Open();
    // Takes no more jobs; the queued ones fail unsent.
    void Close();

    // Queues the job and waits up to `limit`, within the loop's budget, for
    // its outcome. A job not started by then is withdrawn; BadTimeout when no
    // outcome came in time (a started job's outcome is logged when it comes),
    // and at once, unqueued, while the queue is stalled or the budget spent.
    // A closed queue answers BadCommunicationError at once.
    uint32_t Submit(const std::shared_ptr<CWriteJob>& job, CLoopWaits& waits, std::chrono::milliseconds limit);

    bool Pending();
    // Runs the jobs queued when it is called, oldest first: jobs queued
    // meanwhile wait for the next call, so that writers cannot hold polling.
    void Serve();
    // Serves jobs as they come until `until` or until `running` turns false.
    void ServeUntil(Clock::time_point until, const std::function<bool()>& running);

private:
    void Finish(CWriteJob& job, uint32_t outcome);

    std::mutex m_Mutex;
    std::condition_variable m_Queued;
    std::condition_variable m_Finished;
    std::deque<std::shared_ptr<CWriteJob>> m_Jobs;
    bool m_bOpen = false;
    // A caller waited in vain and the thread has not served since.
    bool m_bStalled = false;
};
