// The write queue between the OPC UA loop and a channel's thread, with a
// thread of the test's own in the channel's place.
#include "loopwaits.h"
#include "writequeue.h"

#include "support/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kSentWait = 500ms;

// A job that counts its runs and answers Good.
std::shared_ptr<CWriteJob> CountingJob(std::atomic<int>& runs)
{
    return std::make_shared<CWriteJob>(
        [&runs] {
            ++runs;
            return uint32_t(UA_STATUSCODE_GOOD);
        },
        "job");
}

// The loop went round idle since its last waits.
void LoopIdle(CLoopWaits& waits)
{
    waits.MarkRound();
    waits.MarkRound();
}

// Serves the queue as the channel's thread does at its serving points.
class ServingThread {
public:
    explicit ServingThread(CWriteQueue& queue)
        : Thread([this, &queue] {
              while (!Done)
                  queue.ServeUntil(CWriteQueue::Clock::now() + 10ms, [this] { return !Done.load(); });
          })
    {
    }
    ~ServingThread()
    {
        Done = true;
        Thread.join();
    }

private:
    std::atomic<bool> Done{false};
    std::thread Thread;
};

// Stalls the queue: a job that nobody serves is withdrawn unsent.
void Stall(CWriteQueue& queue, CLoopWaits& waits, std::atomic<int>& runs)
{
    LoopIdle(waits);
    ASSERT_EQ(queue.Submit(CountingJob(runs), waits, kSentWait), CWriteQueue::kNotWritten);
    ASSERT_TRUE(queue.Stalled());
    ASSERT_FALSE(queue.Pending());
}

} // namespace

// A stalled queue declines at once and queues nothing; the stall ends when
// the thread serves again or a thread starts anew, not when the running one
// is merely restarted.
TEST(WriteQueue, StallEndsOnlyWithTheThreadsNextServingOrANewThread)
{
    struct Case {
        const char* Name;
        void (*After)(CWriteQueue&);
        bool Ended;
    };
    const Case cases[] = {
        {"thread serves", [](CWriteQueue& queue) { queue.Serve(); }, true},
        {"new thread", [](CWriteQueue& queue) { queue.Close(), queue.Open(true); }, true},
        {"thread still running", [](CWriteQueue& queue) { queue.Close(), queue.Open(false); }, false},
    };
    for (const auto& c : cases) {
        CWriteQueue queue;
        CLoopWaits waits;
        std::atomic<int> runs{0};
        queue.Open(true);
        Stall(queue, waits, runs);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(queue.Submit(CountingJob(runs), waits, kSentWait), CWriteQueue::kNotWritten) << c.Name;
        EXPECT_LT(MillisecondsSince(start), 50) << c.Name;
        EXPECT_FALSE(queue.Pending()) << c.Name << ": a declined job is never queued";

        c.After(queue);
        LoopIdle(waits);
        ServingThread thread(queue);
        EXPECT_EQ(queue.Submit(CountingJob(runs), waits, kSentWait),
                  c.Ended ? UA_STATUSCODE_GOOD : CWriteQueue::kNotWritten)
            << c.Name;
        EXPECT_EQ(runs.load(), c.Ended ? 1 : 0) << c.Name;
    }
}

// A job the thread took up, its line still busy when its caller stopped
// waiting, is withdrawn: the thread never sends it afterwards.
TEST(WriteQueue, JobTakenUpButUnsentWhenItsCallerGaveUpIsNeverSent)
{
    CWriteQueue queue;
    CLoopWaits waits;
    queue.Open(true);
    LoopIdle(waits);
    std::atomic<bool> answered{false};
    std::atomic<bool> taken{false};
    std::atomic<int> sent{0};
    const auto job = std::make_shared<CWriteJob>(
        [&] {
            taken = true;
            while (!answered)
                std::this_thread::sleep_for(1ms);
            if (queue.BeginSending())
                ++sent;
            return uint32_t(UA_STATUSCODE_GOOD);
        },
        "job");
    {
        ServingThread thread(queue);
        EXPECT_EQ(queue.Submit(job, waits, kSentWait), CWriteQueue::kNotWritten);
        answered = true;
    }
    ASSERT_TRUE(taken) << "the thread did not take the job up before its caller gave up";
    EXPECT_EQ(sent.load(), 0);
}

// The thread ends with a job still queued: it was never sent, and its caller
// is told so, not that the device may have done it.
TEST(WriteQueue, CloseAnswersTheQueuedJobsNotWritten)
{
    CWriteQueue queue;
    CLoopWaits waits;
    std::atomic<int> runs{0};
    queue.Open(true);
    LoopIdle(waits);
    std::atomic<uint32_t> answer{UA_STATUSCODE_GOOD};
    // A short wait once sent leaves the job queued for most of the bound.
    std::thread caller([&] { answer = queue.Submit(CountingJob(runs), waits, 100ms); });
    const bool queued = WaitUntil([&] { return queue.Pending(); });
    queue.Close();
    caller.join();
    ASSERT_TRUE(queued);
    EXPECT_EQ(answer.load(), CWriteQueue::kNotWritten);
    EXPECT_EQ(runs.load(), 0);
}

// A request that comes while the loop works through a round waits for the
// rest of that round's waits and for the next round's: the waits of the
// previous round count, older ones do not.
TEST(LoopWaits, RoomCountsTheWaitsSinceThePreviousRound)
{
    CLoopWaits waits;
    std::mutex mutex;
    std::condition_variable never;
    const auto wait = [&](std::chrono::milliseconds length) {
        std::unique_lock<std::mutex> lock(mutex);
        const auto until = std::chrono::steady_clock::now() + length;
        waits.WaitUntil(lock, never, [] { return false; }, [until] { return until; });
    };
    LoopIdle(waits);
    EXPECT_GE(waits.Room(), CLoopWaits::kHoldBound - 20ms);
    wait(300ms);
    EXPECT_LE(waits.Room(), CLoopWaits::kHoldBound - 300ms);
    waits.MarkRound();
    EXPECT_LE(waits.Room(), CLoopWaits::kHoldBound - 300ms) << "the previous round's wait still counts";
    waits.MarkRound();
    EXPECT_GE(waits.Room(), CLoopWaits::kHoldBound - 20ms) << "two rounds on it no longer does";

    std::atomic<bool> stop{false};
    waits.SetStopRequested([&] { return stop.load(); });
    stop = true;
    EXPECT_EQ(waits.Room(), 0ms) << "a stop leaves no room";
    const auto start = std::chrono::steady_clock::now();
    wait(1000ms);
    EXPECT_LT(MillisecondsSince(start), 50) << "and ends a wait at once";
}
