#pragma once

#include "support/Error.h"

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
    // Throws LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

} // namespace tamblor
