#include "support/JobHandle.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

enum class Ending { succeeds, fails, isCancelled };

// A job that first waits for the one before it, then works for a second of virtual time.
Task<void> chainedJob(Scheduler& scheduler,
    std::optional<JobHandle> previous,
    std::string name,
    Ending ending,
    CancellationToken token,
    std::vector<std::string>& log)
{
    if (previous)
        co_await previous->finished(token);
    log.push_back(name + " starts");
    const bool worked = co_await scheduler.sleep(1s, token);
    if (!worked)
        throw Cancelled();
    if (ending == Ending::fails)
        throw std::runtime_error(name + " failed");
    log.push_back(name + " done");
}

TEST(JobHandle, JobsRunOneAfterAnotherWhateverTheEarlierOutcome)
{
    VirtualScheduler scheduler;
    std::vector<std::string> reported;
    setUnhandledTaskExceptionHandler([&reported](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.emplace_back(e.what());
        }
    });
    std::vector<std::string> log;
    std::optional<JobHandle> newest;
    std::vector<JobHandle> jobs;
    for (const auto& [name, ending] : {std::pair{"a", Ending::fails}, std::pair{"b", Ending::isCancelled},
             std::pair{"c", Ending::succeeds}, std::pair{"d", Ending::succeeds}}) {
        JobHandle job(scheduler);
        job.start(chainedJob(scheduler, newest, name, ending, job.token(), log));
        newest = job;
        jobs.push_back(job);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a starts"}));
    scheduler.advance(1s);
    EXPECT_TRUE(jobs[0].isFinished());
    EXPECT_EQ(log.back(), "b starts");
    jobs[1].cancel();
    scheduler.runPending();
    EXPECT_TRUE(jobs[1].isFinished());
    EXPECT_EQ(log.back(), "c starts");
    scheduler.advance(2s);
    setUnhandledTaskExceptionHandler(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a starts", "b starts", "c starts", "c done", "d starts", "d done"}));
    EXPECT_EQ(reported, (std::vector<std::string>{"a failed"})) << "failures are still reported, cancellation is not";
}

TEST(JobHandle, AWaiterWhoseTokenFiresLeavesAtOnce)
{
    VirtualScheduler scheduler;
    JobHandle slow(scheduler);
    std::vector<std::string> log;
    slow.start(chainedJob(scheduler, std::nullopt, "slow", Ending::succeeds, slow.token(), log));
    CancellationSource escape;
    JobHandle next(scheduler);
    next.start(chainedJob(scheduler, slow, "next", Ending::succeeds, escape.token(), log));
    escape.cancel();
    scheduler.runPending();
    EXPECT_TRUE(next.isFinished());
    EXPECT_FALSE(slow.isFinished());
    scheduler.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"slow starts", "slow done"}));
}

} // namespace
