#pragma once

#include <functional>
#include <string_view>

namespace tamblor {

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
};

} // namespace tamblor
