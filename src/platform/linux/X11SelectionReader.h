#pragma once

#include "platform/linux/X11ClipboardFormats.h"
#include "support/WakeSignal.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tamblor {

// Reads the CLIPBOARD selection from its owner on a private X connection: the targets it
// offers, then the data of each format worth reading (large data through the INCR protocol),
// everything before one deadline. It waits for the owner, so it runs on a thread of its own,
// never on the main thread; one read at a time.
class X11SelectionReader final {
public:
    using Clock = std::chrono::steady_clock;

    X11SelectionReader();
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The formats on the clipboard with their data (nothing when it is empty); none when the
    // owner did not answer everything by `deadline`, when there is no X server, or once
    // abandoned. Data of more than `maxSize` bytes is left out.
    std::optional<std::vector<X11ClipboardFormats::Format>> read(Clock::time_point deadline, std::size_t maxSize);

    // Any thread: ends the read in progress at once, and every later one.
    void abandon();

private:
    struct Connection;
    class Transfer;

    bool open();

    std::unique_ptr<Connection> m_connection; // the reading thread's
    WakeSignal m_wake;
    std::atomic<bool> m_abandoned = false;
};

} // namespace tamblor
