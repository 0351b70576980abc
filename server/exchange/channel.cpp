/*
 * Runs a channel's polling thread and its line access. Start raises a start counter and sets the
 * run flag under m_Control. The thread records the start it serves, readies devices and groups
 * under the port lock, and runs PollingLoop until a stop, a newer start or an abort. It then
 * releases cells and any TCP connection. StartedAgain decides under the same mutex whether a start
 * came meanwhile, so one thread serves successive starts and Start creates a thread only when none
 * polls. Client writes queue in m_Writes and are served between poll requests and during pauses.
 */
#include "channel.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "device.h"
#include "global.h"
#include "group.h"
#include "logger.h"
#include "loopwaits.h"
#include "portio_com.h"
#include "portio_tcp.h"
#include "timecontrol.h"

namespace {

// Interval of the reopen timer, which paces attempts to open a closed port.
constexpr uint32_t kReopenInterval = 10; // ms
// Pause of a pass while the port stays closed between reopen attempts; writes are still served
// during it.
constexpr auto kClosedPortPause = std::chrono::milliseconds(100);
// Pause that ends every polling pass, while waiting writes are served.
constexpr auto kPassPause = std::chrono::milliseconds(10);
// SleepWhileRunning checks the run flag at least this often, so a stop ends a sleep within about
// one step.
constexpr uint64_t kSleepStep = 10; // ms

// The children of a node that are runtime nodes of class T, in name order.
template <typename T>
std::vector<T*> ChildrenOf(const CItem& parent)
{
    std::vector<T*> children;
    // Nodes of other classes fail the dynamic_cast and are skipped.
    for (const auto& entry : parent)
        if (auto* child = dynamic_cast<T*>(entry.second))
            children.push_back(child);
    return children;
}

std::vector<CDevice*> Devices(const CChannel& channel)
{
    return ChildrenOf<CDevice>(channel);
}

std::vector<CGroup*> Groups(const CDevice& device)
{
    return ChildrenOf<CGroup>(device);
}

template <typename Port>
std::unique_ptr<CPortIOInfo> NewPortOf(CPortIO*& port)
{
    // The port pointer is raw and stays valid only while the returned unique_ptr, or whoever takes
    // it over, owns the object.
    auto made = std::make_unique<Port>();
    port = made.get();
    return made;
}

} // namespace

CChannel::CChannel(const CChannel* source) : CChannelInfo(source)
{
    // The base made a configuration port object; this one takes a runtime port.
    if (source != nullptr)
        AssignSettings(*source);
}

CChannel::~CChannel()
{
    // Aborting first joins the thread before the devices it polls are deleted and before the port
    // is closed under it.
    Abort();
    DeleteAllChildren();
    if (CPortIO* port = Port())
        port->PortDeInit();
}

std::unique_ptr<CPortIOInfo> CChannel::NewPort(uint32_t typeChannel) const
{
    std::unique_ptr<CPortIOInfo> info;
    CPortIO* port = nullptr;
    // A channel type other than COM or TCP gets no port: null info and a null port.
    if (typeChannel == CHANNEL_COM)
        info = NewPortOf<CPortIO_COM>(port);
    else if (typeChannel == CHANNEL_TCP)
        info = NewPortOf<CPortIO_TCP>(port);
    // Every runtime port shares the channel's abort waiter, so a stop, start or abort wakes its
    // blocking waits.
    if (port != nullptr)
        port->SetWaitAbort(&m_WaitAbort);
    return info;
}

CItem* CChannel::CreateNode(enItemType kind, const CItem* source) const
{
    // The dynamic_cast gives null for a source of another class, so the node is made from
    // defaults.
    if (kind == ITEM_CHANNEL)
        return new CChannel(dynamic_cast<const CChannel*>(source));
    if (kind == ITEM_DEVICE)
        return new CDevice(dynamic_cast<const CDevice*>(source));
    return nullptr;
}

bool CChannel::Init()
{
    // The current port is closed before the base Init replaces it with a new default one.
    if (CPortIO* port = Port())
        port->PortDeInit();
    CChannelInfo::Init();
    PortState.store(PORT_NOT_OPENED);
    m_bRun.store(false);
    return true;
}

CPortIO* CChannel::Port() const
{
    // Null when there is no port info or it is not a runtime port.
    return dynamic_cast<CPortIO*>(PortInfo.get());
}

void CChannel::Lock()
{
    // The lock is chosen anew on each call, so the port must stay the same between Lock and Unlock
    // for the matching lock to be released.
    if (CPortIO* port = Port())
        port->Lock();
    else
        m_NoPortLock.lock();
}

void CChannel::Unlock()
{
    if (CPortIO* port = Port())
        port->Unlock();
    else
        m_NoPortLock.unlock();
}

bool CChannel::IsConnected()
{
    CPortIO* port = Port();
    return port != nullptr && port->IsConnected();
}

uint32_t CChannel::Transfer(uint8_t* buffer, unsigned int* length, bool write)
{
    CPortIO* port = Port();
    // After a run ends, only a write whose request is in flight may still read its answer; every
    // other transfer fails at once with length 0.
    if ((RunEnded() && !m_bWriteInFlight.load()) || port == nullptr) {
        if (length != nullptr)
            *length = 0;
        return PORT_FAIL;
    }
    // The transfer goes ahead whatever the reopen returned; a port still down fails in Read or
    // Write.
    if (!port->IsConnected() || !port->PortIsOK())
        port->PortReInit();
    return write ? port->Write(buffer, length) : port->Read(buffer, length);
}

uint32_t CChannel::Read(uint8_t* buffer, unsigned int* length)
{
    return Transfer(buffer, length, false);
}

uint32_t CChannel::Write(uint8_t* buffer, unsigned int* length)
{
    return Transfer(buffer, length, true);
}

bool CChannel::SleepWhileRunning(uint64_t milliseconds) const
{
    // The steady clock keeps the deadline fixed when the system clock changes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_bRun.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // Each nap lasts at most one step: 25 ms sleeps 10, 10, then 5.
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kSleepStep)));
    }
    // Also reached at once when the run flag was already clear.
    return false;
}

bool CChannel::Start(CLoopWaits& loopWaits, StartMode mode)
{
    std::lock_guard<std::mutex> lock(m_Control);
    // Stored for SubmitWrite, which reads it without taking m_Control.
    m_pLoopWaits.store(&loopWaits);
    m_StartMode = mode;
    m_bAborted.store(false);
    m_Writes.Open(!m_bThreadPolls);
    // The new count makes RunEnded true for a run under way, so it stops sending, and StartedAgain
    // sees the new start when that run ends.
    m_Starts.fetch_add(1);
    m_bRun.store(true);
    // A run under way ends now and the thread polls anew.
    m_WaitAbort.Wake();
    // The thread that already polls picks up this start through StartedAgain, so no second thread
    // is made.
    if (m_bThreadPolls)
        return true;
    // A thread that ended is joined at once.
    if (!m_Thread.Start(&CChannel::ThreadFunc_Exchange, this)) {
        // The run flag is undone and the queue closed so writers are not left waiting for a thread
        // that never ran.
        m_bRun.store(false);
        m_Writes.Close();
        return false;
    }
    m_bThreadPolls = true;
    return true;
}

void CChannel::Stop()
{
    m_bRun.store(false);
    // The wake makes the port's waits check WaitsAbandoned again and end promptly.
    m_WaitAbort.Wake();
}

bool CChannel::StopWithin(std::chrono::milliseconds limit, CLoopWaits& loopWaits)
{
    Stop();
    // A thread whose write's answer is overdue is waited for no longer than
    // one that waits for none.
    const auto allowed = m_Writes.Stalled() ? kStopWait : std::max(std::min(loopWaits.Room(), limit), kStopWait);
    // With 300 ms of room and a 1000 ms limit the wait is 300 ms; with 40 ms of room it is raised
    // to kStopWait, 100 ms.
    const auto until = std::chrono::steady_clock::now() + allowed;
    {
        std::unique_lock<std::mutex> lock(m_Control);
        // The wait ends when StartedAgain clears m_bThreadPolls and notifies m_ThreadEnded, or at
        // the deadline. A timeout returns false and leaves the thread running and unjoined.
        if (!loopWaits.WaitUntil(lock, m_ThreadEnded, [this] { return !m_bThreadPolls; }, [until] { return until; }))
            return false;
    }
    // The thread has already marked itself ended, so this join does not wait for polling.
    m_Thread.Stop(true);
    return true;
}

void CChannel::Abort()
{
    // The aborted flag is set before Stop wakes the waits, so WaitsAbandoned is true even for a
    // write in flight.
    m_bAborted.store(true);
    Stop();
    m_Thread.Stop(true);
}

bool CChannel::RunEnded() const
{
    // A run counts as ended once m_RunStart lags m_Starts: a thread serving start 3 stops sending
    // when a Start makes the count 4.
    return m_bAborted.load() || !m_bRun.load() || m_Starts.load() != m_RunStart.load();
}

bool CChannel::WaitsAbandoned() const
{
    // Without an abort, a write in flight keeps the port's waits alive past a stop so its answer
    // can still arrive.
    return m_bAborted.load() || (!m_bWriteInFlight.load() && RunEnded());
}

uint32_t CChannel::SubmitWrite(const std::shared_ptr<CWriteJob>& job)
{
    CLoopWaits* loopWaits = m_pLoopWaits.load();
    // The loop waits pointer stays null until the first Start.
    if (!m_bRun.load() || loopWaits == nullptr)
        return UA_STATUSCODE_BADCOMMUNICATIONERROR;
    return m_Writes.Submit(job, *loopWaits, kWriteWait);
}

bool CChannel::BeginWriteRequest()
{
    return m_Writes.BeginSending();
}

CChannel::CWriteInFlight::CWriteInFlight(CChannel& channel, bool write) : m_pChannel(write ? &channel : nullptr)
{
    if (m_pChannel != nullptr)
        m_pChannel->m_bWriteInFlight.store(true);
}

CChannel::CWriteInFlight::~CWriteInFlight()
{
    if (m_pChannel != nullptr)
        m_pChannel->m_bWriteInFlight.store(false);
}

void CChannel::InitDevices()
{
    for (CDevice* device : Devices(*this))
        device->Init();
}

void CChannel::InitGroups()
{
    for (CDevice* device : Devices(*this)) {
        // The protocol type is read from TypeProtocol on each run, so an edit takes effect at the
        // next start.
        device->Modbus.SetProtoType(static_cast<enTypeProtocol>(TypeProtocol));
        for (CGroup* group : Groups(*device)) {
            group->InitTags();
            group->SetUpdateRate();
        }
    }
}

void CChannel::DeInitGroups()
{
    for (CDevice* device : Devices(*this))
        for (CGroup* group : Groups(*device))
            group->DeInitTags();
}

void CChannel::SetAllDevicesQuality(uint32_t quality)
{
    // One CValueLock covers the whole pass over all devices.
    CValueLock lock;
    // Emulated devices keep their qualities because they never use the line.
    for (CDevice* device : Devices(*this))
        if (!device->IsEmulated())
            device->SetAllQuality(quality);
}

bool CChannel::OpenPort()
{
    CPortIO* port = Port();
    if (port == nullptr) {
        PortState.store(PORT_MISSING);
        SetAllDevicesQuality(QUALITY_COMM_FAILED);
        return false;
    }
    bool opened = false;
    // A line that stays closed logs its first failure, then summaries.
    CFailureLines lines;
    {
        // The open runs under the port lock so it cannot overlap a transfer on the line.
        CChannelLock lock(this);
        opened = port->PortInit(static_cast<unsigned long>(Timeout));
        PortState.store(opened ? PORT_READY : PORT_OPEN_FAILED);
    }
    const std::string subject = "Channel " + GetName();
    if (opened) {
        lines.Write(subject);
        // A success is logged and the failure count reset; Failed returns whether this failure
        // should be logged.
        m_OpenFailures.Succeeded(subject);
        return true;
    }
    if (m_OpenFailures.Failed(subject))
        lines.Write(subject);
    // The tags of every device that is not emulated are marked comm-failed on each failed open.
    SetAllDevicesQuality(QUALITY_COMM_FAILED);
    return false;
}

void CChannel::ClosePort()
{
    if (CPortIO* port = Port()) {
        CChannelLock lock(this);
        port->PortDeInit();
    }
}

// A stopped channel holds no TCP connection: a peer that closed it would
// leave it half closed until the next start, which connects anew anyway.
void CChannel::CloseTcpConnection()
{
    // Serial ports stay open across a stop; only a TCP port is closed.
    if (dynamic_cast<CPortIO_TCP*>(Port()) != nullptr)
        ClosePort();
}

unsigned CChannel::ThreadFunc_Exchange(CThread::sParams& params)
{
    auto* channel = static_cast<CChannel*>(params.pArg);
    channel->RunPolling(params);
    // RunPolling catches its own exceptions, so bRunning is cleared after every run.
    params.bRunning.store(false);
    return 0;
}

void CChannel::RunPolling(CThread::sParams& params)
{
    uint64_t start = 0;
    StartMode mode = StartMode::Fresh;
    {
        std::lock_guard<std::mutex> lock(m_Control);
        // The start and mode are read together under m_Control so they belong to the same Start.
        start = m_Starts.load();
        mode = m_StartMode;
    }
    do {
        // Published before any transfer so RunEnded compares against the start this run serves.
        m_RunStart.store(start);
        try {
            // Devices and cells are made ready under the port lock, which
            // every use of the line takes.
            {
                CChannelLock lock(this);
                // A KeepDeviceState start skips device init, but groups are always made ready
                // again.
                if (mode == StartMode::Fresh)
                    InitDevices();
                InitGroups();
            }
            PollingLoop(params, start);
        } catch (const std::exception& e) {
            UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Channel %s: polling ended: %s", GetName().c_str(),
                         e.what());
        } catch (...) {
            UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Channel %s: polling ended by an unknown failure",
                         GetName().c_str());
        }
        // Cleanup runs after a normal end and after a caught failure alike, before a restart is
        // considered.
        EndPollingRun();
    } while (StartedAgain(params, start, mode));
}

void CChannel::EndPollingRun()
{
    try {
        {
            CChannelLock lock(this);
            DeInitGroups();
        }
        CloseTcpConnection();
    } catch (...) {
        // The failure is only logged, so the thread still reaches StartedAgain, which StopWithin
        // waits on.
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Channel %s: cells or connection not released",
                     GetName().c_str());
    }
}

bool CChannel::StartedAgain(const CThread::sParams& params, uint64_t& start, StartMode& mode)
{
    std::lock_guard<std::mutex> lock(m_Control);
    const uint64_t starts = m_Starts.load();
    // A stop, an abort, a cleared run flag or no newer start ends the thread; otherwise it loops
    // with the newer start and its mode.
    if (params.bStop.load() || m_bAborted.load() || !m_bRun.load() || starts == start) {
        // Cleared under m_Control, so Start either sees the thread polling and leaves the start to
        // it, or sees it gone and makes a new one.
        m_bThreadPolls = false;
        m_Writes.Close();
        // Wakes StopWithin's wait on m_ThreadEnded.
        m_ThreadEnded.notify_all();
        return false;
    }
    start = starts;
    mode = m_StartMode;
    return true;
}

void CChannel::PollingLoop(CThread::sParams& params, uint64_t start)
{
    params.bRunning.store(true);
    CTimeControl reopen;
    reopen.Init(false, kReopenInterval);
    // Fired at once so the first pass opens the port without waiting for the interval.
    reopen.SetEvent();
    bool connected = false;
    // The tree stays as it is while polling runs.
    std::vector<std::pair<CDevice*, std::vector<CGroup*>>> devices;
    for (CDevice* device : Devices(*this))
        devices.emplace_back(device, Groups(*device));
    // The run ends on a thread stop, a cleared run flag, or a start newer than the one it serves.
    auto running = [&] { return !params.bStop.load() && m_bRun.load() && m_Starts.load() == start; };

    while (running()) {
        if (!connected) {
            const auto emulated = std::count_if(devices.begin(), devices.end(),
                                                [](const auto& entry) { return entry.first->IsEmulated(); });
            // A channel whose devices are all emulated, or that has none, never opens its port.
            if (size_t(emulated) != devices.size()) {
                if (!reopen.IsEvent()) {
                    PauseServingWrites(kClosedPortPause, running);
                } else {
                    connected = OpenPort();
                    // The timer restarts after every attempt, whether the port opened or not.
                    reopen.Reset();
                }
            }
        }
        for (const auto& [device, groups] : devices) {
            if (!device->IsExchange())
                continue;
            const bool emulated = device->IsEmulated();
            if (emulated)
                device->PublishEmulatedState();
            // Devices with address 0 are skipped, and a device that is not emulated needs the port
            // connected.
            if (device->Addr == 0 || !(emulated || connected))
                continue;
            for (CGroup* group : groups) {
                if (group->IsDue()) {
                    group->ResetTimer();
                    CPortIO* port = Port();
                    // A failed read on a port that lost its connection or health closes it, so the
                    // reopen timer opens it again on a later pass.
                    if (group->Read() != 0 && port != nullptr && (!port->IsConnected() || !port->PortIsOK())) {
                        ClosePort();
                        connected = false;
                    }
                    // Writes are served after each due group's read, so a write waits at most one
                    // group's request.
                    ServeWrites();
                }
                // Checked after each group so a stop or new start ends the pass without polling
                // the remaining devices.
                if (!running())
                    return;
            }
            // An emulated device paces its pass by sleeping TimeBusy ms, cut short by a stop.
            if (emulated && TimeBusy > 0)
                SleepWhileRunning(TimeBusy);
        }
        // Every pass ends with a pause in which waiting writes are served.
        PauseServingWrites(kPassPause, running);
    }
}

void CChannel::PauseServingWrites(std::chrono::milliseconds pause, const std::function<bool()>& running)
{
    // Writes are served until the deadline, or earlier once running returns false.
    m_Writes.ServeUntil(CWriteQueue::Clock::now() + pause, running);
}
