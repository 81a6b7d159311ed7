#pragma once

#include "input/Hotkey.h"
#include "input/KeyboardMonitorDelegate.h"
#include "platform/KeyEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamblor {

class Scheduler;

// Watches the keyboard for the dictation key, the note key, Escape, Control and other keys,
// and optionally holds Space (hold to mute) and Return (enter to send) back from the focused
// application. The taps run on the key source's event thread and decide there, from the
// monitor's own state, whether an event passes; every notification goes to the delegate on the
// main thread, in event order. The keys that must be held back are taken by the key source on its
// own thread; the monitor hears later whether it got them and never waits for it. All member
// functions are for the main thread.
class KeyboardMonitor final {
public:
    KeyboardMonitor(Hotkey hotkey, KeyEvents& events, Scheduler& scheduler);
    ~KeyboardMonitor();
    KeyboardMonitor(const KeyboardMonitor&) = delete;
    KeyboardMonitor& operator=(const KeyboardMonitor&) = delete;

    void setDelegate(std::weak_ptr<KeyboardMonitorDelegate> delegate);

    // The outcome of start(), on the main thread: true when running (also when it already was),
    // false when it could not start (then it is stopped and the reason logged).
    using StartHandler = std::function<void(bool running)>;

    // Starts watching. `done` hears the outcome once the keys to hold back are held, never
    // inside this call.
    void start(StartHandler done = {});
    // Stops watching, turns Space and Return capture off and forgets held keys silently; a start
    // still waiting for its keys answers false.
    void stop();
    bool isRunning() const;

    // Replaces the dictation key; a held old key is reported released first.
    void update(const Hotkey& hotkey);
    // Replaces the note key (none, or one equal to the dictation key, turns it off); a held old
    // note key is reported released first.
    void updateNoteHotkey(const std::optional<Hotkey>& noteHotkey);
    // Both at once, as a settings reload hands them over: a running monitor restarts once.
    void update(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey);

    // Turn Space and Return capture on or off. A key another program holds turns the capture off
    // again as soon as the key source says so (logged).
    void setSpaceMute(bool active);
    void setEnterCapture(bool active);
    // Watches which window each Escape goes to (while a dictation is under way): one that another
    // window took, for it held the keyboard when the key went down or holds Escape with the
    // modifiers held, is reported as escapeTakenElsewhere() instead of escapePressed(). Costs
    // every Escape a round to the key thread meanwhile. When another program holds Escape, every
    // press counts as the program's (logged).
    void setEscapeWatch(bool active);
    // Whether dictation is switched on (at first it is). While it is off, a modifier taken as the
    // dictation or note key is left to the applications as it is: its lone tap is not covered.
    void setDictationOn(bool on);

    const Hotkey& hotkey() const;
    std::optional<Hotkey> noteHotkey() const;

    // Seconds on the monotonic clock of the last transition of the dictation key or the note
    // key, taken from the event when it is plausible. Main thread only.
    static double lastHotkeyEventTime();

    struct Core;

private:
    enum class Capture { active, space, enter, escape };
    // A filtering tap and the number that tells its grab answer from an earlier tap's.
    struct FilterTap {
        std::unique_ptr<KeyEventTap> tap;
        std::uint64_t serial = 0;
    };

    FilterTap makeFilter(Capture which, std::vector<KeyEvents::Capture> captures, KeyEvents::Filter filter);
    FilterTap& tapFor(Capture which);
    void onGrabAnswer(Capture which, std::uint64_t serial, bool held);
    void logStarted();
    void finishStart(bool running);
    void stopTaps();
    void restartIfRunning();
    // Take a new key; false when it is the one in use.
    bool takeHotkey(const Hotkey& hotkey);
    bool takeNoteHotkey(const std::optional<Hotkey>& noteHotkey);
    void endSpaceCapture();
    void endEnterCapture();

    std::shared_ptr<Core> m_core;
    KeyEvents& m_events;
    Hotkey m_hotkey;
    std::unique_ptr<KeyEventTap> m_passiveTap;
    FilterTap m_activeTap;
    FilterTap m_spaceTap;
    FilterTap m_enterTap;
    FilterTap m_escapeTap;
    std::uint64_t m_serials = 0;
    // A start whose active tap waits for its keys, and who waits for it.
    bool m_startPending = false;
    std::vector<StartHandler> m_startWaiters;
    bool m_fnNoticeLogged = false;
    bool m_escapeRefusalLogged = false;
    // Shared with the grab answers, which may come after this object is gone.
    std::shared_ptr<KeyboardMonitor*> m_self;
};

} // namespace tamblor
