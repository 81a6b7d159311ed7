#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace tamblor {

// One date or time format through ICU: a pattern or one of ICU's styles, in an ICU locale and an
// IANA time zone (an unknown one gives UTC). One thread at a time.
class DateFormat final {
public:
    using WallTime = std::chrono::system_clock::time_point;

    enum class Style { shortTime, mediumDate, mediumDateShortTime };
    // Which calendar counts the days: always the Gregorian one, or the locale's own.
    enum class Days { gregorian, locales };

    // pattern: ICU's date pattern syntax ("EEEE d MMMM yyyy").
    DateFormat(std::string_view pattern,
        std::string_view locale,
        std::string_view timeZone,
        Days days = Days::gregorian);
    DateFormat(Style style, std::string_view locale, std::string_view timeZone, Days days = Days::gregorian);
    ~DateFormat();
    DateFormat(DateFormat&&) noexcept;
    DateFormat& operator=(DateFormat&&) noexcept;

    // The moment as text; empty when ICU has no such format for the locale.
    std::string text(WallTime moment) const;

    // Text in upper case by the rules of an ICU locale ("i" is "İ" in Turkish).
    static std::string upper(std::string_view text, std::string_view locale);

    // A moment as ICU counts it (a UDate: milliseconds since 1970), and back.
    static double icuDate(WallTime moment);
    static WallTime fromIcuDate(double date);

private:
    std::unique_ptr<icu::DateFormat> m_format;
};

} // namespace tamblor
