#include "settings/MainThreadWatch.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    MainThreadWatch watch{scheduler, [this] { return clock; }};
};

TEST_F(MainThreadWatchTest, BlockOfPointThreeSecondsLogsItsLength)
{
    LogLines log;
    watch.tick();
    clock += 300ms;
    scheduler.runPending();
    const auto lines = log.containing("Main thread was busy for ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("Main thread was busy for 0.30s")) << lines[0];
}

TEST_F(MainThreadWatchTest, BlockOfPointTwoSecondsLogsNothing)
{
    LogLines log;
    watch.tick();
    clock += 200ms;
    scheduler.runPending();
    watch.tick();
    clock += 250ms; // exactly the limit is not "more than"
    scheduler.runPending();
    EXPECT_TRUE(log.containing("Main thread was busy").empty());
}

TEST_F(MainThreadWatchTest, ProbesQueuedBehindALongStallEachLogTheirWait)
{
    LogLines log;
    for (int i = 0; i < 8; ++i) { // 2 s of ticks every 0.25 s while the main thread is stuck
        watch.tick();
        clock += 250ms;
    }
    scheduler.runPending();
    const auto lines = log.containing("Main thread was busy for ");
    ASSERT_EQ(lines.size(), 7u); // the last probe waited exactly 0.25 s
    EXPECT_TRUE(lines.front().ends_with("busy for 2.00s")) << lines.front();
    EXPECT_TRUE(lines.back().ends_with("busy for 0.50s")) << lines.back();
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
        MainThreadWatch watch(main);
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
