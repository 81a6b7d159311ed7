#pragma once

#include "support/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tamblor {

// A time limit taken from the settings, in seconds. Negative values count as 0 and absurdly long
// ones are capped at about 30 years: converted as they are, they would overflow the clock's
// 64-bit count and land in the past, so the limit would pass at once.
inline Scheduler::Duration limitFromSeconds(double seconds)
{
    constexpr double longest = 1e9;
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest);
    return std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(bounded));
}

} // namespace tamblor
