#include "recognition/CoreLoad.h"
#include "recognition/LocalWhisper.h"
#include "support/Files.h"
#include "support/WatchedChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

// A /proc/stat text of four cores: each line user nice system idle iowait irq softirq steal guest
// guest_nice.
std::string statText(const std::string& cpu1, const std::string& cpu3, int running = 3)
{
    return "cpu  900 0 300 9000 100 0 0 0 0 0\n"
           "cpu0 100 0 50 1000 10 0 0 0 0 0\n"
           "cpu1 "
        + cpu1 + "\ncpu2 100 0 50 1000 10 0 0 0 0 0\ncpu3 " + cpu3 + "\nintr 1 2 3\nctxt 123\nprocs_running "
        + std::to_string(running) + "\nprocs_blocked 5\n";
}

TEST(CoreLoad, ReadsTheCountersOfTheCoresItMayRunOn)
{
    const CoreLoad::Reading reading
        = CoreLoad::parse(statText("200 10 40 700 50 5 5 3 77 77", "300 0 100 500 0 0 0 0 0 0", 4), {1, 3});
    EXPECT_EQ(reading.cores, 2);
    EXPECT_EQ(reading.idle, 700u + 50 + 500) << "waiting for a disk counts as idle";
    EXPECT_EQ(reading.total, 1013u + 900) << "guest time is counted in user time already";
    EXPECT_EQ(reading.running, 4);

    const CoreLoad::Reading none = CoreLoad::parse("", {0});
    EXPECT_EQ(none.cores, 0);
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(CoreLoad::parse(statText("1 2", "x", 2), {1, 3}).cores, 0) << "lines too short to read";
}

// The share of the cores' time that was not idle: a task waiting for a disk leaves its core idle,
// and time the hypervisor took is not ours.
TEST(CoreLoad, BusyCoresAreTheShareOfTimeThatWasNotIdle)
{
    struct Row {
        const char* name;
        CoreLoad::Reading earlier;
        CoreLoad::Reading later;
        int cores;
        double busy;
        double seconds;
    };
    const Row rows[] = {
        {"quiet", {4, 1000, 2000, 1}, {4, 1400, 2400, 1}, 4, 0.0, 1.0},
        {"half busy", {4, 1000, 2000, 1}, {4, 1200, 2400, 9}, 4, 2.0, 1.0},
        {"all busy", {2, 50, 100, 1}, {2, 50, 300, 30}, 2, 2.0, 1.0},
        {"counters went back", {4, 1000, 2000, 1}, {4, 900, 1500, 3}, 4, 2.0, 0.0},
        {"a core went away", {4, 1000, 2000, 1}, {3, 1300, 2400, 6}, 4, 5.0, 0.0},
    };
    for (const Row& row : rows) {
        const CoreLoad load = CoreLoad::between(row.earlier, row.later, row.cores, 1.0);
        EXPECT_EQ(load.cores, row.cores) << row.name;
        EXPECT_DOUBLE_EQ(load.busy(), row.busy) << row.name;
        EXPECT_DOUBLE_EQ(load.seconds, row.seconds) << row.name;
    }
}

// Busy disks, read through the counters of the text itself: the iowait column grows, idle does not.
TEST(CoreLoad, CoresWaitingForADiskAreIdle)
{
    const std::string before = statText("100 0 50 1000 10 0 0 0 0 0", "100 0 50 1000 10 0 0 0 0 0", 1);
    const std::string after = statText("110 0 60 1000 390 0 0 0 0 0", "100 0 50 1100 310 0 0 0 0 0", 1);
    const CoreLoad load = CoreLoad::between(CoreLoad::parse(before, {1, 3}), CoreLoad::parse(after, {1, 3}), 2, 1.0);
    EXPECT_NEAR(load.busy(), 2.0 * 20 / 800, 1e-9);
    EXPECT_EQ(load.idleCores(), 1);
}

// A reading is measured against the oldest one of the last ten seconds, once that is at least a
// quarter of a second old, so the count follows the computer within seconds (a load average lags
// a minute behind); without one, the tasks running now stand in.
TEST(CoreLoad, ReadingsAreMeasuredAgainstTheLastTenSeconds)
{
    using Clock = CoreLoad::Readings::Clock;
    const Clock::time_point start{};
    struct Step {
        std::chrono::milliseconds at;
        std::uint64_t idle; // of 400 ticks a second on 4 cores
        int running;
        double busy;
        double seconds;
    };
    const Step steps[] = {
        {0ms, 0, 6, 5.0, 0.0}, // nothing earlier: the five others running now
        {100ms, 40, 1, 0.0, 0.0}, // too soon after the first to measure
        {2000ms, 200, 9, 3.0, 2.0}, // one core in four idle since the first
        {5000ms, 1400, 9, 1.2, 5.0}, // then all four idle for three seconds
        {12000ms, 4200, 2, 0.0, 10.0}, // the first two readings are past ten seconds
        {80000ms, 31000, 3, 2.0, 0.0}, // a minute later: nothing recent to measure against
    };
    CoreLoad::Readings readings;
    for (const Step& step : steps) {
        const std::uint64_t total = static_cast<std::uint64_t>(step.at.count()) * 400 / 1000;
        const CoreLoad load = readings.add(start + step.at, CoreLoad::Reading{4, step.idle, total, step.running}, 4);
        EXPECT_NEAR(load.busy(), step.busy, 1e-9) << "at " << step.at.count() << " ms";
        EXPECT_NEAR(load.seconds, step.seconds, 1e-9) << "at " << step.at.count() << " ms";
    }
}

// The program's own passes and servers are not others' load: the time this process and its
// children took over the span is left out of the busy cores.
TEST(CoreLoad, TheTimeOfThisProcessAndItsChildrenIsNotOthersLoad)
{
    struct Row {
        const char* name;
        std::uint64_t ownBefore;
        std::uint64_t ownAfter;
        double busy;
        double own;
    };
    // 4 cores, 400 ticks of which 200 idle: 2 cores busy in all.
    const Row rows[] = {
        {"none of it ours", 50, 50, 2.0, 0.0},
        {"the live passes took one and a half", 50, 200, 0.5, 1.5},
        {"all of it ours", 0, 200, 0.0, 2.0},
        {"more than all (ticks counted apart)", 0, 230, 0.0, 2.0},
        {"our counter went back (can't be compared)", 300, 100, 2.0, 0.0},
    };
    for (const Row& row : rows) {
        const CoreLoad::Reading earlier{4, 1000, 2000, 1, row.ownBefore, 0};
        const CoreLoad::Reading later{4, 1200, 2400, 5, row.ownAfter, 0};
        const CoreLoad load = CoreLoad::between(earlier, later, 4, 1.0);
        EXPECT_NEAR(load.busy(), row.busy, 1e-9) << row.name;
        EXPECT_NEAR(load.ownCores, row.own, 1e-9) << row.name;
    }
    // Without an earlier reading: the running tasks that are ours (the reader among them) aren't others'.
    EXPECT_EQ(CoreLoad::runningNow(CoreLoad::Reading{4, 0, 0, 7, 0, 3}, 4).busy(), 4.0);
    EXPECT_EQ(CoreLoad::runningNow(CoreLoad::Reading{4, 0, 0, 7, 0, 0}, 4).busy(), 6.0);
}

TEST(CoreLoad, ReadsAProcesssTimeAndState)
{
    // pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime …
    const std::string tail = " 1 1 1 0 -1 4194560 28002 8898621 0 390 60 23 40 7 20 0 1 0 46865\n";
    const auto bash = CoreLoad::processTimes("15115 (bash) S" + tail);
    ASSERT_TRUE(bash);
    EXPECT_EQ(bash->own, 60u + 23);
    EXPECT_EQ(bash->children, 40u + 7);
    EXPECT_EQ(bash->session, 1);
    const auto server = CoreLoad::processTimes("9 (whisper (a) srv) R 1 1 77" + tail.substr(6));
    ASSERT_TRUE(server) << "a name with spaces and parentheses";
    EXPECT_EQ(server->own + server->children, 130u);
    EXPECT_EQ(server->session, 77);
    EXPECT_TRUE(CoreLoad::isRunning("9 (whisper (a) srv) R" + tail));
    EXPECT_FALSE(CoreLoad::isRunning("15115 (bash) S" + tail));
    EXPECT_FALSE(CoreLoad::processTimes(""));
    EXPECT_FALSE(CoreLoad::processTimes("15115 (bash) S 1 1 1 0"));
    EXPECT_FALSE(CoreLoad::processTimes("15115 (bash) S 1 1 1 0 -1 4194560 28002 8898621 0 390 x 23 40 7 20"));
    EXPECT_FALSE(CoreLoad::processTimes("15115 (bash) S 1 1 x 0 -1 4194560 28002 8898621 0 390 60 23 40 7 20"));
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Keeps the calling thread busy for `seconds` of its own CPU time, however busy the computer is.
void burn(double seconds)
{
    const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    volatile unsigned long spin = 0;
    while (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start < seconds)
        spin = spin + 1;
}

// Forks a child that burns CPU and forks a grandchild that does too; both stay until their group
// is killed. The pipe gets each one's CPU seconds once it has burnt them.
pid_t startBusyFamily(int report)
{
    const pid_t child = ::fork();
    if (child != 0) {
        ::setpgid(child, child); // one group, ended together
        return child;
    }
    ::setpgid(0, 0);
    if (::fork() == 0) {
        burn(0.2);
        const double used = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        (void)!::write(report, &used, sizeof used);
        ::pause();
        ::_exit(0);
    }
    burn(0.3);
    const double used = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    (void)!::write(report, &used, sizeof used);
    ::pause();
    ::_exit(0);
}

// This process's time and its children's, read from /proc as the program reads it, against what
// they measured themselves: the living children and grandchildren count.
TEST(CoreLoad, ReadsTheTimeOfThisProcessAndItsChildren)
{
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    CoreLoad::Reading first;
    CoreLoad::addOwnTime(first);
    EXPECT_GE(first.ownRunning, 1) << "the reader runs";

    const double ownBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t family = startBusyFamily(pipe[1]);
    ASSERT_GT(family, 0);
    burn(0.3);
    double children = 0;
    for (int reported = 0; reported < 2; ++reported) {
        double used = 0;
        ASSERT_EQ(::read(pipe[0], &used, sizeof used), static_cast<ssize_t>(sizeof used));
        children += used;
    }
    const double own = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - ownBefore;
    CoreLoad::Reading second;
    CoreLoad::addOwnTime(second);
    const double counted = static_cast<double>(second.own - first.own) * tick;
    // Each process's ticks may fall short of its own clock by one tick.
    EXPECT_GE(counted, own + children - 4 * tick) << "ours " << own << " s, the children's " << children << " s";
    EXPECT_LE(counted, own + children + 0.5) << "ours " << own << " s, the children's " << children << " s";

    ::kill(-family, SIGKILL);
    ASSERT_EQ(::waitpid(family, nullptr, 0), family);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// The CPU seconds of a living process as /proc has them, its waited-for children's included.
double processSeconds(int pid)
{
    const auto times
        = CoreLoad::processTimes(Files::readIfPresent("/proc/" + std::to_string(pid) + "/stat").value_or(""));
    return times ? static_cast<double>(times->own + times->children) / static_cast<double>(::sysconf(_SC_CLK_TCK))
                 : 0.0;
}

// Waits (at most a minute, however busy the computer) until the process has had `seconds` of CPU.
bool hasBurnt(int pid, double seconds)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (processSeconds(pid) < seconds) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A program opened for the user (a browser from "Get a Key…") is a detached child: its time is
// others' load, while it runs and once it has ended and been reaped. A child run as the program's
// work (a speech server) is its own, also after its end.
TEST(CoreLoad, ADetachedChildIsOthersLoadAndAWorkingChildStaysOwnAfterItsEnd)
{
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const std::vector<std::string> busy = {"-c", "while :; do :; done"};
    CoreLoad::Reading first;
    CoreLoad::addOwnTime(first);
    const double ownBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto working = WatchedChild::start("/bin/sh", busy);
    ChildLaunch detached;
    detached.detached = true;
    const auto opened = WatchedChild::start("/bin/sh", busy, WatchedChild::Output::discarded, detached);
    ASSERT_TRUE(hasBurnt(working->pid(), 0.3));
    ASSERT_TRUE(hasBurnt(opened->pid(), 0.3));

    const double workingBefore = processSeconds(working->pid());
    CoreLoad::Reading second;
    CoreLoad::addOwnTime(second);
    const double workingAfter = processSeconds(working->pid());
    const double opener = processSeconds(opened->pid());
    const double own = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - ownBefore;
    const double counted = static_cast<double>(second.own - first.own) * tick;
    EXPECT_GE(counted, workingBefore - 2 * tick) << "the working child's " << workingBefore << " s";
    EXPECT_LE(counted, workingAfter + own + 4 * tick) << "the working child's " << workingAfter << " s, ours " << own
                                                      << " s, the detached child's " << opener << " s";

    // Both end and are reaped by the program's watcher: only the working child's time stays.
    const double workingLast = processSeconds(working->pid());
    working->stop(std::chrono::milliseconds(0));
    opened->stop(std::chrono::milliseconds(0));
    ASSERT_TRUE(working->waitFor(std::chrono::seconds(30)));
    ASSERT_TRUE(opened->waitFor(std::chrono::seconds(30)));
    CoreLoad::Reading third;
    CoreLoad::addOwnTime(third);
    const double ownLast = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - ownBefore;
    const double kept = static_cast<double>(third.own - first.own) * tick;
    EXPECT_GE(kept, workingLast - 2 * tick);
    EXPECT_LE(kept, workingLast + ownLast + 0.1) << "the detached child's " << opener << " s and more";
}

// What the program reads: this thread's work between two readings is its own, not others'.
TEST(CoreLoad, ReadsThisComputerLessItsOwnWork)
{
    (void)CoreLoad::now();
    burn(0.3); // at least the quarter of a second a reading needs to be measured against
    const CoreLoad load = CoreLoad::now();
    EXPECT_GT(load.seconds, 0.0);
    EXPECT_GT(load.ownCores, 0.0);
    EXPECT_GE(load.busy(), 0.0);
    EXPECT_LE(load.busy() + load.ownCores, load.cores + 1e-9);
}

TEST(LocalWhisperThreads, TheDefaultTakesTheCoresOthersLeaveIdle)
{
    struct Row {
        std::int64_t setting;
        int cores;
        double busy;
        int threads;
    };
    const Row rows[] = {
        {0, 8, 0.0, 8}, // a quiet computer: every core
        {0, 8, 0.6, 7},
        {0, 8, 2.2, 5},
        {0, 8, 5.0, 3}, // a build that has just started
        {0, 8, 7.5, 1}, // none idle: still one
        {0, 8, 30.0, 1},
        {0, 16, 0.0, 8}, // never more than 8
        {0, 2, 0.0, 2},
        {0, 1, 0.0, 1},
        {4, 8, 30.0, 4}, // a setting is kept as it is
        {12, 8, 0.0, 12},
    };
    for (const Row& row : rows) {
        const CoreLoad load{row.cores, row.busy};
        EXPECT_EQ(LocalWhisper::threadsFor(row.setting, load), row.threads)
            << "setting " << row.setting << ", " << row.cores << " cores, " << row.busy << " busy";
    }
    EXPECT_EQ(LocalWhisper::mostThreads(0, 8), 8);
    EXPECT_EQ(LocalWhisper::mostThreads(0, 32), 8);
    EXPECT_EQ(LocalWhisper::mostThreads(3, 32), 3);
}

} // namespace
