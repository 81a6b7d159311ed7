/*
 * Fetches the server's whole core keyboard map in one request and scans it upwards for the first
 * key code whose entries are all NoSymbol.
 */
#include "platform/linux/X11QuietKey.h"

#include <X11/Xlib.h>

namespace tamblor::X11QuietKey {

std::optional<int> keycode(Display* display)
{
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return std::nullopt;
    std::optional<int> quiet;
    for (int code = minCode; code <= maxCode && !quiet; ++code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i) {
            // The map is one flat array starting at minCode: with minCode 8 and perCode 7, key 10
            // has entries 14 to 20.
            if (map[(code - minCode) * perCode + i] != NoSymbol)
                empty = false;
        }
        if (empty)
            quiet = code;
    }
    XFree(map);
    return quiet;
}

} // namespace tamblor::X11QuietKey
