#pragma once

#include "platform/Calendar.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tamblor {

// Day titles and times of day for the panel's pages, through ICU in one locale and the zone of a
// calendar (always the Gregorian calendar).
class DateTexts final {
public:
    using WallTime = std::chrono::system_clock::time_point;

    // locale: an ICU locale id ("de_DE"); empty: the LC_TIME locale of the environment.
    DateTexts(const Calendar& calendar, std::string_view locale = {});
    ~DateTexts();
    DateTexts(const DateTexts&) = delete;
    DateTexts& operator=(const DateTexts&) = delete;

    // The group title of a day in the history: "TODAY", "YESTERDAY", else the weekday, day and
    // month ("EEEE d MMMM", with " yyyy" outside the current year) in the locale, in upper case.
    std::string dayTitle(WallTime date, WallTime now) const;
    // The calendar day of a moment in the calendar's zone (quick: for grouping thousands of entries).
    Calendar::Day day(WallTime date) const;
    // The time of day in the locale's short time style ("3:07 PM", "15:07").
    std::string timeOfDay(WallTime date) const;

private:
    struct Formatters;
    Calendar m_calendar;
    std::unique_ptr<Formatters> m_formatters;
};

} // namespace tamblor
