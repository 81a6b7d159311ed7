#pragma once

#include "platform/KeyPoster.h"
#include "platform/linux/X11KeyboardMap.h"
#include "platform/linux/X11OwnKeyPosts.h"
#include "platform/linux/X11SpareKeys.h"
#include "platform/linux/XTestKeyPoster.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct _XDisplay;

namespace tamblor {

class OwnPopup;
class X11KeyEvents;

// The key poster's own X connection and what is done on it: key events (each noted in
// `ownPosts` just before it goes out), the user's modifiers, the window with the keyboard focus
// and whether another client holds the keyboard. Used on the poster's thread with `xlib` held;
// its waits let go of the lock while they sleep. Key codes are X key codes, keysyms X KeySyms,
// windows X window ids.
class XTestConnection final {
public:
    // Takes the display (closed with the connection). `hotkeyHeld` says while the program's own
    // hotkey is held down for a recording (KeyPoster::setHotkeyHeld).
    XTestConnection(_XDisplay* display,
        std::shared_ptr<X11OwnKeyPosts> ownPosts,
        const X11KeyEvents* keyThread,
        const OwnPopup* ownPopup,
        std::chrono::milliseconds lentKeysKept,
        const std::atomic<bool>& hotkeyHeld);
    ~XTestConnection();
    XTestConnection(const XTestConnection&) = delete;
    XTestConnection& operator=(const XTestConnection&) = delete;

    _XDisplay* display() const { return m_display; }
    bool hasXTest() const { return m_xtest; }
    std::mutex& xlib() { return m_xlib; }
    X11SpareKeys& spareKeys() { return m_spareKeys; }

    void sync();
    // Sends a key event and waits until the server has it.
    void key(unsigned char code, bool down);
    // Queues a key event without waiting for the server.
    void send(unsigned char code, bool down);
    unsigned char codeOf(unsigned long keysym);
    bool capsLocked();

    // The modifiers the user holds down now (an X modifier mask), as the keyboard's own state
    // has them, whichever key carries them: AltGr on a German layout, Caps Lock made a Control
    // key. Locked modifiers (Caps Lock, Num Lock) and latched ones don't count. Zero when none.
    unsigned heldModifiers();
    // Waits (up to `limit`, or until the poster stops) until the user has let go of every
    // modifier; false when one is still held. While the program's own hotkey is held for a
    // recording the limit counts from its release: the recording ends with it.
    bool waitForModifiersReleased(std::chrono::milliseconds limit, const std::atomic<bool>& stopping);

    // Whether another client holds the whole keyboard (a window switcher while it cycles, a
    // menu): keys sent now would go to it, not to the focused window. Asked without ever taking
    // the keyboard: a grab of our own, however short, could make a window switcher's grab fail
    // at that moment, and its switch would never happen. The program's own key thread and its
    // own pop-up don't count.
    bool keyboardGrabbedElsewhere();
    // Waits (up to `limit`, or until the poster stops) until no other client holds the keyboard.
    bool waitForKeyboard(std::chrono::milliseconds limit, const std::atomic<bool>& stopping);

    // Binds spare key codes to keysyms (keysym -> code) in one change of the keyboard map, once
    // the user holds no modifier (checked with the server held): a window manager that binds its
    // keys anew just then may miss the user's Alt+Tab. Waits up to `limit` for the modifiers to go
    // up; false when one is still down then (nothing bound). Doesn't wait for the server.
    bool bindSpareKeys(const std::map<unsigned long, unsigned char>& codes,
        std::chrono::milliseconds limit,
        const std::atomic<bool>& stopping);

    // Sleeps without the lock.
    void pauseFor(std::chrono::milliseconds duration);

    // Presses the modifiers (keysyms) and the key, and releases them, once the user holds no
    // modifier: the check and the presses go out with the server held, so no other client can
    // press a modifier in between (the physical keyboard still can, in that instant). Waits up to
    // `limit` for the user's modifiers to go up, and posts nothing when one is still down then
    // (modifiersHeld). `down` runs once the key is pressed, before the releases: the shortcut has
    // done its work by then.
    KeyPoster::Result shortcut(const std::vector<unsigned long>& modifiers,
        unsigned char code,
        std::chrono::milliseconds limit,
        const std::atomic<bool>& stopping,
        const std::function<void()>& down = {});
    unsigned long focusWindow();

    enum class Press {
        done,
        focusMoved, // the keyboard focus is on another window: nothing pressed
        modifierDown, // the user holds a modifier, which would make the key a shortcut: nothing pressed
        keyboardHeld, // another client holds the keyboard and would swallow the key: nothing pressed
    };

    // Presses one key (with Shift when asked) only while the keyboard focus is on `target`, the
    // user holds no modifier and no other client holds the keyboard (a window switcher still
    // cycling after Alt went up, a menu opened with the mouse). With `throughGrab` a grab is the
    // focused application's own, and keys go to it; the first look that finds the keyboard free
    // ends that for the run. The server is held from the check to the release, so neither the
    // focus nor another client can move in between (the physical keyboard is still read); the
    // press and the release go out together, right behind the check.
    Press keyIn(unsigned long target, const X11KeyPlace& place, unsigned char shift, bool& throughGrab);

    // Presses one typed key in `target`. A modifier the user presses meanwhile would make it a
    // shortcut (Ctrl+S, Alt+F): the key waits until every modifier is up again (up to
    // Pace::heldWhileTyping; the program's own hotkey for as long as it is held for a
    // recording), until no other client holds the keyboard (up to
    // Pace::keyboardHeld), and a little longer, since letting go of Alt may end a window switch
    // that moves the focus; typing stops once the focus has moved.
    KeyPoster::Result pressIn(unsigned long target,
        const X11KeyPlace& place,
        unsigned char shift,
        bool& throughGrab,
        const XTestKeyPoster::Pace& pace,
        const std::atomic<bool>& stopping);

private:
    _XDisplay* m_display;
    bool m_xtest = false;
    std::shared_ptr<X11OwnKeyPosts> m_ownPosts;
    std::mutex m_xlib; // every Xlib call on the display
    unsigned long m_probeWindow = 0; // never mapped: asks whether another client holds the keyboard
    const X11KeyEvents* m_keyThread; // the program's own, whose grab doesn't count
    const OwnPopup* m_ownPopup; // the program's own pop-up, whose grab doesn't count either
    X11SpareKeys m_spareKeys;
    const std::atomic<bool>& m_hotkeyHeld;
};

} // namespace tamblor
