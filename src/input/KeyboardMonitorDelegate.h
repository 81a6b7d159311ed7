#pragma once

#include <cstdint>

namespace tamblor {

// Receives the keyboard monitor's notifications, always on the main thread and in the order
// the keys moved. The monitor holds its delegate weakly.
class KeyboardMonitorDelegate {
public:
    virtual ~KeyboardMonitorDelegate() = default;

    // The dictation key went down / up; KeyboardMonitor::lastHotkeyEventTime() holds its time.
    virtual void hotkeyPressed() = 0;
    virtual void hotkeyReleased() = 0;
    // The note key went down / up; KeyboardMonitor::lastHotkeyEventTime() holds its time.
    virtual void noteKeyPressed() = 0;
    virtual void noteKeyReleased() = 0;
    // Escape went down (never for an auto-repeat).
    virtual void escapePressed() = 0;
    // Escape went down and another window took it too: it held the keyboard (the Escape closed
    // that window's menu) or holds the key with the modifiers held (a window manager's shortcut).
    // Never for an auto-repeat; only while Escape is watched (setEscapeWatch).
    virtual void escapeTakenElsewhere() {}
    // Any other key went down, auto-repeats included.
    virtual void otherKeyPressed(std::int64_t keyCode) = 0;
    // Left or right Control went down and is neither the dictation key nor the note key.
    virtual void controlPressed() = 0;
    // A Space hold began (true) or ended (false) while hold-Space-to-mute is on.
    virtual void spaceMuteChanged(bool muted) = 0;
    // Return or keypad Enter was captured while Return capture is on.
    virtual void enterPressed() = 0;
};

} // namespace tamblor
