#pragma once

#include <functional>

namespace tamblor {

// When the main thread's event loop waits for events and when it wakes again, so that what
// watches the main thread can sleep while it does: an idle program then wakes for nothing.
class MainLoopActivity {
public:
    // Called on the main thread: true just before the loop waits for events, false as it wakes.
    using Observer = std::function<void(bool waiting)>;

    virtual ~MainLoopActivity() = default;

    // Starts reporting to `observer`, or stops with an empty one. Called on the main thread. False
    // when this loop can't report its waits; nothing is reported then.
    virtual bool observe(Observer observer) = 0;
};

} // namespace tamblor
