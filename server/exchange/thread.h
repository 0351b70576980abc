#pragma once

#include <atomic>
#include <thread>

// Restartable worker thread with a stop request. The thread function gets a
// parameter block with the stop request, the running flag and the caller's
// argument; it sets the running flag when it starts working and clears it
// when it ends. An exception leaving the function ends its thread only: it
// is logged and the running flag cleared.
class CThread {
public:
    struct sParams {
        std::atomic<bool>& bStop;
        std::atomic<bool>& bRunning;
        void* pArg;
    };
    using ThreadFunction = unsigned (*)(sParams& params);

    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    virtual ~CThread();

    // Stops and joins a previous thread, then starts fn(params) on a new one.
    // False when the platform cannot create the thread.
    bool Start(ThreadFunction fn, void* arg);
    // Requests the stop and joins the thread; always waits. Returns true.
    bool Stop(bool wait = true);

    bool IsRunning() const { return bRunning.load(); }
    bool IsStopRequested() const { return bStop.load(); }

private:
    std::thread Thread;
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bStop{false};
};
