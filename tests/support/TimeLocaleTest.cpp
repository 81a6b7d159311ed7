/*
 * Checks how a locale for dates is chosen and how dates are then written with it. A POSIX locale
 * name, from a setting or from the environment, is turned into an ICU id, and DateFormat takes
 * such an id together with a pattern or style and a time zone. The environment belongs to the
 * whole process, so tests that change it first put a LocaleVariables object on the stack, which
 * clears the three variables and restores them at the end of the scope. The formatting tests share
 * one fixed instant and name locale and zone themselves.
 */
#include "support/DateFormat.h"
#include "support/TimeLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tamblor;

namespace {

// Sets the three locale variables for one test and puts the outer ones back after it.
class LocaleVariables {
public:
    // Each value is copied into a string before its variable is unset, since the pointer from
    // getenv() need not stay valid after that. The test then starts with none of the three set.
    LocaleVariables()
    {
        for (std::size_t i = 0; i < 3; ++i) {
            if (const char* value = std::getenv(names[i]))
                m_outer[i] = value;
            ::unsetenv(names[i]);
        }
    }
    ~LocaleVariables()
    {
        for (std::size_t i = 0; i < 3; ++i) {
            // A variable that was unset before is unset again and not left as an empty string, so
            // the outer state comes back exactly.
            if (m_outer[i])
                ::setenv(names[i], m_outer[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
    }

    // The test of the environment order fills its values array in this same order and pairs the
    // two by index.
    static constexpr const char* names[3] = {"LC_ALL", "LC_TIME", "LANG"};

private:
    // An empty optional means that the variable was not set, an empty string that it was set to
    // nothing.
    std::optional<std::string> m_outer[3];
};

TEST(TimeLocaleTest, APosixNameBecomesAnIcuId)
{
    // The codeset after the dot is dropped, and so is a plain modifier such as @euro, but one of
    // the form key=value is kept because ICU reads it as a keyword. A name with nothing left in
    // front of the dot counts as the POSIX locale.
    const std::pair<std::string, std::string> cases[] = {
        {"de_DE.UTF-8", "de_DE"},
        {"de_DE.UTF-8@euro", "de_DE"},
        {"de_DE@euro", "de_DE"},
        {"en_GB", "en_GB"},
        {"th_TH@calendar=buddhist", "th_TH@calendar=buddhist"},
        {"C", "en_US_POSIX"},
        {"C.UTF-8", "en_US_POSIX"},
        {"POSIX", "en_US_POSIX"},
        {"", "en_US_POSIX"},
        {".UTF-8", "en_US_POSIX"},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(TimeLocale::icuID(name), id) << name;
}

// The C library's order: LC_ALL over LC_TIME over LANG; a set but empty variable doesn't count.
TEST(TimeLocaleTest, TheEnvironmentIsReadInTheCLibrarysOrder)
{
    // A null pointer leaves the variable unset, "" sets it to an empty value; both must let the
    // next variable decide.
    struct Case {
        const char* all;
        const char* time;
        const char* lang;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en_US_POSIX"},
        {nullptr, nullptr, "fr_FR.UTF-8", "fr_FR"},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"},
        {"en_GB.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "en_GB"},
        {"", "", "fr_FR.UTF-8", "fr_FR"},
        {"", "de_DE@euro", nullptr, "de_DE"},
        {"C.UTF-8", "de_DE.UTF-8", nullptr, "en_US_POSIX"},
        {nullptr, "POSIX", "fr_FR", "en_US_POSIX"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a variable set by one case can't leak into the next.
        const LocaleVariables scope;
        const char* values[3] = {c.all, c.time, c.lang};
        for (std::size_t i = 0; i < 3; ++i) {
            if (values[i])
                ::setenv(LocaleVariables::names[i], values[i], 1);
        }
        EXPECT_EQ(TimeLocale::fromEnvironment(), c.expected)
            << (c.all ? c.all : "-") << " " << (c.time ? c.time : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(TimeLocaleTest, AConfiguredLocaleWinsOverTheEnvironment)
{
    const LocaleVariables scope;
    ::setenv("LC_TIME", "fr_FR.UTF-8", 1);
    EXPECT_EQ(TimeLocale::orEnvironment("de_DE.UTF-8"), "de_DE");
    EXPECT_EQ(TimeLocale::orEnvironment("en_GB"), "en_GB");
    // Only an empty setting falls through to LC_TIME, and the name found there is converted like a
    // configured one.
    EXPECT_EQ(TimeLocale::orEnvironment(""), "fr_FR");
}

// 2026-03-01 23:30 UTC: already 2 March in Tokyo, still 1 March in New York.
const auto lateOnTheFirst = std::chrono::system_clock::time_point(std::chrono::seconds(1772407800));

TEST(DateFormatTest, FormatsInTheZoneAndLocaleGiven)
{
    struct Case {
        std::string pattern;
        std::string locale;
        std::string zone;
        std::string expected;
    };
    // The instant is 23:30 UTC on Sunday. Nine hours ahead in Tokyo it is 08:30 on Monday, five
    // hours behind in New York 18:30 on Sunday, and one hour ahead in Berlin 00:30 on Monday.
    const Case cases[] = {
        {"EEEE d MMMM yyyy", "en_US_POSIX", "Asia/Tokyo", "Monday 2 March 2026"},
        {"EEEE d MMMM yyyy", "en_US_POSIX", "America/New_York", "Sunday 1 March 2026"},
        {"EEEE d MMMM yyyy", "de_DE", "Europe/Berlin", "Montag 2 März 2026"},
        {"HH:mm", "de_DE", "Europe/Berlin", "00:30"},
        // An unknown zone counts as UTC.
        {"HH:mm", "en_US_POSIX", "Nowhere/Atlantis", "23:30"},
        // Thai's own calendar counts Buddhist years; the Gregorian one is kept unless asked.
        {"yyyy", "th_TH", "UTC", "2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFormat(c.pattern, c.locale, c.zone).text(lateOnTheFirst), c.expected)
            << c.pattern << " " << c.locale;
    // With Days::locales the calendar of the locale applies: 2026 + 543 = 2569.
    EXPECT_EQ(DateFormat("yyyy", "th_TH", "UTC", DateFormat::Days::locales).text(lateOnTheFirst), "2569");
}

TEST(DateFormatTest, StylesFollowTheLocale)
{
    EXPECT_EQ(DateFormat(DateFormat::Style::mediumDate, "en_US", "UTC", DateFormat::Days::locales).text(lateOnTheFirst),
        "Mar 1, 2026");
    EXPECT_EQ(DateFormat(DateFormat::Style::mediumDate, "de_DE", "UTC").text(lateOnTheFirst), "01.03.2026");
    EXPECT_EQ(DateFormat(DateFormat::Style::shortTime, "de_DE", "Europe/Berlin").text(lateOnTheFirst), "00:30");
    EXPECT_EQ(
        DateFormat(DateFormat::Style::mediumDateShortTime, "de_DE", "UTC").text(lateOnTheFirst), "01.03.2026, 23:30");
}

TEST(DateFormatTest, UpperCaseFollowsTheLocalesRules)
{
    // Turkish pairs i with the dotted İ, so the same word gives different capitals depending on
    // the locale passed.
    EXPECT_EQ(DateFormat::upper("istanbul", "tr_TR"), "İSTANBUL");
    EXPECT_EQ(DateFormat::upper("istanbul", "en_US"), "ISTANBUL");
    EXPECT_EQ(DateFormat::upper("straße", "de_DE"), "STRASSE");
}

} // namespace
