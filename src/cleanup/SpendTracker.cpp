#include "cleanup/SpendTracker.h"

#include "cleanup/PaidPrices.h"
#include "settings/IsoDate.h"

#include <fmt/format.h>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace tamblor {

namespace {

constexpr std::string_view cleanupUSD = "cleanupSpendUSD";
constexpr std::string_view cleanupCount = "cleanupSpendCount";
constexpr std::string_view cleanupSince = "cleanupSpendSince";
constexpr std::string_view editsUSD = "editsSpendUSD";
constexpr std::string_view editsCount = "editsSpendCount";
constexpr std::string_view notesUSD = "notesSpendUSD";
constexpr std::string_view notesCount = "notesSpendCount";

// The locale dates are shown in: LC_ALL, LC_TIME or LANG as the C library reads them,
// "de_DE.UTF-8@euro" -> "de_DE"; the C locale reads as American English.
icu::Locale dateLocale(const std::string& name)
{
    std::string chosen = name;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        if (!chosen.empty())
            break;
        if (const char* value = std::getenv(variable))
            chosen = value;
    }
    chosen = chosen.substr(0, chosen.find_first_of(".@"));
    if (chosen.empty() || chosen == "C" || chosen == "POSIX")
        chosen = "en_US";
    return icu::Locale(chosen.c_str());
}

std::string mediumDate(std::chrono::system_clock::time_point moment, const std::string& zone, const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!formatter)
        return {};
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(millis), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace

SpendTracker::SpendTracker(UserDefaults& defaults, const Scheduler& scheduler, Calendar calendar, std::string locale)
    : m_defaults(defaults)
    , m_scheduler(scheduler)
    , m_calendar(std::move(calendar))
    , m_locale(std::move(locale))
{
}

void SpendTracker::record(double cost, const std::optional<std::string>& model, std::string_view routing)
{
    if (!std::isfinite(cost))
        return;
    PaidPrices::record(m_defaults, cost, PaidPrices::Kind::dictation, model, routing);
    add(cleanupUSD, cleanupCount, cost);
}

void SpendTracker::recordEdit(double cost, const std::optional<std::string>& model, std::string_view routing)
{
    if (!std::isfinite(cost))
        return;
    PaidPrices::record(m_defaults, cost, PaidPrices::Kind::edit, model, routing);
    add(editsUSD, editsCount, cost);
}

void SpendTracker::recordNotes(double cost)
{
    if (!std::isfinite(cost))
        return;
    m_defaults.setValue(notesUSD, total(notesUSD) + cost);
    m_defaults.setValue(notesCount, count(notesCount) + 1);
    tell();
}

void SpendTracker::add(std::string_view totalKey, std::string_view countKey, double cost)
{
    if (!since())
        m_defaults.setValue(cleanupSince, IsoDate::format(m_scheduler.wallNow()));
    m_defaults.setValue(totalKey, total(totalKey) + cost);
    m_defaults.setValue(countKey, count(countKey) + 1);
    tell();
}

void SpendTracker::tell() const
{
    if (onChange)
        onChange();
}

double SpendTracker::total(std::string_view key) const
{
    return m_defaults.number(key).value_or(0);
}

std::int64_t SpendTracker::count(std::string_view key) const
{
    return m_defaults.integer(key).value_or(0);
}

std::optional<SpendTracker::WallTime> SpendTracker::since() const
{
    const auto text = m_defaults.string(cleanupSince);
    if (!text)
        return std::nullopt;
    return IsoDate::parse(*text);
}

std::string SpendTracker::summary() const
{
    const std::int64_t dictations = count(cleanupCount);
    std::string line = "Cleanup spend: " + format(total(cleanupUSD)) + " · " + std::to_string(dictations)
        + (dictations == 1 ? " dictation" : " dictations");
    if (const auto start = since())
        line += " since " + mediumDate(*start, m_calendar.timeZone(), dateLocale(m_locale));
    return line;
}

std::string SpendTracker::breakdown() const
{
    std::string line = "Dictation " + format(total(cleanupUSD));
    if (count(editsCount) > 0)
        line += " · Edits " + format(total(editsUSD));
    return line + " · Notes " + format(total(notesUSD));
}

double SpendTracker::grandTotal() const
{
    return total(cleanupUSD) + total(editsUSD) + total(notesUSD);
}

std::string SpendTracker::format(double amount)
{
    if (amount > 0 && amount < 0.01)
        return fmt::format("${:.4f}", amount);
    return fmt::format("${:.2f}", amount);
}

void SpendTracker::reset()
{
    for (const std::string_view key : {cleanupUSD, cleanupCount, editsUSD, editsCount, notesUSD, notesCount})
        m_defaults.removeValue(key);
    m_defaults.setValue(cleanupSince, IsoDate::format(m_scheduler.wallNow()));
    tell();
}

} // namespace tamblor
