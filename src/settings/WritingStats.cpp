/*
 * Counts dictation activity in a map from day key to counters, sums ranges of it and converts it
 * to and from JSON. Each record operation finds or creates the day's entry, adds with a ceiling
 * and then prunes old days. Pruning and the weekly total select ranges by comparing keys as text,
 * so they depend on the zero-padded form that key() produces. Decoding enforces the same ceilings
 * as recording, so a file written from recorded counters stays within the accepted range.
 */
#include "settings/WritingStats.h"

#include "support/Json.h"
#include "support/Text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamblor {

namespace {

WritingStats::Day&
dayFor(std::map<std::string, WritingStats::Day>& days, WritingStats::WallTime date, const Calendar& calendar)
{
    // operator[] inserts an all-zero day when the key is new, so calling this already creates the
    // entry.
    return days[WritingStats::key(date, calendar)];
}

// Integer sums that stop at the largest value instead of wrapping.
std::int64_t
saturatingSum(std::int64_t a, std::int64_t b, std::int64_t limit = std::numeric_limits<std::int64_t>::max())
{
    std::int64_t sum = 0;
    // The builtin reports signed overflow, which a plain addition would make undefined behaviour.
    // With limit 10, 7 + 5 gives 10.
    if (__builtin_add_overflow(a, b, &sum) || sum > limit)
        return limit;
    return sum;
}

// A whole number of minutes (or words per minute) as an integer, held at the largest one.
std::int64_t clampedRound(double value)
{
    constexpr double limit = 9223372036854775807.0; // rounds up to 2^63, which no int64 holds
    // The limit is tested first because llround has no specified result for a value outside its
    // return type.
    return value >= limit ? std::numeric_limits<std::int64_t>::max() : std::llround(value);
}

// A counter of a day in the file: absent is 0; present, it must lie between 0 and maxCount.
void readCount(const JsonReader& day, std::string_view key, std::int64_t& target)
{
    const auto value = day.member(key);
    if (!value)
        return;
    target = value->integer();
    // Throwing after target was written is harmless: decode() abandons the half-filled day along
    // with the whole result.
    if (target < 0 || target > WritingStats::maxCount)
        throw WritingStats::DecodeError(fmt::format("stats.json: {} is out of range", value->path()));
}

void readSeconds(const JsonReader& day, double& target)
{
    const auto value = day.member("seconds");
    if (!value)
        return;
    target = value->number();
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(target >= 0 && target <= WritingStats::maxSeconds))
        throw WritingStats::DecodeError(fmt::format("stats.json: {} is out of range", value->path()));
}

} // namespace

std::optional<std::int64_t> WritingStats::Summary::wordsPerMinute() const
{
    // Besides hiding rates from very short samples, this keeps the division below away from zero.
    // For example, 30 words in 12 s give 30 / 12 * 60 = 150.
    if (seconds < 10)
        return std::nullopt;
    return clampedRound(static_cast<double>(words) / seconds * 60);
}

std::string WritingStats::key(WallTime date, const Calendar& calendar)
{
    auto day = calendar.day(date);
    // When the calendar cannot name the day, the UTC date stands in, so a key is produced either
    // way.
    if (!day) {
        const std::chrono::year_month_day utc(std::chrono::floor<std::chrono::days>(date));
        day = Calendar::Day{static_cast<int>(utc.year()), static_cast<int>(static_cast<unsigned>(utc.month())),
            static_cast<int>(static_cast<unsigned>(utc.day()))};
    }
    // Zero padding makes text order equal date order for four-digit years: "2024-09-30" sorts
    // before "2024-10-01". The map's range lookups need this.
    return fmt::format("{:04}-{:02}-{:02}", day->year, day->month, day->day);
}

void WritingStats::record(std::int64_t words, double seconds, WallTime date, const Calendar& calendar)
{
    if (words <= 0)
        return;
    Day& day = dayFor(days, date, calendar);
    day.words = saturatingSum(day.words, words, maxCount);
    // A measured length that is no number or negative adds nothing.
    day.seconds = std::min(day.seconds + (seconds > 0 ? seconds : 0.0), maxSeconds);
    day.dictations = saturatingSum(day.dictations, 1, maxCount);
    // Pruning is measured from the event's own date, not from the current clock. It comes last,
    // when the reference to the day is no longer needed.
    dropOldDays(date, calendar);
}

void WritingStats::recordEdit(bool polish, WallTime date, const Calendar& calendar)
{
    Day& day = dayFor(days, date, calendar);
    std::int64_t& counter = polish ? day.polishes : day.edits;
    counter = saturatingSum(counter, 1, maxCount);
    dropOldDays(date, calendar);
}

void WritingStats::recordDraft(WallTime date, const Calendar& calendar)
{
    Day& day = dayFor(days, date, calendar);
    day.drafts = saturatingSum(day.drafts, 1, maxCount);
    dropOldDays(date, calendar);
}

void WritingStats::dropOldDays(WallTime now, const Calendar& calendar)
{
    const auto cutOff = calendar.addingDays(-400, now);
    if (!cutOff)
        return;
    // lower_bound stops at the first key not before the cut-off, so the cut-off day itself is
    // kept.
    days.erase(days.begin(), days.lower_bound(key(*cutOff, calendar)));
}

template <typename Days>
WritingStats::Summary WritingStats::total(const Days& range)
{
    Summary summary;
    for (const auto& [key, day] : range) {
        // No maxCount here: a sum over several days may exceed one day's ceiling and stops only at
        // the int64 maximum.
        summary.words = saturatingSum(summary.words, day.words);
        summary.seconds += day.seconds; // finite: at most maxSeconds per day
        summary.dictations = saturatingSum(summary.dictations, day.dictations);
        summary.edits = saturatingSum(summary.edits, day.edits);
        summary.polishes = saturatingSum(summary.polishes, day.polishes);
        summary.drafts = saturatingSum(summary.drafts, day.drafts);
    }
    return summary;
}

WritingStats::Summary WritingStats::thisWeek(WallTime now, const Calendar& calendar) const
{
    const auto week = calendar.weekInterval(now);
    if (!week)
        return {};
    const std::string first = key(week->start, calendar);
    // The interval's end is treated as exclusive. One second before a Monday 00:00 end is Sunday
    // 23:59:59, so the next week's first day stays out.
    const std::string last = key(week->end - std::chrono::seconds(1), calendar);
    std::map<std::string, Day> inWeek(days.lower_bound(first), days.upper_bound(last));
    return total(inWeek);
}

WritingStats::Summary WritingStats::allTime() const
{
    return total(days);
}

// Walks the code points once, tracking whether a piece is open and whether it has held a letter or
// digit yet. "well - 3 times" gives 3: the lone dash opens a piece that never counts.
std::int64_t WritingStats::wordCount(std::string_view text)
{
    std::int64_t count = 0;
    bool inPiece = false;
    bool pieceCounts = false;
    for (const char32_t c : Text::toCodePoints(text)) {
        if (Text::isWhitespace(c)) {
            count += inPiece && pieceCounts ? 1 : 0;
            inPiece = pieceCounts = false;
            continue;
        }
        inPiece = true;
        pieceCounts = pieceCounts || Text::isLetter(c) || Text::isDigit(c);
    }
    // Text that ends without whitespace leaves its last piece open, so it is counted here.
    return count + (inPiece && pieceCounts ? 1 : 0);
}

std::string WritingStats::formatDuration(double seconds)
{
    // The negated test sends NaN here as well as zero and negative values.
    if (!(seconds > 0))
        return "0 min";
    // Rounding to whole minutes comes before the split into hours, so 3599 s becomes 60 minutes
    // and prints "1 h", never "60 min". 29 s rounds to 0 and prints "<1 min"; 3900 s gives 65, "1
    // h 5 min".
    const std::int64_t minutes = clampedRound(seconds / 60);
    if (minutes < 1)
        return "<1 min";
    if (minutes < 60)
        return fmt::format("{} min", minutes);
    if (minutes % 60 == 0)
        return fmt::format("{} h", minutes / 60);
    return fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

std::string WritingStats::encoded() const
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, day] : days) {
        object[key] = {{"words", day.words}, {"seconds", day.seconds}, {"dictations", day.dictations},
            {"edits", day.edits}, {"polishes", day.polishes}, {"drafts", day.drafts}};
    }
    return nlohmann::json{{"days", object}}.dump(2) + "\n";
}

WritingStats WritingStats::decode(std::string_view json)
{
    try {
        const auto document = parseJson(json);
        WritingStats stats;
        for (const auto& [key, value] : JsonReader(document).at("days").members()) {
            Day day;
            readCount(value, "words", day.words);
            readSeconds(value, day.seconds);
            readCount(value, "dictations", day.dictations);
            readCount(value, "edits", day.edits);
            readCount(value, "polishes", day.polishes);
            readCount(value, "drafts", day.drafts);
            stats.days[key] = day;
        }
        return stats;
    } catch (const JsonError& error) {
        // Turns JSON errors into DecodeError, so callers handle one type; the range errors thrown
        // by the readers already have it and pass through.
        throw DecodeError(error.description());
    }
}

} // namespace tamblor
