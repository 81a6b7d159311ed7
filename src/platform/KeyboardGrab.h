#pragma once

namespace tamblor {

// Whether another program holds the whole keyboard now: an open menu, a password prompt, a screen
// locker or a terminal's secure keyboard (on X11, an active keyboard grab). Keys posted meanwhile
// go to that program, not to the focused window, and it may not let the program's own shortcuts
// through. Asking never takes the keyboard. Any thread; one quick question to the display server.
class KeyboardGrab {
public:
    virtual ~KeyboardGrab() = default;

    // False when nobody else holds it, or when it cannot be told.
    virtual bool isHeldElsewhere() = 0;
};

} // namespace tamblor
