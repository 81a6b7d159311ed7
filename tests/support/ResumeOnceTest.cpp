#include "support/ResumeOnce.h"
#include "support/SharedOutcome.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

// Waits for one of the racers armed by `arm`; records how and where the job resumed.
struct Resumed {
    int times = 0;
    std::optional<int> value;
    std::string error;
    bool onMainThread = false;
};

template <typename Arm>
Task<void> waitOnce(VirtualScheduler& scheduler, Arm arm, std::shared_ptr<Resumed> out)
{
    try {
        const int value = co_await resumeOnce<int>(scheduler, std::move(arm));
        out->value = value;
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    ++out->times;
    out->onMainThread = scheduler.isMainThread();
}

TEST(ResumeOnce, ExactlyOneOfManyRacingClaimsWins)
{
    for (int round = 0; round < 50; ++round) {
        ResumeOnce guard;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] { winners += guard.claim() ? 1 : 0; });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_FALSE(guard.claim());
    }
}

TEST(ResumeOnce, RacingThreadsResumeTheJobOnceOnTheMainThreadAfterwards)
{
    VirtualScheduler scheduler;
    for (int round = 0; round < 20; ++round) {
        auto out = std::make_shared<Resumed>();
        std::vector<std::thread> racers;
        auto arm = [&racers](const Resumer<int>& resumer) {
            for (int i = 1; i <= 4; ++i)
                racers.emplace_back([resumer, i] {
                    if (i == 4)
                        resumer.fail(std::make_exception_ptr(std::runtime_error("lost")));
                    else
                        resumer.resume(i);
                });
        };
        waitOnce(scheduler, arm, out).detach();
        for (auto& racer : racers)
            racer.join();
        EXPECT_EQ(out->times, 0) << "resumed inside a racer";
        scheduler.runPending();
        EXPECT_EQ(out->times, 1);
        EXPECT_TRUE(out->onMainThread);
        EXPECT_TRUE(out->value.has_value() != !out->error.empty());
    }
}

TEST(ResumeOnce, TheWinnerDropsTheOtherRacers)
{
    VirtualScheduler scheduler;
    CancellationSource source;
    auto out = std::make_shared<Resumed>();
    std::optional<Resumer<int>> kept;
    auto arm = [&](const Resumer<int>& resumer) {
        resumer.resumeAfter(5s, 1);
        resumer.resumeOnCancel(source.token(), 2);
        kept = resumer;
    };
    waitOnce(scheduler, arm, out).detach();
    EXPECT_EQ(scheduler.timerCount(), 1u);
    EXPECT_TRUE(kept->resume(3));
    scheduler.runPending();
    EXPECT_EQ(out->value, 3);
    EXPECT_EQ(scheduler.timerCount(), 0u) << "the timer of a racer that lost is cancelled";
    source.cancel();
    scheduler.advance(10s);
    EXPECT_EQ(out->times, 1);
    EXPECT_FALSE(kept->resume(4));
}

TEST(ResumeOnce, AFailingArmStillResumesTheJobOnceThroughTheScheduler)
{
    VirtualScheduler scheduler;
    auto out = std::make_shared<Resumed>();
    auto arm = [](const Resumer<int>& resumer) {
        resumer.resumeAfter(1s, 1);
        throw std::runtime_error("could not arm");
    };
    waitOnce(scheduler, arm, out).detach();
    EXPECT_EQ(out->times, 0);
    scheduler.advance(2s);
    EXPECT_EQ(out->times, 1);
    EXPECT_EQ(out->error, "could not arm");
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

TEST(SharedOutcome, WaitersResumeThroughTheSchedulerAndACancelledOneLeavesAlone)
{
    VirtualScheduler scheduler;
    SharedOutcome<std::string> outcome(scheduler);
    CancellationSource leaving;
    std::vector<std::string> seen;
    auto waiter = [](SharedOutcome<std::string> shared, CancellationToken token, std::vector<std::string>& log,
                      std::string name) -> Task<void> {
        try {
            const std::string value = co_await shared.wait(token);
            log.push_back(name + ": " + value);
        } catch (const Cancelled&) {
            log.push_back(name + ": cancelled");
        }
    };
    waiter(outcome, {}, seen, "a").detach();
    waiter(outcome, leaving.token(), seen, "b").detach();
    leaving.cancel();
    EXPECT_TRUE(seen.empty()) << "resumed inside cancel()";
    scheduler.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"b: cancelled"}));
    outcome.succeed("up");
    EXPECT_EQ(seen.size(), 1u) << "resumed inside succeed()";
    scheduler.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"b: cancelled", "a: up"}));

    // Once done, a wait continues without going through the scheduler.
    waiter(outcome, {}, seen, "c").detach();
    EXPECT_EQ(seen.back(), "c: up");
}

TEST(SharedOutcome, AFailureReachesEveryWaiter)
{
    VirtualScheduler scheduler;
    SharedOutcome<int> outcome(scheduler);
    int failures = 0;
    auto waiter = [](SharedOutcome<int> shared, int& count) -> Task<void> {
        try {
            const int ignored = co_await shared.wait();
            (void)ignored;
        } catch (const std::runtime_error&) {
            ++count;
        }
    };
    waiter(outcome, failures).detach();
    waiter(outcome, failures).detach();
    outcome.fail(std::make_exception_ptr(std::runtime_error("no start")));
    outcome.succeed(1); // too late: the first settlement counts
    scheduler.runPending();
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(outcome.failed());
}

// A waiter looks at the outcome it waited for without holding it: an outcome that never ends, whose
// only waiter would look at it, goes with its last copy (and the waiter with it).
TEST(SharedOutcome, AWaiterLooksAtTheOutcomeWithoutKeepingItAlive)
{
    VirtualScheduler scheduler;
    auto held = std::make_shared<int>(0);
    std::optional<int> seen;
    {
        SharedOutcome<int> settled(scheduler);
        settled.onDone([held, &seen](const SharedOutcome<int>& done) { seen = done.value(); });
        settled.succeed(7);
        scheduler.runPending();
        EXPECT_EQ(seen, 7);

        SharedOutcome<int> neverEnds(scheduler);
        neverEnds.onDone([held](const SharedOutcome<int>&) { ADD_FAILURE() << "it never ended"; });
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1) << "the outcome that never ended is still there, held by its own waiter";
}

} // namespace
