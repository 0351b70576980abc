#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "channeldata.h"
#include "failurelog.h"
#include "portio.h"
#include "thread.h"
#include "writequeue.h"

class CDevice;
class CLoopWaits;

// The server's runtime channel: one serial or TCP line with its port, the
// port lock that serialises all traffic on it, and one polling thread.
class CChannel : public CChannelInfo
{
public:
    // PortState values.
    enum : uint32_t { PORT_READY = 0, PORT_OPEN_FAILED = 1, PORT_MISSING = 2, PORT_NOT_OPENED = 4 };

    explicit CChannel(const CChannel* source = nullptr);
    ~CChannel() override;

    // A new default port for TypeChannel; PortState 4; run flag cleared.
    bool Init();

    // A fresh start makes every device ready from its settings (service
    // values, qualities); a restart after an edit keeps what the devices
    // published and what clients wrote into their switches.
    enum class StartMode { Fresh, KeepDeviceState };

    // Sets the run flag and starts the polling thread; false when the thread
    // cannot be created (run flag cleared again). A thread still ending its
    // run after a stop (a write's answer under way) polls anew after it.
    // Writers wait for their outcome within the room `loopWaits` leaves.
    bool Start(CLoopWaits& loopWaits, StartMode mode = StartMode::Fresh);
    // Clears the run flag: polling ends at once, abandoning a poll's request
    // under way; a write's request under way is still answered.
    void Stop();
    // Stop, then waits up to `limit`, within the room `loopWaits` leaves but
    // at least kStopWait (only that while a write's answer is overdue), for
    // the thread to end and joins it. False when it still waits for a
    // write's answer (it goes on).
    bool StopWithin(std::chrono::milliseconds limit, CLoopWaits& loopWaits);
    // Time enough for a thread that waits for no write's answer to end.
    static constexpr std::chrono::milliseconds kStopWait{100};
    // Stops and joins the thread, abandoning every request under way.
    void Abort();
    bool IsRunning() const { return m_bRun.load(); }
    // The thread's current run of polling was stopped, restarted or aborted:
    // it sends nothing more.
    bool RunEnded() const;

    // Hands a tag write to the polling thread, which sends it before its
    // next poll request; once sent, its outcome is waited for up to
    // kWriteWait (see CWriteQueue::Submit for the writes declined or
    // withdrawn unsent). BadCommunicationError at once while stopped.
    uint32_t SubmitWrite(const std::shared_ptr<CWriteJob>& job);
    static constexpr std::chrono::milliseconds kWriteWait{500};
    // On the polling thread, before a write's request goes out: false when
    // its caller withdrew it, which must then not be sent.
    bool BeginWriteRequest();
    // On the polling thread: runs the writes that wait for the line.
    void ServeWrites() { m_Writes.Serve(); }
    bool WritesPending() { return m_Writes.Pending(); }

    // Marks a write's request as sent and not yet answered: a stop does not
    // abandon its answer, only an abort does.
    class CWriteInFlight
    {
    public:
        CWriteInFlight(CChannel& channel, bool write);
        ~CWriteInFlight();
        CWriteInFlight(const CWriteInFlight&) = delete;
        CWriteInFlight& operator=(const CWriteInFlight&) = delete;

    private:
        CChannel* m_pChannel;
    };
    // Sleeps in short steps while the run flag is set; false when it cleared.
    bool SleepWhileRunning(uint64_t milliseconds) const;

    // The port lock (a lock of the channel's own without a port).
    void Lock();
    void Unlock();
    bool IsConnected();
    // The tree's OPC UA hooks keep their base behaviour beside the line access.
    using CChannelInfo::Read;
    using CChannelInfo::Write;
    // Line access of the device exchange. A stopped channel or one without a
    // port transfers nothing: failure (1) with length 0. A port that lost its
    // connection or health is reopened first. A null buffer discards pending
    // input.
    uint32_t Read(uint8_t* buffer, unsigned int* length);
    uint32_t Write(uint8_t* buffer, unsigned int* length);

    CPortIO* Port() const;
    // Per device: protocol framing, group cells and timers.
    void InitGroups();

    std::atomic<uint32_t> PortState{PORT_NOT_OPENED};

protected:
    std::unique_ptr<CPortIOInfo> NewPort(uint32_t typeChannel) const override;
    CItem* CreateNode(enItemType kind, const CItem* source) const override;

private:
    static unsigned ThreadFunc_Exchange(CThread::sParams& params);
    // Polls, and polls anew as long as starts come while a run ends.
    void RunPolling(CThread::sParams& params);
    // One run of polling, until a stop or the next start.
    void PollingLoop(CThread::sParams& params, uint64_t start);
    void EndPollingRun();
    // Whether a start came while the run that began with `start` ended;
    // otherwise the thread is marked ended.
    bool StartedAgain(const CThread::sParams& params, uint64_t& start, StartMode& mode);
    bool WaitsAbandoned() const;
    // Serves writes while the pass pauses.
    void PauseServingWrites(std::chrono::milliseconds pause, const std::function<bool()>& running);
    bool OpenPort();
    void ClosePort();
    void CloseTcpConnection();
    void InitDevices();
    void DeInitGroups();
    // Of the tags of every device that is not emulated.
    void SetAllDevicesQuality(uint32_t quality);
    uint32_t Transfer(uint8_t* buffer, unsigned int* length, bool write);

    CFailureLog m_OpenFailures{"failed openings"};
    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bAborted{false};
    std::atomic<bool> m_bWriteInFlight{false};
    // Counts the starts; a run of polling ends when a newer one comes.
    std::atomic<uint64_t> m_Starts{0};
    // The start that began the thread's current run.
    std::atomic<uint64_t> m_RunStart{0};
    // Wakes the port's waits when a stop, start or abort may end them.
    CWaitAbort m_WaitAbort{[this] { return WaitsAbandoned(); }};
    CWriteQueue m_Writes;
    std::atomic<CLoopWaits*> m_pLoopWaits{nullptr};
    // Guards the start mode and whether the thread polls, between a start and
    // a thread that is ending.
    std::mutex m_Control;
    StartMode m_StartMode = StartMode::Fresh;
    bool m_bThreadPolls = false;
    std::condition_variable m_ThreadEnded;
    std::mutex m_NoPortLock;
    CThread m_Thread;
};

// Holds a channel's port lock for a scope; no lock without a channel.
class CChannelLock
{
public:
    explicit CChannelLock(CChannel* channel) : m_pChannel(channel)
    {
        if (m_pChannel)
            m_pChannel->Lock();
    }
    ~CChannelLock()
    {
        if (m_pChannel)
            m_pChannel->Unlock();
    }
    CChannelLock(const CChannelLock&) = delete;
    CChannelLock& operator=(const CChannelLock&) = delete;

private:
    CChannel* m_pChannel;
};
