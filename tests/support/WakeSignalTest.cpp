/*
 * Checks that notifications sent from two threads make a descriptor readable to poll(), and that a
 * single drain() clears them together.
 */
#include "support/WakeSignal.h"

#include <gtest/gtest.h>

#include <thread>

#include <poll.h>

namespace tamblor {
namespace {

bool readable(const WakeSignal& signal, int timeoutMs)
{
    pollfd fd{signal.fd(), POLLIN, 0};
    return ::poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN) != 0;
}

TEST(WakeSignalTest, NotificationsFromOtherThreadsWakeThePollerAndCoalesce)
{
    WakeSignal signal;
    EXPECT_FALSE(readable(signal, 0));
    EXPECT_FALSE(signal.drain());

    std::thread a([&] { signal.notify(); });
    std::thread b([&] { signal.notify(); });
    // Both threads are joined before the poll, so both notifications are in by the time drain()
    // runs; a late one could make the descriptor readable again.
    a.join();
    b.join();
    EXPECT_TRUE(readable(signal, 1000));
    EXPECT_TRUE(signal.drain());
    EXPECT_FALSE(readable(signal, 0)) << "one drain clears every pending notification";
    EXPECT_FALSE(signal.drain());
}

} // namespace
} // namespace tamblor
