#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamblor {

// The desktop's setting for what pressing the fn (Globe) key does: 0 nothing, 1 switch the
// keyboard language, 2 emoji picker, 3 system dictation.
class FnKeyPreference {
public:
    virtual ~FnKeyPreference() = default;

    // Whether this desktop has such a setting at all; when not, unavailableReason() says why.
    virtual bool isAvailable() const = 0;
    virtual std::string unavailableReason() const = 0;
    // The stored value; none when unset or not a number.
    virtual std::optional<std::int64_t> value() = 0;
    // Stores a value and flushes it; false when the store refused.
    virtual bool setValue(std::int64_t value) = 0;
};

} // namespace tamblor
