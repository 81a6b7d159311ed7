#include "settings/WritingStats.h"

#include "support/Json.h"
#include "support/Text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace tamblor {

namespace {

WritingStats::Day&
dayFor(std::map<std::string, WritingStats::Day>& days, WritingStats::WallTime date, const Calendar& calendar)
{
    return days[WritingStats::key(date, calendar)];
}

} // namespace

std::optional<std::int64_t> WritingStats::Summary::wordsPerMinute() const
{
    if (seconds < 10)
        return std::nullopt;
    return std::llround(static_cast<double>(words) / seconds * 60);
}

std::string WritingStats::key(WallTime date, const Calendar& calendar)
{
    auto day = calendar.day(date);
    if (!day) {
        const std::chrono::year_month_day utc(std::chrono::floor<std::chrono::days>(date));
        day = Calendar::Day{static_cast<int>(utc.year()), static_cast<int>(static_cast<unsigned>(utc.month())),
            static_cast<int>(static_cast<unsigned>(utc.day()))};
    }
    return fmt::format("{:04}-{:02}-{:02}", day->year, day->month, day->day);
}

void WritingStats::record(std::int64_t words, double seconds, WallTime date, const Calendar& calendar)
{
    if (words <= 0)
        return;
    Day& day = dayFor(days, date, calendar);
    day.words += words;
    day.seconds += seconds;
    day.dictations += 1;
    dropOldDays(date, calendar);
}

void WritingStats::recordEdit(bool polish, WallTime date, const Calendar& calendar)
{
    Day& day = dayFor(days, date, calendar);
    (polish ? day.polishes : day.edits) += 1;
    dropOldDays(date, calendar);
}

void WritingStats::recordDraft(WallTime date, const Calendar& calendar)
{
    dayFor(days, date, calendar).drafts += 1;
    dropOldDays(date, calendar);
}

void WritingStats::dropOldDays(WallTime now, const Calendar& calendar)
{
    const auto cutOff = calendar.addingDays(-400, now);
    if (!cutOff)
        return;
    days.erase(days.begin(), days.lower_bound(key(*cutOff, calendar)));
}

template <typename Days>
WritingStats::Summary WritingStats::total(const Days& range)
{
    Summary summary;
    for (const auto& [key, day] : range) {
        summary.words += day.words;
        summary.seconds += day.seconds;
        summary.dictations += day.dictations;
        summary.edits += day.edits;
        summary.polishes += day.polishes;
        summary.drafts += day.drafts;
    }
    return summary;
}

WritingStats::Summary WritingStats::thisWeek(WallTime now, const Calendar& calendar) const
{
    const auto week = calendar.weekInterval(now);
    if (!week)
        return {};
    const std::string first = key(week->start, calendar);
    const std::string last = key(week->end - std::chrono::seconds(1), calendar);
    std::map<std::string, Day> inWeek(days.lower_bound(first), days.upper_bound(last));
    return total(inWeek);
}

WritingStats::Summary WritingStats::allTime() const
{
    return total(days);
}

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
    return count + (inPiece && pieceCounts ? 1 : 0);
}

std::string WritingStats::formatDuration(double seconds)
{
    const auto minutes = static_cast<std::int64_t>(std::round(seconds / 60));
    if (minutes < 1)
        return seconds > 0 ? "<1 min" : "0 min";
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
            value.read("words", day.words);
            value.read("seconds", day.seconds);
            value.read("dictations", day.dictations);
            value.read("edits", day.edits);
            value.read("polishes", day.polishes);
            value.read("drafts", day.drafts);
            stats.days[key] = day;
        }
        return stats;
    } catch (const JsonError& error) {
        throw DecodeError(error.description());
    }
}

} // namespace tamblor
