#pragma once

#include "dictation/DictationGestures.h"
#include "dictation/RecordingKind.h"
#include "input/Hotkey.h"
#include "support/Scheduler.h"

#include <cstdint>
#include <optional>

namespace tamblor {

class GestureHost;
class KeyState;

// What the keys mean to dictation: hold, tap and double tap of the dictation key and the note
// key, Control for an edit (or part of a shortcut), Escape, another key right after the press,
// Space held to mute, and Return for the enter-to-send window. Decides from each key event, the
// host's state and the gestures' timing (DictationGestures, which owns the timers) and asks the
// host (the dictation controller) for what follows. Main thread only; owned by its host.
class GestureDecisions final {
public:
    GestureDecisions(Scheduler& scheduler, KeyState& keyState, GestureHost& host);

    // Which keys mean what (at start and after every settings load).
    void setKeys(const Hotkey& hotkey, std::optional<Hotkey> noteHotkey);

    // ---- Key events, in the order the keys moved ----

    // The dictation key or the note key went down / up; eventTime is the key event's own time
    // (KeyboardMonitor::lastHotkeyEventTime()).
    void keyPressed(RecordingKind key, double eventTime);
    void keyReleased(RecordingKind key, double eventTime);
    void escapePressed();
    // An Escape that another window took too (it closed that window's menu, or the window
    // manager acted on it): a cancel while a recording runs, never while the text is on its way.
    void escapeTakenElsewhere();
    void otherKeyPressed(std::int64_t keyCode);
    void controlPressed();
    void spaceMuteChanged(bool held);
    void enterPressed();

    // ---- What happened to the recording ----

    // A recording started without a key (a hands-free note from the panel): no tap is pending,
    // and the times count from startedAt.
    void startedWithoutKey(Scheduler::TimePoint startedAt);
    // Plays the start tone after this delay, unless the press turns out a tap first (or goes
    // hands-free, which plays it at once).
    void startToneAfter(Scheduler::Duration delay);
    // A press that may be the start of typing with AltGr: once it has been held for `threshold`
    // without another key it is a hold, and only then show the listening pill and play the start
    // tone (after toneDelay from the press, when that is longer). A release or another key before
    // then cancels both.
    void confirmHoldAfter(Scheduler::Duration threshold, std::optional<Scheduler::Duration> toneDelay);
    // The recording ended without the user (the microphone failed): no tap or start tone is
    // waited for, and the release of a key still held finds nothing to do.
    void recordingLost();
    // The recording ends by itself now (its time limit): the release of a key still held
    // belongs to it.
    void recordingEndsByItself();
    // Everything was cancelled: no tap or start tone is waited for.
    void cancelWaits();
    // The key that starts this kind of recording is held down now.
    bool keyHeld(RecordingKind key) const;

private:
    void concludeTap(int rechecks);
    void goHandsFree(bool resumeCopyWatch);
    void watchForShortcut(int check);

    Scheduler& m_scheduler;
    KeyState& m_keyState;
    GestureHost& m_host;
    DictationGestures m_timing;
};

} // namespace tamblor
