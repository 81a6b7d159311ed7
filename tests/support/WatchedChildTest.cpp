#include "support/WatchedChild.h"

#include "recognition/AsyncTestHelpers.h"
#include "support/DescriptorLimit.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <vector>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

bool isReaped(int pid)
{
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Gone, or a zombie that only its parent may reap.
bool hasEnded(int pid)
{
    const std::string stat = Files::readIfPresent("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto end = stat.rfind(')');
    return stat.empty() || (end != std::string::npos && stat.compare(end, 4, ") Z ") == 0);
}

class WatchedChildTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path()
            / ("tamblor-watched-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::shared_ptr<WatchedChild> shell(const std::string& script,
        WatchedChild::Output output = WatchedChild::Output::discarded)
    {
        return WatchedChild::start("/bin/sh", {"-c", script}, output);
    }

    // A child that ignores SIGTERM, once it does.
    std::shared_ptr<WatchedChild> deafToSigterm()
    {
        const auto ready = dir / "ready";
        auto child = shell("trap '' TERM; touch " + ready.string() + "; while :; do sleep 0.1; done");
        EXPECT_TRUE(pollUntil(scheduler, [&] { return std::filesystem::exists(ready); }));
        return child;
    }
};

// A job, a blocked thread and a callback each hear the one end, with the output, also when they
// come to it late.
TEST_F(WatchedChildTest, EveryWayOfWaitingHearsTheSameEnd)
{
    const auto child = shell("printf out; printf err >&2; exit 7", WatchedChild::Output::captured);
    std::promise<int> heard;
    child->whenEnded([&heard](const ChildEnd& end) { heard.set_value(end.status); });
    auto blocked = std::async(std::launch::async, [child] { return child->waitFor(30s); });
    const ChildEnd end = finish(scheduler, child->ended(scheduler)).get();
    EXPECT_EQ(end.status, 7);
    EXPECT_EQ(end.standardOutput, "out");
    EXPECT_EQ(end.standardError, "err");
    EXPECT_FALSE(end.unwatched);
    EXPECT_EQ(heard.get_future().get(), 7);
    const std::optional<ChildEnd> fromThread = blocked.get();
    ASSERT_TRUE(fromThread);
    EXPECT_EQ(fromThread->standardOutput, "out");
    EXPECT_TRUE(child->hasEnded());
    EXPECT_TRUE(isReaped(child->pid()));
    EXPECT_TRUE(finish(scheduler, child->endsWithin(scheduler, 0s)).get());
    int late = -1;
    child->whenEnded([&late](const ChildEnd& lateEnd) { late = lateEnd.status; });
    EXPECT_EQ(late, 7) << "a waiter after the end hears at once";
    EXPECT_FALSE(child->stop(0s)) << "an ended child is not stopped";
}

TEST_F(WatchedChildTest, AWaitWithALimitEndsWithoutTheEnd)
{
    const auto child = shell("exec sleep 30");
    EXPECT_EQ(child->waitFor(10ms), std::nullopt);
    auto within = launch(child->endsWithin(scheduler, 5s));
    scheduler.advance(5s);
    ASSERT_TRUE(scheduler.waitUntil([&] { return within->done; }));
    EXPECT_FALSE(within->get());
    EXPECT_FALSE(child->hasEnded());
    EXPECT_TRUE(child->stop(0s));
    EXPECT_TRUE(finish(scheduler, child->ended(scheduler)).get().status == SIGKILL);
}

// SIGTERM first: a child that ends on it ends with its own status.
TEST_F(WatchedChildTest, AStopAsksWithSigtermFirst)
{
    const auto ready = dir / "ready";
    const auto child = shell("trap 'exit 3' TERM; touch " + ready.string() + "; while :; do sleep 0.1; done");
    ASSERT_TRUE(pollUntil(scheduler, [&] { return std::filesystem::exists(ready); }));
    EXPECT_TRUE(child->stop(60s));
    const std::optional<ChildEnd> end = child->waitFor(20s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 3);
}

// A child deaf to SIGTERM gets SIGKILL after the grace, or sooner when a later stop has a shorter
// grace or the hurry token fires. What is held for the child is let go once it is gone.
TEST_F(WatchedChildTest, AStopsGraceEndsInSigkillOrSooner)
{
    struct Row {
        const char* name;
        std::chrono::milliseconds grace;
        void (*hurry)(WatchedChild& child, CancellationSource& hurry);
    };
    const Row rows[] = {
        {"the grace itself", 100ms, [](WatchedChild&, CancellationSource&) {}},
        {"a shorter grace", 60s, [](WatchedChild& child, CancellationSource&) { child.stop(0s); }},
        {"the hurry token", 60s, [](WatchedChild&, CancellationSource& hurry) { hurry.cancel(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(dir / "ready");
        const auto child = deafToSigterm();
        auto held = std::make_shared<int>(0);
        child->holdUntilEnd(held);
        CancellationSource hurry;
        EXPECT_TRUE(child->stop(row.grace, hurry.token()));
        row.hurry(*child, hurry);
        const std::optional<ChildEnd> end = child->waitFor(20s);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, SIGKILL);
        // Let go right after the waiters have heard.
        EXPECT_TRUE(pollUntil(scheduler, [&] { return held.use_count() == 1; })) << "still held after the end";
    }
}

TEST_F(WatchedChildTest, AStopOnCancelComesFromTheCancellingThread)
{
    const auto child = shell("exec sleep 30");
    CancellationSource source;
    const CancellationRegistration stopping = child->stopWhen(source.token(), 0s);
    std::thread([&source] { source.cancel(); }).join();
    const std::optional<ChildEnd> end = child->waitFor(20s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, SIGKILL);
}

// The descriptors a process holds, each by number and the kernel's name of what it is.
std::map<int, std::string> descriptorsOf(int pid)
{
    std::map<int, std::string> found;
    std::error_code gone;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone))
        found[std::stoi(fd.path().filename().string())] = std::filesystem::read_symlink(fd.path(), gone).string();
    return found;
}

std::string nameOf(int fd)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// What this process holds without close-on-exec (a library's socket, a pipe) stays here: a child
// gets its standard streams, and descriptor 3 only when it is handed one.
TEST_F(WatchedChildTest, AChildGetsNoDescriptorOfOursButWhatItIsGiven)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0); // no close-on-exec
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    int handed[2];
    ASSERT_EQ(::pipe2(handed, O_CLOEXEC), 0);
    struct Row {
        const char* name;
        WatchedChild::Output output;
        ChildProcess::Launch launch;
        bool getsDescriptor3;
    };
    ChildProcess::Launch detached;
    detached.detached = true;
    ChildProcess::Launch handing = detached;
    handing.descriptor3 = handed[1];
    for (const Row& row : {
             Row{"discarded output", WatchedChild::Output::discarded, {}, false},
             Row{"captured output", WatchedChild::Output::captured, {}, false},
             Row{"detached", WatchedChild::Output::discarded, detached, false},
             Row{"detached with descriptor 3", WatchedChild::Output::discarded, handing, true},
         }) {
        const auto child = WatchedChild::start("/bin/sleep", {"30"}, row.output, row.launch);
        // The start returns once the child runs the program, but the kernel closes what goes at
        // exec a moment later: what goes is gone soon, what stays stays.
        const std::vector<int> expected
            = row.getsDescriptor3 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 1, 2};
        std::map<int, std::string> held;
        std::vector<int> numbers;
        for (int i = 0; i < 100 && numbers != expected; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(10ms);
            held = descriptorsOf(child->pid());
            numbers.clear();
            for (const auto& [number, name] : held)
                numbers.push_back(number);
        }
        EXPECT_EQ(numbers, expected) << row.name;
        if (row.getsDescriptor3 && held.contains(3)) {
            EXPECT_EQ(held.at(3), nameOf(handed[1])) << row.name;
        }
        EXPECT_EQ(held.at(0), "/dev/null") << row.name;
        EXPECT_EQ(::getsid(child->pid()) == child->pid(), row.launch.detached) << row.name;
        child->stop(0ms);
        EXPECT_TRUE(child->waitFor(10s)) << row.name;
    }
    for (const int fd : {pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], handed[0], handed[1]})
        ::close(fd);
}

// A child that ends its group at its end takes along what it started and left behind; another
// child's leftovers live on.
TEST_F(WatchedChildTest, AChildThatEndsItsGroupTakesItsLeftoversAlong)
{
    for (const bool endsItsGroup : {true, false}) {
        const auto pidFile = dir / ("leftover-" + std::to_string(endsItsGroup));
        const std::string script = "sleep 600 & echo $! > " + pidFile.string() + ".new && mv " + pidFile.string()
            + ".new " + pidFile.string();
        const auto child = WatchedChild::start("/bin/sh", {"-c", script}, WatchedChild::Output::discarded,
            {.detached = true, .environment = std::nullopt, .descriptor3 = -1, .endsItsGroup = endsItsGroup});
        ASSERT_TRUE(child->waitFor(10s));
        const int leftover = std::stoi(Files::read(pidFile));
        if (endsItsGroup) {
            EXPECT_TRUE(pollUntil(scheduler, [&] { return hasEnded(leftover); })) << leftover;
        } else {
            EXPECT_EQ(::kill(leftover, 0), 0);
            ::kill(leftover, SIGKILL);
        }
    }
}

// Should the system refuse to watch the child (poll() fails), no wait may report an end that has
// not come, nor wait for one nobody would see: the child is ended then, and reaped, and every
// waiter hears so.
TEST_F(WatchedChildTest, AChildThatCannotBeWatchedIsEndedBeforeAnyWaitSaysSo)
{
    // The sanitizers check an object's type the first time they see it through a pipe, which the
    // limit below refuses: a child waited for in the same two ways while descriptors are plentiful
    // shows them every type the waits use.
    {
        const auto warm = shell("exit 0");
        auto warmWithin = launch(warm->endsWithin(scheduler, 60s));
        std::thread waiting([&] { EXPECT_TRUE(warm->waitFor(30s)); });
        waiting.join();
        ASSERT_TRUE(scheduler.waitUntil([&] { return warmWithin->done; }, 10s));
    }
    const auto child = shell("exec sleep 30");
    const int pid = child->pid();
    auto within = launch(child->endsWithin(scheduler, 60s));
    // The thread ends only once descriptors are plentiful again: the sanitizers check an object's
    // type the first time they see it (a thread's end, here) through a pipe.
    std::optional<ChildEnd> fromThread;
    std::atomic<bool> heard = false;
    std::atomic<bool> release = false;
    std::thread blocked([&] {
        fromThread = child->waitFor(30s);
        heard = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    {
        // The watcher's poll() of its wake-up signal and the child's descriptor is refused, from
        // the next one on: a posted call wakes it up for that.
        const tamblor::testing::DescriptorLimit limit(1);
        DescriptorWatcher::children().post([] {});
        EXPECT_TRUE(scheduler.waitUntil([&] { return within->done && heard; }, 10s));
    }
    release = true;
    blocked.join();
    ASSERT_TRUE(within->done);
    EXPECT_TRUE(within->get());
    EXPECT_TRUE(isReaped(pid)) << "said ended while the child runs";
    ASSERT_TRUE(fromThread);
    EXPECT_TRUE(fromThread->unwatched);
    EXPECT_EQ(fromThread->status, SIGKILL);
}

} // namespace
