#pragma once

#include "support/Error.h"

namespace tamblor {

class WakeSignalError final : public Error {
public:
    using Error::Error;
};

// Wakes a thread that sleeps in poll(): any thread calls notify(), the sleeping thread polls fd()
// for POLLIN and calls drain() once it is awake. Notifications coalesce. Backed by an eventfd;
// notify() is safe from any thread and from a signal handler.
class WakeSignal final {
public:
    // Throws WakeSignalError ("Couldn't create a wake-up signal: ...") when the kernel refuses.
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int fd() const { return m_fd; }
    void notify() const;
    // Clears pending notifications; true when there were any.
    bool drain() const;

private:
    int m_fd = -1;
};

} // namespace tamblor
