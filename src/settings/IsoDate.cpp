/*
 * Converts between clock time points and a fixed 20-character UTC text. parse() checks the shape
 * first, then the numbers, the calendar and the clock's range, and gives nothing as soon as one
 * check fails.
 */
#include "settings/IsoDate.h"

#include <fmt/format.h>

#include <charconv>

namespace tamblor::IsoDate {

namespace {

using namespace std::chrono;

// The caller makes sure that at + length lies inside the text.
std::optional<int> number(std::string_view text, std::size_t at, std::size_t length)
{
    int value = 0;
    const char* begin = text.data() + at;
    // from_chars alone would accept "-1" and would stop early in "1x" without an error, so every
    // character is checked first.
    for (std::size_t i = 0; i < length; ++i) {
        if (begin[i] < '0' || begin[i] > '9')
            return std::nullopt;
    }
    std::from_chars(begin, begin + length, value);
    return value;
}

} // namespace

std::string format(system_clock::time_point moment)
{
    // floor also rounds down before 1970: half a second before the epoch becomes
    // 1969-12-31T23:59:59Z.
    const auto seconds = floor<std::chrono::seconds>(moment);
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss time(seconds - day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
        time.minutes().count(), time.seconds().count());
}

std::optional<system_clock::time_point> parse(std::string_view text)
{
    // The size is tested first, which keeps the fixed positions after it in range.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text[19] != 'Z')
        return std::nullopt;
    const auto y = number(text, 0, 4);
    const auto mo = number(text, 5, 2);
    const auto d = number(text, 8, 2);
    const auto h = number(text, 11, 2);
    const auto mi = number(text, 14, 2);
    const auto s = number(text, 17, 2);
    // A leap second, written as 60, is refused.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // ok() knows month lengths and leap years: 2026-02-29 is refused, 2028-02-29 passes.
    if (!date.ok())
        return std::nullopt;
    // The clock counts nanoseconds: it reaches from 1677 to 2262 only.
    const sys_seconds moment = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
    // The comparison is made in seconds, where the year 9999 still fits; converting first would
    // overflow.
    if (moment <= ceil<seconds>(system_clock::time_point::min())
        || moment >= floor<seconds>(system_clock::time_point::max()))
        return std::nullopt;
    return system_clock::time_point(moment);
}

} // namespace tamblor::IsoDate
