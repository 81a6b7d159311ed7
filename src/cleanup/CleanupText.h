#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor::CleanupText {

// The text with every occurrence of `literal` removed.
inline std::string withoutAll(std::string text, std::string_view literal)
{
    for (auto at = text.find(literal); at != std::string::npos; at = text.find(literal, at))
        text.erase(at, literal.size());
    return text;
}

// Seconds from a setting: negative and NaN count as 0, absurdly large values are bounded.
inline double boundedSeconds(double seconds)
{
    return std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
}

// ", $0.000123" for the log lines of a request with a cost, else nothing.
inline std::string costPart(const std::optional<double>& cost)
{
    return cost ? fmt::format(", ${:.6f}", *cost) : std::string();
}

} // namespace tamblor::CleanupText
