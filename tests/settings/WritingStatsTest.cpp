/*
 * Checks how dictation statistics are counted per calendar day, summed by week, pruned, formatted
 * and stored as JSON. Most cases build a WritingStats, feed it fixed UTC instants together with a
 * Calendar, and compare the day map, a summary or a text with literal values. The moment and the
 * zone are passed in as arguments, so the dates near midnight, week ends and clock changes can be
 * chosen exactly. The later cases push values to their limits and require that whatever is
 * recorded can still be encoded and decoded.
 */
#include "settings/WritingStats.h"
#include "settings/IsoDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using Weekday = Calendar::Weekday;

// Dereferences the parse result without checking it, so the text has to be a timestamp that
// IsoDate accepts.
WritingStats::WallTime utc(const char* text)
{
    return *IsoDate::parse(text);
}

// Same zone, different first weekday: where the two give different sums, only the start of the
// week can be the cause.
const Calendar berlinMonday("Europe/Berlin", Weekday::Monday);
const Calendar berlinSunday("Europe/Berlin", Weekday::Sunday);

TEST(WritingStats, RecordCountsAndIgnoresDictationsWithoutWords)
{
    WritingStats stats;
    // Zero or negative words must not even create the day's entry, although 30 seconds were
    // measured.
    stats.record(0, 30, utc("2026-03-02T10:00:00Z"), berlinMonday);
    stats.record(-3, 30, utc("2026-03-02T10:00:00Z"), berlinMonday);
    EXPECT_TRUE(stats.days.empty());
    stats.record(5, 3.5, utc("2026-03-02T10:00:00Z"), berlinMonday);
    stats.recordEdit(false, utc("2026-03-02T11:00:00Z"), berlinMonday);
    stats.recordEdit(true, utc("2026-03-02T11:00:00Z"), berlinMonday);
    stats.recordDraft(utc("2026-03-02T12:00:00Z"), berlinMonday);
    // The last four numbers are counts: one dictation, one for each of the two recordEdit calls,
    // whose flag selects separate counters, and one draft.
    EXPECT_EQ(stats.days, (std::map<std::string, WritingStats::Day>{{"2026-03-02", {5, 3.5, 1, 1, 1, 1}}}));
}

TEST(WritingStats, DayKeysFollowTheCalendarsZoneAroundMidnight)
{
    // 23:59 and 00:01 in Berlin are one UTC day but two Berlin days.
    EXPECT_EQ(WritingStats::key(utc("2026-03-02T22:59:00Z"), berlinMonday), "2026-03-02");
    // Berlin is an hour ahead of UTC in early March, so 23:01 UTC is already 00:01 on the 3rd.
    EXPECT_EQ(WritingStats::key(utc("2026-03-02T23:01:00Z"), berlinMonday), "2026-03-03");
    const Calendar newYork("America/New_York", Weekday::Sunday);
    // The shift also works backwards: New York is five hours behind, which makes this 22:00 on 1
    // March.
    EXPECT_EQ(WritingStats::key(utc("2026-03-02T03:00:00Z"), newYork), "2026-03-01");
}

TEST(WritingStats, WeekStartsOnTheCalendarsFirstWeekday)
{
    WritingStats stats;
    stats.record(10, 20, utc("2026-03-02T09:00:00Z"), berlinMonday); // Monday
    stats.record(7, 10, utc("2026-03-08T09:00:00Z"), berlinMonday); // Sunday
    stats.record(100, 10, utc("2026-03-01T09:00:00Z"), berlinMonday); // the Sunday before
    const auto sunday = utc("2026-03-08T20:00:00Z");
    // With Monday first, the week is 2 to 8 March: 10 + 7 = 17. With Sunday first, 8 March opens a
    // new week and only its 7 words count.
    EXPECT_EQ(stats.thisWeek(sunday, berlinMonday).words, 17);
    EXPECT_EQ(stats.thisWeek(sunday, berlinSunday).words, 7);
    // 7 March lies in the Sunday week of 1 to 7 March: 100 + 10 = 110, without the words of the
    // 8th.
    EXPECT_EQ(stats.thisWeek(utc("2026-03-07T09:00:00Z"), berlinSunday).words, 110);
    EXPECT_EQ(stats.allTime().words, 117);
}

TEST(WritingStats, WeekEndsAtTheLastSecondOfItsSundayAcrossTheClockChange)
{
    // Clocks in Berlin go forward on Sunday 29 March 2026; that week is an hour short.
    WritingStats stats;
    stats.record(3, 5, utc("2026-03-29T21:30:00Z"), berlinMonday); // Sunday 23:30 CEST
    stats.record(4, 5, utc("2026-03-29T22:30:00Z"), berlinMonday); // Monday 00:30 CEST
    // The sum covers the whole calendar week around the given moment, including days after it.
    // Counting 7 × 24 hours from Monday midnight would end at 01:00 on the next Monday and wrongly
    // take in the 4 words from 00:30.
    EXPECT_EQ(stats.thisWeek(utc("2026-03-23T06:00:00Z"), berlinMonday).words, 3);
    EXPECT_EQ(stats.thisWeek(utc("2026-03-30T06:00:00Z"), berlinMonday).words, 4);
}

TEST(WritingStats, KeepsFourHundredCalendarDaysAcrossADaylightSavingChange)
{
    WritingStats stats;
    // Written straight into the map, since it is the later record() call that prunes old days.
    stats.days["2025-03-05"] = {1, 1, 1, 0, 0, 0};
    stats.days["2025-03-06"] = {2, 1, 1, 0, 0, 0};
    // 00:30 summer time on 10 April 2026; 400 × 86400 s earlier would still be 5 March in winter time.
    stats.record(1, 1, utc("2026-04-09T22:30:00Z"), berlinMonday);
    // 400 calendar days before 10 April 2026 is 6 March 2025. That day is still kept; the one
    // before it goes.
    EXPECT_FALSE(stats.days.contains("2025-03-05"));
    EXPECT_TRUE(stats.days.contains("2025-03-06"));
    EXPECT_TRUE(stats.days.contains("2026-04-10"));
}

TEST(WritingStats, WordsPerMinuteNeedsTenSecondsAndRoundsHalfAway)
{
    // Below ten seconds there is no rate, while exactly ten gives one. 1 word in 24 s is 2.5 per
    // minute and rounds up to 3. Zero words over a sufficient time are a rate of 0, not a missing
    // value.
    const struct {
        std::int64_t words;
        double seconds;
        std::optional<std::int64_t> expected;
    } cases[] = {{100, 9.9, std::nullopt}, {100, 50, 120}, {1, 24, 3}, {1, 10, 6}, {0, 60, 0}};
    for (const auto& c : cases) {
        WritingStats::Summary summary;
        summary.words = c.words;
        summary.seconds = c.seconds;
        EXPECT_EQ(summary.wordsPerMinute(), c.expected) << c.words << " words in " << c.seconds << " s";
    }
}

TEST(WritingStats, FormatDuration)
{
    // Rounding to whole minutes comes before the split into hours: 3570 s is 59.5 minutes, becomes
    // 60 and reads "1 h", not "60 min". Positive times that would round to 0 read "<1 min".
    const std::pair<double, const char*> cases[]
        = {{0, "0 min"}, {-90, "0 min"}, {29, "<1 min"}, {30, "1 min"}, {89, "1 min"}, {90, "2 min"}, {720, "12 min"},
            {3540, "59 min"}, {3570, "1 h"}, {3600, "1 h"}, {3900, "1 h 5 min"}, {5400, "1 h 30 min"}, {7200, "2 h"}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(WritingStats::formatDuration(seconds), expected) << seconds;
}

TEST(WritingStats, WordCount)
{
    // In these cases a chunk between white space counts once if it holds a letter or digit, so
    // "e-mail" and "3.5" are one word each, while lone punctuation and emoji count nothing.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"two words , 42", 3},
        {"\u2026 \u2014 !", 0},
        {"", 0},
        {"  hello\nworld\t\u00a0again \r\n", 3},
        {"\U0001F642 ok ...", 1},
        {"e-mail don't 3.5", 3},
        {"- -- ---", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(WritingStats::wordCount(text), expected) << text;
}

TEST(WritingStats, FileRoundTripsAndNeedsTheDaysKey)
{
    WritingStats stats;
    stats.days["2026-03-02"] = {5, 3.5, 1, 0, 2, 0};
    stats.days["2025-12-31"] = {};
    const std::string text = stats.encoded();
    EXPECT_NE(text.find("\"2025-12-31\": {\n"), std::string::npos) << text;
    EXPECT_LT(text.find("\"dictations\""), text.find("\"drafts\"")); // sorted keys
    EXPECT_EQ(WritingStats::decode(text), stats);

    // Unknown members are skipped at both levels, and missing ones read as zero.
    const auto partial = WritingStats::decode(R"({"days":{"2026-01-01":{"words":4,"unknown":true}},"x":1})");
    EXPECT_EQ(partial.days.at("2026-01-01"), (WritingStats::Day{4, 0, 0, 0, 0, 0}));
    for (const char* bad :
        {"{}", R"({"days":[]})", R"({"days":{"d":{"words":"4"}}})", R"({"days":{"d":{"words":1.5}}})", "[]", ""})
        EXPECT_THROW((void)WritingStats::decode(bad), WritingStats::DecodeError) << bad;
}

TEST(WritingStats, ValuesOutOfRangeMakeTheFileUnreadable)
{
    // Takes the members without braces; the three closing braces match the three opened in the
    // prefix.
    const auto day = [](const std::string& member) { return R"({"days":{"2026-03-02":{)" + member + "}}}"; };
    const std::string limit = "9007199254740992"; // 2^53
    // 2^53 itself is still accepted, for counts and for seconds.
    EXPECT_EQ(WritingStats::decode(day(R"("words":)" + limit + R"(,"seconds":)" + limit)).days.at("2026-03-02"),
        (WritingStats::Day{WritingStats::maxCount, WritingStats::maxSeconds, 0, 0, 0, 0}));
    // Doubles are 2 apart above 2^53, so the first seconds value that can be told from the limit
    // ends in 994, whereas an integer count is already refused at 993. The two 64-bit extremes fit
    // the integer type and have to be caught by the range check.
    for (const std::string& bad :
        {day(R"("seconds":1e300)"), day(R"("seconds":-1)"), day(R"("seconds":9007199254740994)"), day(R"("words":-1)"),
            day(R"("words":9007199254740993)"), day(R"("dictations":9223372036854775807)"),
            day(R"("edits":-9223372036854775808)"), day(R"("polishes":1e19)"), day(R"("drafts":-2)")}) {
        EXPECT_THROW((void)WritingStats::decode(bad), WritingStats::DecodeError) << bad;
    }
    // The loop above already requires this input to throw; here only the text matters, which names
    // the day and the member.
    try {
        (void)WritingStats::decode(day(R"("words":-1)"));
    } catch (const WritingStats::DecodeError& error) {
        EXPECT_EQ(error.description(), "stats.json: days.2026-03-02.words is out of range");
    }
}

TEST(WritingStats, CountsAndSumsStopAtTheirLimitsAndTheFileStaysReadable)
{
    const auto date = utc("2026-03-02T10:00:00Z");
    WritingStats stats;
    // Words and seconds start one below their limits and the other counts at theirs, so each call
    // below would pass a limit.
    stats.days["2026-03-02"] = {WritingStats::maxCount - 1, WritingStats::maxSeconds - 1, WritingStats::maxCount,
        WritingStats::maxCount, WritingStats::maxCount, WritingStats::maxCount};
    // Adding this word count before clamping would overflow 64 bits.
    stats.record(std::numeric_limits<std::int64_t>::max(), 1e300, date, berlinMonday);
    stats.recordEdit(true, date, berlinMonday);
    stats.recordEdit(false, date, berlinMonday);
    stats.recordDraft(date, berlinMonday);
    const WritingStats::Day full{WritingStats::maxCount, WritingStats::maxSeconds, WritingStats::maxCount,
        WritingStats::maxCount, WritingStats::maxCount, WritingStats::maxCount};
    EXPECT_EQ(stats.days.at("2026-03-02"), full);
    EXPECT_EQ(WritingStats::decode(stats.encoded()), stats);

    // A measured length that is no number or negative counts nothing.
    WritingStats odd;
    // Only the time is dropped. Words and dictations still count: 3 + 3 = 6 words in 2 dictations.
    odd.record(3, std::nan(""), date, berlinMonday);
    odd.record(3, -5, date, berlinMonday);
    EXPECT_EQ(odd.days.at("2026-03-02"), (WritingStats::Day{6, 0, 2, 0, 0, 0}));

    // 1100 full days (an edited file) add up past what 64 bits hold.
    WritingStats many;
    // 1024 days of 2^53 words already make 2^63, one more than the 64-bit maximum, so the sum has
    // to saturate.
    for (int i = 0; i < 1100; ++i)
        many.days[std::to_string(10000 + i)] = full;
    const auto total = many.allTime();
    EXPECT_EQ(total.words, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(total.drafts, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(std::isfinite(total.seconds));
    // 2^63 / 2^53 is 1024, and 1024 / 1100 × 60 is about 55.9.
    EXPECT_EQ(total.wordsPerMinute(), 56); // 2^63 words over 1100 × 2^53 seconds
    WritingStats::Summary fast;
    fast.words = std::numeric_limits<std::int64_t>::max();
    fast.seconds = 10;
    // Six times the 64-bit maximum would be the true rate; it stops at the maximum.
    EXPECT_EQ(fast.wordsPerMinute(), std::numeric_limits<std::int64_t>::max());
    // The minutes stop at 2^63 - 1, which is 153722867280912930 × 60 + 7.
    for (const double seconds : {1e300, HUGE_VAL})
        EXPECT_EQ(WritingStats::formatDuration(seconds), "153722867280912930 h 7 min") << seconds;
    EXPECT_EQ(WritingStats::formatDuration(std::nan("")), "0 min");
}

} // namespace
} // namespace tamblor
