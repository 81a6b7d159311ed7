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

XTestConnection::XTestConnection(Display* display,
    std::shared_ptr<X11OwnKeyPosts> ownPosts,
    const X11KeyEvents* keyThread,
    std::chrono::milliseconds lentKeysKept)
    : m_display(display)
    , m_ownPosts(ownPosts ? std::move(ownPosts) : std::make_shared<X11OwnKeyPosts>())
    , m_keyThread(keyThread)
    , m_spareKeys(lentKeysKept)
{
    X11ErrorTrap::watch(display);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    m_xtest = XTestQueryExtension(display, &event, &error, &major, &minor);
}

XTestConnection::~XTestConnection()
{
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
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

std::vector<KeyCode> XTestConnection::modifierCodes()
{
    const KeySym modifiers[] = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Super_L,
        XK_Super_R, XK_Meta_L, XK_ISO_Level3_Shift};
    std::vector<KeyCode> codes;
    for (KeySym sym : modifiers) {
        if (const KeyCode code = codeOf(sym))
            codes.push_back(code);
    }
    return codes;
}

bool XTestConnection::anyDown(const std::vector<KeyCode>& codes)
{
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    return std::any_of(codes.begin(), codes.end(), [&](KeyCode code) { return (keys[code / 8] >> (code % 8)) & 1; });
}

bool XTestConnection::waitForModifiersReleased(std::chrono::milliseconds limit, const std::atomic<bool>& stopping)
{
    return waitForRelease(modifierCodes(), limit, stopping);
}

bool XTestConnection::waitForRelease(const std::vector<KeyCode>& codes,
    std::chrono::milliseconds limit,
    const std::atomic<bool>& stopping)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (anyDown(codes)) {
        if (stopping || std::chrono::steady_clock::now() >= end)
            return false;
        pauseFor(modifierPoll);
    }
    return true;
}

bool XTestConnection::keyboardGrabbedElsewhere()
{
    if (m_probeWindow == 0)
        m_probeWindow = X11KeyboardGrab::makeProbeWindow(m_display);
    return m_probeWindow != 0 && X11KeyboardGrab::heldByAnotherClient(m_display, m_probeWindow)
        && !(m_keyThread && m_keyThread->holdsKeyboard());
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

void XTestConnection::pauseFor(std::chrono::milliseconds duration)
{
    m_xlib.unlock();
    std::this_thread::sleep_for(duration);
    m_xlib.lock();
}

void XTestConnection::chord(std::vector<KeySym> modifiers, KeyCode code, const std::function<void()>& down)
{
    std::vector<KeyCode> pressed;
    for (KeySym sym : modifiers) {
        if (const KeyCode modifier = codeOf(sym)) {
            key(modifier, true);
            pressed.push_back(modifier);
        }
    }
    key(code, true);
    if (down)
        down();
    // Some applications (Chromium's address bar) miss a release that follows at once.
    pauseFor(5ms);
    key(code, false);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        key(*it, false);
}

void XTestConnection::tap(KeySym keysym)
{
    if (const KeyCode code = codeOf(keysym)) {
        key(code, true);
        key(code, false);
    }
}

Window XTestConnection::focusWindow()
{
    Window window = 0;
    int revert = 0;
    XGetInputFocus(m_display, &window, &revert);
    return window;
}

XTestConnection::Press
XTestConnection::keyIn(Window target, const X11KeyPlace& place, KeyCode shift, const std::vector<KeyCode>& modifiers)
{
    XGrabServer(m_display);
    Press outcome = Press::done;
    if (focusWindow() != target) {
        outcome = Press::focusMoved;
    } else if (anyDown(modifiers)) {
        outcome = Press::modifierDown;
    } else if (keyboardGrabbedElsewhere()) {
        outcome = Press::keyboardHeld;
    } else {
        const bool withShift = place.shift && shift;
        if (withShift)
            send(shift, true);
        send(place.code, true);
        send(place.code, false);
        if (withShift)
            send(shift, false);
    }
    XUngrabServer(m_display);
    sync();
    return outcome;
}

KeyPoster::Result XTestConnection::pressIn(Window target,
    const X11KeyPlace& place,
    KeyCode shift,
    const std::vector<KeyCode>& modifiers,
    const XTestKeyPoster::Pace& pace,
    const std::atomic<bool>& stopping)
{
    while (true) {
        switch (keyIn(target, place, shift, modifiers)) {
        case Press::done:
            return KeyPoster::Result::posted;
        case Press::focusMoved:
            return KeyPoster::Result::focusChanged;
        case Press::modifierDown:
            if (!waitForRelease(modifiers, pace.heldWhileTyping, stopping))
                return stopping ? KeyPoster::Result::unavailable : KeyPoster::Result::modifiersHeld;
            break;
        case Press::keyboardHeld:
            break;
        }
        // A window switcher holds the keyboard until it has handled the release of Alt, and
        // swallows every key meanwhile; only then does it move the focus.
        if (!waitForKeyboard(pace.heldWhileTyping, stopping))
            return stopping ? KeyPoster::Result::unavailable : KeyPoster::Result::focusChanged;
        pauseFor(pace.afterRelease);
    }
}

} // namespace tamblor
