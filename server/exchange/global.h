#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "item.h"
#include "loopwaits.h"

class CChannel;

// The server's runtime object: the runtime tree, the configuration path and
// the start and stop of polling (one thread per channel).
class CGlobal
{
public:
    CGlobal() = default;
    virtual ~CGlobal();
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    // Starts every channel's polling thread once. False (and nothing left
    // running) when a thread cannot be created.
    bool StartExchange();
    // Clears every channel's run flag: each channel ends polling at once,
    // abandoning a poll's request under way (a write's is answered first).
    // With wait, also abandons the writes' requests and joins each thread;
    // without, returns at once, so that a silent device holds no caller.
    void StopExchange(bool wait);
    bool IsStarted();
    enum class EPause { Idle, Paused, Busy };
    // Stops and joins one channel's thread, abandoning a poll's request under
    // way, so that an edit can change its part of the tree; the other
    // channels go on polling. Paused when polling runs, Idle when not; Busy
    // when the thread still waits for a write's answer after `limit` or
    // after the room the loop's waits leave (see CChannel::StopWithin; it
    // polls on after that write; the tree must not change).
    EPause PauseChannel(CChannel& channel, std::chrono::milliseconds limit);
    // Restarts a paused (or busy) channel with its devices' published state kept.
    void ResumeChannel(CChannel& channel);
    // Starts the thread of a channel added while polling runs.
    void StartAddedChannel(CChannel& channel);

    // The global value lock around batches of value and quality updates.
    static void DACallBack_Lock() { cr_da.lock(); }
    static void DACallBack_Unlock() { cr_da.unlock(); }

    // Set by the server application when a session started the exchange
    // (guarded by its session mutex).
    bool bSessionExchange = false;
    // The OPC UA loop's waits for the channels' threads: writes and edits.
    CLoopWaits LoopWaits;
    std::string ConfigPath;
    CTreeItemRoot Root;

private:
    // Clears every run flag first, then, with wait, joins each thread.
    void StopChannels(bool wait);

    static std::mutex cr_da;
    std::mutex m_StartStop;
    bool m_bStarted = false;
};

// RAII holder of the global value lock.
class CValueLock
{
public:
    CValueLock() { CGlobal::DACallBack_Lock(); }
    ~CValueLock() { CGlobal::DACallBack_Unlock(); }
    CValueLock(const CValueLock&) = delete;
    CValueLock& operator=(const CValueLock&) = delete;
};

extern CGlobal gGlobal;
