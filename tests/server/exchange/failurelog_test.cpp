#include "failurelog.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(FailureLog, FirstFailureThenSummariesThenTheRecovery)
{
    LogCapture log;
    CFailureLog failures("failed attempts", std::chrono::milliseconds(50));
    EXPECT_FALSE(failures.InRun());
    failures.Failed("Device D");
    EXPECT_TRUE(failures.InRun());
    failures.Failed("Device D");
    failures.Failed("Device D");
    EXPECT_TRUE(log.lines.empty()) << "the first failure logs its own lines, the next ones are counted";

    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    failures.Failed("Device D");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, UA_LOGLEVEL_ERROR);
    EXPECT_EQ(log.lines[0].text, "Device D: 3 more failed attempts in the last 0 s");
    failures.Failed("Device D");
    EXPECT_EQ(log.lines.size(), 1u) << "one summary per interval";

    failures.Succeeded("Device D");
    EXPECT_FALSE(failures.InRun());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].text, "Device D: recovered after 5 failed attempts");
    failures.Succeeded("Device D");
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(FailureLog, HeldLinesAreDroppedOnTheHoldingThreadOnly)
{
    LogCapture log;
    {
        CHeldFailureLines held(true);
        UA_LOG_FAILURE("held");
        {
            CHeldFailureLines inner(false);
            UA_LOG_FAILURE("held inside");
        }
        std::thread([] { UA_LOG_FAILURE("other thread"); }).join();
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "plain error");
    }
    UA_LOG_FAILURE("released");
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].text, "other thread");
    EXPECT_EQ(log.lines[1].text, "plain error");
    EXPECT_EQ(log.lines[2].text, "released");
}

} // namespace
