#pragma once

#include <string>
#include <string_view>

// The locale that dates and times are shown in, as an ICU locale id. Any thread.
namespace tamblor::TimeLocale {

// The id of the environment's time locale: the first of LC_ALL, LC_TIME and LANG that is set and
// not empty, read as icuID reads it; none gives "en_US_POSIX".
std::string fromEnvironment();

// A POSIX locale name as an ICU id: the codeset and a POSIX modifier go ("de_DE.UTF-8@euro" gives
// "de_DE"), ICU keywords stay ("th_TH@calendar=buddhist"); "C", "POSIX" and "" give "en_US_POSIX".
std::string icuID(std::string_view name);

// `configured` as an ICU id when it is given, else the environment's time locale.
std::string orEnvironment(std::string_view configured);

} // namespace tamblor::TimeLocale
