#pragma once

#include <optional>
#include <string>

namespace tamblor {

// Capturing a key for the dictation or the note shortcut.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class KeyCapturePanelActions {
public:
    virtual ~KeyCapturePanelActions() = default;

    virtual void begin() = 0;
    virtual void beginNoteKey() = 0;
    // Ends a key capture: the captured key text is stored; nothing cancels.
    virtual void end(std::optional<std::string> key) = 0;

protected:
    KeyCapturePanelActions() = default;
    KeyCapturePanelActions(const KeyCapturePanelActions&) = default;
    KeyCapturePanelActions& operator=(const KeyCapturePanelActions&) = default;
};

} // namespace tamblor
