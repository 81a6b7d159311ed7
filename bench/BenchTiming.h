#pragma once

// Small helpers the hand-timed benchmarks share.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace tamblor::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The value below which `share` of the values lie (0.5: the median, the upper one of an even count).
inline double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

inline double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

} // namespace tamblor::bench
