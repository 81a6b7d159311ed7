#pragma once

#include <cstdint>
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
    // The outcome of a registration, on the main thread: 0 once the hot key is held, or the
    // nonzero status of a refusal (nothing is registered then).
    using Answer = std::function<void(int status)>;

    virtual ~GlobalHotKey() = default;

    // Installs the one handler for presses of registered hot keys; false when it cannot.
    virtual bool installHandler(Handler handler) = 0;
    // Registers a virtual key code with a modifier mask. Returns at once; `answer` comes later,
    // never inside this call, and never after the registration was given up.
    virtual Registration registerHotKey(std::int64_t keyCode, std::uint32_t modifiers, HotKeyId id, Answer answer) = 0;
    // Gives a registration up, also one still waiting for its answer: nothing of it remains.
    virtual void unregisterHotKey(Registration registration) = 0;
};

} // namespace tamblor
