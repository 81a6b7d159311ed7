#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

struct _XDisplay;

namespace tamblor::testing {

// A user's key pressed the moment the program's own Control goes down (the Control of its Ctrl+V,
// which it holds for a few milliseconds). A client of its own watches the X server's raw key
// presses; at the XTest device's press of Control it takes the server, presses the key on the
// server's own keyboard (as the user's keyboard does), reads the keyboard with the server still
// held, and lets the server go. The program's release of Control, wherever it is on its way,
// waits behind the grab: the reading tells whether the press landed while Control was down.
class OwnControlPress final {
public:
    struct Landing {
        bool controlDown; // the program's Control was down at the press
        bool keyDown; // the key was down at the reading
    };

    // Watches for the XTest keyboard's press of `control` (an X keycode) and then presses `key`
    // (an X keycode), once; the key stays down.
    OwnControlPress(int control, int key);
    ~OwnControlPress();
    OwnControlPress(const OwnControlPress&) = delete;
    OwnControlPress& operator=(const OwnControlPress&) = delete;

    // Whether the watch is on (the server's keyboards and raw events were found).
    bool watching() const { return m_watching; }
    // How the press landed, once it did within `limit`; none when the program's Control never
    // came.
    std::optional<Landing> landing(std::chrono::milliseconds limit);
    // Whether the watch got its real-time priority.
    bool realtime() const { return m_realtime; }

private:
    void watch();
    // The key's own repeats, off while it is watched: held, it would repeat once the program's
    // Control is up long since, and a repeat would start the dictation that the press didn't.
    void repeats(bool on);
    Landing press();

    _XDisplay* m_display;
    int m_control;
    int m_key;
    int m_xiOpcode = 0;
    int m_xtestKeyboard = -1;
    void* m_keyboard = nullptr; // XDevice*: the server's own keyboard
    int m_wake[2] = {-1, -1}; // a pipe that ends the watch
    bool m_watching = false;
    std::atomic<bool> m_realtime = false; // the watch runs ahead of ordinary threads
    std::mutex m_mutex;
    std::condition_variable m_landed;
    std::optional<Landing> m_landing;
    std::thread m_thread;
};

} // namespace tamblor::testing
