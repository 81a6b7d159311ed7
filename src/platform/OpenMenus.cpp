/*
 * Reduces the pop-ups over the focused window to two flags by looking up each one's type names in
 * fixed sets; one menu or combo list among them is enough to set its flag.
 */
#include "platform/OpenMenus.h"

#include <set>
#include <string_view>

namespace tamblor {

OpenMenus::Shown OpenMenus::classify(const std::vector<Popup>& popups)
{
    static const std::set<std::string_view> menus{
        "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_MENU"};
    static const std::set<std::string_view> others{"_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR"};
    Shown shown;
    for (const Popup& popup : popups) {
        bool decided = false;
        for (const std::string& type : popup.types) {
            if (menus.contains(type)) {
                shown.menu = true;
            } else if (type == "_NET_WM_WINDOW_TYPE_COMBO") {
                shown.list = true;
            } else if (!others.contains(type)) {
                continue;
            }
            // Known types that take no keys count as decided too, so a tooltip made by the focused
            // client never reaches the menu fallback below.
            decided = true;
            break;
        }
        if (!decided && popup.byFocusedClient)
            shown.menu = true;
    }
    return shown;
}

} // namespace tamblor
