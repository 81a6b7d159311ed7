/*
 * Turns the time settings of the config into durations and seconds that timers can use.
 * Out-of-range settings are pulled to the nearest bound, and NaN is replaced before any clamping.
 */
#include "dictation/DictationTimings.h"

#include "settings/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr double secondsPerYear = 365.0 * 24 * 3600;

// Both bounds are allowed values: a hold threshold of 0 becomes 50, while 2000 stays and logs
// nothing.
template <typename T>
T bounded(const char* name, T value, T low, T high, bool log)
{
    const T used = std::clamp(value, low, high);
    if (log && used != value) {
        Log::info(fmt::format("Setting {} = {} is outside {} to {}; using {}", name, value, low, high, used));
    }
    return used;
}

} // namespace

Scheduler::Duration DictationTimings::milliseconds(std::int64_t value)
{
    const auto limit = static_cast<std::int64_t>(secondsPerYear * 1000);
    return std::chrono::milliseconds(std::clamp<std::int64_t>(value, 0, limit));
}

Scheduler::Duration DictationTimings::seconds(double value)
{
    // Written as a negated test so that NaN, which fails every comparison, also gives zero.
    if (!(value > 0)) {
        return Scheduler::Duration::zero();
    }
    const double capped = std::min(value, secondsPerYear);
    return std::chrono::round<Scheduler::Duration>(std::chrono::duration<double>(capped));
}

DictationTimings DictationTimings::from(const Config& config, bool log)
{
    DictationTimings timings;
    timings.holdThreshold
        = milliseconds(bounded<std::int64_t>("holdThresholdMs", config.holdThresholdMs, 50, 2000, log));
    timings.doubleTapWindow
        = milliseconds(bounded<std::int64_t>("doubleTapWindowMs", config.doubleTapWindowMs, 100, 2000, log));
    // Bounded as whole milliseconds, then divided as a double: 250 becomes 0.25 s.
    timings.minRecordingSeconds
        = static_cast<double>(bounded<std::int64_t>("minRecordingMs", config.minRecordingMs, 0, 5000, log)) / 1000;
    // std::clamp would let NaN through, since both of its comparisons are false.
    const double maxSeconds = std::isnan(config.maxRecordingSeconds) ? 300.0 : config.maxRecordingSeconds;
    timings.maxRecordingSeconds = bounded("maxRecordingSeconds", maxSeconds, 5.0, 3600.0, log);
    if (config.ui.startToneDelayMs >= 1) {
        timings.startToneDelay = milliseconds(config.ui.startToneDelayMs);
    }
    // NaN counts as 0 minutes, which the clamp raises to 60 s; 10 minutes give 600 s.
    const double noteMinutes = std::isnan(config.notes.maxMinutes) ? 0.0 : config.notes.maxMinutes;
    timings.noteLimitSeconds = std::clamp(noteMinutes * 60, 60.0, secondsPerYear);
    return timings;
}

} // namespace tamblor
