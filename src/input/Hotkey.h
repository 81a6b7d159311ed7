#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class KeyState;

// One trigger key: a lone modifier key held on its own ("fn", "right_option"), or an ordinary
// key pressed with a fixed set of modifiers ("ctrl+option+v"). Key codes are the virtual key
// codes of the platform layer; modifiers and device masks are KeyFlags bits.
class Hotkey final {
public:
    enum class Kind { modifier, key };

    struct ModifierKey {
        std::string name;
        std::uint64_t mask = 0;
        bool operator==(const ModifierKey&) const = default;
    };

    // The two cases.
    static Hotkey modifier(std::int64_t keyCode, std::uint64_t deviceMask, std::string name);
    static Hotkey key(std::int64_t keyCode, std::uint64_t modifiers, std::string name);

    // The hotkey for a text form such as "fn", "right_option" or "ctrl+option+v"; none when any
    // part of it is unknown or a plain key lacks modifiers.
    static std::optional<Hotkey> parse(std::string_view text);
    // The text form of an ordinary key pressed with these modifiers; none when the key has no
    // name or the combination is no hotkey.
    static std::optional<std::string> spec(std::int64_t keyCode, bool control, bool option, bool shift, bool command);
    // The text form and device mask of the modifier key with this key code.
    static std::optional<ModifierKey> modifier(std::int64_t keyCode);

    Kind kind() const { return m_kind; }
    bool isModifier() const { return m_kind == Kind::modifier; }
    bool isKey() const { return m_kind == Kind::key; }
    std::int64_t keyCode() const { return m_keyCode; }
    // Modifier case: the device bit set while this key is held.
    std::uint64_t deviceMask() const { return m_kind == Kind::modifier ? m_mask : 0; }
    // Key case: the modifiers that must be held.
    std::uint64_t modifiers() const { return m_kind == Kind::key ? m_mask : 0; }
    const std::string& name() const { return m_name; }
    const std::string& description() const { return m_name; }

    // The label shown to the user, in the desktop's key names ("Right Alt", "Right Super", "Ctrl+Alt+V").
    std::string displayName() const;
    // Whether the hotkey's key is held now (only the key itself, never the modifiers).
    bool isPhysicallyDown(KeyState& state) const;

    bool operator==(const Hotkey&) const = default;

private:
    Hotkey(Kind kind, std::int64_t keyCode, std::uint64_t mask, std::string name);

    Kind m_kind;
    std::int64_t m_keyCode;
    std::uint64_t m_mask;
    std::string m_name;
};

} // namespace tamblor
