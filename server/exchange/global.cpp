/*
 * Defines the global runtime object and the start, stop, pause and resume of the channels'
 * threads. Every public entry, the destructor included, takes m_StartStop, so these transitions
 * never interleave. m_bStarted records whether polling runs, and the single-channel calls use it
 * to decide whether to start a thread.
 */
#include "global.h"

#include "channel.h"
#include "logger.h"

// cr_da is defined before gGlobal so that it outlives the tree's destruction.
std::mutex CGlobal::cr_da;
CGlobal gGlobal;

namespace {

template <typename Function>
void ForEachChannel(CTreeItemRoot& root, Function function)
{
    for (const auto& entry : root) {
        if (auto* channel = dynamic_cast<CChannel*>(entry.second))
            function(*channel);
    }
}

// Starts a channel's thread; a thread that cannot be created is logged.
bool StartChannel(CChannel& channel, CLoopWaits& loopWaits, CChannel::StartMode mode)
{
    if (channel.Start(loopWaits, mode))
        return true;
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                 "CGlobal::StartExchange: cannot start the thread of channel %s",
                 channel.GetName().c_str());
    return false;
}

} // namespace

CGlobal::~CGlobal()
{
    // No log line here: at process exit the logger may already be gone.
    std::lock_guard<std::mutex> lock(m_StartStop);
    StopChannels(true);
}

void CGlobal::StopChannels(bool wait)
{
    // All run flags are cleared before any join, so no channel keeps polling while an earlier
    // channel's thread is being joined.
    ForEachChannel(Root, [](CChannel& channel) { channel.Stop(); });
    if (wait)
        ForEachChannel(Root, [](CChannel& channel) { channel.Abort(); });
    m_bStarted = false;
}

bool CGlobal::StartExchange()
{
    std::lock_guard<std::mutex> lock(m_StartStop);
    // A second start while running succeeds without starting anything.
    if (m_bStarted)
        return true;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGlobal::StartExchange()\n");
    bool ok = true;
    ForEachChannel(Root, [this, &ok](CChannel& channel) {
        // The && short-circuits: after the first failure no further channel is started, and
        // StopChannels stops those already running.
        ok = ok && StartChannel(channel, LoopWaits, CChannel::StartMode::Fresh);
    });
    if (!ok) {
        StopChannels(true);
        return false;
    }
    m_bStarted = true;
    return true;
}

void CGlobal::StopExchange(bool wait)
{
    std::lock_guard<std::mutex> lock(m_StartStop);
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGlobal::StopExchange()\n");
    StopChannels(wait);
}

bool CGlobal::IsStarted()
{
    std::lock_guard<std::mutex> lock(m_StartStop);
    return m_bStarted;
}

CGlobal::EPause CGlobal::PauseChannel(CChannel& channel, std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(m_StartStop);
    if (!channel.StopWithin(limit, LoopWaits))
        return EPause::Busy;
    // A stopped channel counts as Paused only when polling runs. ResumeChannel uses the same flag,
    // so a channel paused while polling was off is not restarted.
    return m_bStarted ? EPause::Paused : EPause::Idle;
}

void CGlobal::ResumeChannel(CChannel& channel)
{
    std::lock_guard<std::mutex> lock(m_StartStop);
    if (m_bStarted)
        StartChannel(channel, LoopWaits, CChannel::StartMode::KeepDeviceState);
}

void CGlobal::StartAddedChannel(CChannel& channel)
{
    std::lock_guard<std::mutex> lock(m_StartStop);
    if (m_bStarted)
        StartChannel(channel, LoopWaits, CChannel::StartMode::Fresh);
}
