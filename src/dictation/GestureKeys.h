#pragma once

#include "dictation/RecordingKind.h"
#include "input/Hotkey.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tamblor {

class KeyState;

// Which keys mean what to the dictation gestures: the dictation key and the note key, whether
// each is a lone modifier, and which Control keys turn a dictation into an edit. Set from the
// settings; asks the key state on the main thread.
class GestureKeys final {
public:
    // Before the first settings: every Control key may mean "edit".
    GestureKeys();

    void set(const Hotkey& hotkey, std::optional<Hotkey> noteHotkey);

    // Whether the key that starts this kind of recording is a lone modifier (Right Alt).
    bool isModifierTrigger(RecordingKind kind) const
    {
        return kind == RecordingKind::note ? m_noteKeyIsModifier : m_isModifierHotkey;
    }
    // Whether Control may turn a dictation into an edit with these keys.
    bool editUsable() const { return m_editControlKeys != 0; }
    // The dictation key is still held down, as the keyboard reports it now.
    bool dictationKeyDown(KeyState& keyState) const;
    // The key that starts this kind of recording is held down now.
    bool keyDown(RecordingKind kind, KeyState& keyState) const;
    // Shift, Option or Command held, not counting the trigger keys themselves (Right Alt, the
    // dictation key on Linux, is an Option key).
    bool otherModifiersDown(KeyState& keyState) const;
    // The lone modifier that starts this kind of recording types further characters with other
    // keys in the layout in force (AltGr).
    bool triggerShiftsCharacters(RecordingKind kind, KeyState& keyState) const;
    // A Control key that means "edit" is held.
    bool editControlDown(KeyState& keyState) const;

    // Whether Control may turn a dictation into an edit: not when a trigger key is pressed with
    // Control, nor when both Control keys are trigger keys themselves.
    static bool controlIsFree(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey);
    // The device bits of the Control keys that mean "edit": each Control key that is not itself
    // the dictation key or the note key; none when Control is not free.
    static std::uint64_t editControlKeys(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey);
    // Those keys as the desktop names them: "Left Ctrl" or "Right Ctrl" when only one of them
    // means "edit", "Ctrl" when both do; none when Control is not free.
    static std::optional<std::string> editControlName(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey);

private:
    bool m_isModifierHotkey = true;
    std::optional<Hotkey> m_dictationHotkey;
    std::optional<Hotkey> m_noteHotkey;
    bool m_noteKeyIsModifier = true;
    std::uint64_t m_editControlKeys = 0;
};

} // namespace tamblor
