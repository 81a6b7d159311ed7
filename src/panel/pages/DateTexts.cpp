/*
 * Turns moments into day titles, calendar days and times of day for one locale and one time zone.
 * The constructor settles both and builds the formatters once, so that later calls just use them.
 * Titles compare days through the calendar, while day() works out its answer from the zone's
 * offset without a formatter.
 */
#include "panel/pages/DateTexts.h"

#include "support/DateFormat.h"
#include "support/TimeLocale.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tamblor {

struct DateTexts::Formatters {
    std::string locale;
    DateFormat thisYear;
    DateFormat otherYear;
    DateFormat time;
    std::unique_ptr<icu::TimeZone> zone;
};

DateTexts::DateTexts(const Calendar& calendar, std::string_view locale)
    : m_calendar(calendar)
{
    const std::string id = locale.empty() ? TimeLocale::fromEnvironment() : std::string(locale);
    const std::string& zone = calendar.timeZone();
    m_formatters = std::make_unique<Formatters>(Formatters{id, DateFormat("EEEE d MMMM", id, zone),
        DateFormat("EEEE d MMMM yyyy", id, zone), DateFormat(DateFormat::Style::shortTime, id, zone),
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)))});
}

DateTexts::~DateTexts() = default;

std::string DateTexts::dayTitle(WallTime date, WallTime now) const
{
    const auto day = m_calendar.day(date);
    const auto today = m_calendar.day(now);
    // When the calendar gives no day for one of the moments, the title falls through to the form
    // with the year.
    if (day && today) {
        if (*day == *today)
            return "TODAY";
        if (const auto before = m_calendar.addingDays(-1, now)) {
            if (m_calendar.day(*before) == day)
                return "YESTERDAY";
        }
    }
    const bool sameYear = day && today && day->year == today->year;
    return DateFormat::upper(
        (sameYear ? m_formatters->thisYear : m_formatters->otherYear).text(date), m_formatters->locale);
}

Calendar::Day DateTexts::day(WallTime date) const
{
    const UDate moment = DateFormat::icuDate(date);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    m_formatters->zone->getOffset(moment, false, raw, dst, status);
    // Adding the offsets to UTC and rounding down gives the local day: 23:30 UTC on 31 December
    // with raw at 3600000 and dst at 0 is 00:30, so 1 January.
    const auto local = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(std::int64_t(moment) + raw + dst)));
    const std::chrono::year_month_day ymd(local);
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

std::string DateTexts::timeOfDay(WallTime date) const
{
    return m_formatters->time.text(date);
}

} // namespace tamblor
