/*
 * Checks that each routing survives being written as text and read back, and which routings may
 * pick a host above the lowest price.
 */
#include "cleanup/OpenRouterRouting.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

TEST(OpenRouterRoutingTest, StoredTextsRoundTripAndNothingElseIsARouting)
{
    for (const OpenRouterRouting routing : OpenRouterRoutings::all) {
        EXPECT_EQ(OpenRouterRoutings::fromRawValue(OpenRouterRoutings::rawValue(routing)), routing);
    }
    EXPECT_EQ(OpenRouterRoutings::fromRawValue(""), OpenRouterRouting::balanced);
    // Matching is exact, so a capital or a stray space fails. The word "balanced" is refused too,
    // although the empty text above reads as that routing.
    for (const char* other : {"Price", " price", "balanced", "cheapest", "latency "}) {
        EXPECT_FALSE(OpenRouterRoutings::fromRawValue(other).has_value()) << other;
    }
}

TEST(OpenRouterRoutingTest, OnlyThroughputAndLatencyMayUseAPricierHost)
{
    EXPECT_FALSE(OpenRouterRoutings::mayUsePricierHost(OpenRouterRouting::balanced));
    EXPECT_FALSE(OpenRouterRoutings::mayUsePricierHost(OpenRouterRouting::price));
    EXPECT_TRUE(OpenRouterRoutings::mayUsePricierHost(OpenRouterRouting::throughput));
    EXPECT_TRUE(OpenRouterRoutings::mayUsePricierHost(OpenRouterRouting::latency));
}

} // namespace
} // namespace tamblor
