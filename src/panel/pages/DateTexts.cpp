#include "panel/pages/DateTexts.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>

namespace tamblor {

namespace {

UDate toUDate(DateTexts::WallTime moment)
{
    return std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

struct DateTexts::Formatters {
    icu::Locale locale;
    std::unique_ptr<icu::SimpleDateFormat> thisYear;
    std::unique_ptr<icu::SimpleDateFormat> otherYear;
    std::unique_ptr<icu::DateFormat> time;
    std::unique_ptr<icu::TimeZone> zone;
};

std::string DateTexts::environmentLocale()
{
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string name(value);
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX")
            return "en_US_POSIX";
        return name;
    }
    return "en_US_POSIX";
}

DateTexts::DateTexts(const Calendar& calendar, std::string_view locale)
    : m_calendar(calendar)
    , m_formatters(std::make_unique<Formatters>())
{
    const std::string id = locale.empty() ? environmentLocale() : std::string(locale);
    icu::Locale where(id.c_str());
    UErrorCode status = U_ZERO_ERROR;
    where.setKeywordValue("calendar", "gregorian", status);
    m_formatters->locale = where;
    const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone())));
    status = U_ZERO_ERROR;
    m_formatters->thisYear = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("EEEE d MMMM"), where, status);
    status = U_ZERO_ERROR;
    m_formatters->otherYear
        = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("EEEE d MMMM yyyy"), where, status);
    m_formatters->time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, where));
    m_formatters->zone.reset(zone->clone());
    m_formatters->thisYear->setTimeZone(*zone);
    m_formatters->otherYear->setTimeZone(*zone);
    if (m_formatters->time)
        m_formatters->time->setTimeZone(*zone);
}

DateTexts::~DateTexts() = default;

std::string DateTexts::dayTitle(WallTime date, WallTime now) const
{
    const auto day = m_calendar.day(date);
    const auto today = m_calendar.day(now);
    if (day && today) {
        if (*day == *today)
            return "TODAY";
        if (const auto before = m_calendar.addingDays(-1, now)) {
            if (m_calendar.day(*before) == day)
                return "YESTERDAY";
        }
    }
    const bool sameYear = day && today && day->year == today->year;
    icu::UnicodeString text;
    (sameYear ? m_formatters->thisYear : m_formatters->otherYear)->format(toUDate(date), text);
    return utf8(text.toUpper(m_formatters->locale));
}

Calendar::Day DateTexts::day(WallTime date) const
{
    const UDate moment = toUDate(date);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    m_formatters->zone->getOffset(moment, false, raw, dst, status);
    const auto local = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(std::int64_t(moment) + raw + dst)));
    const std::chrono::year_month_day ymd(local);
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

std::string DateTexts::timeOfDay(WallTime date) const
{
    if (!m_formatters->time)
        return {};
    icu::UnicodeString text;
    m_formatters->time->format(toUDate(date), text);
    return utf8(text);
}

} // namespace tamblor
