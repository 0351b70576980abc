/*
 * Checks CTimeControl, an interval timer over a 32-bit millisecond tick. Elapsed subtracts ticks
 * modulo 2^32. IsEvent turns true once the interval has passed since the start tick or after
 * SetEvent, and Reset starts the count again and clears the flag.
 */
#include "timecontrol.h"

#include "support/timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(TimeControlTest, ElapsedTimeIsExactAcrossTheTickWrap)
{
    struct Case {
        uint32_t Start, Now, Elapsed;
    } const cases[] = {
        {5, 10, 5},
        {7, 7, 0},
        {0xFFFFFFFF, 0, 1},
        {0xFFFFFFF0, 0x0F, 0x1F},
        {0xFFFFFF00, 0x100, 0x200},
        {1, 0, 0xFFFFFFFF},
    };
    // From 0xFFFFFFF0 to 0x0F is 16 ticks up to the wrap plus 15 after it, 0x1F. A Now one below
    // Start reads as almost a full wrap, 0xFFFFFFFF.
    for (const Case& c : cases)
        EXPECT_EQ(CTimeControl::Elapsed(c.Start, c.Now), c.Elapsed) << c.Start << " -> " << c.Now;
}

TEST(TimeControlTest, DueWhenTheIntervalHasPassed)
{
    const auto created = std::chrono::steady_clock::now();
    CTimeControl timer(true, 30);
    EXPECT_FALSE(timer.IsEvent());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(timer.IsEvent());
    EXPECT_GE(timer.Delta(), 30u);
    // Milliseconds, as long as the time that really passed.
    EXPECT_LE(timer.Delta(), uint32_t(MillisecondsSince(created) + 1));

    timer.Reset();
    EXPECT_FALSE(timer.IsEvent());
}

TEST(TimeControlTest, EventFlagMakesTheTimerDueUntilReset)
{
    CTimeControl timer;
    timer.Init(true, 60000);
    EXPECT_FALSE(timer.IsEvent());
    timer.SetEvent();
    EXPECT_TRUE(timer.IsEvent());
    timer.Reset();
    EXPECT_FALSE(timer.IsEvent());

    // Init without start keeps the start tick and the flag.
    timer.SetEvent();
    timer.Init(false, 60000);
    EXPECT_TRUE(timer.IsEvent());
}

TEST(TimeControlTest, IntervalZeroIsDueAtEveryTest)
{
    CTimeControl timer(true, 0);
    // With interval 0 an elapsed time of 0 already counts as passed, so the check is not a strict
    // comparison.
    EXPECT_TRUE(timer.IsEvent());
    timer.Reset();
    EXPECT_TRUE(timer.IsEvent());
}

TEST(TimeControlTest, TimerNotStartedCountsFromTickZero)
{
    // Start tick 0: a reopen timer made this way is due at once.
    CTimeControl timer(false, 10);
    EXPECT_TRUE(timer.IsEvent());
}

} // namespace
