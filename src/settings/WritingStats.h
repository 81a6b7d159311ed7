#pragma once

#include "platform/Calendar.h"
#include "support/Error.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// How much the user wrote by voice, per day of the user's calendar. Every counted event drops the
// days older than 400 calendar days.
struct WritingStats {
    using WallTime = std::chrono::system_clock::time_point;

    // The six counters, of one day or summed over several.
    struct Counts {
        std::int64_t words = 0;
        double seconds = 0; // speaking time
        std::int64_t dictations = 0; // dictations and spoken notes
        std::int64_t edits = 0; // voice edits of a selection
        std::int64_t polishes = 0; // polishes of a selection
        std::int64_t drafts = 0; // texts drafted by voice
        bool operator==(const Counts&) const = default;
    };
    using Day = Counts;

    struct Summary : Counts {
        // Nothing below 10 seconds; otherwise words per minute, rounded half away from zero.
        std::optional<std::int64_t> wordsPerMinute() const;
    };

    // stats.json (or a backup's copy of it) does not decode.
    class DecodeError final : public Error {
    public:
        using Error::Error;
    };

    // The most a day's counter or its seconds can hold (2^53: beyond it JSON numbers are no longer
    // exact). Counting stops there; a file holding more, or a negative value, does not decode.
    static constexpr std::int64_t maxCount = std::int64_t{1} << 53;
    static constexpr double maxSeconds = static_cast<double>(maxCount);

    // Day key ("%04d-%02d-%02d" in the calendar) to counters.
    std::map<std::string, Day> days;

    bool operator==(const WritingStats&) const = default;

    // A dictation (or spoken note): nothing at all when words is 0 or less.
    void record(std::int64_t words, double seconds, WallTime date, const Calendar& calendar);
    // A voice edit (polish false) or a polish (true) of a selection.
    void recordEdit(bool polish, WallTime date, const Calendar& calendar);
    void recordDraft(WallTime date, const Calendar& calendar);
    // The totals of the calendar week holding now (sums stop at the largest number they can hold).
    Summary thisWeek(WallTime now, const Calendar& calendar) const;
    // The sum of every stored day.
    Summary allTime() const;

    static std::string key(WallTime date, const Calendar& calendar);
    // Pieces between whitespace that hold at least one letter or digit.
    static std::int64_t wordCount(std::string_view text);
    // "0 min", "<1 min", "12 min", "2 h", "1 h 5 min".
    static std::string formatDuration(double seconds);

    // stats.json: {"days": {key: {six counters}}}, pretty-printed with sorted keys.
    std::string encoded() const;
    // "days" is required; counters missing inside a day count as 0; a counter out of range is an
    // error like a value of the wrong type. Throws DecodeError.
    static WritingStats decode(std::string_view json);

private:
    void dropOldDays(WallTime now, const Calendar& calendar);
    template <typename Days>
    static Summary total(const Days& days);
};

} // namespace tamblor
