/*
 * Turns moments into localised text with an ICU formatter that is built once and then reused. Both
 * constructors choose the locale with its calendar, create the formatter and then set its time
 * zone; text() converts the moment to ICU's count and formats it. A formatter that ICU refuses to
 * create leaves the pointer null, which text() answers with an empty string.
 */
#include "support/DateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tamblor {

namespace {

// ICU takes the calendar from the locale unless a keyword overrides it: "th_TH" alone counts
// Buddhist years, so 2024 reads 2567, while with calendar=gregorian it reads 2024.
icu::Locale localeFor(std::string_view id, DateFormat::Days days)
{
    icu::Locale locale(std::string(id).c_str());
    if (days == DateFormat::Days::gregorian) {
        UErrorCode status = U_ZERO_ERROR;
        locale.setKeywordValue("calendar", "gregorian", status);
    }
    return locale;
}

// The caller owns the returned formatter; the constructor puts it straight into m_format.
icu::DateFormat* created(DateFormat::Style style, const icu::Locale& locale)
{
    switch (style) {
    case DateFormat::Style::shortTime:
        return icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale);
    case DateFormat::Style::mediumDate:
        return icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale);
    case DateFormat::Style::mediumDateShortTime:
        return icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale);
    }
    return nullptr;
}

void setZone(icu::DateFormat* format, std::string_view timeZone)
{
    if (format)
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
}

} // namespace

DateFormat::DateFormat(std::string_view pattern, std::string_view locale, std::string_view timeZone, Days days)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(pattern), localeFor(locale, days), status);
    // Kept only on success, since ICU reports a bad pattern or locale through the status and not
    // by throwing.
    if (U_SUCCESS(status))
        m_format = std::move(format);
    setZone(m_format.get(), timeZone);
}

DateFormat::DateFormat(Style style, std::string_view locale, std::string_view timeZone, Days days)
    : m_format(created(style, localeFor(locale, days)))
{
    setZone(m_format.get(), timeZone);
}

// Defined here, where icu::DateFormat is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
DateFormat::~DateFormat() = default;
DateFormat::DateFormat(DateFormat&&) noexcept = default;
DateFormat& DateFormat::operator=(DateFormat&&) noexcept = default;

double DateFormat::icuDate(WallTime moment)
{
    return std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
}

// Fractions finer than the clock's tick are cut off towards zero; 1500.0 becomes 1.5 seconds after
// 1970.
DateFormat::WallTime DateFormat::fromIcuDate(double date)
{
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double, std::milli>(date)));
}

std::string DateFormat::text(WallTime moment) const
{
    if (!m_format)
        return {};
    icu::UnicodeString text;
    m_format->format(icuDate(moment), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::string DateFormat::upper(std::string_view text, std::string_view locale)
{
    // Works on the whole string because upper case can change its length: "ß" becomes "SS".
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(text);
    string.toUpper(icu::Locale(std::string(locale).c_str()));
    std::string result;
    string.toUTF8String(result);
    return result;
}

} // namespace tamblor
