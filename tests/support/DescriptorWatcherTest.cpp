/*
 * Tests the thread that watches descriptors and runs timers, using real pipes and short waits. The
 * handlers run on the watcher's thread while the test body waits on promises, so what both sides
 * touch is atomic or under a mutex. Waits for an event have a limit of ten seconds, so a lost one
 * fails the test instead of hanging it.
 */
#include "support/DescriptorWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    // If pipe() fails both ends stay -1; the writes in the tests then fail their assertions.
    Pipe()
    {
        int fds[2];
        if (::pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        ::close(read);
        ::close(write);
    }
};

TEST(DescriptorWatcherTest, AHandlerHearsItsDescriptorOnTheWatchersThread)
{
    DescriptorWatcher watcher("test.watch");
    Pipe pipe;
    std::promise<std::string> heard;
    std::atomic<bool> onWatcher = false;
    const auto id = watcher.watch(pipe.read, POLLIN, [&](short events) {
        if (!(events & POLLIN))
            return;
        // Reading empties the pipe, so the handler isn't called again for the same bytes; a second
        // set_value() would throw.
        char buffer[16] = {};
        const auto n = ::read(pipe.read, buffer, sizeof buffer);
        onWatcher = watcher.isWatcherThread();
        heard.set_value(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))));
    });
    ASSERT_EQ(::write(pipe.write, "ready", 5), 5);
    auto future = heard.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "ready");
    EXPECT_TRUE(onWatcher);
    // The pipe and the promise are destroyed before the watcher, which was declared first, so the
    // watch has to end here.
    watcher.unwatch(id);
}

// Whoever unwatches may free what the handler uses right after: unwatch() waits for a handler
// that is running, and none is called after it.
TEST(DescriptorWatcherTest, UnwatchWaitsForARunningHandler)
{
    DescriptorWatcher watcher("test.watch");
    Pipe pipe;
    std::promise<void> entered;
    std::atomic<bool> leave = false;
    std::atomic<bool> running = false;
    std::atomic<int> calls = 0;
    // This handler never reads the byte, so the pipe stays readable and the watch could fire
    // again. Only the first call may fulfil the promise.
    const auto id = watcher.watch(pipe.read, POLLIN, [&](short) {
        if (calls++ == 0)
            entered.set_value();
        running = true;
        while (!leave)
            std::this_thread::sleep_for(1ms);
        running = false;
    });
    ASSERT_EQ(::write(pipe.write, "x", 1), 1);
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    // Lets the handler go after 50 ms, by which time unwatch() should be waiting for it. If
    // unwatch() came back early, `running` would still be true below.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        leave = true;
    });
    watcher.unwatch(id);
    EXPECT_FALSE(running);
    const int after = calls;
    std::this_thread::sleep_for(50ms); // the byte is still unread: a live watch would fire again
    EXPECT_EQ(calls, after);
    releaser.join();
}

TEST(DescriptorWatcherTest, TimersRunInTimeOrderAndACancelledOneNever)
{
    DescriptorWatcher watcher("test.watch");
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> last;
    // All set while the watcher is busy, so that they come due together.
    std::promise<void> set;
    const std::shared_future<void> allSet = set.get_future().share();
    // Keeps the watcher's thread busy until the promise is set.
    watcher.post([allSet] { allSet.wait(); });
    const auto now = DescriptorWatcher::Clock::now();
    auto note = [&](int value) {
        std::lock_guard lock(mutex);
        order.push_back(value);
    };
    // The timers are set in the order 60, 20, 30 and 40 ms, so running them in order of creation
    // would give 3 first. The 30 ms one is cancelled before it can run.
    watcher.runAt(now + 60ms, [&] {
        note(3);
        last.set_value();
    });
    watcher.runAt(now + 20ms, [&] { note(1); });
    const auto dropped = watcher.runAt(now + 30ms, [&] { note(0); });
    watcher.runAt(now + 40ms, [&] { note(2); });
    watcher.cancelTimer(dropped);
    // At 70 ms all the due times have passed, and the watcher must sort out the backlog by time.
    std::this_thread::sleep_for(70ms);
    set.set_value();
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
