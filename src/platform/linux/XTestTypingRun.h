#pragma once

#include "platform/KeyPoster.h"
#include "platform/linux/XTestKeyPoster.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace tamblor {

class XTestConnection;

// One run of typed text on the key poster's connection, pinned to the window that has the
// keyboard focus when it starts. It reads the keyboard map and switches Caps Lock off (and back
// on) once; each character goes out with its own key (with Shift for the second level) or with
// a spare key code lent to it (X11SpareKeys), each key pressed only while the focus is still on
// that window and the user holds no modifier (XTestConnection::pressIn). The connection's lock
// is held.
class XTestTypingRun final {
public:
    XTestTypingRun(XTestConnection& connection, const XTestKeyPoster::Pace& pace, const std::atomic<bool>& stopping);

    // `chunkPause` follows every chunk. With `throughFocusedGrab`, a keyboard grab held as the run
    // starts is the focused application's own: keys go to it while it lasts.
    KeyPoster::Typing
    type(const std::vector<std::u32string>& chunks, std::chrono::milliseconds chunkPause, bool throughFocusedGrab);

private:
    XTestConnection& m_connection;
    const XTestKeyPoster::Pace& m_pace;
    const std::atomic<bool>& m_stopping;
};

} // namespace tamblor
