#include "failurelog.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The summary interval: 50 ms, or longer on a machine whose scheduler is
// slow just now (twenty times the largest overshoot of a few 1 ms sleeps,
// measured), so that the calls a test makes within one interval stay in it.
// At most half a second, so the summaries still read "in the last 0 s".
std::chrono::milliseconds MeasuredInterval()
{
    using namespace std::chrono;
    steady_clock::duration overshoot{};
    for (int i = 0; i < 10; ++i) {
        const auto start = steady_clock::now();
        std::this_thread::sleep_for(milliseconds(1));
        overshoot = std::max(overshoot, steady_clock::now() - start - milliseconds(1));
    }
    return std::clamp(20 * duration_cast<milliseconds>(overshoot), milliseconds(50), milliseconds(500));
}

void PassInterval(std::chrono::milliseconds interval)
{
    std::this_thread::sleep_for(interval + std::chrono::milliseconds(10));
}

TEST(FailureLog, OutageLogsItsFirstFailureThenSummariesThenTheRecovery)
{
    LogCapture log;
    const auto interval = MeasuredInterval();
    CFailureLog failures("failed attempts", interval);
    EXPECT_FALSE(failures.InRun());
    EXPECT_TRUE(failures.Failed("Device D")) << "the first failure writes its own lines";
    EXPECT_TRUE(failures.InRun());
    EXPECT_FALSE(failures.Failed("Device D"));
    EXPECT_FALSE(failures.Failed("Device D"));
    EXPECT_TRUE(log.lines.empty()) << "the next ones are counted";

    PassInterval(interval);
    failures.Failed("Device D");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, UA_LOGLEVEL_ERROR);
    EXPECT_EQ(log.lines[0].text, "Device D: 3 more failed attempts in the last 0 s");
    failures.Failed("Device D");
    EXPECT_EQ(log.lines.size(), 1u) << "one summary per interval";

    failures.Succeeded("Device D");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].text, "Device D: recovered after 5 failed attempts");
    failures.Succeeded("Device D");
    EXPECT_EQ(log.lines.size(), 2u);
}

// The recovery line counts the whole outage: no summary repeats its failures.
TEST(FailureLog, RecoveryReportsTheOutageOnce)
{
    LogCapture log;
    const auto interval = MeasuredInterval();
    CFailureLog failures("unanswered requests", interval);
    EXPECT_TRUE(failures.Failed("Device D"));
    for (int i = 0; i < 9; ++i)
        failures.Failed("Device D");
    failures.Succeeded("Device D");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "Device D: recovered after 10 unanswered requests");

    PassInterval(interval);
    failures.Succeeded("Device D");
    EXPECT_EQ(log.lines.size(), 1u) << log.lines.back().text;
    EXPECT_FALSE(failures.InRun());

    // Failures after a summary within the outage are in the recovery's count too.
    EXPECT_TRUE(failures.Failed("Device D"));
    PassInterval(interval);
    failures.Failed("Device D");
    failures.Failed("Device D");
    failures.Succeeded("Device D");
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[1].text, "Device D: 1 more unanswered requests in the last 0 s");
    EXPECT_EQ(log.lines[2].text, "Device D: recovered after 3 unanswered requests");
    PassInterval(interval);
    failures.Succeeded("Device D");
    EXPECT_EQ(log.lines.size(), 3u) << log.lines.back().text;
    EXPECT_FALSE(failures.InRun());
}

// One failure among successes, again and again: the first one and its
// recovery show, the rest only in a summary per interval.
TEST(FailureLog, ScatteredFailuresShareOneRun)
{
    LogCapture log;
    const auto interval = MeasuredInterval();
    CFailureLog failures("unanswered requests", interval);
    EXPECT_TRUE(failures.Failed("Device D"));
    failures.Succeeded("Device D");
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(failures.Failed("Device D"));
        failures.Succeeded("Device D");
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "Device D: recovered after 1 unanswered requests");

    EXPECT_TRUE(failures.InRun());

    PassInterval(interval);
    failures.Succeeded("Device D");
    ASSERT_EQ(log.lines.size(), 2u) << "the failures since the last line are summed up";
    EXPECT_EQ(log.lines[1].text, "Device D: 20 more unanswered requests in the last 0 s");
    EXPECT_FALSE(failures.InRun()) << "a whole interval without failure ends the run";
    EXPECT_TRUE(failures.Failed("Device D"));
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(FailureLines, CollectedOnTheCollectingThreadAndWrittenWithWhereTheyHappened)
{
    LogCapture log;
    {
        CFailureLines outer;
        UA_LOG_FAILURE("outer %d", 1);
        {
            CFailureLines inner;
            UA_LOG_FAILURE("inner");
            EXPECT_FALSE(inner.Empty());
        }
        std::thread([] { UA_LOG_FAILURE("other thread"); }).join();
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "plain error");
        outer.Write("Device D");
        EXPECT_TRUE(outer.Empty());
    }
    UA_LOG_FAILURE("uncollected");
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0].text, "other thread");
    EXPECT_EQ(log.lines[1].text, "plain error");
    EXPECT_EQ(log.lines[2].text, "Device D: outer 1");
    EXPECT_EQ(log.lines[2].level, UA_LOGLEVEL_ERROR);
    EXPECT_EQ(log.lines[3].text, "uncollected");
}

} // namespace
