#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tamblor {

// The user's calendar: the Gregorian calendar in a time zone, with weeks starting on a given weekday.
// A plain value: the app shell builds the user's one (SystemCalendar), tests build their own.
class Calendar final {
public:
    using WallTime = std::chrono::system_clock::time_point;

    enum class Weekday { Sunday = 1, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

    struct Day {
        int year = 0;
        int month = 0; // 1...12
        int day = 0; // 1...31
        bool operator==(const Day&) const = default;
    };

    struct LocalTime {
        Day date;
        int hour = 0;
        int minute = 0;
        int second = 0;
        bool operator==(const LocalTime&) const = default;
    };

    struct Interval {
        WallTime start;
        WallTime end; // exclusive
    };

    // timeZone: an IANA name such as "Europe/Berlin"; an unknown name gives UTC.
    Calendar(std::string timeZone, Weekday firstWeekday);

    const std::string& timeZone() const { return m_timeZone; }
    Weekday firstWeekday() const { return m_firstWeekday; }

    // The date of a moment in this zone; nothing when the calendar cannot tell.
    std::optional<Day> day(WallTime moment) const;
    std::optional<LocalTime> localTime(WallTime moment) const;
    // The moment moved by whole calendar days (same local time of day where it exists).
    std::optional<WallTime> addingDays(int days, WallTime moment) const;
    // The week holding the moment: from midnight of its first weekday to the next one.
    std::optional<Interval> weekInterval(WallTime moment) const;

private:
    std::string m_timeZone;
    Weekday m_firstWeekday;
};

} // namespace tamblor
