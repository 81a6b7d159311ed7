#pragma once

namespace tamblor {

// A menu or pop-up of another program open over the window that has the keyboard focus: a
// context menu, a menu bar's menu, a window switcher. Keys posted while one is open go to it,
// whether or not it holds the keyboard (Chromium's and Firefox's menus don't: the application
// hands the keys to its open menu itself). Windows that never take keys don't count: tooltips,
// notifications, the suggestion list of the field being typed into, and the program's own
// windows (its pill; its own menus hold the keyboard, and that is told apart elsewhere). Any
// thread; a few quick questions to the display server.
class OpenMenus {
public:
    virtual ~OpenMenus() = default;

    // False when there is none, or when it cannot be told.
    virtual bool overFocusedWindow() = 0;
};

} // namespace tamblor
