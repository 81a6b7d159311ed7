#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The program's small persistent state outside the settings file: the on/off switch, the
// spending counters, the update bookkeeping. Named JSON values; dates are stored as ISO-8601 UTC
// texts (IsoDate). Used on the main thread only. Numbers must be finite: JSON has no others.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value, or nothing when the key has none.
    virtual std::optional<nlohmann::ordered_json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, nlohmann::ordered_json value) = 0;
    virtual void removeValue(std::string_view key) = 0;

    // Typed reads: nothing when the key is absent or holds another type.
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    // Whole numbers only (3.0 counts, 3.5 does not).
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
};

} // namespace tamblor
