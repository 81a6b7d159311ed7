#include "support/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamblor;

TEST(MainThread, OnlyTheThreadThatStartedTheProgramIsTheMainThread)
{
    EXPECT_TRUE(isMainThread());
    bool elsewhere = true;
    std::thread other([&] { elsewhere = isMainThread(); });
    other.join();
    EXPECT_FALSE(elsewhere);
}

#ifndef NDEBUG
TEST(MainThreadDeathTest, ADebugBuildStopsAtAMainThreadContractBrokenElsewhere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TAMBLOR_ASSERT_MAIN_THREAD(); // passes here
    EXPECT_DEATH(
        {
            std::thread other([] { TAMBLOR_ASSERT_MAIN_THREAD(); });
            other.join();
        },
        "called off the main thread");
}
#endif
