/*
 * Checks calendar arithmetic in named time zones, then the calendar built from the process
 * environment. The Calendar tests turn a UTC instant from at() into local dates, times and weeks,
 * with values picked next to midnight or a clock change, where a mistake of an hour shows as
 * another day. The SystemCalendar test changes environment variables of the whole process, so it
 * sets them before each reading and puts them back before it ends.
 */
#include "platform/Calendar.h"
#include "platform/linux/SystemCalendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <string>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tamblor {
namespace {

using namespace std::chrono;
using Weekday = Calendar::Weekday;

// Builds an instant in UTC, not local time, so each expected local value has to add the zone's
// offset itself.
sys_seconds at(int y, unsigned m, unsigned d, int hour, int minute = 0)
{
    return sys_days(year(y) / month(m) / day(d)) + hours(hour) + minutes(minute);
}

TEST(Calendar, LocalDatesAndTimesFollowTheZone)
{
    const Calendar berlin("Europe/Berlin", Weekday::Monday);
    EXPECT_EQ(berlin.day(at(2026, 3, 2, 22, 59)), (Calendar::Day{2026, 3, 2}));
    // Berlin is one hour ahead in winter: 22:59 UTC is 23:59 on 2 March, while 23:01 UTC is
    // already 00:01 on 3 March.
    EXPECT_EQ(berlin.day(at(2026, 3, 2, 23, 1)), (Calendar::Day{2026, 3, 3}));
    EXPECT_EQ(berlin.localTime(at(2026, 7, 1, 12, 5)), (Calendar::LocalTime{{2026, 7, 1}, 14, 5, 0}));
    const Calendar unknown("No/Such_Zone", Weekday::Sunday);
    // The same instant would be 3 March in Berlin, so the result shows that an unknown zone counts
    // as UTC.
    EXPECT_EQ(unknown.day(at(2026, 3, 2, 23, 30)), (Calendar::Day{2026, 3, 2})); // UTC
}

TEST(Calendar, AddingDaysKeepsTheLocalTimeAcrossTheClockChange)
{
    const Calendar berlin("Europe/Berlin", Weekday::Monday);
    const auto summer = at(2026, 4, 9, 22, 30); // 00:30 on 10 April, summer time
    // 400 days before 10 April 2026 is 6 March 2025, in winter time. Subtracting 400 times 24
    // hours instead would give 23:30 on 5 March, an hour early and on the wrong day.
    const auto back = berlin.addingDays(-400, summer);
    ASSERT_TRUE(back);
    EXPECT_EQ(berlin.localTime(*back), (Calendar::LocalTime{{2025, 3, 6}, 0, 30, 0}));
}

TEST(Calendar, WeekStartsAtMidnightOfTheFirstWeekday)
{
    // 8 March 2026 is a Sunday: the last day of a week that starts on Monday, the first of one
    // that starts on Sunday and the second of one that starts on Saturday.
    const auto sunday = at(2026, 3, 8, 12);
    const struct {
        Weekday first;
        sys_seconds start;
        sys_seconds end;
    } cases[] = {
        {Weekday::Monday, at(2026, 3, 1, 23), at(2026, 3, 8, 23)}, // Berlin midnight is 23:00 UTC in winter
        {Weekday::Sunday, at(2026, 3, 7, 23), at(2026, 3, 14, 23)},
        {Weekday::Saturday, at(2026, 3, 6, 23), at(2026, 3, 13, 23)},
    };
    for (const auto& c : cases) {
        const auto week = Calendar("Europe/Berlin", c.first).weekInterval(sunday);
        ASSERT_TRUE(week);
        EXPECT_EQ(week->start, c.start) << static_cast<int>(c.first);
        EXPECT_EQ(week->end, c.end) << static_cast<int>(c.first);
    }
    // The week of the spring clock change is an hour short.
    const auto short_week = Calendar("Europe/Berlin", Weekday::Monday).weekInterval(at(2026, 3, 25, 12));
    ASSERT_TRUE(short_week);
    // Monday 23 March to Monday 30 March contains the change on the 29th, so the week has 167
    // hours instead of 168.
    EXPECT_EQ(short_week->end - short_week->start, hours(7 * 24 - 1));
}

TEST(SystemCalendar, FollowsTheZoneAndTheTimeLocalesFirstWeekday)
{
    // Build the locales into a folder of our own: a machine may have none generated.
    char pattern[] = "/tmp/tamblor-locales-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const char* outer = std::getenv("LC_ALL"); // the desktop session sets it, and it overrides LC_TIME
    // Copied because the pointer from getenv may no longer be valid once the environment changes;
    // afterwards outer only tells whether the variable was set.
    const std::string savedAll = outer ? outer : "";
    ::unsetenv("LC_ALL");
    ::setenv("LOCPATH", folder.c_str(), 1);
    ::setenv("TZ", "America/New_York", 1);
    const struct {
        const char* source;
        Weekday first;
    } cases[] = {{"en_US", Weekday::Sunday}, {"en_GB", Weekday::Monday}, {"de_DE", Weekday::Monday}};
    int checked = 0;
    for (const auto& c : cases) {
        const std::string name = std::string(c.source) + ".UTF-8";
        const std::string command
            = "localedef -i " + std::string(c.source) + " -f UTF-8 " + folder + "/" + name + " >/dev/null 2>&1";
        // A locale that can't be built here is passed over, and checked counts those that really
        // were tested.
        if (std::system(command.c_str()) != 0)
            continue;
        ::setenv("LC_TIME", name.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // glibc keeps a copy of LOCPATH for every locale it loads from there, for good.
        const __lsan::ScopedDisabler glibcKeepsLocalePaths;
#endif
        const Calendar calendar = SystemCalendar::current();
        EXPECT_EQ(calendar.firstWeekday(), c.first) << name;
        EXPECT_EQ(calendar.timeZone(), "America/New_York");
        ++checked;
    }
    ::unsetenv("LC_TIME");
    ::unsetenv("TZ");
    ::unsetenv("LOCPATH");
    if (outer)
        ::setenv("LC_ALL", savedAll.c_str(), 1);
    std::filesystem::remove_all(folder);
    // Comes last because GTEST_SKIP returns from the test: the environment and the folder are
    // already restored by then.
    if (checked == 0)
        GTEST_SKIP() << "localedef could not build any locale here";
}

} // namespace
} // namespace tamblor
