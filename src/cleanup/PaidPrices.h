#pragma once

#include "platform/UserDefaults.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor::PaidPrices {

// What a recorded cost paid for.
enum class Kind { dictation, edit };

// The mean cost per call over a key's recorded calls, in US dollars.
struct Average {
    double cost = 0;
    int count = 0;
    bool operator==(const Average&) const = default;
};

// The user-defaults entry: key -> the costs of its last calls, oldest first.
inline constexpr std::string_view defaultsKey = "paidPrices";
inline constexpr std::size_t keptPerKey = 20;
inline constexpr std::size_t minimumForAverage = 3;

// "dictation" or "edit".
std::string_view word(Kind kind);
// kind word + "|" + model id + "|" + routing text: "dictation|openai/gpt-4o-mini|" for balanced.
std::string key(Kind kind, std::string_view model, std::string_view routing);

// Appends one cost under its key, keeping the last 20. Nothing happens without a model id or
// for a cost that is negative or not finite.
void record(UserDefaults& defaults,
    double cost,
    Kind kind,
    const std::optional<std::string>& model,
    std::string_view routing);

// The averages of every key with at least 3 recorded costs.
std::map<std::string, Average> averages(const UserDefaults& defaults);

} // namespace tamblor::PaidPrices
