#pragma once

#include <initializer_list>

struct _XDisplay;

namespace tamblor::testing {

// A second X client for desktop tests: presses keys (by X keycode) through XTest on the X
// server's own keyboard device, as a person would, and can hold key grabs of its own, as
// another program would.
class XTestClient final {
public:
    static constexpr unsigned shiftMask = 1 << 0;
    static constexpr unsigned controlMask = 1 << 2;
    static constexpr unsigned altMask = 1 << 3;

    XTestClient();
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    void key(int keycode, bool press);
    void tap(int keycode);
    // Presses the keys in order and releases them in reverse order.
    void chord(std::initializer_list<int> keycodes);
    // A core key grab on the root window (XGrabKey), as a desktop's shortcut daemon holds one;
    // false when the server refused it (another client holds the key).
    bool grabKey(int keycode, unsigned modifiers, bool grab);
    // The key presses that came to this client's core grabs so far (each counted once).
    int pressesReceived();
    // The same through XInput2 (XIGrabKeycode on the master keyboard).
    bool xiGrabKey(int keycode, unsigned modifiers, bool grab);
    // Takes the whole keyboard (XGrabKeyboard), as an open menu, a password prompt or a window
    // switcher does, or gives it back; false when the server refused it.
    bool grabKeyboard(bool grab);
    // Holds the whole X server (XGrabServer): every other client's requests wait until
    // ungrabServer(), as with a busy or stuck server.
    void grabServer();
    void ungrabServer();
    void movePointer(int x, int y);
    // Maps an override-redirect window of this _NET_WM_WINDOW_TYPE (an atom name; none for no
    // type) and _NET_WM_PID above everything at this place, as a toolkit shows a menu that holds
    // no keyboard (Chromium's), or an input method its window; 0 when it couldn't be made.
    unsigned long showPopup(int x, int y, int width, int height, const char* type, long pid);
    void closePopup(unsigned long window);
    // Returns once the X server has handled everything sent so far, keys included: what
    // another client sends afterwards comes behind them.
    void sync();

private:
    _XDisplay* m_display;
    void* m_keyboard = nullptr; // XDevice*
    int m_presses = 0;
};

} // namespace tamblor::testing
