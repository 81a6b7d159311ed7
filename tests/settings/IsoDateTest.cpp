#include "settings/IsoDate.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono;

TEST(IsoDate, WritesUtcToWholeSecondsWithZ)
{
    const auto moment = sys_days(year(2026) / 3 / 2) + hours(14) + minutes(5) + seconds(9) + milliseconds(999);
    EXPECT_EQ(IsoDate::format(moment), "2026-03-02T14:05:09Z");
    EXPECT_EQ(IsoDate::format(system_clock::time_point(sys_days(year(1969) / 12 / 31)) + milliseconds(500)),
        "1969-12-31T00:00:00Z");
}

TEST(IsoDate, ReadsOnlyTheSameForm)
{
    EXPECT_EQ(
        IsoDate::parse("2026-03-02T14:05:09Z"), sys_days(year(2026) / 3 / 2) + hours(14) + minutes(5) + seconds(9));
    for (const char* text : {"2026-03-02T14:05:09", "2026-03-02T14:05:09.5Z", "2026-03-02T14:05:09+00:00",
             "2026-03-02 14:05:09Z", "2026-02-30T14:05:09Z", "2026-03-02T24:00:00Z", "2026-3-02T14:05:09Z",
             "+026-03-02T14:05:09Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", ""})
        EXPECT_EQ(IsoDate::parse(text), std::nullopt) << text;
}

} // namespace
} // namespace tamblor
