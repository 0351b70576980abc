/*
 * Checks how CThread starts and stops a function that takes sParams. The function sets bRunning,
 * polls bStop and clears bRunning before it returns, while Stop asks it to end and joins it. Start
 * on a running thread first stops and joins the old one, and destruction does the same. A function
 * that ends or throws on its own leaves the object ready to start again.
 */
#include "thread.h"

#include "support/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counters shared by the test and the thread function through pArg; atomic because both threads
// touch them.
struct Probe {
    std::atomic<int> Started{0};
    std::atomic<int> Ended{0};
    std::atomic<bool> SawStop{false};
};

// Works until asked to stop, as a channel's polling thread does.
unsigned WorkUntilStopped(CThread::sParams& params)
{
    params.bRunning = true;
    auto* probe = static_cast<Probe*>(params.pArg);
    ++probe->Started;
    while (!params.bStop)
        std::this_thread::sleep_for(1ms);
    probe->SawStop = true;
    ++probe->Ended;
    params.bRunning = false;
    return 0;
}

unsigned EndAtOnce(CThread::sParams& params)
{
    ++static_cast<Probe*>(params.pArg)->Started;
    // Only clears bRunning and never sets it, so IsRunning must turn false without any Stop.
    params.bRunning = false;
    return 0;
}

unsigned Throw(CThread::sParams& params)
{
    params.bRunning = true;
    ++static_cast<Probe*>(params.pArg)->Started;
    // The exception escapes before bRunning is cleared; the test shows that Stop and a later Start
    // still work.
    throw std::runtime_error("broken");
}

bool WaitFor(const std::atomic<int>& value, int expected)
{
    return WaitUntil([&] { return value == expected; }, 2s);
}

TEST(ThreadTest, StopAsksTheFunctionToEndAndJoinsIt)
{
    Probe probe;
    CThread thread;
    ASSERT_TRUE(thread.Start(&WorkUntilStopped, &probe));
    ASSERT_TRUE(WaitFor(probe.Started, 1));
    EXPECT_TRUE(thread.IsRunning());

    // SawStop and Ended are checked with no wait, so Stop(false) must return only after the
    // function saw bStop and returned.
    EXPECT_TRUE(thread.Stop(false));
    EXPECT_TRUE(probe.SawStop);
    EXPECT_EQ(probe.Ended, 1);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop(true)) << "stopping a stopped thread is harmless";
}

TEST(ThreadTest, StartWhileRunningStopsThePreviousThreadFirst)
{
    Probe first, second;
    CThread thread;
    ASSERT_TRUE(thread.Start(&WorkUntilStopped, &first));
    ASSERT_TRUE(WaitFor(first.Started, 1));

    ASSERT_TRUE(thread.Start(&WorkUntilStopped, &second));
    EXPECT_EQ(first.Ended, 1) << "the previous thread was joined before the new one started";
    ASSERT_TRUE(WaitFor(second.Started, 1));
    EXPECT_FALSE(thread.IsStopRequested()) << "the new thread starts with the stop request clear";
    EXPECT_EQ(second.Ended, 0);
}

TEST(ThreadTest, DestructionStopsAndJoins)
{
    Probe probe;
    {
        CThread thread;
        ASSERT_TRUE(thread.Start(&WorkUntilStopped, &probe));
        ASSERT_TRUE(WaitFor(probe.Started, 1));
    }
    EXPECT_EQ(probe.Ended, 1);
}

TEST(ThreadTest, AFunctionThatEndsAtOnceLeavesTheRunningFlagClear)
{
    Probe probe;
    CThread thread;
    ASSERT_TRUE(thread.Start(&EndAtOnce, &probe));
    ASSERT_TRUE(WaitFor(probe.Started, 1));
    EXPECT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }, 2s));
    // Restart after the function ended on its own.
    ASSERT_TRUE(thread.Start(&EndAtOnce, &probe));
    EXPECT_TRUE(WaitFor(probe.Started, 2));
}

TEST(ThreadTest, AFunctionThatThrowsEndsOnlyItsThread)
{
    Probe probe;
    CThread thread;
    ASSERT_TRUE(thread.Start(&Throw, &probe));
    ASSERT_TRUE(WaitFor(probe.Started, 1));
    EXPECT_TRUE(thread.Stop(true));
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start(&WorkUntilStopped, &probe)) << "the thread can be started again";
    ASSERT_TRUE(WaitFor(probe.Started, 2));
    EXPECT_TRUE(thread.Stop(true));
}

} // namespace
