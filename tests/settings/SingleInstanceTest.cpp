/*
 * Tests the decisions of the take-over against a simulated registry and process table, on a
 * virtual clock that makes its three-second limit pass at once. A case typically enters another
 * copy in both, scripts through onAsked how that copy reacts to the request, and runs the
 * take-over to its end. The results are the state of the registry, the number of requests, the
 * recorded force-quits, the log and the virtual time that passed.
 */
#include "settings/SingleInstance.h"
#include "platform/sim/SimInstanceRegistry.h"
#include "platform/sim/SimProcesses.h"
#include "settings/InlineExecutor.h"
#include "settings/LogLines.h"
#include "settings/RunOnVirtualClock.h"
#include "settings/TestHome.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <utility>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::LogLines;
using testing::TestHome;
using Identity = Processes::Identity;

// Both have user 1000 and the same program, which makes the other copy one that may be force-quit.
// The last number tells apart two processes that had the same pid; the "id reused" row below
// changes only that.
const Identity self{100, 1000, "/usr/bin/tamblor", 5000};
const Identity other{200, 1000, "/usr/bin/tamblor", 4000};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { TestHome::get().reset(); }

    // Runs takeOver and returns how long it took on the virtual clock.
    std::chrono::nanoseconds run()
    {
        const auto start = scheduler.now();
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(
            testing::runOnVirtualClock(scheduler, SingleInstance::takeOver(scheduler, executor, registry, processes)));
        return scheduler.now() - start;
    }

    void otherCopyRuns(const Identity& process, std::string version = "1.2")
    {
        // The pid links the two: the registry says who holds the registration, the process table
        // says which program and user that is.
        processes.add(process);
        registry.registered = InstanceRegistry::Peer{process.pid, process.uid, std::move(version)};
    }

    VirtualScheduler scheduler;
    // Built from the address of the scheduler, which therefore has to be declared above it.
    testing::InlineExecutor executor{&scheduler};
    SimInstanceRegistry registry;
    SimProcesses processes{self};
};

TEST_F(SingleInstanceTest, WithNoOtherCopyRegistersAtOnceSilently)
{
    LogLines log;
    // Zero elapsed time shows that no timer was waited for.
    EXPECT_EQ(run(), 0ns);
    EXPECT_TRUE(registry.isRegistered());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SingleInstanceTest, CopyThatQuitsAfterOneSecondEndsTheWaitWithoutAnError)
{
    otherCopyRuns(other);
    registry.onAsked = [this](const InstanceRegistry::Peer&) {
        scheduler.schedule(1s, [this] {
            registry.release();
            processes.remove(other.pid);
        });
    };
    LogLines log;
    const auto took = run();
    EXPECT_GE(took, 1s);
    // The 50 ms bound how late the take-over may notice the free registration.
    EXPECT_LE(took, 1s + 50ms);
    EXPECT_TRUE(registry.isRegistered());
    EXPECT_EQ(
        log.containing("Another Tamblor is running (1.2, /usr/bin/tamblor, pid 200): asking it to quit").size(), 1u);
    EXPECT_TRUE(log.containing("didn't quit").empty());
    EXPECT_TRUE(processes.forceQuits().empty());
}

TEST_F(SingleInstanceTest, CopyThatQuitsTheMomentItIsAskedIsStillNamed)
{
    otherCopyRuns(other);
    // The copy vanishes during the request itself. The log can still give its program only if the
    // process was looked up before it was asked.
    registry.onAsked = [this](const InstanceRegistry::Peer&) {
        registry.release();
        processes.remove(other.pid);
    };
    LogLines log;
    run();
    EXPECT_TRUE(registry.isRegistered());
    EXPECT_EQ(
        log.containing("Another Tamblor is running (1.2, /usr/bin/tamblor, pid 200): asking it to quit").size(), 1u)
        << log.all();
}

TEST_F(SingleInstanceTest, CopyThatNeverQuitsIsForceQuitAfterThreeSeconds)
{
    otherCopyRuns(other, "?");
    LogLines log;
    const auto took = run();
    EXPECT_GE(took, 3s);
    EXPECT_LE(took, 3s + 50ms);
    EXPECT_EQ(
        log.containing("Another Tamblor is running (?, /usr/bin/tamblor, pid 200): asking it to quit").size(), 1u);
    EXPECT_EQ(log.containing("Tamblor pid 200 didn't quit; force-quitting it").size(), 1u);
    EXPECT_EQ(processes.forceQuits(), std::vector<int>{200});
    // Nothing in this case releases the simulated registration, so the take-over ends with its own
    // registration still pending.
    EXPECT_TRUE(registry.isWaitingToRegister());
    // Asked once: each ask would leave a connection in a stopped copy's queue, and a full queue
    // would block the next one.
    EXPECT_EQ(registry.askCount(), 1);
}

TEST_F(SingleInstanceTest, CopyThatCannotBeReachedYetIsAskedOnceItCanBe)
{
    otherCopyRuns(other);
    registry.reachable = false;
    scheduler.schedule(1s, [this] { registry.reachable = true; });
    LogLines log;
    const auto took = run();
    // The limit counts from the start of the take-over, not from the request: asked at 1 s, the
    // copy is still forced at about 3 s, not at 4 s.
    EXPECT_LE(took, 3s + 50ms);
    EXPECT_EQ(registry.askCount(), 1);
    EXPECT_EQ(log.containing("Another Tamblor is running (1.2, /usr/bin/tamblor, pid 200)").size(), 1u);
    EXPECT_EQ(processes.forceQuits(), std::vector<int>{200});

    // Never reachable: nobody to ask or force, and this copy registers once the registration is free.
    SimInstanceRegistry silent;
    silent.registered = InstanceRegistry::Peer{other.pid, other.uid, "1.2"};
    silent.reachable = false;
    SimProcesses table{self};
    ASSERT_TRUE(testing::runOnVirtualClock(scheduler, SingleInstance::takeOver(scheduler, executor, silent, table)));
    EXPECT_TRUE(table.forceQuits().empty());
    EXPECT_TRUE(silent.isWaitingToRegister());
}

TEST_F(SingleInstanceTest, ProcessThatIsNotOursIsNeverForceQuit)
{
    // The first three rows are not ours from the start. The last two match when asked and differ
    // at the deadline, so they pass only if the process is checked again just before forcing.
    const struct {
        const char* why;
        Identity when_asked;
        Identity at_deadline;
    } cases[] = {
        {"another program", {200, 1000, "/usr/bin/python3", 4000}, {200, 1000, "/usr/bin/python3", 4000}},
        {"another user", {200, 1001, "/usr/bin/tamblor", 4000}, {200, 1001, "/usr/bin/tamblor", 4000}},
        {"program unknown", {200, 1000, "", 4000}, {200, 1000, "", 4000}},
        {"id reused", other, {200, 1000, "/usr/bin/tamblor", 4100}},
        {"program replaced", other, {200, 1000, "/usr/bin/other", 4000}},
    };
    for (const auto& c : cases) {
        SimProcesses table{self};
        // Hides the fixture's registry, so that each row starts with a fresh one.
        SimInstanceRegistry registry;
        table.add(c.when_asked);
        registry.registered = InstanceRegistry::Peer{200, c.when_asked.uid, "1.0"};
        bool changeScheduled = false;
        registry.onAsked = [&](const InstanceRegistry::Peer&) {
            // Only the first request schedules the change. At 2 s it falls between the request and
            // the limit of 3 s.
            if (!std::exchange(changeScheduled, true))
                scheduler.schedule(2s, [&] { table.add(c.at_deadline); });
        };
        EXPECT_TRUE(
            testing::runOnVirtualClock(scheduler, SingleInstance::takeOver(scheduler, executor, registry, table)))
            << c.why;
        EXPECT_TRUE(table.forceQuits().empty()) << c.why;
    }
}

TEST_F(SingleInstanceTest, WithoutARegistryTheStepIsSkipped)
{
    // The other copy is registered all the same, so the zero time and the zero requests come from
    // the missing registry and not from a lack of copies.
    registry.available = false;
    otherCopyRuns(other);
    EXPECT_EQ(run(), 0ns);
    EXPECT_EQ(registry.askCount(), 0);
}

} // namespace
} // namespace tamblor
