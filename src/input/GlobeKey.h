#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tamblor {

class FnKeyPreference;

// The desktop setting for what the fn (Globe) key does, which gets in the way of dictating
// with the fn key: 0 nothing, 1 switch the keyboard language, 2 emoji picker, 3 dictation.
namespace GlobeKey {

// The current value (none when unset or not a number), or why the question does not apply on
// this desktop; then no offer to change it is made.
std::expected<std::optional<std::int64_t>, std::string> currentValue(FnKeyPreference& preference);

// Sets the fn key's action to "do nothing"; true when the setting reads 0 afterwards.
bool setDoNothing(FnKeyPreference& preference);

} // namespace GlobeKey
} // namespace tamblor
