#pragma once

#include "platform/OpenMenus.h"

#include <chrono>
#include <cstdint>

namespace tamblor {

// Whether another program holds the whole keyboard now: an open menu, a password prompt, a screen
// locker or a terminal's secure keyboard (on X11, an active keyboard grab). Keys posted meanwhile
// go to that program, not to the focused window, and it may not let the program's own shortcuts
// through. A menu or pop-up open over the focused window (OpenMenus) counts the same, whether or
// not it holds the keyboard: the application hands it the keys. The program's own pop-up
// (OwnPopup) while a text field of it has the focus, and its own key grabs, don't count: the keys
// it posts reach their place through them. Asking never takes the keyboard. Any thread; a few
// quick questions to the display server.
class KeyboardGrab {
public:
    // How long a dictation's keys wait for another program to let go of the keyboard, before
    // typing starts and while it runs; what couldn't go in is kept then.
    static constexpr std::chrono::seconds waitLimit{10};

    // The keyboard at one moment: whether keys posted now would go elsewhere than the focused
    // window (another program holds the keyboard, or a menu is open over the window), whether a
    // menu or pop-up is open over it, the window that has the keyboard focus (0 when none or
    // unknown), and whether the program's own key grab holds the keyboard (a plain key or a
    // combination held down: the focused application then sees the focus leave it for a moment).
    struct Sight {
        bool heldElsewhere = false;
        std::uint64_t focus = 0;
        bool menuOpen = false;
        bool heldByOwnKey = false;
        bool operator==(const Sight&) const = default;
    };

    virtual ~KeyboardGrab() = default;

    // False when nobody else holds it, or when it cannot be told.
    virtual bool isHeldElsewhere() = 0;
    virtual Sight look() = 0;

    // A grab that was already there when the recording started (`atStart`) and still is, with the
    // same window focused and no menu or pop-up open over it either time, belongs to the focused
    // application itself: a virtual machine's console or a remote-desktop viewer takes the
    // keyboard while it has the focus, and keys posted go to it. A grab that came later (a menu, a
    // window switcher, a password prompt over the focused window) does not, nor does one with a
    // menu over the window: that is the menu's.
    // Whether what is open over the focused window takes the keys posted now: a menu does, a list
    // while another client holds the keyboard (a combo box's list takes it; an entry's
    // suggestions leave the keys to the entry).
    static bool takesTheKeys(const OpenMenus::Shown& shown, bool grabbedElsewhere)
    {
        return shown.menu || (shown.list && grabbedElsewhere);
    }

    static bool heldByFocusedWindow(const Sight& atStart, const Sight& now)
    {
        return atStart.heldElsewhere && now.heldElsewhere && !atStart.menuOpen && !now.menuOpen && atStart.focus != 0
            && atStart.focus == now.focus;
    }
};

} // namespace tamblor
