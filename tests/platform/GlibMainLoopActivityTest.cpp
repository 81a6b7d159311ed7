#include "platform/linux/GlibMainLoopActivity.h"

#include "QtEventLoop.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

// What the watchdog relies on: the loop reports a wait before it blocks and a wake before it
// handles what woke it, so work never runs inside a reported wait.
TEST(GlibMainLoopActivity, ReportsEachWaitAroundTheWorkOfTheLoop)
{
    tamblor::testing::ensureQtApplication();
    GlibMainLoopActivity activity;
    std::vector<bool> reports;
    ASSERT_TRUE(activity.observe([&](bool waiting) { reports.push_back(waiting); }));

    std::vector<bool> seenByWork; // the last report when each piece of work ran
    int handled = 0;
    for (int i = 1; i <= 3; ++i) {
        QTimer::singleShot(20 * i, [&] {
            seenByWork.push_back(reports.empty() ? true : reports.back());
            std::this_thread::sleep_for(30ms);
            ++handled;
        });
    }
    EXPECT_TRUE(tamblor::testing::runEventsUntil([&] { return handled == 3; }, 5s));
    ASSERT_EQ(seenByWork.size(), 3u);
    for (const bool waiting : seenByWork)
        EXPECT_FALSE(waiting) << "work ran while the loop was reported waiting";
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_NE(reports[i], reports[i - 1]) << "waits and wakes alternate";

    ASSERT_TRUE(activity.observe({}));
    const std::size_t before = reports.size();
    tamblor::testing::runEventsFor(50ms);
    EXPECT_EQ(reports.size(), before) << "reported after it stopped";
}

} // namespace
