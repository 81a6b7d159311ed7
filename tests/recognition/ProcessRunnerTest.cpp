#include "recognition/ProcessRunner.h"
#include "recognition/TranscriptionError.h"

#include "recognition/AsyncTestHelpers.h"
#include "support/ChildProcess.h"
#include "support/DescriptorLimit.h"

#include "support/TransferThreads.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

using tamblor::testing::DescriptorLimit;
using tamblor::testing::holdsPidfdOf;

class ProcessRunnerTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 4, "test-pool"};
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path()
            / ("tamblor-runner-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        pool.shutdown();
        std::filesystem::remove_all(dir);
    }

    Task<ProcessRunner::Result> shell(const std::string& script, double timeout, CancellationToken token = {})
    {
        return ProcessRunner::run(scheduler, pool, "/bin/sh", {"-c", script}, timeout, std::move(token));
    }

    int readPid(const std::string& name)
    {
        std::ifstream in(dir / name);
        int pid = 0;
        in >> pid;
        return pid;
    }
};

TEST_F(ProcessRunnerTest, NonZeroExitIsAResultNotAnError)
{
    auto outcome = finish(scheduler, shell("echo 'bad things' >&2; exit 3", 10));
    const auto result = outcome.get();
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "bad things\n");
}

TEST_F(ProcessRunnerTest, LargeOutputArrivesCompleteAndInOrder)
{
    // 5 MB in numbered lines, far more than a pipe holds.
    auto outcome = finish(scheduler, shell("seq 1 1000000", 60));
    const auto result = outcome.get();
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (int i = 1; i <= 1000000; ++i)
        expected += std::to_string(i) + "\n";
    ASSERT_GT(expected.size(), 4'900'000u);
    EXPECT_EQ(result.standardOutput.size(), expected.size());
    EXPECT_TRUE(result.standardOutput == expected);
}

TEST_F(ProcessRunnerTest, TimeLimitEndsChildAndGrandchild)
{
    // The grandchild inherits the pipes; the whole group must go.
    // A child that lived to the end of its sleep would leave the "finished" mark.
    const std::string script = "sleep 10 & echo $! > " + (dir / "grandchild").string() + "; echo $$ > "
        + (dir / "child").string() + "; wait; touch " + (dir / "finished").string();
    auto outcome = launch(shell(script, 1.0));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return readPid("grandchild") > 0 && readPid("child") > 0; }));
    scheduler.advance(999ms);
    scheduler.runPending();
    EXPECT_FALSE(outcome->done);
    scheduler.advance(1ms);
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(std::filesystem::exists(dir / "finished")); // ended by SIGTERM, not waited for
    EXPECT_THROW(outcome->get(), TranscriptionError);
    try {
        outcome->get();
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::timedOut);
        EXPECT_EQ(error.description(), "Transcription timed out");
    }
    EXPECT_FALSE(isProcessAlive(readPid("child")));
    // The grandchild was signalled with the group; give the kernel a moment to reap it (init).
    const int grandchild = readPid("grandchild");
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (isProcessAlive(grandchild) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(isProcessAlive(grandchild));
}

TEST_F(ProcessRunnerTest, AGrandchildHoldingThePipesDoesNotHoldTheCall)
{
    auto outcome
        = finish(scheduler, shell("sleep 10 & echo $! > " + (dir / "grandchild").string() + "; echo started", 30));
    EXPECT_EQ(outcome.get().standardOutput, "started\n");
    // The call came back while the grandchild still holds the pipes open.
    const int grandchild = readPid("grandchild");
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(isProcessAlive(grandchild));
    ::kill(grandchild, SIGKILL);
}

TEST_F(ProcessRunnerTest, ChildThatIgnoresSigtermIsKilledAfterGrace)
{
    auto outcome = launch(shell("trap '' TERM; sleep 30 & wait; sleep 30", 0.5));
    scheduler.advance(500ms);
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }, 10s));
    EXPECT_THROW(outcome->get(), TranscriptionError);
}

TEST_F(ProcessRunnerTest, FinishedChildIsUnaffectedByLaterTimer)
{
    auto outcome = finish(scheduler, shell("printf done", 5));
    scheduler.advance(10s);
    EXPECT_EQ(outcome.get().standardOutput, "done");
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

TEST_F(ProcessRunnerTest, HugeTimeLimitsNeverPassEarly)
{
    // Limits past the clock's range must not wrap around into the past and end the child at once.
    for (const double limit : {1e12, 1e300}) {
        auto outcome = launch(shell("sleep 0.3; printf done", limit));
        scheduler.advance(24h);
        ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }, 10s)) << limit;
        EXPECT_EQ(outcome->get().standardOutput, "done") << limit;
    }
}

TEST_F(ProcessRunnerTest, CancellationEndsChildAndWinsOverTimeout)
{
    CancellationSource source;
    auto outcome = launch(shell("echo $$ > " + (dir / "child").string() + "; exec sleep 10", 1.0, source.token()));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return readPid("child") > 0; }));
    source.cancel();
    scheduler.advance(1s); // the time limit passes too, before the run has returned
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }));
    EXPECT_THROW(outcome->get(), Cancelled);
    EXPECT_FALSE(isProcessAlive(readPid("child")));
}

// Waiting for a child holds no worker thread: while every thread of the pool is taken by long
// work (a recording's live words, other waits), a cancellation and a time limit still end their
// children within their bounds.
TEST_F(ProcessRunnerTest, AFullPoolDelaysNeitherACancellationNorATimeLimit)
{
    WorkerPool small(&scheduler, 2, "small-pool");
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i)
        small.execute([released] { released.wait(); });
    CancellationSource source;
    const std::string first = (dir / "first").string();
    const std::string second = (dir / "second").string();
    auto cancelled = launch(ProcessRunner::run(
        scheduler, small, "/bin/sh", {"-c", "echo $$ > " + first + "; exec sleep 30"}, 60, source.token()));
    auto limited
        = launch(ProcessRunner::run(scheduler, small, "/bin/sh", {"-c", "echo $$ > " + second + "; exec sleep 30"}, 1));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return readPid("first") > 0 && readPid("second") > 0; }));
    source.cancel();
    scheduler.advance(1s);
    const bool ended = scheduler.waitUntil([&] { return cancelled->done && limited->done; }, 10s);
    release.set_value();
    ASSERT_TRUE(ended) << "a wait waited for a worker thread";
    EXPECT_THROW(cancelled->get(), Cancelled);
    EXPECT_THROW(limited->get(), TranscriptionError);
    EXPECT_FALSE(isProcessAlive(readPid("first")));
    EXPECT_FALSE(isProcessAlive(readPid("second")));
    small.shutdown();
}

TEST_F(ProcessRunnerTest, AlreadyCancelledCallStopsTheChildAtOnce)
{
    CancellationSource source;
    source.cancel();
    auto outcome = finish(scheduler, shell("sleep 10; touch " + (dir / "finished").string(), 60, source.token()));
    EXPECT_THROW(outcome.get(), Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "finished")); // stopped, not waited for
}

TEST_F(ProcessRunnerTest, RunningOutOfDescriptorsNeverLeavesAChildThatNothingCanStop)
{
    // The sanitizers check an object's type the first time they see it, through a pipe: let
    // them see every type here while descriptors are plentiful.
    auto seen = launch(shell("exec sleep 30", 1.0));
    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.waitUntil([&] { return seen->done; }, 10s));
    // Each step of a start needs descriptors (the wake-up signal first, then two pipes, then the
    // child's pidfd): whichever step fails, the call ends and no child is left running.
    for (int count = 7; count >= 0; --count) {
        const std::string marker = (dir / ("started-" + std::to_string(count))).string();
        std::shared_ptr<JobOutcome<ProcessRunner::Result>> outcome;
        pool.waitForIdle(); // the descriptors of the run before are closed
        {
            const DescriptorLimit limit(DescriptorLimit::leaving(count));
            outcome = launch(shell("echo $$ > " + marker + "; exec sleep 30", 1.0));
        }
        scheduler.advance(1s); // the time limit passes
        ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }, 10s)) << count << " descriptors left";
        EXPECT_THROW(outcome->get(), Error) << count;
        std::ifstream started(marker);
        int pid = 0;
        if (started >> pid) {
            EXPECT_FALSE(isProcessAlive(pid)) << count;
        }
    }
}

TEST_F(ProcessRunnerTest, AChildThatCannotBeWatchedAnyMoreIsEndedAndReaped)
{
    // The sanitizers check an object's type the first time they see it, through a pipe: let
    // them see the types of a whole run, and the error thrown and caught, while descriptors are
    // plentiful.
    EXPECT_EQ(finish(scheduler, shell("printf seen", 10)).get().standardOutput, "seen");
    try {
        throw ProcessWaitError("seen");
    } catch (const ProcessWaitError&) {
    }
    auto outcome
        = launch(shell("echo $$ > " + (dir / "child").string() + "; while :; do echo tick; sleep 0.05; done", 60));
    // Once the run holds the child's pidfd, not merely once the child has begun.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return readPid("child") > 0 && holdsPidfdOf(readPid("child")); }));
    {
        // poll() refuses to watch more descriptors than the limit allows.
        const DescriptorLimit limit(2);
        ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }, 10s));
    }
    try {
        outcome->get();
        ADD_FAILURE() << "the run ended without an error";
    } catch (const ProcessWaitError& error) {
        EXPECT_EQ(error.description(), "Couldn't watch the program: the system refused to watch it");
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(readPid("child")))) << "left running or unreaped";
}

TEST_F(ProcessRunnerTest, MissingProgramThrowsLaunchErrorAtOnce)
{
    auto outcome = finish(scheduler, ProcessRunner::run(scheduler, pool, (dir / "nope").string(), {}, 5));
    EXPECT_THROW(outcome.get(), ProcessLaunchError);
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

TEST_F(ProcessRunnerTest, StandardInputIsAtEndOfFile)
{
    auto outcome = finish(scheduler, shell("cat; echo end", 10));
    EXPECT_EQ(outcome.get().standardOutput, "end\n");
}

TEST_F(ProcessRunnerTest, InvalidUtf8BecomesReplacementCharacter)
{
    // "é" cut after its first byte at the very end, and a stray continuation byte inside.
    auto outcome = finish(scheduler, shell("printf 'a\\200b\\303'", 10));
    EXPECT_EQ(outcome.get().standardOutput,
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD");
}

// A program that ignores or blocks signals must not pass that on: a child that ignored SIGTERM
// could not be stopped at quit, one that ignored SIGPIPE would hang on a closed pipe. The two
// signals the C library keeps for its threads (32 and 33) count too: a program started by make
// inherits them ignored, and only the kernel's own call can change them.
TEST_F(ProcessRunnerTest, TheChildStartsWithDefaultSignalsAndNoneBlocked)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction savedTerm {};
    struct sigaction savedPipe {};
    ::sigaction(SIGTERM, &ignore, &savedTerm);
    ::sigaction(SIGPIPE, &ignore, &savedPipe);
    // The kernel's form of a signal action where the handler comes first (x86-64, arm64 and most).
    struct KernelAction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    };
    KernelAction savedLibrary[2]{};
    const KernelAction ignoreInKernel{SIG_IGN, 0, nullptr, 0};
    for (int i = 0; i < 2; ++i)
        ::syscall(SYS_rt_sigaction, 32 + i, &ignoreInKernel, &savedLibrary[i], sizeof(std::uint64_t));
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t savedMask;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);
    auto outcome = finish(scheduler, ProcessRunner::run(scheduler, pool, "/bin/cat", {"/proc/self/status"}, 10));
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    for (int i = 0; i < 2; ++i)
        ::syscall(SYS_rt_sigaction, 32 + i, &savedLibrary[i], nullptr, sizeof(std::uint64_t));
    ::sigaction(SIGTERM, &savedTerm, nullptr);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);

    const std::string status = outcome.get().standardOutput;
    for (const char* line : {"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"})
        EXPECT_NE(status.find(line), std::string::npos) << line << " in\n" << status;
}

TEST_F(ProcessRunnerTest, ChildrenAskForHugePagesUnlessTheTunablesSayHow)
{
    const char* saved = std::getenv("GLIBC_TUNABLES");
    const std::string restore = saved ? saved : "";
    const std::string script = "printf '%s' \"$GLIBC_TUNABLES\"";
    struct Row {
        const char* ours; // nullptr: unset
        const char* child;
    };
    const Row rows[] = {
        {nullptr, "glibc.malloc.hugetlb=1"}, {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"}, // the user's choice stays
    };
    for (const Row& row : rows) {
        if (row.ours)
            ::setenv("GLIBC_TUNABLES", row.ours, 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        EXPECT_EQ(finish(scheduler, shell(script, 10)).get().standardOutput, row.child)
            << (row.ours ? row.ours : "unset");
    }
    if (saved)
        ::setenv("GLIBC_TUNABLES", restore.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

TEST_F(ProcessRunnerTest, ProviderKeysAreNotPassedOn)
{
    ::setenv("GROQ_API_KEY", "gsk_secret", 1);
    ::setenv("TAMBLOR_VISIBLE", "yes", 1);
    auto outcome = finish(scheduler, shell("printf '%s|%s' \"$GROQ_API_KEY\" \"$TAMBLOR_VISIBLE\"", 10));
    ::unsetenv("GROQ_API_KEY");
    EXPECT_EQ(outcome.get().standardOutput, "|yes");
}

} // namespace

#ifndef NDEBUG
// A child gets its parent-death signal when the thread that started it ends: a debug build stops
// at a start on a thread that may end before the child.
TEST(ChildStartThreadDeathTest, AStartOnAThreadOfItsOwnStopsADebugBuild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread starter([] { (void)tamblor::ChildProcess::spawn("/bin/true", {}); });
            starter.join();
        },
        "spawn: a child process started on a thread that may end before it");
}

// An HTTP transfer's thread ends with the transfer: a child started there would get its
// parent-death signal then.
TEST(ChildStartThreadDeathTest, ATransferThreadMayNotStartChildren)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::promise<void> done;
            tamblor::TransferThreads::threads().execute([&done] {
                (void)tamblor::ChildProcess::spawn("/bin/true", {}).reap();
                done.set_value();
            });
            done.get_future().wait();
        },
        "spawn: a child process started on a thread that may end before it");
}

TEST(ChildStartThreadDeathTest, PoolThreadsMayStartChildren)
{
    tamblor::VirtualScheduler scheduler;
    tamblor::WorkerPool pool(&scheduler, 1, "test-pool");
    int status = -1;
    pool.execute([&status] { status = tamblor::ChildProcess::spawn("/bin/true", {}).reap(); });
    pool.waitForIdle();
    EXPECT_EQ(status, 0);
}

// A recording's live words run on a thread of their own that ends the children it starts.
TEST(ChildStartThreadDeathTest, JobThreadsThatEndTheirChildrenMayStartThem)
{
    tamblor::VirtualScheduler scheduler;
    tamblor::JobThreads live(&scheduler, "test.live", tamblor::JobThreads::Children::endedByTheJob);
    int status = -1;
    live.execute([&status] { status = tamblor::ChildProcess::spawn("/bin/true", {}).reap(); });
    live.shutdown();
    EXPECT_EQ(status, 0);
}
#endif
