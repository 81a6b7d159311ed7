/*
 * Turns POSIX locale names into ICU ids by cutting them at '@' and '.'; the environment is asked
 * only when no name is configured.
 */
#include "support/TimeLocale.h"

#include <cstdlib>

namespace tamblor::TimeLocale {

namespace {

constexpr const char* cLocale = "en_US_POSIX";

} // namespace

std::string fromEnvironment()
{
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return icuID(value);
    }
    return cLocale;
}

std::string icuID(std::string_view name)
{
    const auto at = name.find('@');
    const std::string_view base = name.substr(0, at);
    // "th_TH.UTF-8@calendar=buddhist" has the base "th_TH.UTF-8" and the id "th_TH". Without a '.'
    // the find gives npos, and substr keeps the whole base.
    std::string id(base.substr(0, base.find('.')));
    // Tested after the codeset is cut, so "C.UTF-8" gives the fallback as well.
    if (id.empty() || id == "C" || id == "POSIX")
        return cLocale;
    // "@euro" names a POSIX variant ICU doesn't know; "@calendar=…" is ICU's own.
    if (at != std::string_view::npos && name.find('=', at) != std::string_view::npos)
        id += name.substr(at);
    return id;
}

std::string orEnvironment(std::string_view configured)
{
    return configured.empty() ? fromEnvironment() : icuID(configured);
}

} // namespace tamblor::TimeLocale
