#pragma once

#include "platform/Calendar.h"
#include "platform/UserDefaults.h"
#include "support/Scheduler.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// What the language models have cost the user, in three buckets (dictation cleanup, edits and
// drafts, note outputs), kept in the user-defaults store until the user resets them. Each counted
// dictation or edit also goes to PaidPrices. One tracker is made by the app shell; main thread only.
class SpendTracker final {
public:
    using WallTime = std::chrono::system_clock::time_point;

    // `calendar` gives the user's time zone and `locale` the locale of the summary's date (an
    // ICU or POSIX name; empty: the user's LC_TIME locale).
    SpendTracker(UserDefaults& defaults, const Scheduler& scheduler, Calendar calendar, std::string locale = {});

    // Counts one dictation cleanup (dictations and notes being cleaned). `routing` is the
    // routing's stored text. A cost that is not finite is ignored.
    void record(double cost, const std::optional<std::string>& model, std::string_view routing);
    // Counts one voice edit or draft.
    void recordEdit(double cost, const std::optional<std::string>& model, std::string_view routing);
    // Counts one note output (no start date, no paid prices).
    void recordNotes(double cost);

    // When counting began: the first dictation or edit cost, or the last reset.
    std::optional<WallTime> since() const;
    // "Cleanup spend: $0.0004 · 1 dictation since Mar 2, 2026"
    std::string summary() const;
    // "Dictation $0.12 · Edits $0.03 · Notes $0.00" (the edits part only once an edit was counted)
    std::string breakdown() const;
    double grandTotal() const;
    // "$0.0042" above 0 and below a cent, "$0.12" otherwise. A point whatever the locale.
    static std::string format(double amount);
    // Clears the totals and starts counting now; the paid prices stay.
    void reset();

    // Called after every change of the totals or the paid prices.
    std::function<void()> onChange;

private:
    void add(std::string_view totalKey, std::string_view countKey, double cost);
    void tell() const;
    double total(std::string_view key) const;
    std::int64_t count(std::string_view key) const;

    UserDefaults& m_defaults;
    const Scheduler& m_scheduler;
    Calendar m_calendar;
    std::string m_locale;
};

} // namespace tamblor
