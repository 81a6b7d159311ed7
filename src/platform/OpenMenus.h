#pragma once

#include <string>
#include <vector>

namespace tamblor {

// A menu or pop-up of another program open over the window that has the keyboard focus: a
// context menu, a menu bar's menu, a combo box's list. Keys posted while one is open go to it,
// whether or not it holds the keyboard (Chromium's and Firefox's menus don't: the application
// hands the keys to its open menu itself). Windows that never take keys don't count: tooltips,
// notifications, the suggestion list of the field being typed into, windows of another program
// that only show something over the focused one (an input method's, a desktop overlay), and the
// program's own windows (its pill; its own menus hold the keyboard, and that is told apart
// elsewhere). Any thread; a few quick questions to the display server.
class OpenMenus {
public:
    // A pop-up shown over the focused window: its window types (the most preferred first; on X11
    // the atom names of _NET_WM_WINDOW_TYPE), and whether the focused window's own client made it.
    struct Popup {
        std::vector<std::string> types;
        bool byFocusedClient = true;
    };

    // What is open over the focused window now.
    struct Shown {
        // A menu: it takes the keys typed while it is open.
        bool menu = false;
        // A list that takes the keys only while it holds the keyboard: a combo box's list, which
        // does, and an entry's suggestion list (GTK's completion), which leaves them to the entry.
        bool list = false;
        bool operator==(const Shown&) const = default;
    };

    // What such pop-ups are. The first type known here decides: a menu (POPUP_MENU, DROPDOWN_MENU,
    // MENU) takes the keys; COMBO is a list; a tooltip, a notification, a drag icon, another
    // suggestion list (UTILITY: Firefox's) and the types of ordinary windows take none. A pop-up
    // of no known type is a menu when the focused window's client made it (an old toolkit's
    // menu), and nothing when another program did (an input method's window, a desktop overlay).
    static Shown classify(const std::vector<Popup>& popups);

    virtual ~OpenMenus() = default;

    // Nothing when it cannot be told.
    virtual Shown shownOverFocusedWindow() = 0;
    // A menu is open over the focused window; false when there is none, or when it cannot be told.
    bool overFocusedWindow() { return shownOverFocusedWindow().menu; }
};

} // namespace tamblor
