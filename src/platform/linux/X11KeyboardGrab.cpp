/*
 * Tells whether something other than this program takes the keys, by joining three sources: a
 * probe grab on a private connection, the program's own holders of the keyboard, and the menus
 * open over the focused window. isHeldElsewhere() and look() both lock m_mutex and run
 * lookLocked(), which connects on first use. Only look() also asks for the focused window.
 */
#include "platform/linux/X11KeyboardGrab.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/OpenMenus.h"
#include "platform/OwnPopup.h"
#include "platform/linux/X11KeyEvents.h"

#include <X11/Xlib.h>

namespace tamblor {

X11KeyboardGrab::X11KeyboardGrab(const X11KeyEvents* keyThread, const OwnPopup* ownPopup, OpenMenus* menus)
    : m_keyThread(keyThread)
    , m_ownPopup(ownPopup)
    , m_menus(menus)
{
}

X11KeyboardGrab::~X11KeyboardGrab()
{
    if (m_display) {
        if (m_window != 0)
            XDestroyWindow(m_display, m_window);
        X11ErrorTrap::unwatch(m_display);
        XCloseDisplay(m_display);
    }
}

// A failed open is tried again on the next call. A connection that opened but got no probe window
// is kept, and later calls answer false from it.
bool X11KeyboardGrab::connect()
{
    if (m_display)
        return m_window != 0;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    X11ErrorTrap::watch(m_display);
    m_window = makeProbeWindow(m_display);
    return m_window != 0;
}

unsigned long X11KeyboardGrab::makeProbeWindow(Display* display)
{
    // Never mapped: a grab for it can only be refused.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
        CopyFromParent, CWOverrideRedirect, &attributes);
    // XCreateWindow returns an id without waiting for the server, so the id alone doesn't prove
    // the window exists; the trapped error decides.
    if (X11ErrorTrap::take(display) != 0)
        return 0;
    return window;
}

bool X11KeyboardGrab::heldByAnotherClient(Display* display, unsigned long probeWindow)
{
    // The answer is a reply: nothing more to wait for, unless the grab was made after all.
    const int answer = XGrabKeyboard(display, probeWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
        X11ErrorTrap::take(display);
    }
    // GrabFrozen also means another client's grab is in force; any other refusal, GrabNotViewable
    // above all, counts as not held.
    return answer == AlreadyGrabbed || answer == GrabFrozen;
}

bool X11KeyboardGrab::heldByThisProgram(const X11KeyEvents* keyThread, const OwnPopup* ownPopup)
{
    if (keyThread && keyThread->holdsKeyboard())
        return true;
    const auto field = ownPopup ? ownPopup->focusedField() : std::nullopt;
    return field && field->takesText;
}

KeyboardGrab::Sight X11KeyboardGrab::lookLocked(bool withFocus)
{
    Sight sight;
    // While the key thread holds a key back, `grabbed` and `ours` are both true, so heldElsewhere
    // is left to the menus alone. Menus are asked about even when the connection failed.
    const bool grabbed = connect() && heldByAnotherClient(m_display, m_window);
    const bool ours = grabbed && heldByThisProgram(m_keyThread, m_ownPopup);
    const OpenMenus::Shown shown = m_menus ? m_menus->shownOverFocusedWindow() : OpenMenus::Shown{};
    sight.menuOpen = takesTheKeys(shown, grabbed && !ours);
    sight.heldElsewhere = (grabbed && !ours) || sight.menuOpen;
    sight.heldByOwnKey = grabbed && m_keyThread && m_keyThread->holdsKeyboard();
    // Needs only the connection, not the probe window. None and PointerRoot name no window, so
    // they leave sight.focus at its default.
    if (withFocus && m_display) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        if (focus != None && focus != PointerRoot)
            sight.focus = focus;
    }
    return sight;
}

bool X11KeyboardGrab::isHeldElsewhere()
{
    std::lock_guard lock(m_mutex);
    return lookLocked(false).heldElsewhere;
}

KeyboardGrab::Sight X11KeyboardGrab::look()
{
    std::lock_guard lock(m_mutex);
    return lookLocked(true);
}

} // namespace tamblor
