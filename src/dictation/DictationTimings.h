#pragma once

#include "settings/Config.h"
#include "support/Scheduler.h"

#include <optional>

namespace tamblor {

// The time settings of the gestures and recordings, bounded where a stray value would break them:
// a hold threshold of 0 or an hour, a time limit of 0 s, a delay that overflows. The settings file
// is never changed; each value taken in place of the setting is logged when the settings arrive.
struct DictationTimings {
    // Shorter holds are taps (holdThresholdMs, 50–2000 ms).
    Scheduler::Duration holdThreshold;
    // How long a tap waits for a second one (doubleTapWindowMs, 100–2000 ms).
    Scheduler::Duration doubleTapWindow;
    // Shorter recordings are dropped (minRecordingMs, 0–5000 ms).
    double minRecordingSeconds = 0;
    // A dictation stops itself after this long (maxRecordingSeconds, 5–3600 s).
    double maxRecordingSeconds = 0;
    // The start tone waits this long; none plays it at once (ui.startToneDelayMs below 1).
    std::optional<Scheduler::Duration> startToneDelay;
    // A note stops itself after this long: notes.maxMinutes, at least a minute.
    double noteLimitSeconds = 0;

    // The bounded values of `config`; logs every setting it had to replace when `log` is set.
    static DictationTimings from(const Config& config, bool log);

    // Milliseconds and seconds as a Duration, negative as 0 and past a year as a year, so that
    // no timer arithmetic can overflow.
    static Scheduler::Duration milliseconds(std::int64_t value);
    static Scheduler::Duration seconds(double value);
};

} // namespace tamblor
