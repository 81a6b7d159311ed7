/*
 * Checks the running costs of dictation, edits and notes, and the average prices paid per model,
 * over a real JSON file and a simulated clock. A recorded cost goes through the tracker into the
 * defaults store; summary, breakdown and grandTotal report the totals, while PaidPrices reads its
 * averages straight from the same store. The first dictation or edit cost, or a reset, sets the
 * start date; notes don't. Tests call restart() where a result must have survived in the file and
 * not just in memory.
 */
#include "cleanup/SpendTracker.h"

#include "cleanup/CommaDecimalLocale.h"
#include "cleanup/PaidPrices.h"
#include "platform/JsonFileUserDefaults.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace tamblor {
namespace {

using testing::CommaDecimalLocale;
using WallTime = std::chrono::system_clock::time_point;

// Builds a moment in UTC, independent of the machine's zone. The tracker prints dates in its own
// calendar's zone, so the printed day can differ from the one given here.
WallTime utc(int year, unsigned month, unsigned day, int hour, int minute = 0)
{
    return std::chrono::sys_days(std::chrono::year(year) / month / day) + std::chrono::hours(hour)
        + std::chrono::minutes(minute);
}

// The tracker over the real JSON file, in a private folder; restart() reads the file afresh.
class SpendTrackerTest : public ::testing::Test {
protected:
    SpendTrackerTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-spend-XXXXXX").string();
        // mkdtemp writes the folder's final name over the six X's, so it needs the string's own
        // writable buffer.
        m_root = ::mkdtemp(pattern.data());
        // The two folders in between are not made here; writing the file has to create them.
        file = m_root / "state" / "tamblor" / "defaults.json";
        scheduler.setWallNow(utc(2026, 3, 2, 10));
        restart();
    }
    ~SpendTrackerTest() override
    {
        // The tracker works on the store, so it goes first. The store then finishes its last write
        // before the folder is removed; the other way round, a late write could land in a deleted
        // folder.
        tracker.reset();
        defaults.reset();
        std::filesystem::remove_all(m_root);
    }

    void restart()
    {
        tracker.reset();
        defaults.reset(); // waits for its last write
        defaults = std::make_unique<JsonFileUserDefaults>(file);
        tracker = std::make_unique<SpendTracker>(
            *defaults, scheduler, Calendar("Europe/Berlin", Calendar::Weekday::Monday), "en_US");
    }

    std::map<std::string, PaidPrices::Average> averages() const { return PaidPrices::averages(*defaults); }

    std::filesystem::path m_root;
    std::filesystem::path file;
    // Declared before the tracker that uses it, so it is destroyed after it.
    VirtualScheduler scheduler;
    std::unique_ptr<JsonFileUserDefaults> defaults;
    std::unique_ptr<SpendTracker> tracker;
};

TEST_F(SpendTrackerTest, FirstCostStartsTheCountAndSurvivesARestart)
{
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.00 · 0 dictations");
    EXPECT_EQ(tracker->since(), std::nullopt);

    tracker->record(0.0004, "openai/gpt-4o-mini", "");
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.0004 · 1 dictation since Mar 2, 2026");
    EXPECT_EQ(tracker->since(), utc(2026, 3, 2, 10));

    // Three days later the start date must still be March 2: only the first cost sets it.
    scheduler.setWallNow(utc(2026, 3, 5, 10));
    tracker->record(0.02, std::nullopt, ""); // no model: counted all the same
    restart();
    // The total is 0.0204, shown as $0.02, since amounts from one cent up get two decimals and
    // smaller ones four.
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.02 · 2 dictations since Mar 2, 2026");
    EXPECT_DOUBLE_EQ(tracker->grandTotal(), 0.0204);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The day depends on the zone: 23:30 UTC on March 2 is 00:30 on March 3 in Berlin, and 03:00 UTC
// is still 22:00 on March 1 in New York. The locale decides the order and the form of the month.
TEST_F(SpendTrackerTest, SummaryDateInTheUsersZoneAndLocale)
{
    const struct {
        const char* zone;
        const char* locale;
        WallTime start;
        const char* date;
    } cases[] = {
        {"Europe/Berlin", "en_US", utc(2026, 3, 2, 23, 30), "Mar 3, 2026"},
        {"America/New_York", "en_US", utc(2026, 3, 2, 3), "Mar 1, 2026"},
        {"Europe/Berlin", "de_DE.UTF-8", utc(2026, 3, 2, 23, 30), "03.03.2026"},
        {"Europe/London", "en_GB", utc(2026, 3, 2, 12), "2 Mar 2026"},
    };
    for (const auto& c : cases) {
        scheduler.setWallNow(c.start);
        SpendTracker local(*defaults, scheduler, Calendar(c.zone, Calendar::Weekday::Monday), c.locale);
        // Sets the start date to the clock's current time, replacing the one the previous row left
        // in the shared store.
        local.reset();
        EXPECT_EQ(local.summary(), std::string("Cleanup spend: $0.00 · 0 dictations since ") + c.date) << c.locale;
    }
}

// Zero gets two decimals, a positive amount under one cent four, so 0.00001 rounds to $0.0000. A
// minus sign stands after the dollar sign.
TEST_F(SpendTrackerTest, MoneyFormat)
{
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {0, "$0.00"},
        {0.01, "$0.01"},
        {0.0099, "$0.0099"},
        {0.0004, "$0.0004"},
        {0.00001, "$0.0000"},
        {1234.567, "$1234.57"},
        {-0.5, "$-0.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpendTracker::format(c.amount), c.text) << c.amount;
    // The second pass expects the same text under a locale with a decimal comma. Without the check
    // on the next line it could pass merely because that locale was not in force.
    const CommaDecimalLocale german;
    ASSERT_TRUE(german.isActive());
    for (const auto& c : cases)
        EXPECT_EQ(SpendTracker::format(c.amount), c.text) << c.amount;
}

TEST_F(SpendTrackerTest, BreakdownShowsEditsOnlyOnceCounted)
{
    tracker->record(0.002, "m/x", "");
    tracker->recordNotes(0.0005);
    EXPECT_EQ(tracker->breakdown(), "Dictation $0.0020 · Notes $0.0005");
    tracker->recordEdit(0.03, "m/x", "price");
    EXPECT_EQ(tracker->breakdown(), "Dictation $0.0020 · Edits $0.03 · Notes $0.0005");
    // 0.002 + 0.03 + 0.0005: the grand total covers all three kinds, while the summary below
    // counts dictation alone.
    EXPECT_DOUBLE_EQ(tracker->grandTotal(), 0.0325);
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.0020 · 1 dictation since Mar 2, 2026");
}

// Notes add to their own total and count, but neither set a start date nor leave a paid price.
TEST_F(SpendTrackerTest, NotesCountWithoutStartDateOrPaidPrices)
{
    tracker->recordNotes(0.02);
    tracker->recordNotes(0.01);
    EXPECT_EQ(tracker->since(), std::nullopt);
    EXPECT_EQ(defaults->value(PaidPrices::defaultsKey), std::nullopt);
    EXPECT_EQ(defaults->integer("notesSpendCount"), 2);
    EXPECT_EQ(tracker->breakdown(), "Dictation $0.00 · Notes $0.03");
}

// An edit sets the start date, yet the summary still shows no dictations, because edits are
// counted apart.
TEST_F(SpendTrackerTest, EditsStartTheCountToo)
{
    scheduler.setWallNow(utc(2026, 4, 1, 9));
    tracker->recordEdit(0.001, "m/x", "");
    EXPECT_EQ(tracker->since(), utc(2026, 4, 1, 9));
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.00 · 0 dictations since Apr 1, 2026");
}

TEST_F(SpendTrackerTest, LastTwentyCostsPerKeyAveragedFromTheThird)
{
    const std::string key = PaidPrices::key(PaidPrices::Kind::dictation, "m/x", "");
    EXPECT_EQ(key, "dictation|m/x|");
    tracker->record(0.001, "m/x", "");
    tracker->record(0.002, "m/x", "");
    // Two costs are too few for an average. The third gives (0.001 + 0.002 + 0.003) / 3 = 0.002.
    EXPECT_TRUE(averages().empty());
    tracker->record(0.003, "m/x", "");
    EXPECT_EQ(averages().at(key).count, 3);
    EXPECT_DOUBLE_EQ(averages().at(key).cost, 0.002);

    // Eighteen more costs make 21, one beyond the twenty that are kept.
    for (int i = 4; i <= 21; ++i)
        tracker->record(0.001 * i, "m/x", "");
    restart();
    const auto average = averages().at(key);
    EXPECT_EQ(average.count, 20);
    EXPECT_DOUBLE_EQ(average.cost, 0.001 * (2 + 21) / 2.0); // 0.002 ... 0.021: the first one dropped
    EXPECT_EQ((*defaults->value(PaidPrices::defaultsKey))[key].size(), 20u);
    // The total is not cut to twenty: 0.001 to 0.021 add up to 0.231, shown as $0.23.
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.23 · 21 dictations since Mar 2, 2026");
}

TEST_F(SpendTrackerTest, RoutingsAndKindsAreAveragedApart)
{
    // Three rounds, because an average appears only from the third cost of a key.
    for (int i = 0; i < 3; ++i) {
        tracker->record(0.001, "m/x", "");
        tracker->record(0.003, "m/x", "price");
        tracker->recordEdit(0.005, "m/x", "");
        tracker->record(0.007, "", ""); // an empty model id records no paid price
    }
    const auto all = averages();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_DOUBLE_EQ(all.at("dictation|m/x|").cost, 0.001);
    EXPECT_DOUBLE_EQ(all.at("dictation|m/x|price").cost, 0.003);
    EXPECT_DOUBLE_EQ(all.at("edit|m/x|").cost, 0.005);
}

TEST_F(SpendTrackerTest, ResetClearsTotalsButKeepsPaidPrices)
{
    for (int i = 0; i < 3; ++i) {
        tracker->record(0.001, "m/x", "");
        tracker->recordEdit(0.002, "m/x", "");
        tracker->recordNotes(0.003);
    }
    scheduler.setWallNow(utc(2026, 5, 20, 12));
    tracker->reset();
    restart();
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.00 · 0 dictations since May 20, 2026");
    EXPECT_EQ(tracker->breakdown(), "Dictation $0.00 · Notes $0.00");
    EXPECT_EQ(tracker->grandTotal(), 0);
    // The dictation and edit prices for m/x; notes never had one.
    EXPECT_EQ(averages().size(), 2u);

    // Counting goes on from the reset date.
    scheduler.setWallNow(utc(2026, 5, 21, 12));
    tracker->record(0.02, "m/x", "");
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.02 · 1 dictation since May 20, 2026");
}

TEST_F(SpendTrackerTest, NonFiniteCostsAreIgnored)
{
    tracker->record(0.001, "m/x", "");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Again three rounds: had these values been stored, they would be enough to produce an
    // average.
    for (int i = 0; i < 3; ++i) {
        tracker->record(inf, "m/x", "");
        tracker->record(nan, "m/x", "");
        tracker->recordEdit(-inf, "m/x", "");
        tracker->recordNotes(nan);
    }
    restart();
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.0010 · 1 dictation since Mar 2, 2026");
    EXPECT_EQ(tracker->breakdown(), "Dictation $0.0010 · Notes $0.00");
    EXPECT_TRUE(averages().empty());
    EXPECT_EQ((*defaults->value(PaidPrices::defaultsKey))["dictation|m/x|"].size(), 1u);
    // The JSON library writes infinity and NaN as null, so that word in the file would betray a
    // stored one.
    EXPECT_EQ(Files::read(file).find("null"), std::string::npos);
}

// A value of the wrong type is not converted: the text "3" is no count, and neither is 2.5. Totals
// then read as zero and the start date as unset.
TEST_F(SpendTrackerTest, StoredValuesOfTheWrongTypeReadAsAbsent)
{
    defaults->setValue("cleanupSpendSince", 12);
    defaults->setValue("cleanupSpendUSD", "lots");
    defaults->setValue("cleanupSpendCount", 2.5);
    defaults->setValue("editsSpendCount", "3");
    defaults->setValue("notesSpendUSD", true);
    defaults->setValue(PaidPrices::defaultsKey, nlohmann::ordered_json::array({1, 2, 3}));
    EXPECT_EQ(tracker->since(), std::nullopt);
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.00 · 0 dictations");
    EXPECT_EQ(tracker->breakdown(), "Dictation $0.00 · Notes $0.00");
    EXPECT_TRUE(averages().empty());

    // Text that is no date counts as no start date, so the next cost sets it anew from the clock.
    defaults->setValue("cleanupSpendSince", "yesterday");
    tracker->record(0.001, "m/x", "");
    EXPECT_EQ(tracker->since(), utc(2026, 3, 2, 10));
    EXPECT_EQ(tracker->summary(), "Cleanup spend: $0.0010 · 1 dictation since Mar 2, 2026");

    // One unreadable entry of the paid prices leaves the others alone.
    nlohmann::ordered_json prices = *defaults->value(PaidPrices::defaultsKey);
    prices["edit|m/y|"] = {0.1, 0.2, 0.3};
    prices["edit|m/z|"] = {0.1, "x", 0.3};
    defaults->setValue(PaidPrices::defaultsKey, prices);
    // Only m/y qualifies: m/z holds a text among its costs, and m/x has a single cost so far.
    EXPECT_EQ(averages().size(), 1u);
    EXPECT_EQ(averages().count("edit|m/y|"), 1u);
}

} // namespace
} // namespace tamblor
