/*
 * Drives coroutine tasks, cancellation tokens, timers on a virtual clock, a worker pool and a
 * serial queue from the test's own thread. A test typically starts a coroutine with detach(), and
 * the coroutine leaves its outcome in a local of the test or in a shared slot. Where something
 * suspends, the test moves the scheduler itself with advance(), runPending() or waitUntil(), and
 * reads the outcome after that. Continuations therefore run at points the test picks, so asserts
 * between two steps check when code resumes as well as what it yields. Locals handed over by
 * reference have to outlive the coroutine or work that uses them.
 */
#include "support/Task.h"
#include "support/Error.h"
#include "support/SerialQueue.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

// Finishes without waiting for anything, so an await on it can come straight back to the awaiter.
Task<int> immediate(int value)
{
    co_return value;
}

Task<int> sumOfImmediates(int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        // Each turn makes, awaits and destroys one child. If resuming the parent left a call frame
        // behind, a count of 100000 would pile up that many frames.
        const int value = co_await immediate(1);
        sum += value;
    }
    co_return sum;
}

Task<void> thrower()
{
    throw std::runtime_error("boom");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the plain call to thrower() instead of being kept until the task is awaited.
    co_return;
}

Task<std::string> catchesChild()
{
    try {
        // The child's exception comes out of the co_await expression, so an ordinary try block
        // around it is enough.
        co_await thrower();
    } catch (const std::runtime_error& e) {
        co_return std::string("caught ") + e.what();
    }
    co_return "not thrown";
}

// Runs a task to completion on the virtual scheduler and returns its result.
template <typename T>
std::shared_ptr<std::optional<T>> start(Task<T> task)
{
    // The slot is shared by the caller and the coroutine, so neither has to outlive the other. It
    // stays empty until the task has returned a value, and also if the task throws.
    auto result = std::make_shared<std::optional<T>>();
    // The lambda captures nothing on purpose: parameters are moved into the coroutine frame, while
    // captures would live in the closure, a temporary that is gone after this statement. A task
    // that never suspends has filled the slot when detach() returns.
    [](Task<T> inner, std::shared_ptr<std::optional<T>> out)
        -> Task<void> { out->emplace(co_await std::move(inner)); }(std::move(task), result).detach();
    return result;
}

} // namespace

TEST(Task, IsLazyUntilAwaitedOrDetached)
{
    bool ran = false;
    auto make = [](bool* flag) -> Task<void> {
        *flag = true;
        co_return;
    };
    {
        // The inner scope destroys the task before the second check, so dropping a task that was
        // never started must not run its body either.
        auto task = make(&ran);
        EXPECT_FALSE(ran);
    }
    EXPECT_FALSE(ran); // destroyed without running
    make(&ran).detach();
    EXPECT_TRUE(ran);
}

TEST(Task, DetachingAnEmptyTaskDoesNothing)
{
    Task<int>().detach();
    auto task = immediate(1);
    // The move carries the coroutine over to moved and leaves task empty, the same state as a
    // default-constructed Task.
    auto moved = std::move(task);
    std::move(task).detach(); // moved from: empty
    EXPECT_TRUE(moved.isValid());
}

TEST(Task, HundredThousandImmediateAwaitsDoNotGrowTheStack)
{
    auto result = start(sumOfImmediates(100000));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, 100000);
}

TEST(Task, ExceptionsPropagateToTheAwaiter)
{
    auto result = start(catchesChild());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, "caught boom");
}

TEST(Task, DetachedEscapeGoesToTheHandlerButCancellationIsSilent)
{
    std::vector<std::string> reported;
    // The handler holds a reference to reported, so it has to be taken out again before this test
    // ends.
    setUnhandledTaskExceptionHandler([&](std::exception_ptr error) {
        try {
            // An exception_ptr can't be inspected directly; rethrowing it is the way to get at the
            // message.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.emplace_back(e.what());
        }
    });
    thrower().detach();
    // This escapes a detached task just as "boom" did, yet it must add no entry to reported.
    []() -> Task<void> {
        throw Cancelled();
        co_return;
    }()
                .detach();
    setUnhandledTaskExceptionHandler(nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"boom"});
}

TEST(Scheduler, SleepsWakeInTimeOrderOnTheVirtualClock)
{
    VirtualScheduler scheduler;
    std::vector<std::string> order;
    // A sleep that was cut short would be logged with a "!", so the expected lists also state that
    // each sleep ran its full time.
    auto sleeper = [](VirtualScheduler& s, std::vector<std::string>& log, int ms, std::string name) -> Task<void> {
        const bool finished = co_await s.sleep(std::chrono::milliseconds(ms));
        log.push_back(name + (finished ? "" : "!"));
    };
    // Started in the order c, a, b, which differs from the order they are due; a queue that
    // ignored the deadlines would fail.
    sleeper(scheduler, order, 300, "c").detach();
    sleeper(scheduler, order, 100, "a").detach();
    sleeper(scheduler, order, 200, "b").detach();
    // The clock stands at 150 ms: the 100 ms sleep is due, those of 200 and 300 ms are not.
    scheduler.advance(150ms);
    EXPECT_EQ(order, (std::vector<std::string>{"a"}));
    // This one step, to 1150 ms, passes two deadlines, and b must still wake before c.
    scheduler.advance(1s);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Scheduler, CancelledSleepReturnsFalseThroughThePostQueueNotInsideCancel)
{
    VirtualScheduler scheduler;
    CancellationSource source;
    // Empty means the coroutine has not resumed, false that its sleep was cancelled, true that the
    // sleep ran out.
    std::optional<bool> result;
    [](VirtualScheduler& s, CancellationToken token, std::optional<bool>& out) -> Task<void> {
        const bool finished = co_await s.sleep(10s, token);
        out = finished;
    }(scheduler, source.token(), result)
                                                                                      .detach();
    // cancel() may only queue the continuation. Resuming it here would run the coroutine's code on
    // the stack of whoever cancels; runPending() is what lets it go on.
    source.cancel();
    EXPECT_FALSE(result.has_value()) << "resumed inside cancel()";
    scheduler.runPending();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    // The 10 s timer has to go with the sleep and not linger until its deadline.
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

TEST(Scheduler, SleepOnAlreadyCancelledTokenEndsAtOnce)
{
    VirtualScheduler scheduler;
    CancellationSource source;
    source.cancel();
    std::optional<bool> result;
    [](VirtualScheduler& s, CancellationToken token, std::optional<bool>& out) -> Task<void> {
        const bool finished = co_await s.sleep(10s, token);
        out = finished;
    }(scheduler, source.token(), result)
                                                                                      .detach();
    // The clock is never advanced, so a result can't come from the 10 s timer. The test leaves
    // open whether the coroutine resumes here or already within detach().
    scheduler.runPending();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

TEST(Scheduler, CancelledTimerNeverFires)
{
    VirtualScheduler scheduler;
    int fired = 0;
    // The two callbacks add different amounts, so the sum tells which of them ran: 10 is the
    // second alone, 1 the cancelled one alone, 11 both.
    auto id = scheduler.schedule(1s, [&] { ++fired; });
    scheduler.schedule(2s, [&] { fired += 10; });
    scheduler.cancelTimer(id);
    scheduler.advance(5s);
    EXPECT_EQ(fired, 10);
}

TEST(WorkerPool, ResultsResumeTheJobOnTheMainThread)
{
    VirtualScheduler scheduler;
    // Declared after the scheduler it points to, so it is destroyed first.
    WorkerPool pool(&scheduler, 4, "test.pool");
    std::thread::id workerThread;
    std::thread::id resumedOn;
    std::optional<int> value;
    [](WorkerPool& p, VirtualScheduler& s, std::thread::id& worker, std::thread::id& resumed,
        std::optional<int>& out) -> Task<void> {
        // The callable runs on a pool thread, while the lines after the await run on the thread
        // that drives the scheduler.
        const int v = co_await p.run([&worker] {
            worker = std::this_thread::get_id();
            return 42;
        });
        resumed = std::this_thread::get_id();
        EXPECT_TRUE(s.isMainThread());
        out = v;
    }(pool, scheduler, workerThread, resumedOn, value)
                                        .detach();
    // Blocking this thread in another way would never finish, as the continuation that sets value
    // needs this thread to run it.
    ASSERT_TRUE(scheduler.waitUntil([&] { return value.has_value(); }));
    EXPECT_EQ(*value, 42);
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(WorkerPool, ExceptionsAndCancellationReachTheJob)
{
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "test.pool");
    std::vector<std::string> outcomes;
    // The work is taken by value, so the coroutine frame owns it after the temporary closure at
    // the call is gone.
    auto job = [](WorkerPool& p, CancellationToken token, std::function<int()> work,
                   std::vector<std::string>& log) -> Task<void> {
        try {
            const int v = co_await p.run(std::move(work), token);
            log.push_back("value " + std::to_string(v));
        } catch (const Cancelled&) {
            log.emplace_back("cancelled");
        } catch (const std::exception& e) {
            log.push_back(std::string("error ") + e.what());
        }
    };
    job(
        pool, {}, []() -> int { throw std::runtime_error("disk"); }, outcomes)
        .detach();
    // Waiting here fixes the order of the log before the second job starts.
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcomes.size() == 1; }));

    std::atomic<bool> release{false};
    CancellationSource source;
    job(
        pool, source.token(),
        [&release] {
            // The work ignores its token and ends only through release, so it can't return before
            // the test lets it.
            while (!release)
                std::this_thread::sleep_for(1ms);
            return 7;
        },
        outcomes)
        .detach();
    source.cancel();
    // The job resumes with Cancelled while the slow work still runs.
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcomes.size() == 2; }));
    release = true;
    // The closure refers to release, a local declared after the pool, so the work must be over
    // before this scope ends. The runPending() that follows gives a late result its chance to
    // arrive; the log must still have two entries, without "value 7".
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error disk", "cancelled"}));
}

TEST(WorkerPool, ShutdownEndsWorkThatWatchesItAndResumesItsWaiters)
{
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "test.pool");
    std::vector<std::string> outcomes;
    auto job = [](WorkerPool& p, std::function<int()> work, std::vector<std::string>& log) -> Task<void> {
        try {
            const int v = co_await p.run(std::move(work));
            log.push_back("value " + std::to_string(v));
        } catch (const Cancelled&) {
            log.emplace_back("cancelled");
        }
    };
    // Work that holds its thread until stopping() fires (or, should it never fire, 20 s pass).
    const CancellationToken stopping = pool.stopping();
    std::atomic<bool> sawStopping = false;
    job(
        pool,
        [stopping, &sawStopping] {
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (!stopping.isCancelled() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(1ms);
            sawStopping = stopping.isCancelled();
            return 1;
        },
        outcomes)
        .detach();
    // sawStopping is read straight after this call with no wait between, so the check holds only
    // if shutdown() returns after the work has ended.
    pool.shutdown();
    EXPECT_TRUE(sawStopping);
    job(
        pool, [] { return 2; }, outcomes)
        .detach(); // refused, but its job still resumes
    // One pass has to resume both jobs, the one whose work was running and the one submitted after
    // shutdown.
    scheduler.runPending();
    // The first job resumes with Cancelled, or with the value when its work ended just before.
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0] == "cancelled" || outcomes[0] == "value 1") << outcomes[0];
    EXPECT_EQ(outcomes[1], "cancelled");
}

TEST(SerialQueue, RunsInSubmissionOrder)
{
    VirtualScheduler scheduler;
    SerialQueue queue(&scheduler, "test.serial");
    std::vector<int> order;
    std::mutex mutex;
    for (int i = 0; i < 200; ++i) {
        // The index is captured by value because it changes with each turn; the rest is shared by
        // reference.
        queue.execute([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    // Needed before order is read without the lock, and because the queued closures use locals
    // that are destroyed before the queue is.
    queue.waitForIdle();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(Cancellation, CombinedTokenFiresWithEitherParent)
{
    CancellationSource a;
    CancellationSource b;
    auto both = a.token().combined(b.token());
    int calls = 0;
    // The registration must be kept in a variable, since dropping it removes the callback.
    auto registration = both.onCancel([&] { ++calls; });
    EXPECT_FALSE(both.isCancelled());
    b.cancel();
    EXPECT_TRUE(both.isCancelled());
    // The combined token has already fired through b, so the second parent must not call back
    // again: calls stays at 1.
    a.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(both.throwIfCancelled(), Cancelled);
}

// A chain of combined() calls keeps no name for the tokens in its middle: each parent, down to
// the first, still reaches the last token.
TEST(Cancellation, AChainOfCombinedTokensFiresWithEveryParent)
{
    for (int fired = 0; fired < 3; ++fired) {
        SCOPED_TRACE(fired);
        CancellationSource sources[3];
        const CancellationToken all = sources[0].token().combined(sources[1].token()).combined(sources[2].token());
        int calls = 0;
        auto registration = all.onCancel([&] { ++calls; });
        // Sources 0 and 1 reach the last token through the unnamed one in the middle, source 2
        // directly. Each turn uses fresh sources, so just one parent has fired.
        sources[fired].cancel();
        EXPECT_TRUE(all.isCancelled());
        EXPECT_EQ(calls, 1);
    }
}

TEST(Cancellation, DroppedRegistrationIsNotCalled)
{
    CancellationSource source;
    int calls = 0;
    {
        auto registration = source.token().onCancel([&] { ++calls; });
    }
    source.cancel();
    EXPECT_EQ(calls, 0);
}
