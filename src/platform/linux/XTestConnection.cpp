/*
 * Turns requests for shortcuts, typed keys and spare key bindings into X requests on one display.
 * bindSpareKeys, shortcut and keyIn share a pattern: grab the server, ask for the current state,
 * act only if it allows, then ungrab and push the requests out. When a modifier or a foreign
 * keyboard grab is in the way, the caller sleeps in short polls with the server free, then starts
 * again from the check. pressIn drives keyIn this way for each typed key. The polling waits go
 * through pauseFor, so m_xlib must be locked on entry.
 */
#include "platform/linux/XTestConnection.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyboardGrab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr auto modifierPoll = 10ms;

} // namespace

// A null ownPosts is replaced by a fresh object, so send() can use m_ownPosts without a check.
XTestConnection::XTestConnection(Display* display,
    std::shared_ptr<X11OwnKeyPosts> ownPosts,
    const X11KeyEvents* keyThread,
    const OwnPopup* ownPopup,
    std::chrono::milliseconds lentKeysKept,
    const std::atomic<bool>& hotkeyHeld)
    : m_display(display)
    , m_ownPosts(ownPosts ? std::move(ownPosts) : std::make_shared<X11OwnKeyPosts>())
    , m_keyThread(keyThread)
    , m_ownPopup(ownPopup)
    , m_spareKeys(lentKeysKept)
    , m_hotkeyHeld(hotkeyHeld)
{
    X11ErrorTrap::watch(display);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Only the yes or no is kept; the four numbers are required by the call. When it is false,
    // XTestKeyPoster::enqueue refuses every job.
    m_xtest = XTestQueryExtension(display, &event, &error, &major, &minor);
}

XTestConnection::~XTestConnection()
{
    // Must come before XCloseDisplay, after which the pointer no longer names a live connection.
    X11ErrorTrap::unwatch(m_display);
    XCloseDisplay(m_display);
}

void XTestConnection::sync()
{
    XSync(m_display, False);
}

void XTestConnection::key(KeyCode code, bool down)
{
    send(code, down);
    sync();
}

void XTestConnection::send(KeyCode code, bool down)
{
    m_ownPosts->note(code, down);
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
}

KeyCode XTestConnection::codeOf(KeySym keysym)
{
    return XKeysymToKeycode(m_display, keysym);
}

bool XTestConnection::capsLocked()
{
    XkbStateRec state{};
    // A failed query reads as unlocked, so a typing run then leaves Caps Lock alone.
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

unsigned XTestConnection::heldModifiers()
{
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
        return 0;
    // The modifiers of keys held down; Caps Lock is switched off for typing and back on after.
    return state.base_mods & ~static_cast<unsigned>(LockMask);
}

bool XTestConnection::waitForModifiersReleased(std::chrono::milliseconds limit, const std::atomic<bool>& stopping)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (heldModifiers() != 0) {
        // Restarts the limit on each poll: with 2000 ms and a hotkey let go after 5 s, the wait
        // gives up at about 7 s. The stop flag is still tested below, so a held hotkey can't block
        // a stop.
        if (m_hotkeyHeld)
            end = std::chrono::steady_clock::now() + limit;
        if (stopping || std::chrono::steady_clock::now() >= end)
            return false;
        pauseFor(modifierPoll);
    }
    return true;
}

bool XTestConnection::keyboardGrabbedElsewhere()
{
    // Created at the first question and reused. If that yields 0, the answer is false and the next
    // call tries again.
    if (m_probeWindow == 0)
        m_probeWindow = X11KeyboardGrab::makeProbeWindow(m_display);
    return m_probeWindow != 0 && X11KeyboardGrab::heldByAnotherClient(m_display, m_probeWindow)
        && !X11KeyboardGrab::heldByThisProgram(m_keyThread, m_ownPopup);
}

bool XTestConnection::waitForKeyboard(std::chrono::milliseconds limit, const std::atomic<bool>& stopping)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (keyboardGrabbedElsewhere()) {
        if (stopping || std::chrono::steady_clock::now() >= end)
            return false;
        pauseFor(modifierPoll);
    }
    return true;
}

bool XTestConnection::bindSpareKeys(const std::map<KeySym, KeyCode>& codes,
    std::chrono::milliseconds limit,
    const std::atomic<bool>& stopping)
{
    // Typing batches that need no new binding pass an empty map and go on without a server grab or
    // a wait.
    if (codes.empty())
        return true;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        XGrabServer(m_display);
        const bool held = heldModifiers() != 0;
        if (!held)
            X11SpareKeys::bind(m_display, codes);
        XUngrabServer(m_display);
        // The ungrab is only queued in Xlib's buffer until flushed; sleeping below without this
        // could leave every other client frozen.
        XFlush(m_display);
        if (!held)
            return true;
        // The deadline is shared by all rounds: with a limit of 2000 ms and 500 ms used, 1500 ms
        // remain. Once it has passed, the clamp to 0 still allows one last look at the modifiers.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!waitForModifiersReleased(std::max(left, std::chrono::milliseconds(0)), stopping))
            return false;
    }
}

void XTestConnection::pauseFor(std::chrono::milliseconds duration)
{
    // The caller's guard owns this lock, so it must be held again on return. Another thread may
    // use the display meanwhile, so state read before the pause has to be asked for again.
    m_xlib.unlock();
    std::this_thread::sleep_for(duration);
    m_xlib.lock();
}

KeyPoster::Result XTestConnection::shortcut(const std::vector<KeySym>& modifiers,
    KeyCode code,
    std::chrono::milliseconds limit,
    const std::atomic<bool>& stopping,
    const std::function<void()>& down)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<KeyCode> pressed;
    for (KeySym sym : modifiers) {
        // Keysyms without a key give 0, which is no valid key code, and are left out.
        if (const KeyCode modifier = codeOf(sym))
            pressed.push_back(modifier);
    }
    while (true) {
        XGrabServer(m_display);
        const bool held = heldModifiers() != 0;
        if (!held) {
            for (const KeyCode modifier : pressed)
                send(modifier, true);
            send(code, true);
        }
        XUngrabServer(m_display);
        // Waits until the server has handled the presses, so that `down` isn't told of them too
        // early.
        sync();
        if (!held)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!waitForModifiersReleased(std::max(left, std::chrono::milliseconds(0)), stopping))
            return stopping ? KeyPoster::Result::stopped : KeyPoster::Result::modifiersHeld;
    }
    // Runs with m_xlib locked, so it must not wait for anything that needs that lock.
    if (down)
        down();
    // Some applications (Chromium's address bar) miss a release that follows at once.
    pauseFor(5ms);
    // From here the releases go out even when stopping, or the keys would stay down. Modifiers go
    // up in reverse: Control, Shift, V down becomes V, Shift, Control up.
    key(code, false);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        key(*it, false);
    return KeyPoster::Result::posted;
}

Window XTestConnection::focusWindow()
{
    Window window = 0;
    int revert = 0;
    XGetInputFocus(m_display, &window, &revert);
    return window;
}

XTestConnection::Press XTestConnection::keyIn(Window target, const X11KeyPlace& place, KeyCode shift, bool& throughGrab)
{
    XGrabServer(m_display);
    Press outcome = Press::done;
    // Tested first because a moved focus ends the typing, while the other two outcomes only delay
    // the key.
    if (focusWindow() != target) {
        outcome = Press::focusMoved;
    } else if (heldModifiers() != 0) {
        outcome = Press::modifierDown;
    } else if (const bool grabbed = keyboardGrabbedElsewhere(); grabbed && !throughGrab) {
        outcome = Press::keyboardHeld;
    } else {
        // Stays true while each pressed key finds a grab. After one key goes out with the keyboard
        // free it is false, and a later grab gives keyboardHeld.
        throughGrab = throughGrab && grabbed;
        const bool withShift = place.shift && shift;
        if (withShift)
            send(shift, true);
        send(place.code, true);
        send(place.code, false);
        if (withShift)
            send(shift, false);
    }
    // The keys and the release of the server go out now; nothing asked here needs more waiting
    // (every question above had its reply).
    XUngrabServer(m_display);
    XFlush(m_display);
    return outcome;
}

KeyPoster::Result XTestConnection::pressIn(Window target,
    const X11KeyPlace& place,
    KeyCode shift,
    bool& throughGrab,
    const XTestKeyPoster::Pace& pace,
    const std::atomic<bool>& stopping)
{
    // Repeating is harmless: every outcome but done means no key was sent. After Alt+Tab, for
    // example, modifierDown waits for Alt, then for the switcher's grab, then 150 ms by default;
    // the next keyIn sees the new focus and ends with focusChanged.
    while (true) {
        switch (keyIn(target, place, shift, throughGrab)) {
        case Press::done:
            return KeyPoster::Result::posted;
        case Press::focusMoved:
            return KeyPoster::Result::focusChanged;
        case Press::modifierDown:
            if (!waitForModifiersReleased(pace.heldWhileTyping, stopping))
                return stopping ? KeyPoster::Result::stopped : KeyPoster::Result::modifiersHeld;
            break;
        case Press::keyboardHeld:
            break;
        }
        // A window switcher holds the keyboard until it has handled the release of Alt, and
        // swallows every key meanwhile; only then does it move the focus.
        if (!waitForKeyboard(pace.keyboardHeld, stopping))
            return stopping ? KeyPoster::Result::stopped : KeyPoster::Result::keyboardHeld;
        pauseFor(pace.afterRelease);
    }
}

} // namespace tamblor
