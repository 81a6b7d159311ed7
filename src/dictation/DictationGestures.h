#pragma once

#include "dictation/GestureKeys.h"
#include "support/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace tamblor {

// The timing of the key gestures: when the press came (by the clock and by the key event's own
// time), how long a key was held, the single tap that a late second tap can still turn into a
// double tap, the release a press has already answered for, the 1.5 s in which another key makes
// the press a shortcut, and the timers that wait on the user's keys (the double-tap window, the
// start tone after the hold threshold, the watch for a shortcut after Control). Which keys mean
// what is its GestureKeys. It decides timing only; GestureDecisions acts on it. Main thread only.
class DictationGestures final {
public:
    enum class Timer { tapWindow, holdConfirm, shortcutWatch };

    explicit DictationGestures(Scheduler& scheduler);
    ~DictationGestures();
    DictationGestures(const DictationGestures&) = delete;
    DictationGestures& operator=(const DictationGestures&) = delete;

    GestureKeys& keys() { return m_keys; }
    const GestureKeys& keys() const { return m_keys; }

    // ---- Press ----

    // Whether a dictation-key press at this event time completes a double tap whose second tap
    // was handled after the window had closed (within 2 s of that, and inside the window by the
    // event times).
    bool isLateDoubleTap(double pressedAtEvent, Scheduler::Duration window) const;
    // A press became a recording: its times count from here, and no earlier tap is pending.
    void accept(Scheduler::TimePoint pressedAt, double pressedAtEvent);
    double pressedAtEvent() const { return m_pressedAtEvent; }
    // Whether another key now still makes the accepted press part of a shortcut.
    bool withinShortcutGrace() const;

    // ---- Release ----

    // The next release of the key belongs to a press that has already been answered.
    void ignoreNextRelease() { m_ignoreNextRelease = true; }
    void expectRelease() { m_ignoreNextRelease = false; }
    // True (and forgotten) when the release was to be ignored.
    bool takeIgnoredRelease();
    // A release at this event time: the seconds the key was held, by the event times unless they
    // are implausible, else by the clock.
    double release(double releasedAtEvent);
    // The tap just released turned out single: a late second tap may still pair with it.
    void noteSingleTap();

    // ---- Timers ----

    // Runs work once after the delay, replacing what that timer waited for.
    void schedule(Timer timer, Scheduler::Duration after, std::function<void()> work);
    void cancel(Timer timer);

private:
    struct SingleTap {
        double releasedAt = 0; // event time of its release
        Scheduler::TimePoint decidedAt; // when it was concluded
    };

    std::optional<Scheduler::TimerId>& slot(Timer timer);

    Scheduler& m_scheduler;
    GestureKeys m_keys;
    Scheduler::TimePoint m_pressedAt;
    double m_pressedAtEvent = 0;
    std::optional<SingleTap> m_lastSingleTap;
    double m_tapReleasedAt = 0;
    bool m_ignoreNextRelease = false;
    std::optional<Scheduler::TimerId> m_tapWindow;
    std::optional<Scheduler::TimerId> m_holdConfirm;
    std::optional<Scheduler::TimerId> m_shortcutWatch;
};

} // namespace tamblor
