// The spending slice: what the language models cost, and the prices actually paid per model.
#include "app/PanelSlices.h"

#include "cleanup/PaidPrices.h"
#include "cleanup/SpendTracker.h"
#include "platform/UserDefaults.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

namespace {

// The type is checked before the number is taken, so a missing key or a value of another type
// counts as 0.
std::int64_t spendCount(const UserDefaults& defaults, std::string_view key)
{
    const auto value = defaults.value(key);
    return value && value->is_number() ? value->get<std::int64_t>() : 0;
}

} // namespace

void writeSpending(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const UserDefaults& defaults = sources.services.defaults;
    const SpendTracker& spending = sources.spending;
    s.paidPrices = PaidPrices::averages(defaults);
    // One counter at 1 or more, or a start time in the tracker, is enough to count as spending.
    // Otherwise both texts stay empty, so the panel can tell "nothing spent yet" from a total that
    // happens to be zero.
    const bool spent = spendCount(defaults, "cleanupSpendCount") >= 1 || spendCount(defaults, "editsSpendCount") >= 1
        || spendCount(defaults, "notesSpendCount") >= 1 || spending.since().has_value();
    s.spendSummary = spent ? std::optional(SpendTracker::format(spending.grandTotal())) : std::nullopt;
    s.spendBreakdown = spent ? std::optional(spending.breakdown()) : std::nullopt;
}

} // namespace tamblor::PanelSlices
