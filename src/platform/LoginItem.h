#pragma once

#include "support/Error.h"

#include <optional>
#include <string>

namespace tamblor {

// Starting the program when the user logs in. Main thread only; calls touch only small local files.
class LoginItem {
public:
    // Registering or unregistering failed; description() says why.
    class LoginItemError final : public Error {
    public:
        using Error::Error;
    };

    virtual ~LoginItem() = default;

    // Whether the program starts at login now (an entry the user switched off in the desktop's
    // start-up settings does not count).
    virtual bool isRegistered() const = 0;
    // Whether the program's entry is there but the desktop's start-up settings switched it off: it
    // waits for the user to allow it again. Registering switches it on.
    virtual bool isSwitchedOffByDesktop() const { return false; }
    // Throws LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // At each start: an item that starts another copy of the program at login (this one moved or
    // copied elsewhere since it was registered) is registered again for this one. What it started
    // before when it was; none when it was left as it was. Throws LoginItemError.
    virtual std::optional<std::string> followThisProgram() { return std::nullopt; }
};

} // namespace tamblor
