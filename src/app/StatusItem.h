#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace tamblor {

struct MenuEntry;

// What the status icon shows: listening for the hotkey, dictation switched off, or a problem
// (the keyboard can't be watched, or the microphone can't be used).
enum class StatusSymbol { mic, micOff, warning };

// The symbol for the state of things: the warning unless the keyboard monitor runs and the
// microphone may be used; otherwise the on/off switch decides.
StatusSymbol statusSymbol(bool monitorRunning, bool microphoneAllowed, bool enabled);
// The symbol's name in the icon list: "mic", "mic.slash", "exclamationmark.triangle".
std::string_view symbolName(StatusSymbol symbol);

// The program's icon in the system tray and its menu. Main thread only.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // Puts the icon in the tray (as soon as there is one).
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setSymbol(StatusSymbol symbol) = 0;

    // Chosen from the menu: "Quit Tamblor".
    std::function<void()> onQuit;

    // Where the icon is on the desktop: global coordinates, y down (the tray's own), in points.
    struct IconArea {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const IconArea&) const = default;
    };
    // None when the tray doesn't say (a StatusNotifierItem host, or no tray).
    virtual std::optional<IconArea> iconArea() const { return std::nullopt; }
    // A left click on the icon (the panel opens or closes).
    std::function<void()> onClick;
    // The menu's lines; it stays set, so desktops that read it unasked see the current one.
    virtual void setMenu(const std::vector<MenuEntry>& entries) { (void)entries; }
    // The menu is about to open: what it shows may be brought up to date first.
    std::function<void()> onMenuOpening;
    // Chosen from the menu: an entry's action and value ("quit" goes to onQuit).
    std::function<void(const std::string& action, const std::string& value)> onMenuAction;
};

} // namespace tamblor
