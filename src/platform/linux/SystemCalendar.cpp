#include "platform/linux/SystemCalendar.h"

#include <unicode/timezone.h>

#include <clocale>
#include <cstdint>
#include <langinfo.h>
#include <locale.h>

namespace tamblor::SystemCalendar {

namespace {

std::string hostTimeZone()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone)
        zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    return name.empty() ? std::string("UTC") : name;
}

// glibc describes the first weekday as an offset from the weekday of a reference date
// (week-1stday, a YYYYMMDD number; 19971130 was a Sunday).
Calendar::Weekday localeFirstWeekday()
{
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return Calendar::Weekday::Sunday;
    const auto reference
        = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, locale)));
    const int offset = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, locale)[0];
    freelocale(locale);
    const int referenceWeekday = reference == 19971201 ? 2 : 1; // a Monday or the usual Sunday
    const int weekday = (referenceWeekday - 1 + offset - 1) % 7 + 1;
    if (weekday < 1 || weekday > 7)
        return Calendar::Weekday::Sunday;
    return static_cast<Calendar::Weekday>(weekday);
}

} // namespace

Calendar current()
{
    return Calendar(hostTimeZone(), localeFirstWeekday());
}

} // namespace tamblor::SystemCalendar
