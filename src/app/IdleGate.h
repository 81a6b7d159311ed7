#pragma once

#include <functional>

namespace tamblor {

// Whether dictation is at rest (no recording, no second tap awaited, no job running), and a
// call when it comes to rest. A settings reload waits behind it, so it never changes the
// settings under a dictation. Main thread only.
class IdleGate {
public:
    virtual ~IdleGate() = default;

    virtual bool isIdle() const = 0;
    // Calls `then` once, on the main thread, the next time dictation comes to rest (never inside
    // this call). A later call replaces an earlier one that has not run.
    virtual void whenIdle(std::function<void()> then) = 0;
};

} // namespace tamblor
