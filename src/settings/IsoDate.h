#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor::IsoDate {

// Dates inside the JSON data files: internet date-time in UTC to whole seconds with the zone letter Z,
// "2026-03-02T13:05:09Z". Sub-second parts are dropped on writing (towards the past).
std::string format(std::chrono::system_clock::time_point moment);
// Accepts exactly that form; nothing for anything else (other zones, fractions, impossible dates).
std::optional<std::chrono::system_clock::time_point> parse(std::string_view text);

} // namespace tamblor::IsoDate
