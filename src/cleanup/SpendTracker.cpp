/*
 * Adds up what model calls cost and words the totals for display. The totals live only in the
 * user-defaults store: each query reads them there and each change writes them back, so no copy
 * can go stale. record and recordEdit first pass the cost to PaidPrices and then go through add,
 * while recordNotes updates its own bucket directly. Changes end in tell, which runs onChange if
 * one is set.
 */
#include "cleanup/SpendTracker.h"

#include "cleanup/PaidPrices.h"
#include "settings/IsoDate.h"
#include "support/MainThread.h"

#include "support/DateFormat.h"
#include "support/TimeLocale.h"

#include <fmt/format.h>

#include <cmath>

namespace tamblor {

namespace {

// These are the names under which the totals are saved; changing one would make the user's saved
// figure read as 0. There is a single start date, shared by dictations and edits.
constexpr std::string_view cleanupUSD = "cleanupSpendUSD";
constexpr std::string_view cleanupCount = "cleanupSpendCount";
constexpr std::string_view cleanupSince = "cleanupSpendSince";
constexpr std::string_view editsUSD = "editsSpendUSD";
constexpr std::string_view editsCount = "editsSpendCount";
constexpr std::string_view notesUSD = "notesSpendUSD";
constexpr std::string_view notesCount = "notesSpendCount";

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
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!std::isfinite(cost))
        return;
    // Stored before add, because add calls onChange and a listener that reads the averages there
    // should find this cost in them. Without a model the averages skip the cost, but the totals
    // still count it.
    PaidPrices::record(m_defaults, cost, PaidPrices::Kind::dictation, model, routing);
    add(cleanupUSD, cleanupCount, cost);
}

void SpendTracker::recordEdit(double cost, const std::optional<std::string>& model, std::string_view routing)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!std::isfinite(cost))
        return;
    PaidPrices::record(m_defaults, cost, PaidPrices::Kind::edit, model, routing);
    add(editsUSD, editsCount, cost);
}

void SpendTracker::recordNotes(double cost)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!std::isfinite(cost))
        return;
    // Doesn't go through add, which would set the start date when none is stored.
    m_defaults.setValue(notesUSD, total(notesUSD) + cost);
    m_defaults.setValue(notesCount, count(notesCount) + 1);
    tell();
}

void SpendTracker::add(std::string_view totalKey, std::string_view countKey, double cost)
{
    if (!since())
        m_defaults.setValue(cleanupSince, IsoDate::format(m_scheduler.wallNow()));
    // Reading, adding and writing back are separate steps, so two threads could lose a cost; the
    // main-thread checks in the callers prevent that.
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
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto text = m_defaults.string(cleanupSince);
    if (!text)
        return std::nullopt;
    return IsoDate::parse(*text);
}

std::string SpendTracker::summary() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Only dictations are counted in this line, although the date after "since" may come from an
    // edit. A count of 0 takes the plural.
    const std::int64_t dictations = count(cleanupCount);
    std::string line = "Cleanup spend: " + format(total(cleanupUSD)) + " · " + std::to_string(dictations)
        + (dictations == 1 ? " dictation" : " dictations");
    if (const auto start = since())
        line += " since "
            + DateFormat(DateFormat::Style::mediumDate, TimeLocale::orEnvironment(m_locale), m_calendar.timeZone(),
                DateFormat::Days::locales)
                  .text(*start);
    return line;
}

std::string SpendTracker::breakdown() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::string line = "Dictation " + format(total(cleanupUSD));
    // The count decides and not the amount, so an edit that cost nothing still shows as "Edits
    // $0.00".
    if (count(editsCount) > 0)
        line += " · Edits " + format(total(editsUSD));
    return line + " · Notes " + format(total(notesUSD));
}

double SpendTracker::grandTotal() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return total(cleanupUSD) + total(editsUSD) + total(notesUSD);
}

std::string SpendTracker::format(double amount)
{
    // Four decimals keep small sums from showing as $0.00: 0.0042 gives "$0.0042", while 0 gives
    // "$0.00" and 0.01 gives "$0.01".
    if (amount > 0 && amount < 0.01)
        return fmt::format("${:.4f}", amount);
    return fmt::format("${:.2f}", amount);
}

void SpendTracker::reset()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    for (const std::string_view key : {cleanupUSD, cleanupCount, editsUSD, editsCount, notesUSD, notesCount})
        m_defaults.removeValue(key);
    // The removed totals read as 0 from now on. The date is written at once, so add finds one and
    // the next cost doesn't move it.
    m_defaults.setValue(cleanupSince, IsoDate::format(m_scheduler.wallNow()));
    tell();
}

} // namespace tamblor
