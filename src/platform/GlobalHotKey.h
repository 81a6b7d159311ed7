#pragma once

#include <cstdint>
#include <expected>
#include <functional>

namespace tamblor {

// System-wide hot keys: a key with modifiers that the desktop delivers to this program
// whichever window has the focus.
class GlobalHotKey {
public:
    // Modifier mask of a registration.
    static constexpr std::uint32_t commandMask = 0x100;
    static constexpr std::uint32_t shiftMask = 0x200;
    static constexpr std::uint32_t optionMask = 0x800;
    static constexpr std::uint32_t controlMask = 0x1000;
    // Status of a refusal because another program holds the combination.
    static constexpr int statusTaken = 10;

    // Who registered a hot key: a four-character signature and a number.
    struct HotKeyId {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
        bool operator==(const HotKeyId&) const = default;
    };
    using Registration = std::uint64_t;
    // Called on the main thread for each press (not for auto-repeats); answers whether the
    // press was the handler's own.
    using Handler = std::function<bool(HotKeyId)>;

    virtual ~GlobalHotKey() = default;

    // Installs the one handler for presses of registered hot keys; false when it cannot.
    virtual bool installHandler(Handler handler) = 0;
    // Registers a virtual key code with a modifier mask; the registration, or a nonzero status.
    virtual std::expected<Registration, int> registerHotKey(std::int64_t keyCode, std::uint32_t modifiers, HotKeyId id)
        = 0;
    virtual void unregisterHotKey(Registration registration) = 0;
};

} // namespace tamblor
