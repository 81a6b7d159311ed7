/*
 * Answers date questions by building a fresh ICU calendar for each call, set to the given moment
 * in the stored zone, so the const methods share no mutable ICU object. Each method reads or moves
 * the calendar's fields and converts the result back. Steps in days work on calendar fields rather
 * than on 24-hour blocks, which keeps them right across clock changes. An ICU error ends in an
 * empty optional.
 */
#include "platform/Calendar.h"

#include "support/DateFormat.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace tamblor {

namespace {

std::unique_ptr<icu::GregorianCalendar>
makeCalendar(const std::string& zone, Calendar::Weekday firstWeekday, Calendar::WallTime moment)
{
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the raw time zone pointer and deletes it, so nothing here may free it.
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), status);
    if (U_FAILURE(status))
        return nullptr;
    // The cast holds because Weekday numbers its days as ICU does, from Sunday = 1 to Saturday =
    // 7; renumbering the enum would break it.
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(static_cast<int>(firstWeekday)));
    calendar->setMinimalDaysInFirstWeek(1);
    calendar->setTime(DateFormat::icuDate(moment), status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

// ICU calls do nothing once the status holds an error, so one check after the last read covers all
// three.
std::optional<Calendar::Day> dayOf(const icu::GregorianCalendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    Calendar::Day day;
    // The extended year runs on through zero (1 BC is 0), whereas UCAL_YEAR would need the era
    // beside it.
    day.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, so January comes as 0 and leaves as 1.
    day.month = calendar.get(UCAL_MONTH, status) + 1;
    day.day = calendar.get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return day;
}

} // namespace

Calendar::Calendar(std::string timeZone, Weekday firstWeekday)
    : m_timeZone(std::move(timeZone))
    , m_firstWeekday(firstWeekday)
{
}

std::optional<Calendar::Day> Calendar::day(WallTime moment) const
{
    const auto calendar = makeCalendar(m_timeZone, m_firstWeekday, moment);
    if (!calendar)
        return std::nullopt;
    return dayOf(*calendar);
}

std::optional<Calendar::LocalTime> Calendar::localTime(WallTime moment) const
{
    const auto calendar = makeCalendar(m_timeZone, m_firstWeekday, moment);
    if (!calendar)
        return std::nullopt;
    const auto date = dayOf(*calendar);
    UErrorCode status = U_ZERO_ERROR;
    LocalTime time;
    time.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    time.minute = calendar->get(UCAL_MINUTE, status);
    time.second = calendar->get(UCAL_SECOND, status);
    if (!date || U_FAILURE(status))
        return std::nullopt;
    time.date = *date;
    return time;
}

std::optional<Calendar::WallTime> Calendar::addingDays(int days, WallTime moment) const
{
    const auto calendar = makeCalendar(m_timeZone, m_firstWeekday, moment);
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Keeps the local time of day: one day on from noon is noon, even if only 23 hours have
    // passed. Negative counts go back.
    calendar->add(UCAL_DATE, days, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return DateFormat::fromIcuDate(result);
}

std::optional<Calendar::Interval> Calendar::weekInterval(WallTime moment) const
{
    const auto calendar = makeCalendar(m_timeZone, m_firstWeekday, moment);
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    // Days since the week began, 0 to 6. With Monday (2) first, a Sunday (1) gives (1 - 2 + 7) % 7
    // = 6; without the + 7 it would be -1 and move forward.
    const int back = (weekday - static_cast<int>(m_firstWeekday) + 7) % 7;
    calendar->add(UCAL_DATE, -back, status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    const UDate start = calendar->getTime(status);
    calendar->add(UCAL_DATE, 7, status);
    // Where a clock change skips the first midnight, the start falls at 01:00 and add() would
    // carry that hour into the end, so midnight is set again.
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    const UDate end = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Interval{DateFormat::fromIcuDate(start), DateFormat::fromIcuDate(end)};
}

} // namespace tamblor
