#pragma once

#include "panel/KeyCapturePanelActions.h"
#include "platform/KeyEvents.h"
#include "support/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamblor {

class PanelModel;

// Setting the dictation key or the note key by pressing it. While a capture runs the dictation
// controller is suspended and the keyboard is read through a listen tap (the key source reports
// keys even while the panel holds the keyboard); the next usable key, or a modifier pressed and
// released on its own, becomes the new key. Escape (no modifiers), a Cancel button or closing the
// panel cancel. The controller resumes 0.4 s after the capture ends, so the key that ended it is up
// before the dictation key counts again. Main thread only; the tap's events arrive on the key
// source's thread and are handed to the main thread.
class HotkeyCapture final : public KeyCapturePanelActions {
public:
    // What the capture reads and changes of the application.
    struct Hooks {
        // The dictation controller's suspended flag.
        std::function<void(bool)> setSuspended;
        // The key texts of the settings in force (an empty note key: off).
        std::function<std::string()> hotkey;
        std::function<std::string()> noteHotkey;
        // Stores a new dictation key (a settings patch) or note key.
        std::function<void(std::string)> storeHotkey;
        std::function<void(std::string)> storeNoteHotkey;
    };

    static constexpr Scheduler::Duration resumeDelay = std::chrono::milliseconds(400);
    static constexpr const char* hint
        = "That key alone would stop you typing it. Add Ctrl, Alt or Super, or use an F-key.";

    HotkeyCapture(PanelModel& model, KeyEvents& events, Scheduler& scheduler, Hooks hooks);
    ~HotkeyCapture();
    HotkeyCapture(const HotkeyCapture&) = delete;
    HotkeyCapture& operator=(const HotkeyCapture&) = delete;

    // Starts capturing the dictation key; nothing while a capture runs.
    void begin() override;
    // Starts capturing the note key (turns a running capture into one).
    void beginNoteKey() override;
    // Ends the capture: a key text is stored when it is allowed, none cancels.
    void end(std::optional<std::string> key) override;
    bool isCapturing() const { return m_capturing; }
    // Whether the panel should keep key presses to itself: during a capture and until dictation
    // resumes, since the panel may hear the key that ended the capture after the capture did.
    bool keepsKeys() const { return m_capturing || m_resumeTimer != 0; }
    bool isNoteKeyCapture() const { return m_noteKey; }

    // One event of the capture, on the main thread: true when the capture consumes it.
    bool handle(const KeyEvent& event);

private:
    struct Shared;

    PanelModel& m_model;
    KeyEvents& m_events;
    Scheduler& m_scheduler;
    Hooks m_hooks;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<KeyEventTap> m_tap;
    bool m_capturing = false;
    bool m_noteKey = false;
    std::optional<std::string> m_pendingModifier;
    Scheduler::TimerId m_resumeTimer = 0;
};

} // namespace tamblor
