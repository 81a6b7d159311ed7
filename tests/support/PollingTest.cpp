// The tests' one real-time wait: it must see a condition that a turn brings about, run no turn
// when the condition already holds, and give up at its limit.
#include "Polling.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(PollingTest, TurnsUntilTheConditionHoldsAndGivesUpAtTheLimit)
{
    int turns = 0;
    EXPECT_TRUE(tamblor::test::pollUntil([&] { return turns == 3; }, 5s, [&] { ++turns; }));
    EXPECT_EQ(turns, 3);

    turns = 0;
    EXPECT_TRUE(tamblor::test::pollUntil([] { return true; }, 0ms, [&] { ++turns; }));
    EXPECT_EQ(turns, 0) << "a condition that holds needs no turn";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tamblor::test::pollUntil([] { return false; }, 50ms, [&] { ++turns; }));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5s);
    EXPECT_GT(turns, 0);
}

} // namespace
