#include "platform/linux/X11KeyboardGrab.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11KeyEvents.h"

#include <X11/Xlib.h>

namespace tamblor {

X11KeyboardGrab::X11KeyboardGrab(const X11KeyEvents* keyThread)
    : m_keyThread(keyThread)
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
    if (X11ErrorTrap::take(display) != 0)
        return 0;
    return window;
}

bool X11KeyboardGrab::heldByAnotherClient(Display* display, unsigned long probeWindow)
{
    const int answer = XGrabKeyboard(display, probeWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
    }
    X11ErrorTrap::take(display);
    return answer == AlreadyGrabbed || answer == GrabFrozen;
}

bool X11KeyboardGrab::isHeldElsewhere()
{
    std::lock_guard lock(m_mutex);
    if (!connect())
        return false;
    if (!heldByAnotherClient(m_display, m_window))
        return false;
    return !m_keyThread || !m_keyThread->holdsKeyboard();
}

} // namespace tamblor
