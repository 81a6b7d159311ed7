#pragma once

#include <cstdint>

namespace tamblor {

// The keyboard state of the whole session at this moment. Callable from any thread.
class KeyState {
public:
    virtual ~KeyState() = default;

    // Whether the key with this virtual key code is held.
    virtual bool isKeyDown(std::int64_t keyCode) = 0;
    // The KeyFlags bits of the modifiers held now.
    virtual std::uint64_t flags() = 0;
    // Whether the key with this virtual key code, in the keyboard layout in force, makes other keys
    // type further characters (AltGr on German, French and many other layouts): a press of it is
    // more often the start of typing "@" or "€" than anything else.
    virtual bool shiftsCharacters(std::int64_t keyCode)
    {
        static_cast<void>(keyCode);
        return false;
    }
};

} // namespace tamblor
