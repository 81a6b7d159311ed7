#pragma once

#include "input/Hotkey.h"
#include "input/KeyboardMonitorDelegate.h"
#include "platform/KeyEvents.h"

#include <memory>
#include <optional>

namespace tamblor {

class Scheduler;

// Watches the keyboard for the dictation key, the note key, Escape, Control and other keys,
// and optionally holds Space (hold to mute) and Return (enter to send) back from the focused
// application. The taps run on the key source's event thread and decide there, from the
// monitor's own state, whether an event passes; every notification goes to the delegate on the
// main thread, in event order. All member functions are for the main thread.
class KeyboardMonitor final {
public:
    KeyboardMonitor(Hotkey hotkey, KeyEvents& events, Scheduler& scheduler);
    ~KeyboardMonitor();
    KeyboardMonitor(const KeyboardMonitor&) = delete;
    KeyboardMonitor& operator=(const KeyboardMonitor&) = delete;

    void setDelegate(std::weak_ptr<KeyboardMonitorDelegate> delegate);

    // Starts watching; true when running (also when it already was).
    bool start();
    // Stops watching, turns Space and Return capture off and forgets held keys silently.
    void stop();
    bool isRunning() const;

    // Replaces the dictation key; a held old key is reported released first.
    void update(const Hotkey& hotkey);
    // Replaces the note key (none, or one equal to the dictation key, turns it off); a held old
    // note key is reported released first.
    void updateNoteHotkey(const std::optional<Hotkey>& noteHotkey);

    void setSpaceMute(bool active);
    void setEnterCapture(bool active);

    const Hotkey& hotkey() const;
    std::optional<Hotkey> noteHotkey() const;

    // Seconds on the monotonic clock of the last transition of the dictation key or the note
    // key, taken from the event when it is plausible. Main thread only.
    static double lastHotkeyEventTime();

    struct Core;

private:
    bool startTaps();
    void stopTaps();
    void restartIfRunning();

    std::shared_ptr<Core> m_core;
    KeyEvents& m_events;
    Hotkey m_hotkey;
    std::unique_ptr<KeyEventTap> m_passiveTap;
    std::unique_ptr<KeyEventTap> m_activeTap;
    std::unique_ptr<KeyEventTap> m_spaceTap;
    std::unique_ptr<KeyEventTap> m_enterTap;
    bool m_fnNoticeLogged = false;
};

} // namespace tamblor
