#include "settings/MainThreadWatch.h"
#include "platform/sim/SimMainLoopActivity.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::LogLines;
using testing::TestHome;

// The main thread is "blocked" while the test holds back runPending(); the watch's clock is the
// virtual one, moved by hand.
class MainThreadWatchTest : public ::testing::Test {
protected:
    void SetUp() override { TestHome::get().reset(); }

    VirtualScheduler scheduler;
    Scheduler::TimePoint clock{};
    MainThreadWatch watch{scheduler, nullptr, [this] { return clock; }};
};

TEST_F(MainThreadWatchTest, BlockOfPointThreeSecondsLogsItsLength)
{
    LogLines log;
    watch.probe(clock);
    clock += 300ms;
    scheduler.runPending();
    const auto lines = log.containing("Main thread was busy for ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("Main thread was busy for 0.30s")) << lines[0];
}

TEST_F(MainThreadWatchTest, BlockOfPointTwoSecondsLogsNothing)
{
    LogLines log;
    watch.probe(clock);
    clock += 200ms;
    scheduler.runPending();
    watch.probe(clock);
    clock += 250ms; // exactly the limit is not "more than"
    scheduler.runPending();
    EXPECT_TRUE(log.containing("Main thread was busy").empty());
}

// A 32 s stall queues 128 probes: the log gets one line with the whole stall, not one per probe.
TEST_F(MainThreadWatchTest, ALongStallIsLoggedOnceWithItsWholeLength)
{
    LogLines log;
    for (int i = 0; i < 128; ++i) { // 32 s of ticks every 0.25 s while the main thread is stuck
        watch.probe(clock);
        clock += 250ms;
    }
    scheduler.runPending();
    const auto lines = log.containing("Main thread was busy for ");
    ASSERT_EQ(lines.size(), 1u) << log.all();
    EXPECT_TRUE(lines[0].ends_with("busy for 32.00s")) << lines[0];
}

// Stuck again right after a stall was told (its probes still queued or not): each stall is a line.
TEST_F(MainThreadWatchTest, EachStallIsLoggedOnItsOwn)
{
    LogLines log;
    for (int i = 0; i < 4; ++i) {
        watch.probe(clock);
        clock += 250ms;
    }
    scheduler.runPending(); // free for a moment: the first stall is told
    watch.probe(clock); // and stuck again at once, for 0.6 s
    clock += 600ms;
    scheduler.runPending();
    clock += 1s; // free, then a short wait that logs nothing
    watch.probe(clock);
    clock += 100ms;
    scheduler.runPending();
    const auto lines = log.containing("Main thread was busy for ");
    ASSERT_EQ(lines.size(), 2u) << log.all();
    EXPECT_TRUE(lines[0].ends_with("busy for 1.00s")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("busy for 0.60s")) << lines[1];
}

// The loop tells when it waits: the watch's thread looks only while the loop is busy.
class LoopWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        watch.watchFromNow();
    }

    VirtualScheduler scheduler;
    SimMainLoopActivity loop;
    Scheduler::TimePoint clock{std::chrono::hours(1)};
    MainThreadWatch watch{scheduler, &loop, [this] { return clock; }, Scheduler::Duration::zero()};
};

TEST_F(LoopWatchTest, AnIdleLoopIsNeverProbed)
{
    loop.waits();
    EXPECT_EQ(watch.look(), std::nullopt) << "looks again only once the loop wakes";
    clock += 10min;
    EXPECT_EQ(watch.look(), std::nullopt);
    EXPECT_EQ(scheduler.runPending(), 0u);
}

TEST_F(LoopWatchTest, WorkShorterThanAQuarterSecondIsNeverProbed)
{
    loop.wakes();
    const auto woke = clock;
    EXPECT_EQ(watch.look(), woke + 250ms);
    clock += 200ms;
    loop.waits();
    clock += 50ms;
    EXPECT_EQ(watch.look(), std::nullopt);
    EXPECT_EQ(scheduler.runPending(), 0u);
}

TEST_F(LoopWatchTest, ABlockOfPointThreeSecondsLogsItsWholeLength)
{
    LogLines log;
    loop.wakes();
    ASSERT_EQ(watch.look(), clock + 250ms);
    clock += 250ms;
    EXPECT_EQ(watch.look(), clock + 250ms);
    clock += 50ms;
    EXPECT_EQ(scheduler.runPending(), 1u);
    const auto lines = log.containing("Main thread was busy for ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("Main thread was busy for 0.30s")) << lines[0];
}

TEST_F(LoopWatchTest, ALongStallGetsAProbeEveryQuarterSecondAndOneLine)
{
    LogLines log;
    loop.wakes();
    auto next = watch.look();
    for (int i = 0; i < 8 && next; ++i) { // 2 s stuck
        clock = *next;
        next = watch.look();
    }
    EXPECT_EQ(scheduler.runPending(), 8u);
    const auto lines = log.containing("Main thread was busy for ");
    ASSERT_EQ(lines.size(), 1u) << log.all();
    EXPECT_TRUE(lines[0].ends_with("busy for 2.00s")) << lines[0];

    // Still busy after that line: the next stretch that lasts is a stall of its own.
    clock += 300ms;
    next = watch.look();
    clock += 100ms;
    scheduler.runPending();
    EXPECT_EQ(log.containing("Main thread was busy for ").size(), 2u) << log.all();
}

TEST_F(LoopWatchTest, AWaitInBetweenStartsTheQuarterSecondAfresh)
{
    loop.wakes();
    clock += 200ms;
    loop.waits();
    clock += 10ms;
    loop.wakes();
    const auto woke = clock;
    clock += 40ms;
    EXPECT_EQ(watch.look(), woke + 250ms);
    EXPECT_EQ(scheduler.runPending(), 0u);
}

TEST(MainThreadWatch, NothingIsProbedInTheFirstTwoSeconds)
{
    VirtualScheduler scheduler;
    SimMainLoopActivity loop;
    Scheduler::TimePoint clock{std::chrono::hours(1)};
    MainThreadWatch watch(scheduler, &loop, [&] { return clock; });
    watch.watchFromNow();
    const auto from = clock + 2s;
    clock += 1s; // busy since the start
    EXPECT_EQ(watch.look(), from + 250ms);
    clock = from + 250ms;
    watch.look();
    EXPECT_EQ(scheduler.runPending(), 1u) << "busy since the end of the first 2 s";
}

TEST(MainThreadWatch, ALoopThatCantTellItsWaitsIsProbedEveryQuarterSecond)
{
    TestHome::get().reset();
    LogLines log;
    VirtualScheduler scheduler;
    SimMainLoopActivity loop;
    loop.reports = false;
    Scheduler::TimePoint clock{std::chrono::hours(1)};
    MainThreadWatch watch(scheduler, &loop, [&] { return clock; });
    watch.watchFromNow();
    EXPECT_EQ(watch.look(), clock + 2s);
    clock += 2s;
    EXPECT_EQ(watch.look(), clock + 250ms);
    clock += 300ms;
    scheduler.runPending();
    EXPECT_EQ(log.containing("Main thread was busy for 0.30s").size(), 1u);
}

// The real thread: asleep while the loop waits, awake with it.
TEST(MainThreadWatch, TheThreadSleepsWhileTheLoopWaitsAndWakesWithIt)
{
    VirtualScheduler scheduler;
    SimMainLoopActivity loop;
    const auto realClock = [] { return Scheduler::Clock::now(); };
    MainThreadWatch watch(scheduler, &loop, realClock, Scheduler::Duration::zero());
    loop.waits();
    watch.start();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(scheduler.runPending(), 0u) << "probed an idle loop";
    loop.wakes(); // and stays busy
    std::size_t probes = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (probes == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        probes = scheduler.runPending();
    }
    EXPECT_GT(probes, 0u) << "no probe of a busy loop";
    watch.stop();
}

int timerThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (Files::readIfPresent(task.path() / "comm") == "mainthreadwatch\n")
            ++count;
    }
    return count;
}

TEST(MainThreadWatch, OneTimerThatIsJoinedBeforeItsSchedulerGoes)
{
    {
        VirtualScheduler main;
        SimMainLoopActivity loop;
        MainThreadWatch watch(main, &loop);
        watch.start();
        watch.start();
        EXPECT_EQ(timerThreads(), 1);
    } // the watch goes first (declared after its scheduler), then the scheduler
    EXPECT_EQ(timerThreads(), 0);

    VirtualScheduler main;
    MainThreadWatch watch(main);
    watch.start();
    watch.stop();
    EXPECT_EQ(timerThreads(), 0);
}

} // namespace
} // namespace tamblor
