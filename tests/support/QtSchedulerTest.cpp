#include "support/QtScheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "qt-scheduler-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace

TEST(QtScheduler, PostsFromAnyThreadRunOnTheMainLoopInOrderAndTimersFire)
{
    application();
    QtScheduler scheduler;
    std::vector<int> order;
    bool onMain = true;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            scheduler.post([&, i] {
                onMain = onMain && scheduler.isMainThread();
                order.push_back(i);
            });
    });
    worker.join();
    const auto cancelled = scheduler.schedule(10ms, [&] { order.push_back(99); });
    scheduler.cancelTimer(cancelled);
    scheduler.schedule(30ms, [&] {
        order.push_back(3);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(onMain);
}

TEST(QtScheduler, ATimerLongerThanQtCanHoldDoesNotFireEarly)
{
    application();
    QtScheduler scheduler;
    bool fired = false;
    // 2^32 ms + 5 ms: an int of milliseconds would wrap to 5 ms.
    scheduler.schedule(std::chrono::milliseconds((1LL << 32) + 5), [&] { fired = true; });
    scheduler.schedule(100ms, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(fired);
}
