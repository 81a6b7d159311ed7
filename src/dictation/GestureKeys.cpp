/*
 * Answers which physical keys count as a trigger and which Control keys still mean an edit. The
 * settings go in through set(), which works out the mask of edit Controls once; later questions
 * compare that mask and the stored hotkeys with the key state passed in at each call. The static
 * functions derive the same mask from the hotkeys handed to them, so they need no instance.
 */
#include "dictation/GestureKeys.h"

#include "platform/KeyEvents.h"
#include "platform/KeyState.h"

namespace tamblor {
namespace {

constexpr std::uint64_t controlKeys = KeyFlags::leftControlDevice | KeyFlags::rightControlDevice;
constexpr std::uint64_t shortcutModifierKeys = KeyFlags::leftShiftDevice | KeyFlags::rightShiftDevice
    | KeyFlags::leftOptionDevice | KeyFlags::rightOptionDevice | KeyFlags::leftCommandDevice
    | KeyFlags::rightCommandDevice;

bool usesControlWithKey(const Hotkey& hotkey)
{
    return hotkey.isKey() && (hotkey.modifiers() & KeyFlags::control) != 0;
}

} // namespace

GestureKeys::GestureKeys()
    : m_editControlKeys(controlKeys)
{
}

void GestureKeys::set(const Hotkey& hotkey, std::optional<Hotkey> noteHotkey)
{
    m_isModifierHotkey = hotkey.isModifier();
    m_dictationHotkey = hotkey;
    // Without a note key this is true, so a true value does not prove that m_noteHotkey holds one.
    m_noteKeyIsModifier = !noteHotkey || noteHotkey->isModifier();
    m_noteHotkey = std::move(noteHotkey);
    // Reads m_noteHotkey, because noteHotkey has been moved from by now.
    m_editControlKeys = editControlKeys(hotkey, m_noteHotkey);
}

bool GestureKeys::dictationKeyDown(KeyState& keyState) const
{
    return m_dictationHotkey && m_dictationHotkey->isPhysicallyDown(keyState);
}

bool GestureKeys::triggerShiftsCharacters(RecordingKind kind, KeyState& keyState) const
{
    const std::optional<Hotkey>& key = kind == RecordingKind::note ? m_noteHotkey : m_dictationHotkey;
    return isModifierTrigger(kind) && key && key->isModifier() && keyState.shiftsCharacters(key->keyCode());
}

bool GestureKeys::keyDown(RecordingKind kind, KeyState& keyState) const
{
    const std::optional<Hotkey>& key = kind == RecordingKind::note ? m_noteHotkey : m_dictationHotkey;
    return key && key->isPhysicallyDown(keyState);
}

bool GestureKeys::otherModifiersDown(KeyState& keyState) const
{
    std::uint64_t triggers = 0;
    for (const auto* key : {&m_dictationHotkey, &m_noteHotkey}) {
        if (*key) {
            triggers |= (*key)->deviceMask();
        }
    }
    // Control has no bit in shortcutModifierKeys, so it never counts here. With Right Alt as the
    // dictation key, Right Alt alone gives false and Left Shift held with it gives true.
    return (keyState.flags() & shortcutModifierKeys & ~triggers) != 0;
}

bool GestureKeys::editControlDown(KeyState& keyState) const
{
    return (keyState.flags() & m_editControlKeys) != 0;
}

std::uint64_t GestureKeys::editControlKeys(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey)
{
    if (usesControlWithKey(hotkey) || (noteHotkey && usesControlWithKey(*noteHotkey))) {
        return 0;
    }
    std::uint64_t free = controlKeys;
    // With Right Alt for dictation and Right Ctrl for notes, only the left Control bit remains,
    // which editControlName() turns into "Left Ctrl".
    free &= ~hotkey.deviceMask();
    if (noteHotkey) {
        free &= ~noteHotkey->deviceMask();
    }
    return free;
}

bool GestureKeys::controlIsFree(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey)
{
    return editControlKeys(hotkey, noteHotkey) != 0;
}

std::optional<std::string> GestureKeys::editControlName(const Hotkey& hotkey, const std::optional<Hotkey>& noteHotkey)
{
    switch (editControlKeys(hotkey, noteHotkey)) {
    case 0:
        return std::nullopt;
    case KeyFlags::leftControlDevice:
        return "Left Ctrl";
    case KeyFlags::rightControlDevice:
        return "Right Ctrl";
    default:
        return "Ctrl";
    }
}

} // namespace tamblor
